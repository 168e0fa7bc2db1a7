// Telling UTF-8 from other bytes, and reading bytes as Latin-1.
#include "utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace takeforge {
namespace {

// The rows go through isUtf8 one by one, and the table pins both sides of each limit: U+10FFFF (F4
// 8F BF BF) passes while the next code point, F4 90 80 80, fails. The overlong rows matter because
// C0 AF would otherwise be a second spelling of "/" (2F).
TEST(Utf8, WellFormedSequencesOnly) {
  struct Case {
    const char* what;
    std::string bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII with controls", "Hips\t\r\n", true},
      {"two bytes (U+00FC)", "Hüfte", true},
      {"three bytes (U+20AC)", "\xE2\x82\xAC", true},
      {"four bytes (U+1F600)", "\xF0\x9F\x98\x80", true},
      {"highest code point U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"Latin-1 byte", "H\xFC\x66te", false},
      {"stray continuation byte", "\x80", false},
      {"lead byte at the end", "ab\xC3", false},
      {"three-byte sequence cut short", "\xE2\x82", false},
      {"overlong two bytes (C0 AF)", "\xC0\xAF", false},
      {"overlong three bytes (E0 80 AF)", "\xE0\x80\xAF", false},
      {"overlong four bytes (F0 80 80 AF)", "\xF0\x80\x80\xAF", false},
      {"surrogate U+D800", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead byte", "\xF5\x80\x80\x80", false},
      {"continuation replaced by ASCII", "\xC3\x41", false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message. EXPECT rather than ASSERT lets the remaining rows run
    // after a mismatch.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isUtf8(c.bytes), c.utf8);
  }
}

TEST(Utf8, Latin1BytesBecomeTheirCodePoints) {
  // The "f" is written \x66 because a hex escape swallows every hex digit after it, so "\xFCf"
  // would be read as one escape. A byte from 80 up becomes two bytes: FC gives C3 BC, A0 gives C2
  // A0.
  EXPECT_EQ(latin1ToUtf8("H\xFC\x66te \xE4\xF6\xDF\xA0\xFF"),
            "Hüfte \xC3\xA4\xC3\xB6\xC3\x9F\xC2\xA0\xC3\xBF");
  EXPECT_EQ(utf8OrLatin1("H\xFC\x66te"), "Hüfte");
  // Text that is UTF-8 already is never read twice.
  EXPECT_EQ(utf8OrLatin1("Hüfte"), "Hüfte");
}

TEST(Utf8, Utf16WithOrWithoutMarkDecodes) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    // nullopt means the bytes are not taken as UTF-16. That differs from an empty string, which a
    // lone byte order mark gives.
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"little-endian with mark", "\xFF\xFEH\0i\0"s, "Hi"},
      {"big-endian with mark", "\xFE\xFF\0H\0i"s, "Hi"},
      {"little-endian without mark", "H\0i\0"s, "Hi"},
      {"big-endian without mark", "\0H\0i"s, "Hi"},
      {"U+00FC and U+20AC", "\xFF\xFE\xFC\0\xAC\x20"s, "\xC3\xBC\xE2\x82\xAC"},
      {"surrogate pair U+1F600", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"unpaired high surrogate",
       "\xFF\xFE\x3D\xD8"
       "A\0"s,
       "\xEF\xBF\xBD"
       "A"},
      {"lone low surrogate at the end", "\xFE\xFF\xDC\x00"s, "\xEF\xBF\xBD"},
      {"odd final byte", "\xFF\xFEH\0i"s, "H\xEF\xBF\xBD"},
      {"mark only", "\xFF\xFE"s, ""},
      {"UTF-8", "HIERARCHY", std::nullopt},
      {"UTF-8 with its mark", "\xEF\xBB\xBFH", std::nullopt},
      {"one byte", "H", std::nullopt},
      {"zero bytes", "\0\0"s, std::nullopt},
      {"Latin-1 then zero", "\xFC\0"s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The surrogate row combines D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Half a
    // pair or half a unit becomes U+FFFD (EF BF BD), and the text around it is kept.
    EXPECT_EQ(utf16ToUtf8(c.bytes), c.text);
  }
}

TEST(Utf8, PrintableHasNoControlCharacters) {
  using namespace std::string_literals;
  // Each control byte becomes one space, so "\r\n" leaves two. The s suffix keeps what follows the
  // zero byte.
  EXPECT_EQ(printable("a\r\nb\tc\x7f\0d\x1b[2Jü"s), "a  b c  d [2Jü");
}

}  // namespace
}  // namespace takeforge
