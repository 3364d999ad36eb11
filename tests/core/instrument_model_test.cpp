// The instrument model against closed forms: Bragg's law for the doublet, the profile
// shapes, the displacement formula, the overspill factor of fixed and variable slits,
// the centroid shifts of transparency and axial divergence, and the least-squares scale
// and background.
#include "instrument_model.h"
#include "instrument_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;

double bragg_angle(double lambda, double s) { return 2 * std::asin(lambda * s / 2) / kDeg; }

// A calculated pattern with one sharp line at s0: a single non-zero point on a fine grid.
struct SharpLine {
  std::vector<double> s, intensity;
  std::size_t at = 0;
  double height = 1000;
  SharpLine(double s0, double step, int half = 1000) {
    for (int i = -half; i <= half; ++i) s.push_back(s0 + i * step);
    at = std::size_t(half);
    intensity.assign(s.size(), 0.0);
    intensity[at] = height;
  }
  // Area of the line in degrees 2θ at wavelength lambda: a triangle between neighbours.
  double area(double lambda) const {
    return height * (bragg_angle(lambda, s[at + 1]) - bragg_angle(lambda, s[at - 1])) / 2;
  }
  double position(double lambda) const { return bragg_angle(lambda, s[at]); }
};

std::vector<double> grid(double from, double to, double step) {
  std::vector<double> x;
  for (double v = from; v <= to; v += step) x.push_back(v);
  return x;
}

instrument::Settings plain() {
  instrument::Settings s;
  s.radiation = {{1.540593}, {1}};
  s.geometry.divergence = 0;  // no overspill
  s.chebyshev = -1;
  return s;
}

TEST(InstrumentModel, SharpLineBecomesTheProfileAtBothDoubletPositions) {
  struct Case {
    instrument::ProfileShape shape;
    double fwhm, eta, s0;
  };
  const Case cases[] = {
      {instrument::ProfileShape::gaussian, 0.08, 0, 1 / 1.5},    // about 60° 2θ
      {instrument::ProfileShape::gaussian, 0.05, 0, 1 / 1.1},    // about 89°
      {instrument::ProfileShape::pseudo_voigt, 0.1, 0.4, 1 / 1.2},
      {instrument::ProfileShape::pseudo_voigt, 0.06, 1.0, 1 / 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fwhm);
    SCOPED_TRACE(c.s0);
    instrument::Settings set = plain();
    set.radiation = instrument::doublet("Cu", 0.5);
    set.profile.shape = c.shape;
    set.profile.fwhm = c.fwhm;
    set.profile.eta = c.eta;
    const SharpLine line(c.s0, 5e-6);
    const double t1 = line.position(1.540593), t2 = line.position(1.544427);
    EXPECT_NEAR(t1, bragg_angle(1.540593, c.s0), 1e-3);
    const auto x = grid(t1 - 1, t2 + 1, 0.002);
    const auto y = instrument::map_pattern(set, line.s, line.intensity, x);
    // Weights 1 and 0.5 of their sum 1.5.
    const double a1 = line.area(1.540593) / 1.5, a2 = line.area(1.544427) * 0.5 / 1.5;
    for (std::size_t j = 0; j < x.size(); ++j) {
      const double expected = a1 * instrument::profile_value(set.profile, c.fwhm, x[j] - t1) +
                              a2 * instrument::profile_value(set.profile, c.fwhm, x[j] - t2);
      ASSERT_NEAR(y[j], expected, 2e-3 * a1 / c.fwhm) << "at 2θ = " << x[j];
    }
    EXPECT_GT(t2 - t1, 0.1);  // resolved at these angles
  }
}

TEST(InstrumentModel, ProfileHasUnitAreaAndTheGivenWidth) {
  for (const auto shape : {instrument::ProfileShape::gaussian, instrument::ProfileShape::pseudo_voigt}) {
    instrument::Profile p;
    p.shape = shape;
    p.eta = 0.3;
    const double fwhm = 0.2;
    EXPECT_NEAR(instrument::profile_value(p, fwhm, fwhm / 2) / instrument::profile_value(p, fwhm, 0),
                0.5, 1e-12);
    double area = 0;
    for (double v = -2000; v <= 2000; v += 0.001) area += instrument::profile_value(p, fwhm, v) * 0.001;
    EXPECT_NEAR(area, 1, 1e-4);
  }
}

TEST(InstrumentModel, DisplacementAndZeroMoveALineByTheFormula) {
  struct Case {
    double displacement, zero, s0;
  };
  const Case cases[] = {{0.2, 0, 1 / 3.0}, {-0.3, 0, 1 / 1.3}, {0.1, 0.05, 1 / 2.2}, {0, -0.04, 1 / 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s0);
    instrument::Settings set = plain();
    set.profile.fwhm = 0.05;
    set.geometry.displacement = c.displacement;
    set.geometry.zero = c.zero;
    const SharpLine line(c.s0, 5e-6);
    const double t = line.position(1.540593);
    const double theta = t / 2 * kDeg;
    const double expected =
        t + c.zero - 2 * (c.displacement / set.geometry.radius) * std::cos(theta) / kDeg;
    EXPECT_NEAR(instrument::peak_shift(set.geometry, t), expected - t, 1e-12);
    const auto x = grid(t - 1, t + 1, 0.001);
    const auto y = instrument::map_pattern(set, line.s, line.intensity, x);
    double sum = 0, moment = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
      sum += y[j];
      moment += x[j] * y[j];
    }
    EXPECT_NEAR(moment / sum, expected, 2e-4);
  }
}

