// Text from files as UTF-8. Some exporters write names in Latin-1 (one byte per character, as
// older European tools do); the engine holds every text as UTF-8, so such bytes are read as
// Latin-1 when they are not UTF-8 and shown the same in the CLI and the studio.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace takeforge {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool isUtf8(std::string_view bytes);

// Each byte as the code point of the same number, in UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

// The bytes themselves when they are UTF-8, else read as Latin-1.
std::string utf8OrLatin1(std::string_view bytes);

// Some Windows tools write text as UTF-16. Bytes that start with a UTF-16 byte-order mark, or
// whose first two bytes are an ASCII character and a zero byte in either order (a text file in
// UTF-8 never has a zero byte there), decoded to UTF-8 without the mark; an unpaired surrogate
// or a final odd byte becomes U+FFFD. None for any other bytes.
std::optional<std::string> utf16ToUtf8(std::string_view bytes);

// Text fit for a one-line message: each control character (below U+0020, and U+007F) becomes a
// space, so that a line break or a carriage return from a file cannot split or overwrite it.
std::string printable(std::string_view text);

}  // namespace takeforge
