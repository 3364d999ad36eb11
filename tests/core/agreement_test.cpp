// Agreement factors against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>

#include "agreement.h"

TEST(Agreement, FitOnTheMeasuredGrid) {
  const Dataset fit{{{10, 11, 13}, {0, 10, 30}}};
  const auto v = agreement::on_grid(fit, {9.5, 10, 10.5, 12, 13, 13.5});
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FALSE(v[0]);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(v[2], 5.0);
  EXPECT_EQ(v[3], 20.0);
  EXPECT_EQ(v[4], 30.0);
  EXPECT_FALSE(v[5]);
}

// Measured (1, 100), (2, 200), (3, 90), fit 1, 2, 1 on the same grid, weights 1/y.
// Scale: Σ w·c·y / Σ w·c² = (1 + 2 + 1) / (1/100 + 4/200 + 1/90) = 4 / 0.0411111 = 97.2973.
TEST(Agreement, ScaleOnlyByHand) {
  const Dataset measured{{{1, 2, 3}, {100, 200, 90}}};
  const Dataset fit{{{1, 2, 3}, {1, 2, 1}}};
  const auto f = agreement::compute(measured, fit, 0, 10, false);
  ASSERT_TRUE(f);
  const double s = 4 / (0.01 + 0.02 + 1.0 / 90);
  EXPECT_NEAR(f->scale, s, 1e-9);
  const double d[] = {100 - s, 200 - 2 * s, 90 - s};
  const double w[] = {0.01, 0.005, 1.0 / 90};
  double wss = 0, abs_d = 0;
  for (int i = 0; i < 3; ++i) {
    wss += w[i] * d[i] * d[i];
    abs_d += std::abs(d[i]);
  }
  EXPECT_NEAR(f->rp, abs_d / 390, 1e-12);
  EXPECT_NEAR(f->rwp, std::sqrt(wss / (100 + 200 + 90)), 1e-12);  // Σ w y² = Σ y here
  EXPECT_NEAR(f->gof, std::sqrt(wss / 2), 1e-12);
  EXPECT_EQ(f->points, 3u);
}

TEST(Agreement, RangeWeightsAndLimits) {
  // A perfect fit up to a scale gives zero factors; the range keeps out the point at
  // 4 and the fit does not cover 0.
  const Dataset measured{{{0, 1, 2, 3, 4}, {7, 20, 40, 60, 999}}};
  const Dataset fit{{{0.5, 3.5}, {0.5, 3.5}}};
  const auto f = agreement::compute(measured, fit, 0, 3, false);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->points, 3u);
  EXPECT_NEAR(f->scale, 20, 1e-12);
  EXPECT_NEAR(f->rwp, 0, 1e-12);
  // Weights never exceed 1: counts of zero and below weigh like one count.
  const Dataset zeros{{{1, 2, 3}, {0, -2, 1}}};
  const Dataset flat{{{1, 3}, {1, 1}}};
  const auto z = agreement::compute(zeros, flat, 0, 10, false);
  ASSERT_TRUE(z);
  EXPECT_NEAR(z->scale, (0 - 2 + 1) / 3.0, 1e-12);
  // Too few points, a zero fit, an empty range.
  EXPECT_FALSE(agreement::compute(measured, fit, 2.5, 3, false));
  EXPECT_FALSE(agreement::compute(measured, Dataset{{{0, 4}, {0, 0}}}, 0, 4, false));
  EXPECT_FALSE(agreement::compute(measured, fit, 10, 20, false));
}

// With a straight background: y = 3·c + 5 + 2·(x − 2) exactly is recovered whatever the
// weights, and a constant fit cannot be told from the background.
TEST(Agreement, LinearBackground) {
  const Dataset fit{{{0, 1, 2, 3, 4}, {0, 10, 2, 7, 1}}};
  Dataset measured{{{0, 1, 2, 3, 4}, {}}};
  for (int i = 0; i < 5; ++i) measured[1].push_back(3 * fit[1][i] + 5 + 2 * (i - 2.0));
  const auto f = agreement::compute(measured, fit, 0, 4, true);
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->scale, 3, 1e-9);
  EXPECT_NEAR(f->background_a, 5, 1e-9);
  EXPECT_NEAR(f->background_b, 2, 1e-9);
  EXPECT_NEAR(f->background_origin, 2, 1e-12);
  EXPECT_NEAR(f->rwp, 0, 1e-9);
  EXPECT_NEAR(agreement::calculated(*f, 4, 1), 3 + 5 + 4, 1e-9);
  EXPECT_FALSE(agreement::compute(measured, Dataset{{{0, 4}, {1, 1}}}, 0, 4, true));
}
