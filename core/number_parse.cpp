// Locale-independent parsing of whole texts as decimal reals and integers.
#include "number_parse.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace numtext {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> parse_real(std::string_view text) {
  // from_chars also takes "inf", "nan" and hexadecimal digits; only plain decimals pass.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  while (i < text.size() && is_digit(text[i])) { ++i; digits = true; }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) { ++i; digits = true; }
  }
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool exponent_digits = false;
    while (i < text.size() && is_digit(text[i])) { ++i; exponent_digits = true; }
    if (!exponent_digits) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);  // from_chars refuses "+"
  const char* last = text.data() + text.size();
  double value = 0;
  const auto res = std::from_chars(first, last, value);
  if (res.ec != std::errc() || res.ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int32_t> parse_int(std::string_view text) {
  std::size_t skip = 0;
  if (!text.empty() && text[0] == '+') skip = 1;
  if (skip == text.size() || !(is_digit(text[skip]) || (skip == 0 && text[0] == '-')))
    return std::nullopt;
  const char* last = text.data() + text.size();
  std::int32_t value = 0;
  const auto res = std::from_chars(text.data() + skip, last, value);
  if (res.ec != std::errc() || res.ptr != last) return std::nullopt;
  return value;
}

}  // namespace numtext
