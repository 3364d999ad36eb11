// Locale-independent number text: fixed-point reals and plain integers.
#pragma once

#include <cstdint>
#include <string>

namespace numtext {

// Fixed-point text with `decimals` digits after a period, whatever the locale.
std::string format_fixed(double value, int decimals);

// Appends the same text to `out` without a temporary string.
void append_fixed(std::string& out, double value, int decimals);

// Plain decimal integer: a minus sign when negative, no padding.
std::string format_int(std::int64_t value);

}  // namespace numtext
