// Powder integration checked against closed forms: with a constant rod intensity, a flat
// rod profile and a flat orientation weight, every sample contributes the same amount,
// so a pattern point is that amount times the summed sample weights.
#include <gtest/gtest.h>

#include "output_files.h"
#include "run_folder.h"
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "calc_model.h"
#include "engine_main.h"

namespace {

using namespace calctest;
using zerulan::GlobalModel;
using zerulan::ModelError;
namespace fs = std::filesystem;

constexpr double kLambda = 1.54184;
constexpr double kArea = 12.0;

struct Rod {
  double s0;         // distance from the c* axis
  double intensity;  // constant along the rod
};

// Flat orientation function and rod profile, constant rod intensities; rods sampled from
// 0 to 1.5 in steps of 0.01.
void powder_model(GlobalModel& m, const std::vector<Rod>& rods, double radius, double start,
                  double step, int count) {
  m.NB_PAS_ORIEN = 91;
  m.STEP_ORIEN = 1.0;
  m.ORIEN_FUNC.assign(91, 1.0);
  m.STEP_PSI = 1.0;
  m.STEP_PHI = 1.0;
  m.TUR3.assign(76, 1.0);
  m.RADIUS_CSD = radius;
  m.AREA_UNIT = kArea;
  m.NB_VALUES_POW = count;
  m.START_POW_S = start;
  m.STEP_POW_S = step;
  m.NB_VALUES_RODS = 151;
  m.START_Z = 0.0;
  m.STEP_Z = 0.01;
  m.NB_RODS = static_cast<int>(rods.size());
  m.SZR.clear();
  m.INT_ROD.clear();
  m.H_ROD.assign(rods.size(), 0);
  m.K_ROD.assign(rods.size(), 0);
  for (const Rod& r : rods) {
    m.SZR.push_back(r.s0);
    m.INT_ROD.emplace_back(151, r.intensity);
  }
}

std::string run_powder(GlobalModel& m) {
  std::ostringstream report, pattern;
  m.FICHIER_SORTIE = &report;
  m.FICHIER_TRA = &pattern;
  m.CALC_POWDER();
  m.FICHIER_TRA = nullptr;
  return report.str();
}

// One rod's share of the pattern at s when every sample has the same value. The 200
// samples split the angular range [phi1, phi2] where the rod's profile (half-width
// 1.2 / R) meets the sphere into 199 steps; the first sample is weighted 1/2, the others
// 1. End points (with the radius distribution) all lie in the range. Midpoints (without
// it) are shifted by half a step, so the last lies past phi2 and misses the profile,
// unless the range ends at 180 degrees, where the half circle closes on the profile.
double flat_share(double s, double s0, double radius, double intensity, bool end_points = false) {
  const double x_max = 1.2 / radius;
  if (s <= s0 - x_max) return 0.0;
  const double phi1 = s > s0 + x_max ? std::acos((s0 + x_max) / s) : 0.0;
  const bool half_circle = (s0 - x_max) / s <= -1.0;
  const double phi2 = half_circle ? kPi : std::acos((s0 - x_max) / s);
  const double samples = end_points || half_circle ? 199.5 : 198.5;
  const double weights = samples / 199.0 * (phi2 - phi1);
  const double two_theta = 2 * std::asin(kLambda * s / 2);
  const double polarisation = 1 + std::cos(two_theta) * std::cos(two_theta);
  // R^3 T / (2 pi s A pi R^2) with T = 1 and N = 1
  return polarisation * intensity * radius * weights / (2 * kPi * s * kArea * kPi);
}

TEST(PowderPattern, FlatRodsMatchTheClosedForm) {
  const std::vector<Rod> rods = {{0.4, 3.0}, {0.6928, 1.5}, {0.8, 0.7}};
  const double radius = 30.0;
  GlobalModel m;
  powder_model(m, rods, radius, 0.30, 0.0125, 60);
  run_powder(m);
  int zeros = 0;
  for (int i = 0; i < 60; ++i) {
    const double s = i * 0.0125 + 0.30;
    double expected = 0;
    for (const Rod& r : rods) expected += flat_share(s, r.s0, radius, r.intensity);
    if (expected == 0.0) {
      ++zeros;
      EXPECT_EQ(m.POWDER_INT[i], 0.0) << "s = " << s;  // the sphere reaches no rod
    } else {
      EXPECT_NEAR(m.POWDER_INT[i], expected, 1e-12 * expected) << "s = " << s;
    }
  }
  EXPECT_GT(zeros, 3);
}

// The strain shrinks the domains of rods far from the origin: the nearest rod keeps R,
// the rod at s2 gets R sqrt((1 + d) / ((s2 / s1)^2 d + 1)).
TEST(PowderPattern, StrainReducesTheRadiusOfFartherRods) {
  const double radius = 25.0, delta = 0.3, s1 = 0.4, s2 = 0.7;
  GlobalModel m;
  powder_model(m, {{s2, 2.0}, {s1, 1.0}}, radius, 0.33, 0.01, 60);
  m.DELTA_STRAIN = delta;
  run_powder(m);
  const double r2 = radius * std::sqrt((1 + delta) / ((s2 / s1) * (s2 / s1) * delta + 1));
  for (int i = 0; i < 60; ++i) {
    const double s = i * 0.01 + 0.33;
    const double expected = flat_share(s, s2, r2, 2.0) + flat_share(s, s1, radius, 1.0);
    EXPECT_NEAR(m.POWDER_INT[i], expected, 1e-12 * expected + 1e-300) << "s = " << s;
  }
}

// The 00 rod takes no part in the smallest distance and its ratio is 0, so its radius is
// R sqrt(1 + d). Inside the rod's profile (s < 1.2 / R) the whole half circle from 0 to
// 180 degrees is sampled; beyond 90 degrees the weight of 180 - phi is used.
TEST(PowderPattern, BasalRodWithStrain) {
  const double radius = 40.0, delta = 0.5;
  GlobalModel m;
  powder_model(m, {{0.0, 4.0}, {0.5, 1.0}}, radius, 0.004, 0.004, 12);
  m.DELTA_STRAIN = delta;
  run_powder(m);
  for (int i = 0; i < 12; ++i) {
    const double s = i * 0.004 + 0.004;
    const double expected = flat_share(s, 0.0, radius * std::sqrt(1 + delta), 4.0);
    EXPECT_NEAR(m.POWDER_INT[i], expected, 1e-12 * expected) << "s = " << s;
  }
}

// With the lognormal distribution the thirteen radii are weighted by the normalised
// density; the samples are the end points, the first weighted 1/2 and the last 1.
TEST(PowderPattern, LognormalDistributionOfRadii) {
  const double radius = 20.0, delta = 0.2, alpha = 2.9, beta2 = 0.3;
  const double multipliers[13] = {0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0};
  GlobalModel m;
  powder_model(m, {{0.0, 2.0}}, radius, 0.001, 0.001, 10);  // s < 1.2 / (5 R sqrt(1.2))
  m.DELTA_STRAIN = delta;
  m.DISTRIB_CSD_AB = true;
  m.ALPHA_CSD_AB = alpha;
  m.BETA2_CSD_AB = beta2;
  run_powder(m);
  double freq[13], sum = 0;
  for (int k = 0; k < 13; ++k) {
    const double r = radius * multipliers[k];
    freq[k] = std::exp(-std::pow(std::log(r) - alpha, 2) / (2 * beta2)) / (r * std::sqrt(2 * kPi * beta2));
    sum += freq[k];
  }
  for (int i = 0; i < 10; ++i) {
    const double s = i * 0.001 + 0.001;
    double expected = 0;
    for (int k = 0; k < 13; ++k)
      expected += freq[k] / sum *
                  flat_share(s, 0.0, radius * multipliers[k] * std::sqrt(1 + delta), 2.0, true);
    EXPECT_NEAR(m.POWDER_INT[i], expected, 1e-12 * expected) << "s = " << s;
  }
}

// The whole chain from a model: one atom with F = 1 and one layer per domain give a rod
// intensity of 1 everywhere; the rod 1 0 of a 5 x 3 cell lies at s0 = 0.2.
TEST(PowderPattern, FromComputedRods) {
  ModelPlan plan;
  plan.a = 5.0;
  plan.b = 3.0;
  plan.layers = {{AtomType{0.0, 1.0, {{0, 0, 0, 1.0}}}}};
  plan.wi = {1.0};
  plan.csds_max = 1;
  plan.translations = {{{{1.0, 0, 0, 0, 0, 7, 0}}}};
  plan.rods = {{1, 0}};
  plan.nb_values = 151;
  plan.step_z = 0.01;
  GlobalModel m;
  fill_model(m, plan);
  for (auto& v : m.SCAT_FAC[0][0]) v = 0.5;
  std::ostringstream report, pattern;
  m.FICHIER_SORTIE = &report;
  m.CALC_ROD();
  EXPECT_NEAR(m.SZR[0], 0.2, 1e-15);
  m.NB_PAS_ORIEN = 91;
  m.STEP_ORIEN = 1.0;
  m.ORIEN_FUNC.assign(91, 1.0);
  m.STEP_PSI = 1.0;
  m.STEP_PHI = 1.0;
  m.TUR3.assign(76, 1.0);
  m.RADIUS_CSD = 50.0;
  m.AREA_UNIT = 15.0;
  m.NB_VALUES_POW = 40;
  m.START_POW_S = 0.15;
  m.STEP_POW_S = 0.01;
  m.FICHIER_TRA = &pattern;
  m.CALC_POWDER();
  for (int i = 0; i < 40; ++i) {
    const double s = i * 0.01 + 0.15;
    const double expected = flat_share(s, 0.2, 50.0, 1.0) * kArea / 15.0;
    EXPECT_NEAR(m.POWDER_INT[i], expected, 1e-11 * expected + 1e-300) << "s = " << s;
  }
}

TEST(PowderPattern, PointsAtOrBelowZeroHaveNoIntensity) {
  GlobalModel m;
  powder_model(m, {{0.0, 1.0}}, 30.0, -0.01, 0.005, 4);
  run_powder(m);
  EXPECT_EQ(m.POWDER_INT[0], 0.0);
  EXPECT_EQ(m.POWDER_INT[1], 0.0);
  EXPECT_EQ(m.POWDER_INT[2], 0.0);
  EXPECT_GT(m.POWDER_INT[3], 0.0);
}

// Samples that meet the rod below its first point have no rod value: they are skipped
// like samples past its last point.
TEST(PowderPattern, SamplesBelowTheFirstRodPointAreSkipped) {
  GlobalModel m;
  powder_model(m, {{0.5, 1.0}}, 30.0, 0.52, 0.08, 2);
  m.START_Z = 0.3;  // the sphere at s = 0.52 meets the rod below zeta = 0.25
  m.NB_VALUES_RODS = 100;
  run_powder(m);
  EXPECT_EQ(m.POWDER_INT[0], 0.0);
  EXPECT_GT(m.POWDER_INT[1], 0.0);  // s = 0.6 reaches zeta = 0.36
}

TEST(PowderPattern, DissymmetricSettingUsesTheSymmetricOrientationWeights) {
  GlobalModel plain, dissymmetric;
  powder_model(plain, {{0.4, 1.0}, {0.0, 2.0}}, 30.0, 0.05, 0.02, 40);
  powder_model(dissymmetric, {{0.4, 1.0}, {0.0, 2.0}}, 30.0, 0.05, 0.02, 40);
  dissymmetric.TEST_DISYM = true;
  dissymmetric.RHO_DISYM = 30.0;
  dissymmetric.LAMBDA_DISYM = 5.0;  // no Bragg angle for most points: nothing needs one
  run_powder(plain);
  run_powder(dissymmetric);
  EXPECT_EQ(plain.POWDER_INT, dissymmetric.POWDER_INT);
}

// --- orientation table -----------------------------------------------------------------

TEST(Orientation, FlatFunctionFillsTheTableUpToNinetyDegrees) {
  struct Case {
    double step_phi;
    std::size_t size;
    int last;  // NIPH
  } cases[] = {{1.0, 360, 90},   {0.25, 361, 360}, {0.2, 451, 450},
               {0.7, 360, 128},  {5.0, 360, 18},
               {90.0 / 1071, 1072, 1071}};  // 1071 steps make 90.00000000000001 degrees
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step_phi);
    GlobalModel m;
    m.STEP_ORIEN = 1.0;
    m.ORIEN_FUNC.assign(91, 1.0);
    m.STEP_PSI = 1.0;  // 90 values of psi: 2 * 90 * 1 / 180 = 1
    m.STEP_PHI = c.step_phi;
    m.ORIENTATION1();
    ASSERT_EQ(m.ORIEN.size(), c.size);
    for (int i = 0; i <= c.last; ++i) EXPECT_EQ(m.ORIEN[i], 1.0) << i;
    for (std::size_t i = c.last + 1; i < c.size; ++i) EXPECT_EQ(m.ORIEN[i], 0.0) << i;
    EXPECT_EQ(m.STEP_PHI, c.step_phi * kPi / 180);
  }
}

