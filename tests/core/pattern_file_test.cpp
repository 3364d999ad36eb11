// Measured pattern files: separators, UXD ranges, failures that keep the old pattern,
// the writer, and the real files shipped with the tests.
#include "pattern_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<double, double>>;

// Pairs the angle column d[0] with the intensity column d[1], so both must be at least as long as
// d[0].
Points points_of(const Dataset& d) {
  Points p;
  for (std::size_t k = 0; k < d[0].size(); ++k) p.emplace_back(d[0][k], d[1][k]);
  return p;
}

void expect_points(const Dataset& d, const Points& expected) {
  const Points got = points_of(d);
  // A size mismatch returns from this helper only; the calling test continues with its next case.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(got[k].first, expected[k].first);
    EXPECT_DOUBLE_EQ(got[k].second, expected[k].second);
  }
}

TEST(PatternFile, FormatFromTheExtensionInAnyCase) {
  using patterns::Format;
  // Only the last extension counts, in any letter case and with surrounding blanks ignored. Either
  // path separator may precede the name, and "a.xy.bak" is therefore unsupported.
  const std::pair<const char*, Format> cases[] = {
      {"/m/a.xy", Format::TwoColumn},  {"C:\\meas\\S1.XY", Format::TwoColumn},
      {" a.txt ", Format::TwoColumn},  {"a.Txt", Format::TwoColumn},
      {"b.uxd", Format::Uxd},          {"B.UXD", Format::Uxd},
      {"a.dat", Format::Unsupported},  {"noext", Format::Unsupported},
      {"a.xy.bak", Format::Unsupported}, {"a.", Format::Unsupported},
  };
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(patterns::format_of(name), format);
  }
}

struct TwoColumnCase {
  const char* name;
  const char* text;
  // fail_line is the line the reader must blame, or 0 when no single line is at fault, as with a
  // file without data.
  Points points;  // empty: the read fails
  int fail_line = 0;
};

TEST(PatternFile, TwoColumnSeparators) {
  // The first data line fixes the separator, so a different one later fails on that line. Decimal
  // commas are allowed only with a semicolon separator. A header line is not skipped.
  const TwoColumnCase cases[] = {
      {"blank", "10.00 120\n10.02 131\n", {{10.0, 120}, {10.02, 131}}},
      {"tab", "10.00\t120\n10.02\t131\n", {{10.0, 120}, {10.02, 131}}},
      {"semicolon and decimal commas", "10,00;120\n10,02;131\n", {{10.0, 120}, {10.02, 131}}},
      {"several blanks", "10.00    120\n10.02  131", {{10.0, 120}, {10.02, 131}}},
      {"blank found on the first line", "5.0   0\n5.02 -3\n", {{5.0, 0}, {5.02, -3}}},
      {"negative first intensity", "10.0 -5\n11.0 7\n", {{10.0, -5}, {11.0, 7}}},
      {"exponent", "10 1.5E3\n11 2e-1\n", {{10, 1500}, {11, 0.2}}},
      {"blank lines anywhere", "\n \n10 1\n\n11 2\n\t\n\n", {{10, 1}, {11, 2}}},
      {"crlf and byte order mark", "\xEF\xBB\xBF" "10 1\r\n11 2\r\n", {{10, 1}, {11, 2}}},
      {"header line", "Angle Intensity\n10 1\n", {}, 1},
      {"no separator", "100\n101\n", {}, 1},
      {"third column", "10 20 30\n", {}, 1},
      {"other separator later", "10 1\n11;2\n", {}, 2},
      {"not a number later", "10 1\n11 x\n12 3\n", {}, 2},
      {"no data line", "\n  \n", {}, 0},
      {"empty file", "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Preloaded with two points, (1,3) and (2,4), stored as an angle column and an intensity
    // column, so a failed read can be seen to leave them whole.
    Dataset data{{{1.0, 2.0}, {3.0, 4.0}}};
    std::istringstream in(c.text);
    const auto result = patterns::read(in, patterns::Format::TwoColumn, data);
    if (c.points.empty()) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.line, c.fail_line);
      EXPECT_FALSE(result.problem.empty());
      expect_points(data, {{1.0, 3.0}, {2.0, 4.0}});  // the previous pattern is whole
    } else {
      EXPECT_TRUE(result.ok) << result.problem;
      expect_points(data, c.points);
    }
  }
}

struct UxdCase {
  const char* name;
  const char* text;
  Points points;
  int fail_line = 0;
};