TEST(InstrumentModel, OverspillIsOneWhereTheBeamFitsAndLinearInSineBelow) {
  instrument::Geometry g;  // R 200.5 mm, slit 0.5°, sample 20 mm
  const double fits_at = std::asin(g.radius * 0.5 * kDeg / g.sample_length);  // θ where the beam fits
  for (const double two_theta : {2.0, 5.0, 8.0, 9.5, 10.0}) {
    SCOPED_TRACE(two_theta);
    const double theta = two_theta / 2 * kDeg;
    ASSERT_LT(theta, fits_at);
    EXPECT_NEAR(instrument::overspill_factor(g, two_theta), std::sin(theta) / std::sin(fits_at), 1e-12);
  }
  for (const double two_theta : {10.1, 20.0, 60.0, 150.0}) {
    SCOPED_TRACE(two_theta);
    EXPECT_EQ(instrument::overspill_factor(g, two_theta), 1.0);
  }
  g.divergence = 0;
  EXPECT_EQ(instrument::overspill_factor(g, 3.0), 1.0);
}

TEST(InstrumentModel, VariableSlitScalesBySineThetaAgainstFixedSlitData) {
  instrument::Geometry g;
  g.slit = instrument::Slit::variable;
  g.irradiated_length = 10;  // fits on the 20 mm sample
  for (const double two_theta : {3.0, 20.0, 90.0, 150.0}) {
    SCOPED_TRACE(two_theta);
    const double sine = std::sin(two_theta / 2 * kDeg);
    EXPECT_NEAR(instrument::overspill_factor(g, two_theta), sine, 1e-15);
    g.irradiated_length = 25;  // 5 mm spill over the sample at every angle
    EXPECT_NEAR(instrument::overspill_factor(g, two_theta), sine * 20 / 25, 1e-15);
    g.irradiated_length = 10;
  }
  // A flat pattern through both geometries: the ratio is sin θ point by point.
  instrument::Settings fixed = plain(), variable = plain();
  variable.geometry.slit = instrument::Slit::variable;
  variable.geometry.irradiated_length = 10;
  fixed.profile.fwhm = variable.profile.fwhm = 0;
  const std::vector<double> s = grid(0.05, 1.2, 0.001);
  const std::vector<double> flat(s.size(), 100.0);
  const auto x = grid(20, 120, 5);
  const auto a = instrument::map_pattern(fixed, s, flat, x);
  const auto b = instrument::map_pattern(variable, s, flat, x);
  for (std::size_t j = 0; j < x.size(); ++j)
    EXPECT_NEAR(b[j] / a[j], std::sin(x[j] / 2 * kDeg), 1e-6) << x[j];  // linear between points
}

double centroid(const std::vector<double>& x, const std::vector<double>& y) {
  double sum = 0, moment = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    sum += y[j];
    moment += x[j] * y[j];
  }
  return moment / sum;
}

// The mean of exp(Δ/δ) on [cut, 0] by the midpoint rule, apart from the closed form.
double exponential_mean(double delta, double cut) {
  const int n = 200000;
  double sum = 0, moment = 0;
  for (int i = 0; i < n; ++i) {
    const double v = cut * (i + 0.5) / n;
    sum += std::exp(v / delta);
    moment += v * std::exp(v / delta);
  }
  return moment / sum;
}

TEST(InstrumentModel, TransparencyMovesALineByTheMeanOfItsExponentialTail) {
  struct Case {
    double mu, thickness, s0;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{20, inf, 1 / 3.0}, {20, inf, 1 / 1.5}, {8, 0.2, 1 / 3.0}, {40, 0.05, 1 / 2.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mu + c.s0);
    instrument::Settings off = plain();
    off.profile.fwhm = 0.01;
    instrument::Settings on = off;
    on.geometry.mu = c.mu;
    on.geometry.thickness = c.thickness;
    const SharpLine line(c.s0, 2e-5, 3000);
    const double t = line.position(1.540593);
    const double theta = t / 2 * kDeg;
    // δ = sin 2θ/(2μR), μ from cm⁻¹ to mm⁻¹, in degrees; the cut −2t·cos θ/R.
    const double delta = std::sin(2 * theta) / (2 * c.mu * 0.1 * on.geometry.radius) / kDeg;
    const double cut = -2 * c.thickness * std::cos(theta) / on.geometry.radius / kDeg;
    EXPECT_NEAR(instrument::transparency_scale(on.geometry, t), delta, 1e-12);
    const double mean = std::isinf(c.thickness) ? -delta : exponential_mean(delta, cut);
    EXPECT_NEAR(instrument::transparency_shift(on.geometry, t), mean, 1e-6 * delta);
    const auto x = grid(t - 2.5, t + 0.5, 0.001);
    const double moved = centroid(x, instrument::map_pattern(on, line.s, line.intensity, x)) -
                         centroid(x, instrument::map_pattern(off, line.s, line.intensity, x));
    EXPECT_NEAR(moved, mean, 0.02 * std::abs(mean));
  }
  // No shift at 2θ = 180° for a thick specimen; a thin one moves a line by half its cut,
  // −t·cos θ/R, as a displaced surface would.
  instrument::Geometry g;
  g.mu = 30;
  EXPECT_NEAR(instrument::transparency_shift(g, 180), 0, 1e-15);
  g.mu = 1e-3;
  g.thickness = 0.01;
  for (const double two_theta : {10.0, 60.0, 120.0, 170.0}) {
    SCOPED_TRACE(two_theta);
    const double half_cut = -g.thickness * std::cos(two_theta / 2 * kDeg) / g.radius / kDeg;
    EXPECT_NEAR(instrument::transparency_shift(g, two_theta), half_cut, 1e-4 * std::abs(half_cut));
  }
}