// A flat function gives the table a changed value beyond any angle looked up would give:
// every entry with the same bits, for grids whose psi steps stay within 90 degrees and for
// one whose steps reach past it (there the angles looked up reach 180 degrees).
TEST(Orientation, FlatFunctionGivesTheTableOfTheFunctionItEquals) {
  struct Case {
    double step_psi, step_phi, step_orien;
    std::size_t values;
    double value;
  } cases[] = {{2.0, 0.25, 1.0, 92, 1.0},      {1.0, 1.0, 1.0, 92, 0.37},
               {0.5, 0.7, 0.5, 200, 3.0},      {5.0, 90.0 / 1071, 1.0, 95, 1.0 / 3},
               {0.0002, 9.0, 1.0, 182, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step_psi) + " " + std::to_string(c.step_phi));
    GlobalModel flat, marked;
    for (GlobalModel* m : {&flat, &marked}) {
      m->STEP_ORIEN = c.step_orien;
      m->ORIEN_FUNC.assign(c.values, c.value);
      m->STEP_PSI = c.step_psi;
      m->STEP_PHI = c.step_phi;
    }
    // The last node is never interpolated towards: angles stay a node below it.
    marked.ORIEN_FUNC.back() = 2.0 * c.value;
    flat.ORIENTATION1();
    marked.ORIENTATION1();
    ASSERT_EQ(flat.ORIEN.size(), marked.ORIEN.size());
    for (std::size_t i = 0; i < flat.ORIEN.size(); ++i)
      ASSERT_EQ(flat.ORIEN[i], marked.ORIEN[i]) << i;
    EXPECT_EQ(flat.STEP_PHI, marked.STEP_PHI);
  }
  // Psi steps past 90 degrees look angles up to 180: a flat function ending at 91 is refused.
  GlobalModel m;
  m.STEP_ORIEN = 1.0;
  m.ORIEN_FUNC.assign(92, 1.0);
  m.STEP_PSI = 0.0002;
  m.STEP_PHI = 30.0;
  EXPECT_THROW(m.ORIENTATION1(), zerulan::ModelError);
}

