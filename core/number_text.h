// Locale-independent number text: fixed-point and shortest reals, plain integers.
#pragma once

#include <cstdint>
#include <string>

namespace numtext {

// Fixed-point text with `decimals` digits after a period, whatever the locale.
std::string format_fixed(double value, int decimals);

// Appends the same text to `out` without a temporary string.
void append_fixed(std::string& out, double value, int decimals);

// Shortest decimal text of `value` rounded to 15 significant digits, with a
// period: 5.0 gives "5", 0.1 + 0.2 gives "0.3", 1.0 / 3 gives "0.333333333333333".
// Exponent form as printf's %.15g ("1e-05", "1e+20").
std::string format_shortest(double value);

// Plain decimal integer: a minus sign when negative, no padding.
std::string format_int(std::int64_t value);

}  // namespace numtext