// Where a ray that leaves the specimen at height zs and reaches the receiving slit at zd
// is recorded for a line at two_theta (degrees): the detector angle 2φ on a circle of
// radius r at which the ray from (0, 0, zs) to (r·cos 2φ, r·sin 2φ, zd) makes the angle
// 2θ with the incident beam along x, found by bisection on that angle.
double recorded_at(double two_theta, double zs, double zd, double r) {
  const double target = two_theta * kDeg;
  double lo = 0, hi = kPi;
  for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
    const double phi = 0.5 * (lo + hi);
    const double dx = r * std::cos(phi), dy = r * std::sin(phi), dz = zd - zs;
    const double angle = std::acos(dx / std::sqrt(dx * dx + dy * dy + dz * dz));
    (angle < target ? lo : hi) = phi;
  }
  return 0.5 * (lo + hi) / kDeg;
}

// The mean and the extreme of 2φ − 2θ over even spreads of zs on ±sample_half and zd on
// ±slit_half, or (slit_half 0) over rays whose height difference over r spreads as a
// triangle out to ±soller_half, a Soller collimator's transmission.
struct Recorded {
  double mean, extreme;
};
Recorded recorded_spread(double two_theta, double sample_half, double slit_half, double r,
                         double soller_half) {
  double sum = 0, weight = 0, extreme = 0;
  auto add = [&](double zs, double zd, double w) {
    const double d = recorded_at(two_theta, zs, zd, r) - two_theta;
    sum += w * d;
    weight += w;
    if (std::abs(d) > std::abs(extreme)) extreme = d;
  };
  const int n = 300;
  if (slit_half > 0) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        add(sample_half * (2 * (i + 0.5) / n - 1), slit_half * (2 * (j + 0.5) / n - 1), 1);
    add(-sample_half, slit_half, 0);  // the extreme ray
  } else {
    for (int i = 0; i < 20 * n; ++i) {
      const double e = soller_half * (2 * (i + 0.5) / (20 * n) - 1);
      add(0, e * r, 1 - std::abs(e) / soller_half);
    }
    add(0, soller_half * r, 0);
  }
  return {sum / weight, extreme};
}

TEST(InstrumentModel, AxialDivergenceFollowsTheRayGeometry) {
  // The apertures by hand: half lengths over R, each at most a quarter of the narrower
  // Soller angle; nothing without a Soller angle unless both lengths are given.
  struct Apertures {
    double primary, secondary, sample_length, receiving_length, sample, receiving;
  };
  const double r = 200.5;
  const double quarter = 2.5 * kDeg / 4;
  const Apertures table[] = {
      {0, 0, 0, 0, 0, 0},
      {0, 0, 15, 0, 0, 0},
      {0, 0, 0, 12, 0, 0},
      {0, 0, 15, 12, 7.5 / r, 6 / r},
      {2.5, 0, 0, 0, quarter, quarter},
      {0, 2.5, 0, 0, quarter, quarter},
      {5, 2.5, 0, 0, quarter, quarter},
      {2.5, 5, 2, 0, 1 / r, quarter},
      {0, 2.5, 20, 3, quarter, 1.5 / r},
  };
  for (const Apertures& a : table) {
    SCOPED_TRACE(testing::Message() << a.primary << " " << a.secondary << " " << a.sample_length
                                    << " " << a.receiving_length);
    instrument::Geometry g;
    g.soller_primary = a.primary;
    g.soller_secondary = a.secondary;
    g.axial_sample_length = a.sample_length;
    g.receiving_length = a.receiving_length;
    const auto ap = instrument::axial_apertures(g);
    EXPECT_NEAR(ap.sample, a.sample, 1e-15);
    EXPECT_NEAR(ap.receiving, a.receiving, 1e-15);
    EXPECT_EQ(ap.on(), a.sample > 0);
  }

  // The mean shift and the far end of the tail against rays traced one by one: lengths
  // alone (specimen and slit of different lengths), Soller slits alone.
  struct Case {
    double soller, sample_length, receiving_length, two_theta;
  };
  const Case cases[] = {
      {0, 20, 12, 6},  {0, 20, 12, 25}, {0, 10, 30, 60},  {0, 20, 12, 130},
      {2.5, 0, 0, 4},  {2.5, 0, 0, 12}, {5, 0, 0, 45},    {2.5, 0, 0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.soller << " " << c.sample_length << " " << c.two_theta);
    instrument::Geometry g;
    g.soller_primary = g.soller_secondary = c.soller;
    g.axial_sample_length = c.sample_length;
    g.receiving_length = c.receiving_length;
    const Recorded traced = recorded_spread(c.two_theta, c.sample_length / 2, c.receiving_length / 2,
                                            g.radius, c.soller * kDeg / 2);
    EXPECT_NEAR(instrument::axial_shift(g, c.two_theta), traced.mean, 1e-4 * std::abs(traced.mean));
    EXPECT_NEAR(instrument::axial_reach(g, c.two_theta), traced.extreme, 1e-9 * std::abs(traced.extreme));
    EXPECT_EQ(traced.mean < 0, c.two_theta < 90);  // towards low angle below 90°, high above
  }
}

