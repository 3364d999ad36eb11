// Locale-independent number text: fixed-point and shortest reals, plain integers.
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace numtext {

void append_fixed(std::string& out, double value, int decimals) {
  // 330 digits cover the largest finite double in fixed notation.
  char buf[400];
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    return;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  out.append(buf, res.ptr);
}

std::string format_fixed(double value, int decimals) {
  std::string s;
  append_fixed(s, value, decimals);
  return s;
}

std::string format_shortest(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  // General format drops trailing zeros, which makes the 15-digit rounding the
  // shortest text: a value whose round-trip text is shorter rounds to it.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return std::string(buf, res.ptr);
}

std::string format_int(std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

}  // namespace numtext