// f(alpha) = alpha (degrees) is interpolated exactly, so N(phi) is the psi-sum of
// arccos(cos phi cos psi) in degrees, times 2 STEP_PSI / 180.
TEST(Orientation, LinearFunctionGivesTheAverageAngle) {
  GlobalModel m;
  m.STEP_ORIEN = 0.5;
  for (int i = 0; i < 181; ++i) m.ORIEN_FUNC.push_back(0.5 * i);
  m.STEP_PSI = 2.0;  // psi = 0, 2, .. 88: 45 values
  m.STEP_PHI = 3.0;
  m.ORIENTATION1();
  for (int i = 0; i <= 30; ++i) {
    const double phi = i * 3.0 * kPi / 180;
    double sum = 0;
    for (int j = 0; j < 45; ++j) sum += std::acos(std::cos(phi) * std::cos(j * 2.0 * kPi / 180));
    const double expected = 2 * 2.0 / 180 * sum * 180 / kPi;
    EXPECT_NEAR(m.ORIEN[i], expected, 1e-12 * expected + 1e-15) << i;
  }
}

// A 91-value function at 1 degree is looked up at exactly 90 degrees for phi = 90: the
// last value itself is used.
TEST(Orientation, LastValueIsUsedAtNinetyDegrees) {
  GlobalModel m;
  m.STEP_ORIEN = 1.0;
  m.ORIEN_FUNC.assign(91, 1.0);
  m.ORIEN_FUNC[90] = 3.0;
  m.STEP_PSI = 1.0;
  m.STEP_PHI = 1.0;
  m.ORIENTATION1();
  EXPECT_EQ(m.ORIEN[90], 3.0);
}

