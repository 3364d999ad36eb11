// Locale-independent number text: fixed-point and shortest reals, plain integers.
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace numtext {

namespace {

__extension__ typedef unsigned __int128 u128;

// Exact fixed-point text of a moderate value: the binary value m * 2^e times 10^decimals,
// rounded half to even in 128-bit integers, which is what the general conversion does,
// at a fraction of its cost (the engine writes thousands of these per run).
bool append_fixed_exact(std::string& out, double value, int decimals) {
  if (decimals < 0 || decimals > 9 || !std::isfinite(value)) return false;
  const double a = std::fabs(value);
  if (!(a < 1e9)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int biased = int(bits >> 52);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e2;
  if (biased == 0) {
    e2 = -1074;
  } else {
    m |= std::uint64_t{1} << 52;
    e2 = biased - 1075;
  }
  static constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000,
                                             10000000, 100000000, 1000000000};
  u128 n = static_cast<u128>(m) * kPow10[decimals];
  u128 q;
  if (e2 >= 0) {
    q = n << e2;  // a < 1e9 keeps this far inside 128 bits
  } else {
    const int shift = -e2;
    if (shift >= 120) {
      q = 0;  // n < 2^84: less than half a unit of the last decimal
    } else {
      q = n >> shift;
      const u128 r = n - (q << shift);
      const u128 half = static_cast<u128>(1) << (shift - 1);
      if (r > half || (r == half && (q & 1) != 0)) ++q;
    }
  }
  char digits[40];
  int len = 0;
  do {
    digits[len++] = char('0' + int(q % 10));
    q /= 10;
  } while (q != 0);
  while (len < decimals + 1) digits[len++] = '0';
  if (std::signbit(value)) out += '-';
  for (int i = len - 1; i >= decimals; --i) out += digits[i];
  if (decimals > 0) {
    out += '.';
    for (int i = decimals - 1; i >= 0; --i) out += digits[i];
  }
  return true;
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals) {
  if (append_fixed_exact(out, value, decimals)) return;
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