TEST(InstrumentModel, AxialDivergenceTailsTowardsLowAngleAndVanishesAt90Degrees) {
  instrument::Settings off = plain();
  off.profile.fwhm = 0.005;
  instrument::Settings on = off;
  on.geometry.soller_primary = on.geometry.soller_secondary = 2.5;
  // A sharp line through axial divergence alone, at low angle, at 2θ = 90°, and above.
  for (const double two_theta : {8.0, 20.0, 90.0, 140.0}) {
    SCOPED_TRACE(two_theta);
    const double s0 = 2 * std::sin(two_theta / 2 * kDeg) / 1.540593;
    const SharpLine line(s0, 1e-5, 4000);
    const double t = line.position(1.540593);
    const auto x = grid(t - 1, t + 1, 0.0005);
    const auto y = instrument::map_pattern(on, line.s, line.intensity, x);
    const auto bare = instrument::map_pattern(off, line.s, line.intensity, x);
    const double peak = *std::max_element(bare.begin(), bare.end());
    if (std::abs(two_theta - 90) < 1e-9) {
      // Exactly nothing at 90° itself; the calculated points of the line's flanks, 0.001°
      // beside it, are moved by less than 1e-6°: the centroid stays and the profile keeps
      // its height to 1e-4 (at 8° the tail takes a fifth of it).
      EXPECT_NEAR(instrument::axial_reach(on.geometry, 90), 0, 1e-13);
      EXPECT_NEAR(centroid(x, y), centroid(x, bare), 1e-7);
      for (std::size_t j = 0; j < x.size(); ++j) ASSERT_NEAR(y[j], bare[j], 1e-4 * peak) << x[j];
      continue;
    }
    const double shift = instrument::axial_shift(on.geometry, t);
    const double reach = instrument::axial_reach(on.geometry, t);
    EXPECT_NEAR(centroid(x, y) - centroid(x, bare), shift, 0.01 * std::abs(shift));
    // The tail ends where the widest rays land; beyond it and on the far side of the line
    // only the profile's own Gaussian remains.
    double before = 0, after = 0;
    const std::size_t top = std::size_t(std::max_element(y.begin(), y.end()) - y.begin());
    for (std::size_t j = 0; j < x.size(); ++j) {
      const double from_line = x[j] - t;
      if (std::abs(from_line) > 0.02 && ((reach < 0) == (from_line > 0) ||
                                         std::abs(from_line) > std::abs(reach) + 0.02)) {
        ASSERT_LT(y[j], 1e-6 * peak) << x[j];
      }
      (j < top ? before : after) += y[j];
    }
    EXPECT_EQ(before > after, two_theta < 90);
    if (two_theta < 10) {
      EXPECT_LT(*std::max_element(y.begin(), y.end()), 0.8 * peak);
    }
    // Within the tail, halfway out, the line still leaves a visible trace.
    const std::size_t half = std::size_t(std::lround((t + reach / 2 - x.front()) / 0.0005));
    EXPECT_GT(y[half], 1e-3 * peak);
  }
}

TEST(InstrumentModel, AxialDivergenceOfAStraightPatternIsItsSlopeTimesTheShift) {
  // Through a pattern linear in 2θ the spread is exact: the value at each calculated
  // angle falls by slope × mean shift, however far the tail reaches.
  instrument::Settings set = plain();
  set.profile.fwhm = 0;
  set.geometry.axial_sample_length = 20;
  set.geometry.receiving_length = 12;
  set.geometry.soller_secondary = 4;
  std::vector<double> s, in;
  for (int i = 0; i <= 6000; ++i) s.push_back(0.01 + i * 0.0002);
  for (const double v : s) in.push_back(100 + 30 * bragg_angle(1.540593, v));
  for (const std::size_t i : {100, 160, 400, 2500, 5800}) {
    const double at = bragg_angle(1.540593, s[i]);
    SCOPED_TRACE(at);
    const double expected = 100 + 30 * at - 30 * instrument::axial_shift(set.geometry, at);
    EXPECT_NEAR(instrument::map_pattern(set, s, in, {at})[0], expected, 1e-9 * expected);
  }
}

// The broadening as it was first written, kept apart from the fast sums as the measure
// of their accuracy: every piece of the pattern, linear between calculated points, is
// broadened by the closed forms of the profile's distribution and first moment; only
// pieces of the Lorentzian more than 50 half widths (plus the piece) away take the
// midpoint rule. Transparency spreads the points by its exponential, exactly for the
// straight pieces; axial divergence is left out.
void reference_transparency(const instrument::Geometry& g, const std::vector<double>& bragg,
                            const std::vector<double>& at, std::vector<double>& y) {
  std::vector<double> out(y.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double delta = instrument::transparency_scale(g, bragg[i]);
    const double cut = instrument::transparency_cut(g, bragg[i]);
    const double z = std::isfinite(cut) ? -std::expm1(cut / delta) : 1.0;
    const double base = std::isfinite(cut) ? std::exp(cut / delta) : 0.0;
    const double tail = std::isfinite(cut) ? base * (cut - delta) : 0.0;
    // F and M of exp(v/δ)/z on [cut, 0].
    auto fm = [&](double v, double& f, double& m) {
      if (v <= cut) {
        f = m = 0;
        return;
      }
      v = std::min(v, 0.0);
      const double e = std::exp(v / delta);
      f = (e - base) / z;
      m = (e * (v - delta) - tail) / z;
    };
    double sum = 0;
    for (std::size_t m = 1; m < at.size(); ++m) {
      double fa, ma, fb, mb;
      fm(at[i] - at[m - 1], fa, ma);
      fm(at[i] - at[m], fb, mb);
      const double slope = (y[m] - y[m - 1]) / (at[m] - at[m - 1]);
      sum += (y[m - 1] + slope * (at[i] - at[m - 1])) * (fa - fb) - slope * (ma - mb);
    }
    out[i] = sum;
  }
  y = out;
}

