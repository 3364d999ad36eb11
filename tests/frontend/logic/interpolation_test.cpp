// INTERPOLATION: the worked tables, the first point, empty grids and equal abscissae.
#include "interpolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Row 0 gets the given abscissae and row 1 the ordinates slope*a+intercept, one pair per value;
// slope 10 and intercept 0 at 2.5 give 25.
Dataset line_data(std::vector<double> x, double slope, double intercept) {
  Dataset d;
  for (double a : x) {
    d[0].push_back(a);
    d[1].push_back(slope * a + intercept);
  }
  return d;
}

// Every reference ordinate is -7, a value no expected result contains, so the grid contributes
// only its abscissae.
Dataset grid(std::vector<double> u) { return {u, std::vector<double>(u.size(), -7.0)}; }

// The sizes are asserted first so the loop cannot index past either result; a failed ASSERT
// returns from this helper only.
void expect_points(const Dataset& got, const Dataset& want) {
  ASSERT_EQ(got[0].size(), want[0].size());
  ASSERT_EQ(got[1].size(), want[1].size());
  for (std::size_t i = 0; i < want[0].size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(got[0][i], want[0][i]);
    EXPECT_DOUBLE_EQ(got[1][i], want[1][i]);
  }
}

TEST(Interpolation, WorkedTables) {
  struct Case {
    const char* name;
    Dataset initial;
    Dataset reference;
    Dataset want;
  };
  // Expected points keep the data before the first usable reference abscissa, then each reference
  // abscissa inside the data at the line's value, then the data after the last one; in the second
  // case 1 and 2 lead, 3 to 6 come from the grid at 3u+1, and 7 to 10 trail.
  const Case cases[] = {
      // 6 lies beyond the data; 5 < 6 leaves no trailing point.
      {"grid reaching beyond the data", line_data({1, 2, 3, 4, 5}, 10, 0),
       grid({2.5, 3.5, 4.5, 6}),
       {{{1, 2, 2.5, 3.5, 4.5}, {10, 20, 25, 35, 45}}}},
      {"grid inside the data", line_data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, 1),
       grid({3, 4, 5, 6}),
       {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {4, 7, 10, 13, 16, 19, 22, 25, 28, 31}}}},
      // Reference abscissae below the first point are skipped; one equal to it takes
      // its ordinate.
      {"grid starting below the data", line_data({2, 4, 6}, -1, 100), grid({0, 1, 2, 3, 5}),
       {{{2, 3, 5, 6}, {98, 97, 95, 94}}}},
      {"grid wholly below the data", line_data({5, 6}, 1, 0), grid({1, 2}),
       {{{5, 6}, {5, 6}}}},
      {"grid wholly above the data", line_data({1, 2}, 1, 0), grid({7, 8}),
       {{{1, 2}, {1, 2}}}},
      {"empty grid", line_data({1, 2}, 1, 0), Dataset{}, {{{1, 2}, {1, 2}}}},
      {"empty data", Dataset{}, grid({1, 2}), Dataset{}},
  };
  // Each case runs even after an earlier one fails, and the trace names it in the report.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_points(INTERPOLATION(c.initial, c.reference), c.want);
  }
}

TEST(Interpolation, OwnAbscissaeKeepTheirOrdinatesExactly) {
  // Ordinates whose segment arithmetic would round: an equal abscissa must not.
  const Dataset data{{{0.1, 0.7, 1.3, 2.9}, {0.3, 1.0 / 3, 2.0 / 7, 5.1}}};
  const Dataset r = INTERPOLATION(data, data);
  ASSERT_EQ(r[0].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // EXPECT_EQ compares exactly, unlike EXPECT_DOUBLE_EQ's four-ULP tolerance, so any rounding at
    // these points fails.
    EXPECT_EQ(r[0][i], data[0][i]);
    EXPECT_EQ(r[1][i], data[1][i]);
  }
}

// The copies are taken before the call, so any change the call makes to either input shows in the
// comparison.
TEST(Interpolation, InputsAreNotChanged) {
  const Dataset data = line_data({1, 2, 3}, 2, 0);
  const Dataset ref = grid({1.5, 2.5});
  const Dataset data_copy = data, ref_copy = ref;
  INTERPOLATION(data, ref);
  EXPECT_EQ(data, data_copy);
  EXPECT_EQ(ref, ref_copy);
}

TEST(Interpolation, DatasetsOutOfOrderThrow) {
  struct Case {
    Dataset initial;
    Dataset reference;
    const char* what;
  };
  const Case cases[] = {
      {{{{1, 2, 2, 3}, {1, 2, 5, 3}}}, grid({1.5, 2.5}), "two points have the same abscissa 2"},
      {{{{1, 3, 2, 4}, {1, 2, 5, 3}}}, grid({1.5, 2.5}), "the abscissae do not ascend at 2"},
      {line_data({1, 2, 3}, 1, 0), grid({2.5, 1.5}), "the reference abscissae do not ascend at 1.5"},
  };
  for (const auto& c : cases) {
    try {
      INTERPOLATION(c.initial, c.reference);
      // Reached only when nothing was thrown; the expected message is reported. Any other
      // exception type leaves the test uncaught.
      ADD_FAILURE() << c.what;
    } catch (const InterpolationError& e) {
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
  // A reference grid may repeat an abscissa: it gets the same value twice.
  const Dataset r = INTERPOLATION(line_data({1, 2, 3}, 2, 0), grid({2.5, 2.5}));
  // With ordinates 2x, the data gives 2, 4, 6 and 2.5 gives 5, which appears once for each
  // repetition.
  EXPECT_EQ(r[1], (std::vector<double>{2, 4, 5, 5, 6}));
}

}  // namespace
