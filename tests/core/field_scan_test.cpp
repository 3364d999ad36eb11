// Field scanning of model lines: open/whole and signed/unsigned fields, trimming, line ends.
#include "field_scan.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using fieldscan::Extent;
using fieldscan::Sign;

constexpr Sign S = Sign::Signed;
constexpr Sign U = Sign::Unsigned;
constexpr Extent Open = Extent::Open;
constexpr Extent Whole = Extent::Whole;

struct RealCase {
  const char* rest;
  Sign sign;
  double value;
  const char* after;  // what is left of the rest
};

TEST(FieldScan, DecimalFields) {
  const RealCase cases[] = {
      // The first of several fields; the separating blank is dropped.
      {"5.0229  2.9  90.00", S, 5.0229, " 2.9  90.00"},
      {"90.00", S, 90.0, ""},
      {"  7.2 \t ", S, 7.2, ""},
      {"\t3\t4", S, 3.0, "4"},
      {".5", S, 0.5, ""},
      {"5.", S, 5.0, ""},
      {"1e-3", S, 0.001, ""},
      {"1E+2", S, 100.0, ""},
      {"5.e3", S, 5000.0, ""},
      {"-.33333   0.0", S, -0.33333, "  0.0"},
      {"+2.5", S, 2.5, ""},
      // A comma is no decimal separator: it ends the field like a blank.
      {"5,0229 2,9 90", S, 5.0, "0229 2,9 90"},
      {"5,0229 2,9 90", U, 5.0, "0229 2,9 90"},
      {"5 ! cell", S, 5.0, "! cell"},
      {"1.5.2", S, 1.5, "2"},
      {"abc", S, 0.0, "bc"},
      {"! comment", S, 0.0, " comment"},
      {"", S, 0.0, ""},
      {"   ", S, 0.0, ""},
      // Characters that cannot go on as a number but form none before them.
      {"-", S, 0.0, ""},
      {"- 5", S, 0.0, "5"},
      {".e5", S, 0.0, "5"},
      {"1e", S, 0.0, ""},
      {"1e x", S, 0.0, "x"},
      {"1e+", S, 0.0, ""},
      // Unsigned: a "0" in front, so a sign ends the number "0".
      {"-90", U, 0.0, "90"},
      {"+0.75", U, 0.0, "0.75"},
      {"-1.0  2", U, 0.0, "1.0  2"},
      {".5", U, 0.5, ""},
      {"", U, 0.0, ""},
      {"abc", U, 0.0, "bc"},
      {"e5", U, 0.0, ""},  // "0e5" is a whole number
      {"2.9  90", U, 2.9, " 90"},
      // Tiny numbers are zero, not an error.
      {"1e-400", S, 0.0, ""},
      {"1e-99999999999999999999", S, 0.0, ""},
      {"0e99999999999", S, 0.0, ""},
      {"1.79e308", S, 1.79e308, ""},
      {"0000000000000000000000000000001.25", S, 1.25, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("rest \"") + c.rest + "\" " + (c.sign == S ? "signed" : "unsigned"));
    std::string_view rest = c.rest;
    fieldscan::RealField f = fieldscan::take_decimal(rest, c.sign);
    EXPECT_TRUE(f.in_range);
    EXPECT_DOUBLE_EQ(f.value, c.value);
    EXPECT_EQ(rest, c.after);
  }
}