std::vector<double> reference_map(const instrument::Settings& set, const std::vector<double>& s,
                                  const std::vector<double>& in, const std::vector<double>& x) {
  struct Piece {
    double ta, ya, tb, yb, fwhm;
  };
  const auto& r = set.radiation;
  const auto& p = set.profile;
  double total = 0;
  for (const double v : r.ratios) total += v;
  const bool voigt = p.shape == instrument::ProfileShape::pseudo_voigt;
  const double gauss_share = voigt ? 1 - p.eta : 1, lorentz_share = voigt ? p.eta : 0;
  auto broadened = [](const Piece& g, double at, auto f, auto m) {
    const double slope = (g.yb - g.ya) / (g.tb - g.ta);
    const double v1 = at - g.tb, v2 = at - g.ta;
    return (g.ya + slope * (at - g.ta)) * (f(v2) - f(v1)) - slope * (m(v2) - m(v1));
  };
  std::vector<double> out(x.size(), 0.0);
  for (std::size_t k = 0; k < r.wavelengths.size(); ++k) {
    std::vector<double> bragg, shifted, height;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!(r.wavelengths[k] * s[i] / 2 < 1)) continue;
      const double t = bragg_angle(r.wavelengths[k], s[i]);
      bragg.push_back(t);
      shifted.push_back(t + instrument::peak_shift(set.geometry, t));
      height.push_back(in[i] * r.ratios[k] / total * instrument::overspill_factor(set.geometry, t));
    }
    if (set.geometry.mu > 0) reference_transparency(set.geometry, bragg, shifted, height);
    std::vector<Piece> pieces;
    double widest = 0;  // the Gaussian's reach is that of the widest piece
    for (std::size_t i = 1; i < bragg.size(); ++i) {
      pieces.push_back({shifted[i - 1], height[i - 1], shifted[i], height[i],
                        instrument::fwhm_at(p, 0.5 * (bragg[i] + bragg[i - 1]))});
      widest = std::max(widest, pieces.back().fwhm);
    }
    const double reach = 10 * widest / 2.3548200450309493;
    for (const Piece& g : pieces) {
      const double sigma = g.fwhm / 2.3548200450309493, gamma = g.fwhm / 2;
      for (std::size_t j = 0; j < x.size(); ++j) {
        if (gauss_share > 0 && g.tb >= x[j] - reach && g.ta <= x[j] + reach)
          out[j] += gauss_share * broadened(
                                      g, x[j],
                                      [&](double v) { return 0.5 * std::erfc(-v / (sigma * std::sqrt(2.0))); },
                                      [&](double v) { return -sigma / std::sqrt(2 * kPi) * std::exp(-v * v / (2 * sigma * sigma)); });
        if (lorentz_share == 0) continue;
        // Every piece's integral, however far: the closed form near, where it keeps its
        // digits; beyond ten piece widths, where its arctangents' and logarithms'
        // differences would cancel, eight-point Gauss–Legendre, exact there to far below
        // rounding.
        if (std::abs(x[j] - 0.5 * (g.ta + g.tb)) < 10 * (g.tb - g.ta)) {
          out[j] += lorentz_share * broadened(
                                        g, x[j], [&](double v) { return 0.5 + std::atan(v / gamma) / kPi; },
                                        [&](double v) { return gamma / (2 * kPi) * std::log(v * v + gamma * gamma); });
          continue;
        }
        static constexpr double kNodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                             0.9602898564975363};
        static constexpr double kWeights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                               0.1012285362903763};
        const double mid = 0.5 * (g.ta + g.tb), h = 0.5 * (g.tb - g.ta);
        double sum = 0;
        for (int k = 0; k < 4; ++k)
          for (const double side : {-1.0, 1.0}) {
            const double t = mid + side * h * kNodes[k];
            const double y = g.ya + (g.yb - g.ya) * (t - g.ta) / (g.tb - g.ta);
            sum += kWeights[k] * y * gamma / kPi / ((x[j] - t) * (x[j] - t) + gamma * gamma);
          }
        out[j] += lorentz_share * h * sum;
      }
    }
  }
  return out;
}

TEST(InstrumentModel, ProfileSumsAgreeWithTheClosedFormsPieceByPiece) {
  // Sharp lines every 0.7° on a broad hump, as a calculated pattern is, through widths
  // from a synchrotron's to a broad laboratory line, with and without a doublet, with
  // and without transparency. The Lorentzian against every piece's closed form, however
  // far: a midpoint rule for far pieces was off by up to 4e-3 of a value here, where a
  // sharp line's piece puts its weight a third of a piece off its middle.
  std::vector<double> s, in;
  for (int i = 0; i < 3000; ++i) {
    s.push_back(0.035 + 0.6 * i / 2999.0);
    in.push_back(50 * std::exp(-std::pow((s.back() - 0.3) / 0.2, 2)) + (i % 40 == 0 ? 1000 : 0));
  }
  // A dense grid, and a few angles, some repeated, some beyond the calculated range.
  const std::vector<std::vector<double>> angles{grid(3, 60, 0.0137),
                                                {1, 10, 10, 10, 25.3, 25.3, 25.31, 58, 70}};
  struct Case {
    instrument::ProfileShape shape;
    double eta;
    bool doublet, caglioti;
    double fwhm, mu, thickness;
    double u = 0.004;  // Caglioti U
  };
  const double thick = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {instrument::ProfileShape::pseudo_voigt, 0.5, true, true, 0, 0, thick},
      // A width that grows fast with the angle, from 0.14° at 10° to 0.8° at 60°:
      // neighbouring pieces differ in width by up to a few parts in a thousand.
      {instrument::ProfileShape::gaussian, 0, true, true, 0, 0, thick, 2},
      {instrument::ProfileShape::pseudo_voigt, 1.0, false, false, 0.005, 0, thick},
      {instrument::ProfileShape::pseudo_voigt, 0.3, true, false, 0.3, 0, thick},
      {instrument::ProfileShape::gaussian, 0, true, true, 0, 0, thick},
      {instrument::ProfileShape::gaussian, 0, false, false, 0.02, 0, thick},
      // With transparency, thick and thin.
      {instrument::ProfileShape::pseudo_voigt, 0.5, true, true, 0, 50, thick},
      {instrument::ProfileShape::gaussian, 0, true, true, 0, 5, 0.5},
      {instrument::ProfileShape::gaussian, 0, false, false, 0, 20, thick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.eta << " " << c.fwhm << " " << c.doublet << " " << c.mu);
    instrument::Settings set = plain();
    if (c.doublet) set.radiation = instrument::doublet("Cu");
    set.profile.shape = c.shape;
    set.profile.eta = c.eta;
    set.profile.caglioti = c.caglioti;
    set.profile.fwhm = c.fwhm;
    set.profile.u = c.u;
    set.profile.v = -0.002;
    set.profile.w = 0.003;
    set.geometry.displacement = 0.05;
    set.geometry.divergence = 0.5;
    set.geometry.mu = c.mu;
    set.geometry.thickness = c.thickness;
    for (const auto& x : angles) {
      const auto fast = instrument::map_pattern(set, s, in, x);
      const auto slow = reference_map(set, s, in, x);
      double worst = 0;
      for (std::size_t j = 0; j < x.size(); ++j)
        if (fast[j] != slow[j]) worst = std::max(worst, std::abs(fast[j] - slow[j]) / std::abs(slow[j]));
      EXPECT_LT(worst, 1e-9) << x.size() << " angles";
    }
  }
}

