// Combination of fits: component files, sums on one grid, the combined file.
#include "combination.h"

#include <gtest/gtest.h>

#include <sstream>

#include "interpolation.h"

namespace {

using combination::combine;
using combination::read_component;

// Parses the text with `read_component` under the file name "fit.tra", which is the prefix the
// error messages must start with, and multiplies each intensity by `factor`.
Dataset component(const char* text, double factor) {
  std::istringstream in(text);
  return read_component(in, "fit.tra", factor);
}

// The two header lines are skipped, the blank line is ignored, CRLF endings are accepted, and a
// factor of 2 turns 100, 250.5 and -4 into 200, 501 and -8.
TEST(Combination, ReadsAnEnginePatternScaled) {
  const Dataset d = component(" Test 1st line\r\n3\r\n0.010000   100.00000\r\n"
                              "0.020000   250.50000\r\n\r\n0.030000   -4.00000\r\n",
                              2);
  EXPECT_EQ(d[0], (std::vector<double>{0.01, 0.02, 0.03}));
  EXPECT_EQ(d[1], (std::vector<double>{200, 501, -8}));
}

TEST(Combination, BadLinesNameFileAndLine) {
  const char* bad[] = {"h\n2\n0.1   1\n0.2\n", "h\n2\n0.1   1\n0.2   1,5\n",
                       "h\n2\n0.1   1\n0.2   1   3\n", "h\n2\n0.1   1\n# 0.2 1\n"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      component(text, 1);
      FAIL();
    } catch (const combination::CombinationError& e) {
      // An `rfind` at position 0 returning 0 means the message starts with the file and line
      // prefix.
      EXPECT_EQ(std::string(e.what()).rfind("fit.tra:4: ", 0), 0u) << e.what();
    }
  }
}

TEST(Combination, Sums) {
  const Dataset i1{{{0.1, 0.2, 0.3, 0.4}, {10, 20, 30, 40}}};
  const Dataset i2{{{0.1, 0.2, 0.3, 0.4}, {1, 3, 5, 7}}};
  struct Case {
    const char* name;
    std::vector<Dataset> parts;
    Dataset want;
  };
  auto scaled = [](Dataset d, double f) {
    for (double& v : d[1]) v *= f;
    return d;
  };
  // In "second beyond the end", grid point 0.4 takes 40 plus the second component interpolated
  // between (0.35, 1) and (0.5, 2), which is about 1.333. Its points 0.5 and 0.6 lie past the grid
  // and are appended.
  const Case cases[] = {
      {"same grid, factors 0.5 and 2",
       {scaled(i1, 0.5), scaled(i2, 2)},
       {{{0.1, 0.2, 0.3, 0.4}, {7, 16, 25, 34}}}},
      // Its leading points go in front, in order, where the first component counts 0;
      // it is interpolated onto the grid and its point beyond the grid goes last.
      {"second starting below the grid",
       {i1, {{{0.0, 0.05, 0.15, 0.25, 0.35, 0.45}, {1, 2, 3, 4, 5, 6}}}},
       {{{0.0, 0.05, 0.1, 0.2, 0.3, 0.4, 0.45}, {1, 2, 12.5, 23.5, 34.5, 45.5, 6}}}},
      {"second ending early",
       {i1, {{{0.1, 0.2}, {5, 6}}}},
       {{{0.1, 0.2, 0.3, 0.4}, {15, 26, 30, 40}}}},
      {"second beyond the end",
       {i1, {{{0.35, 0.5, 0.6}, {1, 2, 3}}}},
       {{{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {10, 20, 30, 40 + 1 + (0.4 - 0.35) / 0.15, 2, 3}}}},
      {"three components",
       {i1, i2, {{{0.2, 0.3}, {100, 100}}}},
       {{{0.1, 0.2, 0.3, 0.4}, {11, 123, 135, 47}}}},
      {"one component", {i2}, i2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Dataset got = combine(c.parts);
    // Checking sizes first keeps the indexing below within both vectors, and the interpolated sums
    // are compared with `EXPECT_DOUBLE_EQ` rather than exact equality.
    ASSERT_EQ(got[0].size(), c.want[0].size());
    for (std::size_t i = 0; i < got[0].size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_DOUBLE_EQ(got[0][i], c.want[0][i]);
      EXPECT_DOUBLE_EQ(got[1][i], c.want[1][i]);
    }
  }
}

TEST(Combination, ComponentWithEqualAbscissaeThrows) {
  const Dataset i1{{{0.1, 0.2, 0.3}, {1, 1, 1}}};
  const Dataset bad{{{0.1, 0.2, 0.2, 0.3}, {1, 1, 2, 1}}};
  try {
    combine({i1, i1, bad});
    FAIL();
  } catch (const combination::CombinationError& e) {
    // The message gives the component's 1-based position in the list and the repeated abscissa.
    EXPECT_EQ(std::string(e.what()), "fit 3 of the combination: two points have the same abscissa 0.2");
  }
}

TEST(Combination, FileTextHasTheEngineHeaderAndReadsBack) {
  const Dataset sum{{{0.01, 0.02, 0.1}, {7, 1.0 / 3, 1e-5}}};
  // After the header line and the point count, 1/3 is written to 15 significant digits and 1e-5 as
  // "1e-05".
  const std::string text = combination::combined_file_text(sum);
  EXPECT_EQ(text,
            " Test 1st line\r\n3\r\n0.01  7\r\n0.02  0.333333333333333\r\n0.1  1e-05\r\n");
  // Every point survives a reader that skips the two header lines.
  std::istringstream in(text);
  const Dataset back = read_component(in, "combined_fit.tra", 1);
  EXPECT_EQ(back[0], sum[0]);
  // Only the first intensity is compared, because 0.333333333333333 read back is not exactly
  // 1.0/3.
  EXPECT_EQ(back[1][0], 7);
}

}  // namespace