TEST(FieldScan, ThreeFieldsOfACellLine) {
  struct Case {
    const char* line;
    double a, b, g;
  };
  const Case cases[] = {
      {"5.0229  2.9  90.00  ! cell", 5.0229, 2.9, 90.0},
      {"5.0229", 5.0229, 0.0, 0.0},
      {"5,0229 2,9 90", 5.0, 229.0, 2.0},
      {"5.0229 2.9 -90", 5.0229, 2.9, 0.0},
      {"5.0229;2.9;90", 5.0229, 2.9, 90.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string_view rest = c.line;
    EXPECT_DOUBLE_EQ(fieldscan::take_decimal(rest, U).value, c.a);
    EXPECT_DOUBLE_EQ(fieldscan::take_decimal(rest, U).value, c.b);
    EXPECT_DOUBLE_EQ(fieldscan::take_decimal(rest, U).value, c.g);
  }
}

struct IntCase {
  const char* rest;
  Sign sign;
  Extent extent;
  int value;
  const char* after;
};

TEST(FieldScan, IntegerFields) {
  const IntCase cases[] = {
      {"27", U, Open, 27, ""},
      {"1 'Layer Mn'", U, Open, 1, "'Layer Mn'"},
      {"3.7", S, Open, 3, "7"},
      {"1e3", S, Open, 1, "3"},
      {"1 -1", S, Open, 1, "-1"},
      {"-1", S, Open, -1, ""},
      {"+3", S, Open, 3, ""},
      {"-1", U, Open, 0, "1"},
      {"+5", U, Open, 0, "5"},
      {"", U, Open, 0, ""},
      {"x", S, Open, 0, ""},
      {"2,0", S, Open, 2, "0"},
      // Whole fields: the number and nothing else, surrounding blanks allowed.
      {"1", U, Whole, 1, ""},
      {"  8 \r", U, Whole, 8, ""},
      {"1 ! one", U, Whole, 0, ""},
      {"+1", U, Whole, 0, ""},
      {"-1", U, Whole, 0, ""},
      {"3.0", U, Whole, 0, ""},
      {"", U, Whole, 0, ""},
      {"-2", S, Whole, -2, ""},
      {"+3", S, Whole, 3, ""},
      {"2 x", S, Whole, 0, ""},
      {"", S, Whole, 0, ""},
      {"2147483647", S, Open, 2147483647, ""},
      {"-2147483648", S, Open, -2147483647 - 1, ""},
      {"000000000000000000000000012", S, Open, 12, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("rest \"") + c.rest + "\"");
    std::string_view rest = c.rest;
    fieldscan::IntField f = fieldscan::take_integer(rest, c.sign, c.extent);
    EXPECT_TRUE(f.in_range);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(rest, c.after);
  }
}

TEST(FieldScan, OutOfRangeNumbersAreFlagged) {
  struct Case {
    const char* rest;
    bool integer;
    Sign sign;
    const char* text;
  };
  const Case cases[] = {
      {"2147483648", true, S, "2147483648"},
      {"-2147483649 rest", true, S, "-2147483649"},
      {"2147483648", true, U, "2147483648"},
      {"99999999999999999999999", true, S, "99999999999999999999999"},
      {"1e309", false, S, "1e309"},
      {"1.8e308", false, S, "1.8e308"},
      {"-1e400 x", false, S, "-1e400"},
      {"1e99999999999999999999", false, U, "1e99999999999999999999"},
      {"0.001e312", false, S, "0.001e312"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    std::string_view rest = c.rest;
    if (c.integer) {
      auto f = fieldscan::take_integer(rest, c.sign);
      EXPECT_FALSE(f.in_range);
      EXPECT_EQ(f.text, c.text);
    } else {
      auto f = fieldscan::take_decimal(rest, c.sign);
      EXPECT_FALSE(f.in_range);
      EXPECT_EQ(f.text, c.text);
    }
  }
}

TEST(FieldScan, TrimRemovesCodesUpTo32Only) {
  EXPECT_EQ(fieldscan::trim("\t\r\n x y \x1f\x01"), "x y");
  EXPECT_EQ(fieldscan::trim(std::string_view("\0 5\0", 4)), "5");
  EXPECT_EQ(fieldscan::trim("\xC3\x85 "), "\xC3\x85");  // bytes above 127 are text
  EXPECT_EQ(fieldscan::trim("  "), "");
}

TEST(FieldScan, LinesEndWithLineFeedOrCarriageReturnLineFeed) {
  std::istringstream in("a\r\nb\n\n  c  \r\nlast");
  std::vector<std::string> lines;
  std::string line;
  while (fieldscan::read_line(in, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "  c  ", "last"}));
  EXPECT_FALSE(fieldscan::read_line(in, line));
  EXPECT_EQ(line, "");
  std::istringstream empty("");
  EXPECT_FALSE(fieldscan::read_line(empty, line));
}

// Lines up to the limit are read whole, across the reader's buffer size; a longer one
// stops reading as a read error does and says why.
TEST(FieldScan, LineLengthIsCapped) {
  const std::size_t max = fieldscan::kMaxLineLength;
  struct Case {
    std::string text;
    std::vector<std::size_t> lengths;  // of the lines read
    bool too_long;
  } cases[] = {
      {std::string(max, '1') + "\n2", {max, 1}, false},
      {std::string(max, '1'), {max}, false},
      {std::string(70000, '1') + "\r\n" + std::string(65535, '2') + "\n", {70000, 65535}, false},
      {"3\n" + std::string(max + 1, '1') + "\n4\n", {1}, true},
      {std::string(5 * max, '\0'), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    std::istringstream in(c.text);
    std::string line;
    std::vector<std::size_t> lengths;
    bool too_long = false;
    while (fieldscan::read_line(in, line, &too_long)) lengths.push_back(line.size());
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(too_long, c.too_long);
    EXPECT_EQ(in.bad(), c.too_long);
  }
}

}  // namespace