TEST(InstrumentModel, EveryVectorUnitMapsToTheSameBits) {
  // Lines on a hump through every term, with odd counts of points and angles so that the
  // loops end in partial vectors; each unit this processor has against the baseline.
  std::vector<double> s, in;
  for (int i = 0; i < 1999; ++i) {
    s.push_back(0.035 + 0.6 * i / 1998.0);
    in.push_back(50 * std::exp(-std::pow((s.back() - 0.3) / 0.2, 2)) + (i % 40 == 0 ? 1000 : 0));
  }
  const auto x = grid(3, 60, 0.0131);
  struct Case {
    instrument::ProfileShape shape;
    bool caglioti;
    double mu, thickness, soller;
  };
  const double thick = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {instrument::ProfileShape::pseudo_voigt, true, 5, 0.5, 2.5},
      {instrument::ProfileShape::pseudo_voigt, false, 50, thick, 0},
      {instrument::ProfileShape::gaussian, true, 0, thick, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.shape) << " " << c.caglioti << " " << c.mu);
    instrument::Settings set = plain();
    set.radiation = instrument::doublet("Cu");
    set.profile.shape = c.shape;
    set.profile.caglioti = c.caglioti;
    set.profile.fwhm = 0.07;
    set.profile.u = 0.004;
    set.profile.v = -0.002;
    set.profile.w = 0.003;
    set.geometry.divergence = 0.5;
    set.geometry.mu = c.mu;
    set.geometry.thickness = c.thickness;
    set.geometry.soller_primary = c.soller;
    ASSERT_TRUE(instrument::use_vector_unit(instrument::VectorUnit::baseline));
    const auto baseline = instrument::map_pattern(set, s, in, x);
    for (const auto unit : {instrument::VectorUnit::avx2, instrument::VectorUnit::avx512}) {
      if (!instrument::use_vector_unit(unit)) continue;
      EXPECT_EQ(instrument::map_pattern(set, s, in, x), baseline) << "unit " << int(unit);
    }
    instrument::use_vector_unit(instrument::VectorUnit::widest);
  }
}

TEST(InstrumentModel, GaussianNodesHoldTheErrorFunctionComplementToTheLastDigits) {
  // The Gaussian terms' erfc and exp(−z²) at each node, on every vector unit, against the
  // C library: from z = 0 through the tail that a window reaches to where erfc is near
  // the smallest double, both signs (the node keeps erfc(|z|) and z itself), in a count
  // that ends in a partial vector. exp(−z²) carries the rounding of z² into erfc, hence
  // a bound that grows as z².
  const std::vector<double> zs{0,   1e-9, 0.3,  0.5, 0.99, 1, 1.7, 2.5, 3.3, 4,  5.5,
                               6.1, 7.07, 8.25, 9.6, 12,   15, 20,  24,  26.5, -0.2, -1.3,
                               -7.07, -13};
  const std::size_t n = zs.size();
  std::vector<double> t(zs), scale(n + 7, 1.0), e(n + 7), ex(n + 7), z(n + 7);
  t.resize(n + 7, zs.back());
  for (const auto unit : {instrument::VectorUnit::baseline, instrument::VectorUnit::avx2,
                          instrument::VectorUnit::avx512}) {
    if (!instrument::use_vector_unit(unit)) continue;
    // At x = 0 with σ·√2 = 1 the node at t has z = t.
    instrument::kernels::gauss_nodes({t.data(), nullptr, nullptr, nullptr, scale.data(), nullptr}, 0, n,
                                     e.data(), ex.data(), z.data());
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << "unit " << int(unit) << ", z " << zs[i]);
      const double a = std::abs(zs[i]), bound = 4e-16 * (1 + a * a);
      EXPECT_EQ(z[i], zs[i]);
      EXPECT_NEAR(e[i], std::erfc(a), bound * std::erfc(a));
      EXPECT_NEAR(ex[i], std::exp(-a * a), bound * std::exp(-a * a));
    }
  }
  instrument::use_vector_unit(instrument::VectorUnit::widest);
}

