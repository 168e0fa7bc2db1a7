/*
 * Brings text of uncertain encoding to UTF-8 and blanks control characters for messages.
 * utf8OrLatin1 lets isUtf8 decide whether the bytes stay as they are or go through latin1ToUtf8.
 * utf16ToUtf8 is a separate attempt that returns none when the opening bytes do not look like
 * UTF-16.
 */
#include "utf8.h"

namespace takeforge {

bool isUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int more = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) lo = 0xA0;  // overlong below U+0800
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) lo = 0x90;  // overlong below U+10000
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // The lead byte counts among the n - i bytes left, so a sequence cut off by the end fails
    // here, before bytes[i + k] could read past it.
    if (n - i <= static_cast<std::size_t>(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
    }
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes C3
      // A9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// The choice covers the whole text: one malformed byte makes every multi-byte character in it read
// as several Latin-1 ones.
std::string utf8OrLatin1(std::string_view bytes) {
  return isUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes);
}

namespace {

// Expects a code point up to U+10FFFF that is no surrogate, which it does not check; utf16ToUtf8
// replaces lone surrogates first.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<std::string> utf16ToUtf8(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  bool littleEndian = false;
  std::size_t i = 0;
  if (b0 == 0xFF && b1 == 0xFE) {
    littleEndian = true;
    i = 2;
  } else if (b0 == 0xFE && b1 == 0xFF) {
    i = 2;
  } else if (b0 != 0 && b0 < 0x80 && b1 == 0) {
    // Without a mark, i stays 0 so that the first character is kept.
    littleEndian = true;
  } else if (!(b0 == 0 && b1 != 0 && b1 < 0x80)) {
    return std::nullopt;
  }
  auto unit = [&](std::size_t at) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return littleEndian ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>(b | (a << 8));
  };
  constexpr char32_t REPLACEMENT = 0xFFFD;
  std::string out;
  out.reserve(bytes.size() / 2);
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
        // extra step of 2 skips the low half.
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? REPLACEMENT : u);
  }
  if (i < bytes.size()) appendUtf8(out, REPLACEMENT);
  return out;
}

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes of multi-byte characters are 0x80 or above, so they pass unchanged.
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

}  // namespace takeforge
