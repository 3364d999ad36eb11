// Line reading and field scanning of keyword-free model files: numbers are taken one at a
// time from the front of the rest of a line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace fieldscan {

// Signed fields read the trimmed rest; unsigned ones read it with a "0" put in front, so
// a leading sign ends the number instead of being part of it.
enum class Sign { Signed, Unsigned };

// An open field takes the number at the front of the rest and drops the character that
// ends it; a whole field must be the entire rest, otherwise it reads as 0.
enum class Extent { Open, Whole };

// Removes every leading and trailing character whose code is 32 or lower.
std::string_view trim(std::string_view text);

// Outcome of taking one field. `in_range` is false when the number's text is valid but its
// value does not fit (an integer outside 32 bits, a decimal beyond the largest double);
// `value` is then 0 and `text` holds the offending number.
// `length` counts the characters of the rest that form the number (0 when none did).
struct IntField {
  std::int32_t value = 0;
  bool in_range = true;
  std::string_view text;
  std::size_t length = 0;
};
struct RealField {
  double value = 0;
  bool in_range = true;
  std::string_view text;
  std::size_t length = 0;
};

// Take one field from the front of `rest` and leave in `rest` what follows it.
IntField take_integer(std::string_view& rest, Sign sign, Extent extent = Extent::Open);
RealField take_decimal(std::string_view& rest, Sign sign, Extent extent = Extent::Open);

// The UTF-8 byte order mark some editors write at the start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// `text` without a byte order mark at its front (for the first line of a file).
std::string_view without_byte_order_mark(std::string_view text);

// Longest line read_line takes (1 MiB): no text file of ours comes near it, and a file
// without line ends (a link to /dev/zero) must not fill the memory.
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

// Reads one line up to a line feed; a carriage return just before it is dropped.
// Returns false, with `line` empty, when nothing is left to read, and also, with the
// stream's badbit set (as after a read error) and `*too_long` set when given, when the
// line runs past kMaxLineLength characters.
bool read_line(std::istream& in, std::string& line, bool* too_long = nullptr);

}  // namespace fieldscan
