// Text from files as UTF-8. Some exporters write names in Latin-1 (one byte per character, as
// older European tools do); the engine holds every text as UTF-8, so such bytes are read as
// Latin-1 when they are not UTF-8 and shown the same in the CLI and the studio.
#pragma once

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

}  // namespace takeforge
