#include "numbers.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace takeforge {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at the start of s (0 when there is none).
std::size_t decimalPrefixLength(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < s.size() && isDigit(s[j])) ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  return i;
}

// Converts a span already known to be a decimal number. fast_float takes neither a leading
// "+" nor a sign before a point in every version, so the sign is handled here.
double convertDecimal(std::string_view s) {
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double v = 0;
  auto r = fast_float::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // fast_float reports overflow and underflow alike; tell them apart by the exponent.
    v = std::strtod(std::string(s).c_str(), nullptr);
  }
  return negative ? -v : v;
}

}  // namespace

std::optional<double> leadingDecimal(std::string_view s) {
  std::size_t n = decimalPrefixLength(s);
  if (n == 0) return std::nullopt;
  return convertDecimal(s.substr(0, n));
}

double wholeDecimal(std::string_view s) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  // The hot path of reading motion rows: one pass by fast_float, which must take the whole
  // token. The first-character check keeps out "inf" and "nan", which are not decimals.
  std::size_t at = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (at >= s.size() || !(isDigit(s[at]) || s[at] == '.')) return NaN;
  double v = 0;
  auto r = fast_float::from_chars(s.data() + at, s.data() + s.size(), v);
  if (r.ptr != s.data() + s.size()) return NaN;
  if (r.ec == std::errc::result_out_of_range) return convertDecimal(s);
  if (r.ec != std::errc()) return NaN;
  return s[0] == '-' ? -v : v;
}

std::optional<long long> leadingInteger(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || !isDigit(s[i])) return std::nullopt;
  const long long cap = std::numeric_limits<long long>::max() / 10 - 10;
  long long v = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    if (v < cap) v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

namespace {

// n / 10⁶ in decimal, without trailing zeros ("-0.000001", "1.5", "50").
std::string millionthsText(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() < 7) digits.insert(0, 7 - digits.size(), '0');
  std::string out = n < 0 ? "-" : "";
  out += digits.substr(0, digits.size() - 6);
  std::string fraction = digits.substr(digits.size() - 6);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

}  // namespace

std::string shortestNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return "0";
  // A whole number of millionths below 10⁹ (what the clip writers round to) is its own shortest
  // form: any other decimal that short is another multiple of 10⁻⁶, more than an ulp away.
  if (std::abs(v) < 1e9) {
    const double millionths = std::nearbyint(v * 1e6);
    if (millionths / 1e6 == v) return millionthsText(static_cast<long long>(millionths));
  }
  char buf[40];
  int precision = 1;
  for (; precision < 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
  // buf is "[-]d.ddde[+-]xx": collect the digits and the decimal exponent.
  std::string text(buf);
  bool negative = text[0] == '-';
  std::size_t ePos = text.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = std::atoi(text.c_str() + ePos + 1);
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;  // position of the decimal point relative to the digits
  std::string out = negative ? "-" : "";
  if (k <= n && n <= 21) {
    out.append(digits).append(n - k, '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, n).append(1, '.').append(digits, n);
  } else if (-6 < n && n <= 0) {
    out.append("0.").append(-n, '0').append(digits);
  } else {
    out.append(digits, 0, 1);
    if (k > 1) out.append(1, '.').append(digits, 1);
    out.append(n - 1 >= 0 ? "e+" : "e-").append(std::to_string(std::abs(n - 1)));
  }
  return out;
}

double roundHalfUp(double v) { return std::floor(v + 0.5); }

std::string fixedDecimals(double v, int decimals) {
  if (!std::isfinite(v)) return shortestNumber(v);
  double scale = std::pow(10.0, decimals);
  double scaled = roundHalfUp(v * scale);
  // Beyond 2^53 a double holds no fractional digits at this scale; print what it holds.
  if (std::fabs(scaled) >= 9007199254740992.0) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
  }
  long long k = static_cast<long long>(scaled);
  bool negative = k < 0;
  unsigned long long a = negative ? -static_cast<unsigned long long>(k) : k;
  unsigned long long p = 1;
  for (int i = 0; i < decimals; ++i) p *= 10;
  std::string out = negative ? "-" : "";
  out.append(std::to_string(a / p));
  if (decimals > 0) {
    std::string frac = std::to_string(a % p);
    out.append(1, '.').append(decimals - frac.size(), '0').append(frac);
  }
  return out;
}

}  // namespace takeforge