TEST(InstrumentModel, KeptMappingGivesWhatEveryMappingGives) {
  // A mapping kept for intensity after intensity, as a refinement of the structure uses
  // it, against a mapping made for each: the same bits, through every term, with the
  // Gaussian's pieces beyond its core needed at some angles (a line next to weak ground)
  // and not at others, with a piece of width 0, and after intensities of another count.
  std::vector<double> s, hump, lines, moved;
  for (int i = 0; i < 1500; ++i) {
    s.push_back(0.035 + 0.6 * i / 1499.0);
    hump.push_back(50 * std::exp(-std::pow((s.back() - 0.3) / 0.2, 2)));
    lines.push_back(hump.back() + (i % 40 == 0 ? 1000 : 0));
    moved.push_back(i % 37 == 5 ? 3000 : (i > 700 ? 0.0 : 2.0));
  }
  const auto x = grid(3, 62, 0.0131);
  instrument::Settings every = plain();
  every.radiation = instrument::doublet("Cu");
  every.profile.shape = instrument::ProfileShape::pseudo_voigt;
  every.profile.caglioti = true;
  every.profile.u = 0.004;
  every.profile.v = -0.002;
  every.profile.w = 0.003;
  every.geometry.displacement = 0.05;
  every.geometry.mu = 5;
  every.geometry.thickness = 0.5;
  every.geometry.soller_primary = 2.5;
  every.geometry.slit = instrument::Slit::variable;
  instrument::Settings gauss = every;
  gauss.profile.shape = instrument::ProfileShape::gaussian;
  instrument::Settings sharp = every;  // no width: the pieces one by one
  sharp.profile.caglioti = false;
  sharp.profile.fwhm = 0;
  for (const auto& settings : {every, gauss, sharp}) {
    SCOPED_TRACE(int(settings.profile.shape) * 10 + settings.profile.caglioti);
    instrument::PatternMapping kept(settings, s, x);
    for (const auto* y : {&lines, &hump, &moved, &lines}) EXPECT_EQ(kept(*y), instrument::map_pattern(settings, s, *y, x));
    EXPECT_THROW(kept(std::vector<double>(s.size() - 1, 1.0)), instrument::InstrumentError);
    EXPECT_EQ(kept(moved), instrument::map_pattern(settings, s, moved, x));
    EXPECT_TRUE(kept.maps(settings, s, x));
    instrument::Settings other = settings;
    other.geometry.mu = 6;
    EXPECT_FALSE(kept.maps(other, s, x));
    EXPECT_FALSE(kept.maps(settings, s, grid(3, 62, 0.02)));
  }
}

TEST(InstrumentModel, ReflectionTermsLeftOutChangeNothing) {
  // Settings that name only values of terms that are off map exactly as the defaults.
  instrument::Settings base = plain();
  base.profile.shape = instrument::ProfileShape::pseudo_voigt;
  base.geometry.divergence = 0.5;
  instrument::Settings idle = base;
  idle.geometry.thickness = 0.3;          // no mu: no transparency
  idle.geometry.irradiated_length = 7;    // fixed slit: unused
  idle.geometry.axial_sample_length = 9;  // one length alone sets no limit
  const SharpLine line(1 / 3.0, 1e-4);
  const auto x = grid(20, 40, 0.01);
  EXPECT_EQ(instrument::map_pattern(idle, line.s, line.intensity, x),
            instrument::map_pattern(base, line.s, line.intensity, x));
}

// Sharp peaks on a broad hump: SNIP with a window a few times their width gives the hump
// back under the peaks and between them, and a pattern with no peaks keeps its convex
// background as it is.
TEST(InstrumentModel, SnipBackgroundCutsPeaksNarrowerThanItsWindow) {
  const auto x = grid(5, 80, 0.02);
  std::vector<double> hump(x.size()), y(x.size()), convex(x.size());
  for (std::size_t j = 0; j < x.size(); ++j) {
    hump[j] = 200 + 300 * std::exp(-std::pow((x[j] - 30) / 40, 2));
    y[j] = hump[j];
    for (const double at : {12.0, 21.5, 29.0, 45.0, 62.3})
      y[j] += 4000 * std::exp(-std::pow((x[j] - at) / 0.12, 2));
    convex[j] = 100 + 0.05 * (x[j] - 40) * (x[j] - 40);
  }
  const auto b = instrument::snip_background(x, y, 1.5);
  for (std::size_t j = 0; j < x.size(); j += 25) EXPECT_NEAR(b[j], hump[j], 0.02 * hump[j]) << x[j];
  const auto c = instrument::snip_background(x, convex, 1.5);
  for (std::size_t j = 0; j < x.size(); j += 25) EXPECT_NEAR(c[j], convex[j], 1e-9 * convex[j]) << x[j];
  EXPECT_THROW(instrument::snip_background(x, y, 0), instrument::InstrumentError);
  EXPECT_THROW(instrument::snip_background(x, {1, 2}, 1), instrument::InstrumentError);
}

TEST(InstrumentModel, ZeroWidthReproducesTheLineThroughThePointsWithOverspillAndShift) {
  instrument::Settings set = plain();
  set.profile.fwhm = 0;
  set.geometry.divergence = 0.5;
  set.geometry.zero = 0.1;
  std::vector<double> s, in;
  for (int i = 0; i <= 400; ++i) {
    s.push_back(0.02 + i * 0.001);
    in.push_back(50 + 20 * std::sin(i * 0.05));
  }
  for (const double x : {3.05, 5.5, 12.0, 30.31, 37.5}) {
    SCOPED_TRACE(x);
    // Undo the shift and find the neighbouring points in 2θ.
    const double t = x - 0.1;
    std::size_t i = 0;
    while (bragg_angle(1.540593, s[i + 1]) < t) ++i;
    const double ta = bragg_angle(1.540593, s[i]), tb = bragg_angle(1.540593, s[i + 1]);
    const double ya = in[i] * instrument::overspill_factor(set.geometry, ta);
    const double yb = in[i + 1] * instrument::overspill_factor(set.geometry, tb);
    const double expected = ya + (yb - ya) * (t - ta) / (tb - ta);
    EXPECT_NEAR(instrument::map_pattern(set, s, in, {x})[0], expected, 1e-9);
  }
  // Beyond the calculated range nothing is recorded.
  EXPECT_EQ(instrument::map_pattern(set, s, in, {1.0, 80.0}), (std::vector<double>{0, 0}));
}

