// The fits kept mapped through the instrument: a redraw takes the kept mapping, any change
// of settings, calculated pattern or measured angles maps again, and what is kept is what
// a mapping gives.
#include "mapped_fits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Fit {
  std::vector<double> s, y, angles;
  Fit() {
    for (int i = 0; i < 400; ++i) {
      s.push_back(0.1 + 0.4 * i / 399.0);
      y.push_back(10 + (i % 50 == 0 ? 500 : 0));
    }
    for (double a = 10; a <= 60; a += 0.05) angles.push_back(a);
  }
};

}  // namespace

TEST(MappedFits, RedrawsTakeTheKeptMappingAndChangesMapAgain) {
  const Fit fit;
  instrument::Settings settings;
  settings.profile.shape = instrument::ProfileShape::pseudo_voigt;
  MappedFits kept;
  const std::vector<double> first = kept.map(settings, fit.s, fit.y, fit.angles);
  EXPECT_EQ(first, instrument::map_pattern(settings, fit.s, fit.y, fit.angles));
  EXPECT_EQ(kept.map(settings, fit.s, fit.y, fit.angles), first);
  EXPECT_EQ(kept.mapped(), 1u);

  // Each change maps again; the background order alone changes nothing drawn.
  instrument::Settings wider = settings;
  wider.profile.fwhm = 0.2;
  std::vector<double> other = fit.y;
  other[7] += 1;
  std::vector<double> fewer(fit.angles.begin(), fit.angles.end() - 1);
  EXPECT_EQ(kept.map(wider, fit.s, fit.y, fit.angles), instrument::map_pattern(wider, fit.s, fit.y, fit.angles));
  EXPECT_EQ(kept.map(settings, fit.s, other, fit.angles), instrument::map_pattern(settings, fit.s, other, fit.angles));
  EXPECT_EQ(kept.map(settings, fit.s, fit.y, fewer).size(), fewer.size());
  EXPECT_EQ(kept.mapped(), 4u);
  instrument::Settings background = settings;
  background.chebyshev = 5;
  EXPECT_EQ(kept.map(background, fit.s, fit.y, fit.angles), first);
  EXPECT_EQ(kept.mapped(), 4u);

  // The oldest mapping makes room for the newest.
  for (std::size_t k = 0; k < MappedFits::kKept; ++k) {
    std::vector<double> y = fit.y;
    y[0] = double(k);
    kept.map(settings, fit.s, y, fit.angles);
  }
  const std::size_t before = kept.mapped();
  kept.map(settings, fit.s, fit.y, fit.angles);
  EXPECT_EQ(kept.mapped(), before + 1);

  // Unusable settings are refused as map_pattern refuses them, and nothing is kept.
  instrument::Settings bad = settings;
  bad.profile.eta = 2;
  EXPECT_THROW(kept.map(bad, fit.s, fit.y, fit.angles), instrument::InstrumentError);
  EXPECT_EQ(kept.mapped(), before + 1);
}
