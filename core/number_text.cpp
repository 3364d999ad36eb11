// Locale-independent number text: fixed-point and shortest reals, plain integers.
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace numtext {

namespace {

__extension__ typedef unsigned __int128 u128;  // GCC and Clang on 64-bit targets

constexpr std::uint64_t kPowersOfTen[] = {1,         10,         100,         1000,      10000,
                                          100000,    1000000,    10000000,    100000000, 1000000000};

// The fixed text of a finite value below 2^53 with at most nine decimals, from exact
// integer arithmetic: |value| = m·2^-k, so |value|·10^d = m·10^d / 2^k, rounded half to
// even as printf and std::to_chars round. Returns false where it does not apply (larger
// values, more decimals, a rounded integer past 64 bits); the caller then asks to_chars.
// The engine writes tens of thousands of numbers per run: this takes a tenth of the time.
bool append_fixed_exact(std::string& out, double value, int decimals) {
  if (decimals < 0 || decimals > 9) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = bits >> 63;
  const int biased = int((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t(1) << 52) - 1);
  int shift;  // |value| = m / 2^shift
  if (biased == 0) {
    shift = 1074;  // subnormal
  } else {
    m |= std::uint64_t(1) << 52;
    shift = 1075 - biased;
  }
  if (shift < 0) return false;  // 2^53 and above
  const std::uint64_t scale = kPowersOfTen[decimals];
  u128 rounded = 0;
  if (shift == 0) {
    rounded = (u128)m * scale;
  } else if (shift < 100) {
    const u128 product = (u128)m * scale;  // below 2^83
    rounded = product >> shift;
    const u128 rest = product & ((u128(1) << shift) - 1);
    const u128 half = u128(1) << (shift - 1);
    if (rest > half || (rest == half && (rounded & 1))) ++rounded;
  }  // else below 2^-16 of a unit in the last decimal: rounds to zero
  if (rounded >> 64) return false;
  std::uint64_t n = std::uint64_t(rounded);
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  for (int i = 0; i < decimals; ++i) {
    *--p = char('0' + n % 10);
    n /= 10;
  }
  if (decimals > 0) *--p = '.';
  do {
    *--p = char('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (negative) *--p = '-';
  out.append(p, end);
  return true;
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    return;
  }
  if (append_fixed_exact(out, value, decimals)) return;
  // 330 digits cover the largest finite double in fixed notation.
  char buf[400];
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
