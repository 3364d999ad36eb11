// The orientation function from a March–Dollase r: the engine's own average of it
// gives the reflection texture weights where they are representable, and says so where not.
#include "march_dollase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

constexpr double kPi = 3.141592653589793;

// The engine's orientation average, written out independently: N(φ_i) for the table f.
double averaged(const std::vector<double>& f, const texture::OrientationGrid& g, int i) {
  const int itf = int(90 / (g.step_psi - 0.0001));
  double sum = 0;
  for (int j = 0; j < itf; ++j) {
    const double alpha =
        std::acos(std::cos(i * g.step_phi * kPi / 180) * std::cos(j * g.step_psi * kPi / 180)) * 180 / kPi;
    const int k = int(alpha / g.step);
    sum += (f[std::size_t(k) + 1] - f[std::size_t(k)]) * (alpha - k * g.step) / g.step + f[std::size_t(k)];
  }
  return 2 * sum * g.step_psi / 180;
}

TEST(MarchDollase, WeightsAtTheEnds) {
  // Along the layer normal r⁻³, in the layer plane r^(3/2); r = 1 is no texture.
  EXPECT_NEAR(texture::march_dollase(0.5, 90), 8, 1e-12);
  EXPECT_NEAR(texture::march_dollase(0.5, 0), std::pow(0.5, 1.5), 1e-12);
  EXPECT_NEAR(texture::march_dollase(1, 37), 1, 1e-12);
}

TEST(MarchDollase, AverageGivesTheWeightsForModestTexture) {
  const texture::OrientationGrid grid{92, 1, 1, 1};
  for (const double r : {0.8, 0.9, 1.0, 1.3}) {
    SCOPED_TRACE(r);
    const auto f = texture::orientation_from_march_dollase(r, grid);
    ASSERT_EQ(f.values.size(), 92u);
    EXPECT_TRUE(f.exact()) << f.worst_error;
    for (const double v : f.values) EXPECT_GE(v, 0);
    for (int i = 0; i < 90; i += 7)
      EXPECT_NEAR(averaged(f.values, grid, i), texture::march_dollase(r, i), 2e-4 * texture::march_dollase(r, 90));
  }
}

TEST(MarchDollase, StrongTextureIsNotRepresentableAndSaysSo) {
  const auto f = texture::orientation_from_march_dollase(0.5, {92, 1, 1, 1});
  EXPECT_FALSE(f.exact());
  for (const double v : f.values) EXPECT_GE(v, 0);
  EXPECT_THROW(texture::orientation_from_march_dollase(0, {}), texture::TextureError);
  EXPECT_THROW(texture::orientation_from_march_dollase(1, {10, 1, 1, 1}), texture::TextureError);
}

}  // namespace