TEST(PatternFile, UxdRanges) {
  // Each count's angle is the last _START plus its index times the step, counted from that _START.
  // Worked: start 5.0, step 0.02, third count at 5.04. Keywords may come in either order, the
  // first line is always skipped, and a new _START begins a new range.
  const UxdCase cases[] = {
      {"steps from the start angle",
       "title\n_STEPSIZE=0.02\n_START=5.0\n; data\n100\n110\n5.04 120\n",
       {{5.0, 100}, {5.02, 110}, {5.04, 120}}},
      {"angle in the line is not used", "t\n_START=5\n_STEPSIZE=0.5\n5.00 1234\n7.00 10\n",
       {{5.0, 1234}, {5.5, 10}}},
      {"tab between angle and count", "t\n_STEPSIZE=0.1\n_START=3\n3.000\t187\n3.100\t183\n",
       {{3.0, 187}, {3.1, 183}}},
      {"two ranges", "t\n_STEPSIZE=0.5\n_START=10\n1\n2\n_STEPSIZE=1\n_START=20\n3\n4\n",
       {{10, 1}, {10.5, 2}, {20, 3}, {21, 4}}},
      {"keywords and comments skipped", "t\n_FILEVERSION=2\n_STEPSIZE=1\n_START=1\n; x\n"
       "_2THETACOUNTS\n\n7\n", {{1, 7}}},
      {"first line ignored even with a count", "100\n_STEPSIZE=1\n_START=0\n5\n", {{0, 5}}},
      {"count before the range is known", "t\n_START=5\n100\n", {}, 3},
      {"start without a number", "t\n_START=\n_STEPSIZE=1\n1\n", {}, 2},
      {"count that is not a number", "t\n_STEPSIZE=1\n_START=0\n5 x\n", {}, 4},
      {"no count", "t\n_STEPSIZE=1\n_START=0\n", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One preloaded point; every failing case must leave it in place.
    Dataset data{{{1.0}, {2.0}}};
    std::istringstream in(c.text);
    const auto result = patterns::read(in, patterns::Format::Uxd, data);
    if (c.points.empty()) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.line, c.fail_line);
      expect_points(data, {{1.0, 2.0}});
    } else {
      EXPECT_TRUE(result.ok) << result.problem;
      expect_points(data, c.points);
    }
  }
}

TEST(PatternFile, UnsupportedFormatReadsNothing) {
  Dataset data{{{1.0}, {2.0}}};
  std::istringstream in("10 1\n");
  // An unsupported format fails at once and does not touch the data.
  EXPECT_FALSE(patterns::read(in, patterns::Format::Unsupported, data).ok);
  expect_points(data, {{1.0, 2.0}});
}

TEST(PatternFile, WriterGivesOneLinePerPointAndReadsBack) {
  const Dataset data{{{5.0, 5.02, 0.1 + 0.2}, {100.0, -3.5, 1.0 / 3.0}}};
  std::ostringstream out;
  patterns::write_two_column(out, data);
  // Points are written in the shortest 15-digit form with three blanks between columns, so 0.1 +
  // 0.2 appears as "0.3".
  EXPECT_EQ(out.str(), "5   100\n5.02   -3.5\n0.3   0.333333333333333\n");
  Dataset back;
  std::istringstream in(out.str());
  ASSERT_TRUE(patterns::read_two_column(in, back).ok);
  ASSERT_EQ(back[0].size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    // Fifteen digits need not reproduce the exact double, so the values read back are compared
    // within a relative 1e-15.
    EXPECT_NEAR(back[0][k], data[0][k], 1e-15 * std::abs(data[0][k]));
    EXPECT_NEAR(back[1][k], data[1][k], 1e-15 * std::abs(data[1][k]));
  }
}

TEST(PatternFile, DisplayNameAfterTheLastSeparator) {
  // A path made of backslashes is cut at its last backslash. A path with forward slashes is cut at
  // its last slash and keeps a backslash inside the name. A bare name gives no value.
  EXPECT_EQ(patterns::display_name("C:\\meas\\S1.XY"), "S1.XY");
  EXPECT_EQ(patterns::display_name("/data/xrd/mont.xy"), "mont.xy");
  EXPECT_EQ(patterns::display_name("/data/odd\\name.xy"), "odd\\name.xy");
  EXPECT_EQ(patterns::display_name("bare.xy"), std::nullopt);
}

struct RealFile {
  const char* name;
  std::size_t points;
  double first_angle, first_intensity, last_angle, last_intensity, max_intensity;
};

// Counts and end points as listed in the files themselves and their description.
TEST(PatternFile, RealMeasuredFiles) {
  // Files are read from STRATIVA_CORE_TEST_DATA with the format taken from their extension. For
  // the UXD file the last angle is computed as start plus index times step: 3 + 2373 × 0.015592 =
  // 39.999816, not the 40.00 written in the file.
  const RealFile files[] = {
      {"montmorillonite_Wyoming_RockJock_CuKa.xy", 3001, 5.0, 2977, 65.0, 538, 10000},
      {"illite-smectite_R0_35pctI_RockJock_CuKa.xy", 3001, 5.0, 2163, 65.0, 552, 10000},
      {"graphite_RockJock_CuKa.xy", 3001, 5.0, 145, 65.0, 47, 10000},
      {"kaolinite_KGa-1b_CuKa.xy", 3401, 2.0, 2174, 70.0, 258, 28116},
      {"SiC_Zn_fityk-sample.xy", 4001, 20.0, 49, 100.0, 29, 926},
      // 3 + 2373 steps of 0.015592; the file's own last angle reads 40.00.
      {"BT86_.UXD", 2374, 3.0, 187, 3.0 + 2373 * 0.015592, 269, 5774},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    std::ifstream in(std::string(STRATIVA_CORE_TEST_DATA) + "/" + f.name, std::ios::binary);
    // A missing data file stops this test rather than reporting every check below.
    ASSERT_TRUE(in);
    Dataset data;
    const auto result = patterns::read(in, patterns::format_of(f.name), data);
    ASSERT_TRUE(result.ok) << result.line << ": " << result.problem;
    ASSERT_EQ(data[0].size(), f.points);
    ASSERT_EQ(data[1].size(), f.points);
    EXPECT_DOUBLE_EQ(data[0].front(), f.first_angle);
    EXPECT_DOUBLE_EQ(data[1].front(), f.first_intensity);
    EXPECT_NEAR(data[0].back(), f.last_angle, 1e-9);
    EXPECT_DOUBLE_EQ(data[1].back(), f.last_intensity);
    EXPECT_DOUBLE_EQ(*std::max_element(data[1].begin(), data[1].end()), f.max_intensity);
  }
}

}  // namespace