TEST(Orientation, WeightBeyondNinetyDegreesMirrorsTheLayerPlane) {
  GlobalModel m;
  m.STEP_PHI = kPi / 180;
  m.ORIEN.assign(360, 0.0);
  for (int i = 0; i <= 90; ++i) m.ORIEN[i] = 1.0 + i * i;
  for (double deg : {95.0, 100.5, 135.0, 179.0}) {
    EXPECT_NEAR(m.orientation_weight(deg * kPi / 180),
                m.orientation_weight((180.0 - deg) * kPi / 180), 1e-9)
        << deg;
  }
  EXPECT_NEAR(m.orientation_weight(89.5 * kPi / 180), (m.ORIEN[89] + m.ORIEN[90]) / 2, 1e-9);
}

TEST(LinearInterp, InsideOnTheLastNodeAndOutside) {
  const std::vector<double> t = {0, 10, 20, 40};
  struct Case {
    double x, expected;
  } cases[] = {
      {0.0, 0.0},    {0.25, 5.0},   {0.5, 10.0},  {1.25, 30.0},
      {1.5, 40.0},  // exactly the last node
      {1.5000001, 0.0}, {-0.6, 0.0}, {1e300, 0.0}, {std::nan(""), 0.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GlobalModel::LINEAR_INTERP(c.x, 0.5, t), c.expected) << c.x;
  EXPECT_EQ(GlobalModel::LINEAR_INTERP(0.0, 0.5, {}), 0.0);
  EXPECT_EQ(GlobalModel::LINEAR_INTERP(0.0, 0.5, {7.0}), 7.0);
}

// --- report and pattern file -----------------------------------------------------------

TEST(PatternOutput, ReportEndsWithThePowderIntensities) {
  GlobalModel m;
  powder_model(m, {{0.4, 1.0}}, 30.0, 0.30, 0.1, 3);
  const std::string report = run_powder(m);
  std::string expected = "\r\n\r\n\r\n ------ POWDER INTENSITIES ----- \r\n";
  for (double v : m.POWDER_INT) {
    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(5);
    line << v;
    expected += line.str() + "\r\n";
  }
  EXPECT_EQ(report, expected);
  EXPECT_EQ(std::string(" ------ POWDER INTENSITIES ----- ").size(), 33u);
  EXPECT_EQ(m.FICHIER_SORTIE, nullptr);
  EXPECT_EQ(m.POWDER_INT[0], 0.0);
  EXPECT_GT(m.POWDER_INT[1], 0.0);
}

TEST(PatternOutput, PatternFileFormat) {
  GlobalModel m;
  m.NB_VALUES_POW = 3;
  m.START_POW_S = 0.02;
  m.STEP_POW_S = 0.001;
  m.POWDER_INT = {1234.5, 0.0, 17.123456};
  std::ostringstream out;
  m.write_pattern(out);
  EXPECT_EQ(out.str(),
            " Test 1st line\r\n3\r\n0.020000   1234.50000\r\n0.021000   0.00000\r\n"
            "0.022000   17.12346\r\n");
  GlobalModel empty;
  std::ostringstream none;
  empty.write_pattern(none);
  EXPECT_EQ(none.str(), " Test 1st line\r\n0\r\n");
}

// The powder step ends the report, closes it, and puts the pattern in place without
// leaving a temporary behind.
TEST(PatternFile, WrittenBesideTheClosedReport) {
  RunFolder folder;
  GlobalModel good;
  powder_model(good, {{0.4, 1.0}}, 30.0, 0.30, 0.1, 3);
  good.pattern_path = folder.path() / "zerulan.tra";
  auto report = zerulan::open_report(folder.path() / "zerulan.res");
  good.FICHIER_SORTIE = report.get();
  good.CALC_POWDER();
  EXPECT_FALSE(report->is_open());
  EXPECT_EQ(folder.read("zerulan.tra").rfind(" Test 1st line\r\n3\r\n0.300000   0.00000\r\n", 0), 0u);
  EXPECT_EQ(folder.read("zerulan.res").rfind("\r\n\r\n\r\n ------ POWDER INTENSITIES ----- \r\n", 0), 0u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 2u);
}

// --- models the powder step refuses ----------------------------------------------------

TEST(PowderFailures, StopWithAClearMessage) {
  struct Case {
    const char* what;
    std::function<void(GlobalModel&)> change;
    const char* message_part;
    const char* report;
  };
  const Case cases[] = {
      {"zero step along the rods", [](GlobalModel& m) { m.STEP_Z = 0; },
       "step along the rods must not be zero", "\r\n\r\n"},
      {"zero psi step", [](GlobalModel& m) { m.STEP_PSI = 0; },
       "integration step of the orientation (0.00000 degrees) must be positive", "\r\n"},
      {"psi step of 0.0001", [](GlobalModel& m) { m.STEP_PSI = 0.0001; }, "must exceed 0.0001",
       "\r\n"},
      {"negative phi step", [](GlobalModel& m) { m.STEP_PHI = -1; },
       "N(Phi) function (-1.00000 degrees) must be positive", "\r\n"},
      {"orientation function ending at 89 degrees",
       [](GlobalModel& m) { m.ORIEN_FUNC.assign(90, 1.0); },
       "the orientation function ends at 89.00000 degrees", "\r\n"},
      {"orientation function with a negative step", [](GlobalModel& m) { m.STEP_ORIEN = -1; },
       "step of the orientation function must be positive", "\r\n"},
      {"powder range past 2/lambda",
       [](GlobalModel& m) {
         m.START_POW_S = 1.2;
         m.STEP_POW_S = 0.05;
       },
       "past 2/lambda = 1.29715", "\r\n\r\n"},
      {"zero domain radius", [](GlobalModel& m) { m.RADIUS_CSD = 0; },
       "domain radius of rod 0 is not positive", "\r\n\r\n"},
      {"domain radius whose cube overflows", [](GlobalModel& m) { m.RADIUS_CSD = 1e150; },
       "domain radius of rod 0 is too large (radius 1e+150", "\r\n\r\n"},
      {"strain below -1", [](GlobalModel& m) { m.DELTA_STRAIN = -2; },
       "must not be below -1", "\r\n\r\n"},
      {"strain making a far rod's radius infinite",
       [](GlobalModel& m) {
         m.SZR = {0.4, 0.8};
         m.INT_ROD.push_back(m.INT_ROD[0]);
         m.NB_RODS = 2;
         m.H_ROD.push_back(0);
         m.K_ROD.push_back(0);
         m.DELTA_STRAIN = -0.25;  // (0.8 / 0.4)^2 (-0.25) + 1 = 0
       },
       "domain radius of rod 1 is not positive", "\r\n\r\n"},
      {"lognormal radii with a zero radius",
       [](GlobalModel& m) {
         m.DISTRIB_CSD_AB = true;
         m.RADIUS_CSD = 0;
         m.BETA2_CSD_AB = 0.3;
       },
       "must be positive for a lognormal distribution", "\r\n\r\n"},
      {"lognormal radii with beta^2 = 0",
       [](GlobalModel& m) {
         m.DISTRIB_CSD_AB = true;
         m.ALPHA_CSD_AB = 3;
         m.BETA2_CSD_AB = 0;
       },
       "Beta^2 parameter", "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlobalModel m;
    powder_model(m, {{0.4, 1.0}}, 30.0, 0.3, 0.01, 20);
    c.change(m);
    std::ostringstream report, pattern;
    m.FICHIER_SORTIE = &report;
    m.FICHIER_TRA = &pattern;
    try {
      m.CALC_POWDER();
      ADD_FAILURE() << "no error";
    } catch (const ModelError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    EXPECT_EQ(report.str(), c.report);
    EXPECT_EQ(pattern.str(), "");
  }
}

}  // namespace