TEST(InstrumentModel, BroadFeatureKeepsItsHeightThroughDoubletAndProfile) {
  instrument::Settings set = plain();
  set.radiation = instrument::doublet("Co", 0.5);
  set.profile.shape = instrument::ProfileShape::pseudo_voigt;
  set.profile.eta = 0.5;
  set.profile.fwhm = 0.1;
  std::vector<double> s, in;
  for (int i = 0; i <= 800; ++i) {
    s.push_back(0.1 + i * 0.001);
    in.push_back(300);
  }
  const auto y = instrument::map_pattern(set, s, in, {40.0, 60.0});
  // The Lorentzian tails beyond the ends of the pattern are lost: about 2γ/(πd) each.
  EXPECT_NEAR(y[0], 300, 1.0);
  EXPECT_NEAR(y[1], 300, 1.0);
}

TEST(InstrumentModel, CagliotiWidth) {
  instrument::Profile p;
  p.caglioti = true;
  p.u = 0.01;
  p.v = -0.004;
  p.w = 0.003;
  for (const double two_theta : {10.0, 45.0, 120.0}) {
    const double t = std::tan(two_theta / 2 * kDeg);
    EXPECT_NEAR(instrument::fwhm_at(p, two_theta), std::sqrt(0.01 * t * t - 0.004 * t + 0.003), 1e-15);
  }
  p.w = -0.01;
  EXPECT_THROW(instrument::fwhm_at(p, 10), instrument::InstrumentError);
}

TEST(InstrumentModel, UnusableSettingsAreRefused) {
  using instrument::Settings;
  const std::vector<void (*)(Settings&)> faults{
      [](Settings& s) { s.radiation.wavelengths.clear(); s.radiation.ratios.clear(); },
      [](Settings& s) { s.radiation.ratios = {1}; },
      [](Settings& s) { s.radiation.wavelengths[0] = 0; },
      [](Settings& s) { s.radiation.ratios = {0, 0}; },
      [](Settings& s) { s.radiation.ratios = {1, -0.5}; },
      [](Settings& s) { s.profile.fwhm = -0.1; },
      [](Settings& s) { s.profile.shape = instrument::ProfileShape::pseudo_voigt; s.profile.eta = 1.5; },
      [](Settings& s) { s.geometry.radius = 0; },
      [](Settings& s) { s.geometry.sample_length = 0; },
      [](Settings& s) { s.geometry.divergence = -1; },
      [](Settings& s) { s.geometry.displacement = 100; },
      [](Settings& s) { s.geometry.zero = std::nan(""); },
      // Values that give no number at any point of the mapping, or take minutes.
      [](Settings& s) { s.profile.fwhm = 1e308; },
      [](Settings& s) {
        s.profile.caglioti = true;
        s.profile.u = s.profile.v = s.profile.w = 1e308;
      },
      [](Settings& s) {
        s.radiation.wavelengths.assign(300, 1.54);
        s.radiation.ratios.assign(300, 1);
      },
      [](Settings& s) { s.radiation.ratios = {1, 1e308}; },
  };
  for (std::size_t i = 0; i < faults.size(); ++i) {
    SCOPED_TRACE(i);
    Settings s;
    faults[i](s);
    EXPECT_THROW(instrument::check(s), instrument::InstrumentError);
  }
  EXPECT_NO_THROW(instrument::check(Settings{}));
  EXPECT_THROW(instrument::doublet("Ag"), instrument::InstrumentError);
  EXPECT_THROW(instrument::map_pattern(Settings{}, {0.2, 0.1}, {1, 1}, {20}), instrument::InstrumentError);
}

TEST(InstrumentModel, ScaleAndChebyshevBackgroundAreRecovered) {
  std::vector<double> x, calc;
  for (int i = 0; i <= 300; ++i) {
    x.push_back(10 + i * 0.2);
    calc.push_back(std::exp(-std::pow((x.back() - 30) / 2, 2)) * 100 + std::exp(-std::pow((x.back() - 50) / 1, 2)) * 40);
  }
  for (const int order : {-1, 0, 1, 3, 6}) {
    SCOPED_TRACE(order);
    std::vector<double> coeffs;
    for (int n = 0; n <= order; ++n) coeffs.push_back(5.0 / (n + 1) * (n % 2 ? -1 : 1));
    std::vector<double> obs(x.size()), weights(x.size(), 1.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double u = 2 * (x[i] - 10) / 60 - 1;
      obs[i] = 2.5 * calc[i];
      for (int n = 0; n <= order; ++n) obs[i] += coeffs[std::size_t(n)] * instrument::chebyshev(n, u);
      weights[i] = 1 / (1 + obs[i] * obs[i]);
    }
    // An impurity peak, weighted 0, must not disturb the solution.
    for (std::size_t i = 100; i < 110; ++i) {
      obs[i] += 500;
      weights[i] = 0;
    }
    const auto fit = instrument::fit_scale_and_background(x, calc, obs, weights, order);
    EXPECT_NEAR(fit.scale, 2.5, 1e-9);
    ASSERT_EQ(fit.background.size(), coeffs.size());
    for (std::size_t n = 0; n < coeffs.size(); ++n) EXPECT_NEAR(fit.background[n], coeffs[n], 1e-8);
    EXPECT_NEAR(fit.fitted[50], obs[50], 1e-8);
  }
  EXPECT_NEAR(instrument::chebyshev(4, 0.3), 8 * std::pow(0.3, 4) - 8 * 0.09 + 1, 1e-15);
  EXPECT_THROW(instrument::fit_scale_and_background(x, std::vector<double>(x.size(), 0.0), calc, {}, 2),
               instrument::InstrumentError);
  EXPECT_THROW(instrument::fit_scale_and_background({1, 2}, {1, 2}, {1, 2}, {}, 3),
               instrument::InstrumentError);
}

}  // namespace
