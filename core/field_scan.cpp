// Line reading and field scanning of keyword-free model files.
#include "field_scan.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <limits>
#include <string>

namespace fieldscan {
namespace {

enum class Kind { Integer, Decimal };

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exp(char c) { return c == 'e' || c == 'E'; }

// States of the recogniser of number prefixes. A transition to -1 means the text seen so
// far followed by `c` can no longer begin a valid number: `c` ends the field.
enum State : int {
  kStart,      // nothing yet
  kSign,       // a sign
  kIntDigits,  // digits (accepting)
  kDotOnly,    // "." with no digit before it
  kFraction,   // digits then "." and/or fraction digits (accepting)
  kExpMark,    // "e"
  kExpSign,    // "e" and a sign
  kExpDigits,  // exponent digits (accepting)
};

int step(Kind kind, int state, char c) {
  switch (state) {
    case kStart:
      if (is_sign(c)) return kSign;
      [[fallthrough]];
    case kSign:
      if (is_digit(c)) return kIntDigits;
      if (kind == Kind::Decimal && c == '.') return kDotOnly;
      return -1;
    case kIntDigits:
      if (is_digit(c)) return kIntDigits;
      if (kind == Kind::Integer) return -1;
      if (c == '.') return kFraction;
      if (is_exp(c)) return kExpMark;
      return -1;
    case kDotOnly:
      return is_digit(c) ? kFraction : -1;
    case kFraction:
      if (is_digit(c)) return kFraction;
      if (is_exp(c)) return kExpMark;
      return -1;
    case kExpMark:
      if (is_sign(c)) return kExpSign;
      [[fallthrough]];
    case kExpSign:
      return is_digit(c) ? kExpDigits : -1;
    case kExpDigits:
      return is_digit(c) ? kExpDigits : -1;
  }
  return -1;
}

bool accepting(int state) {
  return state == kIntDigits || state == kFraction || state == kExpDigits;
}

// Where the number at the front of the (trimmed, possibly "0"-padded) text ends.
struct Span {
  std::string_view whole;   // the trimmed rest, without the padding "0"
  bool pad = false;         // a "0" stands in front of `whole`
  std::size_t length = 0;   // characters of `whole` that belong to the number
  bool valid = false;       // those characters (with the padding) form a number
  bool ended = false;       // a character of `whole` ended the number (the separator)
};

Span scan(Kind kind, std::string_view rest, Sign sign) {
  Span s;
  s.whole = trim(rest);
  s.pad = sign == Sign::Unsigned;
  int state = kStart;
  if (s.pad) state = step(kind, state, '0');
  std::size_t i = 0;
  for (; i < s.whole.size(); ++i) {
    int next = step(kind, state, s.whole[i]);
    if (next < 0) break;
    state = next;
  }
  s.length = i;
  s.valid = accepting(state);
  s.ended = i < s.whole.size();
  return s;
}

// Applies the open/whole rule: returns the number's text to convert (empty for none)
// and leaves in `rest` what follows the separator.
std::string_view settle(const Span& s, std::string_view& rest, Extent extent) {
  std::string_view number = s.whole.substr(0, s.length);
  if (!s.ended && s.valid) {
    rest = {};
    return number;
  }
  if (extent == Extent::Whole) {
    rest = {};
    return {};
  }
  rest = s.ended ? s.whole.substr(s.length + 1) : std::string_view{};
  return s.valid ? number : std::string_view{};
}

// Decides for a decimal that from_chars found out of range whether it is too large (true)
// or merely too small, from the position of its first significant digit and its exponent.
bool too_large(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && is_sign(t[i])) ++i;
  long long int_digits = 0, magnitude = 0;
  bool found = false;
  for (; i < t.size() && is_digit(t[i]); ++i) {
    if (!found && t[i] != '0') {
      found = true;
      magnitude = -int_digits;  // completed once the count of integer digits is known
    }
    ++int_digits;
  }
  if (found) magnitude += int_digits - 1;
  if (i < t.size() && t[i] == '.') {
    ++i;
    long long pos = 0;
    for (; i < t.size() && is_digit(t[i]); ++i, ++pos) {
      if (!found && t[i] != '0') {
        found = true;
        magnitude = -(pos + 1);
      }
    }
  }
  if (!found) return false;
  long long exponent = 0;
  bool negative = false;
  if (i < t.size() && is_exp(t[i])) {
    ++i;
    if (i < t.size() && is_sign(t[i])) negative = t[i++] == '-';
    for (; i < t.size() && is_digit(t[i]); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
  }
  return magnitude + (negative ? -exponent : exponent) > 0;
}

std::string padded(std::string_view number, bool pad) {
  std::string text;
  text.reserve(number.size() + 1);
  if (pad) text += '0';
  text.append(number);
  if (!text.empty() && text.front() == '+') text.erase(0, 1);  // from_chars takes no "+"
  return text;
}

}  // namespace

std::string_view trim(std::string_view text) {
  auto low = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t b = 0, e = text.size();
  while (b < e && low(text[b])) ++b;
  while (e > b && low(text[e - 1])) --e;
  return text.substr(b, e - b);
}

IntField take_integer(std::string_view& rest, Sign sign, Extent extent) {
  Span s = scan(Kind::Integer, rest, sign);
  IntField f;
  std::string_view number = settle(s, rest, extent);
  if (number.empty()) return f;  // no digits of the rest belong to the number: 0
  f.length = number.size();
  std::string text = padded(number, s.pad);
  long long v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    f.in_range = false;
    f.text = number;
    return f;
  }
  f.value = static_cast<std::int32_t>(v);
  return f;
}

RealField take_decimal(std::string_view& rest, Sign sign, Extent extent) {
  Span s = scan(Kind::Decimal, rest, sign);
  RealField f;
  std::string_view number = settle(s, rest, extent);
  if (number.empty()) return f;  // no digits of the rest belong to the number: 0
  f.length = number.size();
  std::string text = padded(number, s.pad);
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    if (too_large(text)) {
      f.in_range = false;
      f.text = number;
      return f;
    }
    v = text.front() == '-' ? -0.0 : 0.0;  // below the smallest double: it is zero
  }
  f.value = v;
  return f;
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

bool read_line(std::istream& in, std::string& line, bool* too_long) {
  if (too_long) *too_long = false;
  line.clear();
  // istream::getline with a count stores at most count - 1 characters: it stops at a line
  // feed (taken, counted, not stored), at the end of the input (eofbit, and failbit when
  // nothing was taken), or with a full buffer (failbit), after which the line goes on.
  char chunk[1 << 16];
  bool any = false;
  for (;;) {
    const std::size_t room = std::min(sizeof chunk, kMaxLineLength + 2 - line.size());
    in.getline(chunk, static_cast<std::streamsize>(room));
    if (in.bad()) {
      line.clear();
      return false;
    }
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0) any = true;
    const bool at_end = in.eof();
    const bool line_feed = !in.fail() && !at_end;
    line.append(chunk, line_feed ? got - 1 : got);
    if (line.size() > kMaxLineLength) {
      if (too_long) *too_long = true;
      in.setstate(std::ios::badbit);
      line.clear();
      return false;
    }
    if (line_feed) break;
    if (at_end) {
      if (!any) return false;
      in.clear(std::ios::eofbit);
      break;
    }
    in.clear();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace fieldscan
