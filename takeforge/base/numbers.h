// Number reading and printing shared by every text format the engine reads or writes.
// Everything here gives the same bytes natively and in the wasm build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace takeforge {

// The longest prefix of s that is a decimal number (sign, digits, point, exponent), as a double;
// none when s does not start with one. Like a browser's parseFloat, without "Infinity".
std::optional<double> leadingDecimal(std::string_view s);

// s read as a whole decimal number; NaN when s is anything else.
double wholeDecimal(std::string_view s);

// The optional sign and digits at the start of s; none without digits. Saturates on overflow.
std::optional<long long> leadingInteger(std::string_view s);

// The shortest text that reads back as v, in the browser's number-to-text form
// ("NaN", "Infinity", "0" for both zeros, "0.1", "1e+21", "1e-7").
std::string shortestNumber(double v);

// v rounded half up to `decimals` places, always with exactly that many decimals
// ("-12.50000"); a value that rounds to zero prints without a sign.
std::string fixedDecimals(double v, int decimals);

// Rounding to the nearest integer with halves going up.
double roundHalfUp(double v);

}  // namespace takeforge
