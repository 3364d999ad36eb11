// The background from fixed points: the monotone cubic against values worked by hand,
// straight lines and steps, the points file's round trip, and its refusals.
#include "background_points.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <sstream>

namespace {

background::Points read_text(const std::string& text) {
  std::istringstream in(text);
  return background::read_points(in, "bg.xy");
}

TEST(BackgroundPoints, MonotoneCubicTakesTheValuesWorkedByHand) {
  // (0,0) (1,1) (2,1): slopes 1 and 0, a flat tangent at the turn, the end slope
  // ((2·1 + 1)·1 − 1·0)/2 = 1.5 at 0 and 0 at 2 (the three-point −0.5 has the wrong sign).
  // At 0.5 the Hermite basis gives 0.125·1.5 + 0.5·1 = 0.6875; the flat interval stays at
  // 1 where a spline would rise above it.
  struct Case {
    background::Points p;
    double at, expected;
  };
  const background::Points turn{{0, 1, 2}, {0, 1, 1}};
  const Case cases[] = {
      {turn, 0.5, 0.6875}, {turn, 1.5, 1},  {turn, 1, 1},     {turn, 0, 0},
      {turn, -3, 0},       {turn, 7, 1},    {{{10, 20}, {5, 25}}, 12.5, 10},
      {{{10, 20}, {5, 25}}, 30, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_NEAR(background::monotone_cubic(c.p, {c.at})[0], c.expected, 1e-15);
  }
}

TEST(BackgroundPoints, StraightLinesStayStraightAndStepsDoNotRing) {
  const background::Points line{{3, 4.5, 9, 10, 31, 70}, {0, 0, 0, 0, 0, 0}};
  background::Points straight = line;
  for (std::size_t i = 0; i < line.x.size(); ++i) straight.y[i] = 200 - 1.5 * line.x[i];
  std::vector<double> at;
  for (double v = 3; v <= 70; v += 0.37) at.push_back(v);
  const auto y = background::monotone_cubic(straight, at);
  for (std::size_t j = 0; j < at.size(); ++j) EXPECT_NEAR(y[j], 200 - 1.5 * at[j], 1e-12) << at[j];

  // A step and a peak: between two points the curve stays within their values, and it
  // rises or falls with them.
  const background::Points shapes{{0, 1, 2, 3, 4, 5, 6, 8}, {0, 0, 0.1, 10, 10.5, 10, 2, 1.5}};
  at.clear();
  for (double v = 0; v <= 8; v += 0.001) at.push_back(v);
  const auto z = background::monotone_cubic(shapes, at);
  for (std::size_t j = 0; j < at.size(); ++j) {
    const std::size_t k = std::min<std::size_t>(
        std::size_t(std::upper_bound(shapes.x.begin(), shapes.x.end(), at[j]) - shapes.x.begin()) - 1,
        shapes.x.size() - 2);
    const double lo = std::min(shapes.y[k], shapes.y[k + 1]), hi = std::max(shapes.y[k], shapes.y[k + 1]);
    ASSERT_GE(z[j], lo - 1e-12) << at[j];
    ASSERT_LE(z[j], hi + 1e-12) << at[j];
    if (j > 0 && at[j - 1] >= shapes.x[k]) {
      ASSERT_GE((z[j] - z[j - 1]) * (shapes.y[k + 1] - shapes.y[k]), -1e-12) << at[j];
    }
  }
}

TEST(BackgroundPoints, FileRoundTripAndItsForms) {
  const background::Points p{{4.25, 10, 33.5, 64.125}, {120.5, 98, 1e-3, 240}};
  const auto back = read_text(background::points_text(p));
  EXPECT_EQ(back.x, p.x);
  EXPECT_EQ(back.y, p.y);
  // A byte order mark, comments, blank lines, tabs, commas and CRLF line ends.
  const auto forms = read_text("\xEF\xBB\xBF# 2theta counts\r\n4.25\t120.5\r\n\n10, 98 ; under the 001\n33.5 1e-3\n64.125 240\n");
  EXPECT_EQ(forms.x, p.x);
  EXPECT_EQ(forms.y, p.y);

  const TempFolder tmp("strativa_background_points");
  const auto file = tmp / "points.xy";
  background::write_points(file, p);
  EXPECT_EQ(background::read_points(file).y, p.y);
  std::filesystem::remove(file);
  try {
    background::read_points(file);
    ADD_FAILURE() << "a missing file was read";
  } catch (const background::PointsError& e) {
    EXPECT_EQ(std::string(e.what()), file.string() + ": cannot be opened");
  }
}

TEST(BackgroundPoints, UnusablePointsAreNamed) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "bg.xy: a background needs at least two points, not 0"},
      {"# only\n10 5\n", "bg.xy: a background needs at least two points, not 1"},
      {"10 5\n9 6\n", "bg.xy:2: the points are not in ascending 2θ: 2θ = 9 follows 2θ = 10"},
      {"10 5\n; c\n10 6\n", "bg.xy:3: 2θ = 10 is given twice (also on line 1)"},
      {"10 5 6\n", "bg.xy:1: expected two numbers, 2θ and the background, not \"10 5 6\""},
      {"10 5\n12 abc\n", "bg.xy:2: expected two numbers, 2θ and the background, not \"12 abc\""},
      {"10\n", "bg.xy:1: expected two numbers, 2θ and the background, not \"10\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_text(c.text);
      ADD_FAILURE() << "read";
    } catch (const background::PointsError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Points built in memory are checked as well.
  const background::Points bad[] = {
      {{1}, {2}}, {{1, 2}, {2}}, {{2, 1}, {0, 0}}, {{1, 1}, {0, 0}}, {{1, 2}, {0, std::numeric_limits<double>::infinity()}}};
  for (const auto& p : bad) EXPECT_THROW(background::monotone_cubic(p, {1.5}), background::PointsError);
}

}  // namespace

TEST(BackgroundPoints, PolynomialThroughFewPointsNearestToMany) {
  using background::Points;
  const std::vector<double> at{0, 10, 25, 42.5, 80};
  auto cubic = [](double x) { return 50 + 2 * x - 0.05 * x * x + 4e-4 * x * x * x; };
  struct Case {
    const char* what;
    Points points;
    std::function<double(double)> expected;
  } cases[] = {
      {"two points: the straight line", {{10, 70}, {100, 160}}, [](double x) { return 100 + (x - 10); }},
      {"three: the parabola through them",
       {{10, 40, 70}, {100, 300, 100}},
       [](double x) { return 300 - (x - 40) * (x - 40) * 200.0 / 900.0; }},
      {"four on a cubic", {{5, 20, 50, 75}, {cubic(5), cubic(20), cubic(50), cubic(75)}}, cubic},
      // More points than a cubic needs, all on one: the cubic itself, no wiggle.
      {"seven on a cubic",
       {{5, 15, 20, 33, 50, 61, 75}, {cubic(5), cubic(15), cubic(20), cubic(33), cubic(50), cubic(61), cubic(75)}},
       cubic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto y = background::polynomial(c.points, at);
    ASSERT_EQ(y.size(), at.size());
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(y[i], c.expected(at[i]), 1e-9 * (1 + std::abs(y[i])));
  }
  EXPECT_THROW(background::polynomial({{10}, {5}}, at), background::PointsError);
  EXPECT_THROW(background::polynomial({{10, 10, 20}, {5, 6, 7}}, at), background::PointsError);
}
