// Rod intensities checked against independent evaluations: structure factors from their
// definition, the thickness-averaged interference function in closed form, and the
// average of |sum of layer amplitudes|^2 over every stacking sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "alloc_counter.h"
#include "calc_model.h"
#include "engine_main.h"

namespace {

using namespace calctest;
using zerulan::GlobalModel;
using zerulan::ModelError;

// A layer without a centre of symmetry, so that phase signs matter.
Layer layer_a() {
  return {AtomType{0.5, 1.0, {{0.0, 0.0, 0.0, 1.0}}},
          AtomType{1.0, 0.4, {{1.0 / 3, 0.0, 1.0, 1.0}, {-1.0 / 3, 0.1, -0.9, 0.8}}}};
}
Layer layer_b() { return {AtomType{1.5, 0.6, {{0.5, 0.5, 0.3, 1.0}, {0.2, -0.1, 1.7, 0.5}}}}; }

// Spread damping of an in-plane shift: the Riemann sum with step sigma/20 over the nodes
// -49 .. 49 of the normalised Gaussian exp(-x^2/sigma^2) / (sqrt(pi) sigma) times
// cos(2 pi index x).
double spread_damping(double sigma, int index) {
  if (std::abs(sigma) <= 1e-15) return 1.0;
  const double d = sigma / 20;
  double sum = 0;
  for (int i = -49; i <= 49; ++i) {
    const double x = i * d;
    sum += std::exp(-x * x / (sigma * sigma)) * std::cos(2 * kPi * index * x);
  }
  return sum * d / (std::sqrt(kPi) * sigma);
}

// Intensity per layer averaged over the domain thickness M and over every stacking
// sequence of M layers: sequences start in state i with probability WI[i] (a stationary
// distribution of the chain) and step by translation t with its probability. The pair
// of layers l < m keeps the product of the damping factors of the steps between them.
double sequence_average(const ModelPlan& s, const std::vector<Layer>& state_layers, int h, int k,
                        double zeta) {
  const int n = s.mat_size;
  std::vector<cplx> F(n);
  for (int i = 0; i < n; ++i) F[i] = layer_factor(state_layers[i], s.a, s.b, h, k, zeta);
  const double ts = s.angle_sigma * kPi / 180;
  const double hpk = (std::sin(ts) * k / std::sqrt(3.0) + std::cos(ts) * h) * kPi;
  const double common = (1 - s.random) * std::exp(-(s.sigma * hpk) * (s.sigma * hpk));

  std::vector<double> by_thickness(s.csds_max + 1, 0.0);
  std::function<void(int, int, double, double, double, double, std::vector<cplx>, double)> walk =
      [&](int state, int m, double prob, double x, double y, double z, std::vector<cplx> g,
          double sum) {
        const cplx amp = F[state] * std::exp(cplx(0, -2 * kPi * (h * x + k * y + zeta * z)));
        cplx cross = 0;
        for (const cplx& c : g) cross += c * amp;
        sum += std::norm(amp) + 2 * cross.real();
        by_thickness[m + 1] += prob * sum;
        if (m + 1 == s.csds_max) return;
        g.push_back(std::conj(amp));
        for (int j = 0; j < n; ++j)
          for (const Translation& t : s.translations[state][j]) {
            double damp = common * spread_damping(t.sx, h) * spread_damping(t.sy, k);
            if (std::abs(t.sz) > 1e-15) damp *= std::exp(-2 * kPi * kPi * t.sz * t.sz * zeta * zeta);
            std::vector<cplx> next = g;
            for (cplx& c : next) c *= damp;
            walk(j, m + 1, prob * t.p, x + t.x, y + t.y, z + t.z, std::move(next), sum);
          }
      };
  for (int i = 0; i < n; ++i)
    if (s.wi[i] > 0) walk(i, 0, s.wi[i], 0, 0, 0, {}, 0.0);

  const std::vector<double> p = thickness_weights(s.csds_mean, s.csds_max);
  double intensity = 0;
  for (int m = 1; m <= s.csds_max; ++m) intensity += p[m] * by_thickness[m] / m;
  return intensity;
}

struct RunResult {
  std::string report;
  std::vector<std::vector<double>> rods;
};

RunResult run_rods(GlobalModel& m) {
  std::ostringstream report;
  m.FICHIER_SORTIE = &report;
  m.CALC_ROD();
  m.FICHIER_SORTIE = nullptr;
  return {report.str(), m.INT_ROD};
}

ModelPlan two_type_model() {
  ModelPlan s;
  s.a = 5.0;
  s.b = 2.9;
  s.gamma = 120.0;  // oblique: moves the rods in the powder step, not their intensity
  s.layers = {layer_a(), layer_b()};
  s.mat_size = 2;
  s.csds_mean = 4.0;
  s.csds_max = 6;
  // Chain [[0.8, 0.2], [0.4, 0.6]] has the stationary distribution (2/3, 1/3).
  s.wi = {2.0 / 3, 1.0 / 3};
  s.translations = {
      {{{0.8, 0, 0, 0, 0, 7.0, 0}}, {{0.2, 1.0 / 3, 0, 0, 0, 7.5, 0}}},
      {{{0.25, 0, 0, 0.5, 0, 7.5, 0}, {0.15, -1.0 / 3, 0, 0, 0, 7.5, 0}},
       {{0.6, 0.1, 0, 0.2, 0, 10.0, 0}}}};
  s.rods = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, -1}, {-1, 1}};
  s.nb_values = 30;
  s.start_z = 0.0;
  s.step_z = 0.031;
  return s;
}

struct RodCase {
  const char* what;
  ModelPlan plan;
  std::vector<Layer> state_layers;
};

std::vector<RodCase> rod_cases() {
  std::vector<RodCase> cases;

  {
    ModelPlan s = two_type_model();
    cases.push_back({"two layer types, Markov chain with several translations", s,
                     {layer_a(), layer_b()}});
  }
  {
    ModelPlan s = two_type_model();
    s.translations[0][0][0].sx = 0.05;
    s.translations[0][1][0].sy = 0.08;
    s.translations[1][1][0].sz = 0.3;
    s.translations[1][0][1].sx = -0.04;
    s.translations[1][0][1].sz = 0.2;
    s.sigma = 0.1;
    s.angle_sigma = 30.0;
    s.random = 0.2;
    cases.push_back({"spreads, common displacement and random translations", s,
                     {layer_a(), layer_b()}});
  }
  {
    ModelPlan s;
    s.a = s.b = 3.0;
    s.layers = {layer_a()};
    s.rotations = true;
    s.mat_size = 3;
    s.csds_mean = 5.0;
    s.csds_max = 6;
    s.wi = {1.0 / 3, 1.0 / 3, 1.0 / 3};
    // Doubly stochastic, so the uniform abundances are stationary.
    s.translations = {{{{0.5, 0, 0, 0, 0, 7, 0}}, {{0.25, 0.1, 0, 0, 0, 7, 0}}, {{0.25, 0, 0, 0.2, 0, 7, 0}}},
                      {{{0.25, 0.3, 0, 0, 0, 7, 0}}, {{0.5, 0, 0, 0, 0, 7.1, 0}}, {{0.25, 0, 0, 0, 0, 7, 0}}},
                      {{{0.25, 0, 0, 0, 0, 7, 0}}, {{0.25, -0.2, 0, 0.1, 0, 7, 0}}, {{0.5, 0, 0, 0, 0, 6.9, 0}}}};
    s.rods = {{0, 0}, {1, 0}, {1, 1}, {-1, 2}};
    s.nb_values = 25;
    s.step_z = 0.037;
    const Layer l = layer_a();
    cases.push_back({"one layer type rotated into three states", s,
                     {l, rotated(l, 2 * kPi / 3, 3.0, 3.0), rotated(l, 4 * kPi / 3, 3.0, 3.0)}});
  }
  {
    ModelPlan s;
    s.a = 5.0;
    s.b = 3.0;
    s.layers = {layer_a(), layer_b()};
    s.rotations = true;
    s.mat_size = 4;
    s.csds_mean = 3.0;
    s.csds_max = 5;
    s.wi = {0.25, 0.25, 0.25, 0.25};
    std::vector<std::vector<std::vector<Translation>>> tr(4, std::vector<std::vector<Translation>>(4));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        tr[i][j] = {{(i == j ? 0.4 : 0.2), 0.05 * (j - i), 0, 0.1 * j, 0, 7.0 + 0.1 * i, 0}};
    s.translations = tr;
    s.rods = {{0, 0}, {1, 0}, {2, 1}, {0, -1}};
    s.nb_values = 20;
    s.step_z = 0.043;
    const Layer a = layer_a(), b = layer_b();
    cases.push_back({"two layer types, each at 0 and 180 degrees, on an a != b cell", s,
                     {a, rotated(a, kPi, 5.0, 3.0), b, rotated(b, kPi, 5.0, 3.0)}});
  }
  {
    ModelPlan s;
    s.a = s.b = 4.0;
    s.layers = {layer_b()};
    s.rotations = true;
    s.mat_size = 6;
    s.csds_mean = 3.0;
    s.csds_max = 5;
    s.wi = std::vector<double>(6, 1.0 / 6);
    std::vector<std::vector<std::vector<Translation>>> tr(6, std::vector<std::vector<Translation>>(6));
    for (int i = 0; i < 6; ++i) {
      tr[i][(i + 1) % 6] = {{0.7, 0.0, 0, 0.0, 0, 6.5, 0}};
      tr[i][(i + 3) % 6] = {{0.3, 0.5, 0, 0.0, 0, 6.5, 0}};
    }
    s.translations = tr;
    s.rods = {{0, 0}, {1, 0}, {1, -1}};
    s.nb_values = 20;
    s.step_z = 0.05;
    const Layer l = layer_b();
    std::vector<Layer> states;
    for (int j = 0; j < 6; ++j) states.push_back(rotated(l, j * 2 * kPi / 6, 4.0, 4.0));
    cases.push_back({"one layer type rotated into six states", s, states});
  }
  {
    ModelPlan s = two_type_model();
    s.layers = {layer_b(), layer_a()};
    s.mat_size = 3;
    s.wi = {1.0 / 3, 1.0 / 3, 1.0 / 3};
    s.translations = {{{{0.5, 0, 0, 0, 0, 7, 0}}, {{0.5, 0.5, 0, 0, 0, 7, 0}}, {}},
                      {{}, {{0.5, 0, 0, 0, 0, 7, 0}}, {{0.5, 0, 0, 0.5, 0, 7, 0}}},
                      {{{0.5, 0.25, 0, 0, 0, 7, 0}}, {}, {{0.5, 0, 0, 0, 0, 7, 0}}}};
    cases.push_back({"two layer types for three states without rotations: all carry type 0",
                     s, {layer_b(), layer_b(), layer_b()}});
  }
  return cases;
}

TEST(RodIntensity, AgreesWithTheAverageOverStackingSequences) {
  for (const RodCase& c : rod_cases()) {
    SCOPED_TRACE(c.what);
    GlobalModel m;
    fill_model(m, c.plan);
    const RunResult r = run_rods(m);
    ASSERT_EQ(r.rods.size(), c.plan.rods.size());
    for (std::size_t rod = 0; rod < c.plan.rods.size(); ++rod) {
      const auto [h, k] = c.plan.rods[rod];
      std::vector<double> expected;
      for (int j = 0; j < c.plan.nb_values; ++j)
        expected.push_back(
            sequence_average(c.plan, c.state_layers, h, k, j * c.plan.step_z + c.plan.start_z));
      const double scale = *std::max_element(expected.begin(), expected.end());
      ASSERT_GT(scale, 0.0);
      for (int j = 0; j < c.plan.nb_values; ++j) {
        SCOPED_TRACE(testing::Message() << "rod " << h << " " << k << " point " << j);
        EXPECT_NEAR(r.rods[rod][j], expected[j], 1e-10 * scale);
      }
    }
  }
}

// With one layer per domain, or with every translation random, no pair of layers
// interferes: the intensity is sum WI[i] |F_i|^2 at every point.
TEST(RodIntensity, WithoutInterferenceIsTheAbundanceWeightedSquaredFactor) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "CSDS_MAX = 1" : "RANDOM_TRANSLAT = 1");
    ModelPlan s = two_type_model();
    if (variant == 0)
      s.csds_max = 1;
    else
      s.random = 1.0;
    GlobalModel m;
    fill_model(m, s);
    const RunResult r = run_rods(m);
    for (std::size_t rod = 0; rod < s.rods.size(); ++rod) {
      const auto [h, k] = s.rods[rod];
      std::vector<double> expected;
      for (int j = 0; j < s.nb_values; ++j) {
        const double z = j * s.step_z + s.start_z;
        expected.push_back(s.wi[0] * std::norm(layer_factor(layer_a(), s.a, s.b, h, k, z)) +
                           s.wi[1] * std::norm(layer_factor(layer_b(), s.a, s.b, h, k, z)));
      }
      const double scale = *std::max_element(expected.begin(), expected.end());
      for (int j = 0; j < s.nb_values; ++j)
        EXPECT_NEAR(r.rods[rod][j], expected[j], 1e-12 * scale) << h << " " << k << " " << j;
    }
  }
}

// One state, one translation (0, 0, c), no disorder: on the 00 rod the intensity of a
// layer with F = 1 is the thickness average of the interference function
// sin^2(pi M zeta c) / (M sin^2(pi zeta c)), whose peaks at zeta = l / c reach
// sum M p(M) = 1 + sum COEF[n].
TEST(RodIntensity, SingleStatePeaksAtMultiplesOfTheInverseSpacing) {
  ModelPlan s;
  s.a = 5.0;
  s.b = 3.0;
  s.layers = {{AtomType{0.0, 1.0, {{0, 0, 0, 1.0}}}}};
  s.mat_size = 1;
  s.csds_mean = 8.0;
  s.csds_max = 30;
  s.wi = {1.0};
  const double c = 10.0;
  s.translations = {{{{1.0, 0, 0, 0, 0, c, 0}}}};
  s.rods = {{0, 0}};
  s.nb_values = 101;
  s.step_z = 0.004;  // 25 points per 1/c
  GlobalModel m;
  fill_model(m, s);
  // A scattering factor of 0.5 everywhere gives F = 1.
  for (auto& v : m.SCAT_FAC[0][0]) v = 0.5;
  const RunResult r = run_rods(m);

  const std::vector<double> p = thickness_weights(s.csds_mean, s.csds_max);
  double mean_m = 0;
  for (int M = 1; M <= s.csds_max; ++M) mean_m += M * p[M];
  double coef_sum = 1.0;
  for (int n = 1; n < s.csds_max; ++n) coef_sum += m.COEF[n];
  EXPECT_NEAR(coef_sum, mean_m, 1e-12 * mean_m);

  const std::vector<double>& rod = r.rods[0];
  for (int l = 0; l <= 4; ++l) {
    const int j = 25 * l;
    EXPECT_NEAR(rod[j], mean_m, 1e-9 * mean_m) << "peak " << l;
    if (j > 0) {
      EXPECT_GT(rod[j], rod[j - 1]);
    }
    if (j < s.nb_values - 1) {
      EXPECT_GT(rod[j], rod[j + 1]);
    }
  }
  for (int j = 0; j < s.nb_values; ++j) {
    if (j % 25 == 0) continue;
    const double x = kPi * (j * s.step_z) * c;
    double expected = 0;
    for (int M = 1; M <= s.csds_max; ++M)
      expected += p[M] * std::pow(std::sin(M * x), 2) / (M * std::pow(std::sin(x), 2));
    EXPECT_NEAR(rod[j], expected, 1e-9 * mean_m) << "point " << j;
  }
}

TEST(RodIntensity, ReportsEachRodAfterTwoEmptyLines) {
  ModelPlan s = two_type_model();
  s.rods = {{2, -1}, {0, 0}};
  s.nb_values = 0;
  GlobalModel m;
  fill_model(m, s);
  const RunResult r = run_rods(m);
  EXPECT_EQ(r.report, "\r\n\r\nRod 2   -1\r\n\r\n\r\nRod 0   0\r\n");
  ASSERT_EQ(m.INT_ROD.size(), 2u);
  EXPECT_TRUE(m.INT_ROD[0].empty());
  EXPECT_EQ(m.SZR[1], 0.0);
}

TEST(RodIntensity, NoRodsWritesNothing) {
  ModelPlan s = two_type_model();
  s.rods = {};
  GlobalModel m;
  fill_model(m, s);
  const RunResult r = run_rods(m);
  EXPECT_EQ(r.report, "");
  EXPECT_TRUE(m.INT_ROD.empty());
  EXPECT_TRUE(m.SZR.empty());
}

TEST(RodIntensity, InPlaneDistanceOfTheRods) {
  struct Case {
    double a, b, gamma;
    int h, k;
    double expected;
  } cases[] = {
      {5.0, 2.9, 90.0, 1, 1, std::sqrt(1 / 25.0 + 1 / (2.9 * 2.9))},
      {5.0, 2.9, 90.0, 0, 0, 0.0},
      {1.0, 1.0, 120.0, 1, 1, 2.0},
      {1.0, 1.0, 120.0, 1, -1, std::sqrt(1.0 / 0.75)},  // (1 + 1 - 2 (-1)(-0.5)) / 0.75
      {3.0, 3.0, 60.0, 2, 0, std::sqrt(4 / 9.0 / 0.75)},
  };
  for (const Case& c : cases) {
    GlobalModel m;
    m.PARAM_A = c.a;
    m.PARAM_B = c.b;
    m.GAMMA_DEG = c.gamma;
    m.H_INDEX = c.h;
    m.K_INDEX = c.k;
    double d = -1;
    m.CALC_DIST_REC_SPACE(d);
    EXPECT_NEAR(d, c.expected, 1e-14) << c.a << " " << c.gamma << " " << c.h << " " << c.k;
  }
}

// --- structure factors -----------------------------------------------------------------

void one_atom_model(GlobalModel& m, int nb_sf, double step_sf) {
  ModelPlan s;
  s.layers = {{AtomType{0.0, 1.0, {{0, 0, 0, 1.0}}}}};
  s.nb_sf = nb_sf;
  s.step_sf = step_sf;
  s.wi = {1.0};
  fill_model(m, s);
}

TEST(StructureFactor, AtZeroAndOnANodeTakesTheTabulatedValueExactly) {
  GlobalModel m;
  one_atom_model(m, 10, 0.1);
  for (int k = 0; k < 10; ++k) m.SCAT_FAC[0][0][k] = 3.0 + k * k;  // not a cubic on purpose
  m.H_INDEX = m.K_INDEX = 0;
  m.ZED = 0.0;
  m.STRUCTURE_FACTOR();
  EXPECT_EQ(m.STRUCT_FACT[0].RE, 2 * 3.0);
  EXPECT_EQ(m.STRUCT_FACT[0].IM, 0.0);
  m.ZED = 0.25;  // t = 2.5: halfway, the cubic through nodes 1..4
  m.STRUCTURE_FACTOR();
  const double t = 2.5;
  EXPECT_NEAR(m.STRUCT_FACT[0].RE, 2 * (3.0 + t * t), 1e-12);
  // 0.5 / 0.1 is exactly 5 in binary floating point.
  m.ZED = 0.5;
  m.STRUCTURE_FACTOR();
  EXPECT_EQ(m.STRUCT_FACT[0].RE, 2 * (3.0 + 25.0));
}

TEST(StructureFactor, BeyondTheTableKeepsThePreviousPoint) {
  // Ten values every 0.1: recomputed only while s / 0.1 < 8, although the table reaches 0.9.
  ModelPlan s;
  s.layers = {{AtomType{0.7, 1.0, {{0.1, 0.2, 1.3, 1.0}}}}};
  s.nb_sf = 10;
  s.step_sf = 0.1;
  s.wi = {1.0};
  s.csds_max = 1;
  s.a = 1.0;  // rod 1 0 lies at 1/a = 1, past the table from its first point
  s.translations = {{{{1.0, 0, 0, 0, 0, 7, 0}}}};
  s.rods = {{0, 0}, {1, 0}};
  s.nb_values = 21;
  s.step_z = 0.05;
  GlobalModel m;
  fill_model(m, s);
  const RunResult r = run_rods(m);
  const auto expected = [&](double z) { return std::norm(layer_factor(s.layers[0], 1.0, 3.0, 0, 0, z)); };
  for (int j = 0; j <= 15; ++j)
    EXPECT_NEAR(r.rods[0][j], expected(j * 0.05), 1e-12 * expected(j * 0.05)) << j;
  const double last = r.rods[0][15];  // zeta = 0.75
  for (int j = 17; j <= 20; ++j) EXPECT_EQ(r.rods[0][j], last) << j;  // 0.85 .. 1.0
  for (int j = 0; j <= 20; ++j) EXPECT_EQ(r.rods[1][j], last) << "rod 1 0, point " << j;
}

TEST(StructureFactor, CentrosymmetricPairIsReal) {
  ModelPlan s;
  s.layers = {{AtomType{0.3, 1.0, {{0.21, 0.13, 1.7, 1.0}, {-0.21, -0.13, -1.7, 1.0}}}}};
  s.wi = {1.0};
  GlobalModel m;
  fill_model(m, s);
  m.PARAM_A = 5.0;
  m.PARAM_B = 3.0;
  const std::tuple<int, int, double> points[] = {{1, 0, 0.31}, {2, -1, 0.77}, {0, 3, 0.05}};
  for (auto [h, k, z] : points) {
    m.H_INDEX = h;
    m.K_INDEX = k;
    m.ZED = z;
    m.STRUCTURE_FACTOR();
    EXPECT_EQ(m.STRUCT_FACT[0].IM, 0.0);
    EXPECT_NEAR(m.STRUCT_FACT[0].RE, layer_factor(s.layers[0], 5.0, 3.0, h, k, z).real(), 1e-12);
  }
}

TEST(StructureFactor, OneLayerTypeForThreeStatesFillsEveryStateAndA) {
  ModelPlan s = two_type_model();
  s.layers = {layer_a()};
  s.mat_size = 3;
  s.wi = {0.2, 0.3, 0.5};
  s.translations = {};
  GlobalModel m;
  fill_model(m, s);
  m.H_INDEX = 1;
  m.K_INDEX = 0;
  m.ZED = 0.3;
  m.MATRICE_A();
  EXPECT_EQ(m.NB_LAYER, 1);
  ASSERT_EQ(m.STRUCT_FACT.size(), 3u);
  const double f2 = std::norm(layer_factor(layer_a(), s.a, s.b, 1, 0, 0.3));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.STRUCT_FACT[i].RE, m.STRUCT_FACT[0].RE);
    EXPECT_EQ(m.STRUCT_FACT[i].IM, m.STRUCT_FACT[0].IM);
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(m.A_MATRIX[i][j].RE, f2, 1e-12 * f2);
      EXPECT_EQ(m.A_MATRIX[i][j].IM, 0.0);
    }
  }
}

// --- stacking matrices -----------------------------------------------------------------

TEST(StackingMatrices, SpreadDampingOfTheInPlaneShift) {
  ModelPlan s;
  s.layers = {layer_b()};
  s.wi = {1.0};
  s.translations = {{{{1.0, 0, 0.1, 0, 0.0, 7, 0}, {0.5, 0, 1e-16, 0, 0.1, 7, 0}}}};
  GlobalModel m;
  fill_model(m, s);
  m.H_INDEX = 0;
  m.K_INDEX = 1;
  m.CALC_DEVIATION();
  EXPECT_NEAR(m.COEFF_A[0][0][0], 0.99954, 5e-6);
  EXPECT_EQ(m.COEFF_A[0][0][1], 1.0);  // |sigma| at or below 1e-15 damps nothing
  EXPECT_EQ(m.COEFF_B[0][0][0], 1.0);
  EXPECT_NEAR(m.COEFF_B[0][0][1], 0.90606, 5e-6);
  m.H_INDEX = 1;
  m.CALC_DEVIATION();
  EXPECT_NEAR(m.COEFF_A[0][0][0], 0.90606, 5e-6);
  EXPECT_NEAR(m.COEFF_A[0][0][0], spread_damping(0.1, 1), 1e-14);
}

TEST(StackingMatrices, CommonDisplacementFactor) {
  ModelPlan s;
  s.layers = {layer_b()};
  s.wi = {1.0};
  s.translations = {{{{0.7, 0, 0, 0, 0, 7, 0}}}};
  s.sigma = 0.2;
  s.angle_sigma = 90.0;
  GlobalModel m;
  fill_model(m, s);
  m.H_INDEX = 0;
  m.K_INDEX = 0;
  m.CALC_SIGMA();
  EXPECT_EQ(m.PROBA_TRANSLAT_M[0][0][0], 0.7);
  m.K_INDEX = 2;
  m.CALC_SIGMA();
  const double arg = 0.2 * 2 * kPi / std::sqrt(3.0);
  EXPECT_NEAR(m.PROBA_TRANSLAT_M[0][0][0], 0.7 * std::exp(-arg * arg), 1e-15);
}

TEST(StackingMatrices, RandomTranslationsGiveZeroQAndIdentityR) {
  ModelPlan s = two_type_model();
  s.random = 1.0;
  GlobalModel m;
  fill_model(m, s);
  std::ostringstream report;
  m.FICHIER_SORTIE = &report;
  m.NB_RODS = 1;
  m.NB_VALUES_RODS = 1;
  m.STEP_Z = 0.1;
  m.START_Z = 0.3;
  m.CALC_ROD();
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(m.Q_MATRIX[i][j].RE, 0.0);
      EXPECT_EQ(m.Q_MATRIX[i][j].IM, 0.0);
      EXPECT_EQ(m.R_MATRIX[i][j].RE, i == j ? 1.0 : 0.0);
      EXPECT_EQ(m.R_MATRIX[i][j].IM, 0.0);
    }
}

// The per-point matrices reuse their storage: the number of allocations does not grow
// with the number of points, point by point or in parallel batches (200 and 400 points
// both run past the scattering-factor table, which costs the batched path one table).
TEST(StackingMatrices, PointsDoNotAllocate) {
  const auto allocations = [](int points, bool reference) {
    ModelPlan s = two_type_model();
    s.translations[0][0][0].sz = 0.2;
    s.rods = {{1, 0}};
    s.nb_values = points;
    GlobalModel m;
    fill_model(m, s);
    m.state.reference_arithmetic = reference;
    std::ostringstream report;
    m.FICHIER_SORTIE = &report;
    const long before = allocation_count();
    m.CALC_ROD();
    return allocation_count() - before;
  };
  EXPECT_EQ(allocations(2, true), allocations(200, true));
  EXPECT_EQ(allocations(200, false), allocations(400, false));
}

// --- rotated layers --------------------------------------------------------------------

void rotation_model(GlobalModel& m, int nb_layer, int mat_size, double a, double b) {
  ModelPlan s;
  s.a = a;
  s.b = b;
  s.nb_sf = 4;
  for (int l = 0; l < nb_layer; ++l)
    s.layers.push_back({AtomType{0.5 + l, 1.0 + l, {{1.0, 0.0, 0.5 * l, 1.0}, {0.3, 0.2, -1.0, 0.5}}}});
  s.rotations = true;
  s.mat_size = mat_size;
  s.wi.assign(mat_size, 1.0 / mat_size);
  fill_model(m, s);
}

std::string rotate_and_report(GlobalModel& m) {
  std::ostringstream report;
  m.FICHIER_SORTIE = &report;
  m.GENERATE_ROTATED_LAYERS2();
  m.FICHIER_SORTIE = nullptr;
  return report.str();
}

TEST(RotatedLayers, ThreeStatesOfOneLayer) {
  GlobalModel m;
  rotation_model(m, 1, 3, 4.0, 4.0);
  const std::vector<std::string> lines = lines_of(rotate_and_report(m));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Nbe_Rot3");
  EXPECT_EQ(lines[1], "Nbe_Layer_Init1");
  EXPECT_EQ(lines[2], "Nbe_Layer_New3");
  EXPECT_EQ(m.NB_LAYER, 3);
  EXPECT_NEAR(m.X[1][0][0], -0.5, 1e-15);
  EXPECT_NEAR(m.Y[1][0][0], std::sqrt(3.0) / 2, 1e-15);
  EXPECT_NEAR(m.X[2][0][0], -0.5, 1e-15);
  EXPECT_NEAR(m.Y[2][0][0], -std::sqrt(3.0) / 2, 1e-15);
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(m.Z[l][0][1], -1.0);
    EXPECT_EQ(m.OCCUP[l][0][1], 0.5);
    EXPECT_EQ(m.D_WALLER[l][0], 0.5);
    EXPECT_EQ(m.SCAT_FAC[l][0], m.SCAT_FAC[0][0]);
  }
}

TEST(RotatedLayers, QuarterTurnsOnASquareCell) {
  GlobalModel m;
  rotation_model(m, 1, 4, 3.0, 3.0);
  rotate_and_report(m);
  const double x = 0.3, y = 0.2;  // the second atom
  const double expected[4][2] = {{x, y}, {-y, x}, {-x, -y}, {y, -x}};
  for (int l = 0; l < 4; ++l) {
    EXPECT_NEAR(m.X[l][0][1], expected[l][0], 1e-15) << l;
    EXPECT_NEAR(m.Y[l][0][1], expected[l][1], 1e-15) << l;
  }
}

TEST(RotatedLayers, QuarterTurnOnARectangularCellKeepsLengths) {
  GlobalModel m;
  rotation_model(m, 1, 4, 5.0, 2.5);
  rotate_and_report(m);
  EXPECT_NEAR(m.X[1][0][0], 0.0, 1e-16);
  EXPECT_NE(m.X[1][0][0], 0.0);  // cos 90 degrees is not exactly 0
  EXPECT_NEAR(m.Y[1][0][0], 5.0 / 2.5, 1e-15);
}

TEST(RotatedLayers, LayoutOfStatesForSeveralLayerTypes) {
  struct Case {
    int nb_layer, mat_size, nb_rot;
    std::vector<int> source_of;   // declared layer of each state, -1 for an empty one
    std::vector<int> half_turn;   // 1 when the state is rotated by 180 degrees
  } cases[] = {
      {2, 5, 2, {0, 0, 1, 1, -1}, {0, 1, 0, 1, 0}},
      {3, 6, 2, {0, 0, 1, 1, 2, 2}, {0, 1, 0, 1, 0, 1}},
      {2, 3, 1, {0, 1, -1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nb_layer << " types, " << c.mat_size << " states");
    GlobalModel m;
  rotation_model(m, c.nb_layer, c.mat_size, 4.0, 4.0);
    const std::vector<std::string> lines = lines_of(rotate_and_report(m));
    EXPECT_EQ(lines[0], "Nbe_Rot" + std::to_string(c.nb_rot));
    for (int st = 0; st < c.mat_size; ++st) {
      SCOPED_TRACE(st);
      const int l = c.source_of[st];
      if (l < 0) {
        EXPECT_EQ(m.NB_TYPE_ATOM[st], 0);
        EXPECT_TRUE(m.X[st].empty());
        continue;
      }
      ASSERT_EQ(m.NB_TYPE_ATOM[st], 1);
      EXPECT_EQ(m.D_WALLER[st][0], 0.5 + l);
      EXPECT_EQ(m.Z[st][0][0], 0.5 * l);
      const double sign = c.half_turn[st] ? -1.0 : 1.0;
      EXPECT_NEAR(m.X[st][0][0], sign * 1.0, 1e-15);
      EXPECT_NEAR(m.Y[st][0][0], 0.0, 1e-15);
      EXPECT_NEAR(m.X[st][0][1], sign * 0.3, 1e-15);
      EXPECT_NEAR(m.Y[st][0][1], sign * 0.2, 1e-15);
    }
  }
}

TEST(RotatedLayers, ReportOfTheExpandedModel) {
  GlobalModel m;
  rotation_model(m, 2, 3, 4.0, 4.0);
  m.SCAT_FAC[0][0] = {1, 0.5, 0.25, 0.125};
  m.SCAT_FAC[1][0] = {2, 1.5, 1.25, -0.0626};
  const std::string report = rotate_and_report(m);
  const std::string expected =
      "Nbe_Rot1\r\nNbe_Layer_Init2\r\nNbe_Layer_New3\r\n"
      "Layer type 0\r\nNumber of different atom types: 1\r\nAtom type 0\r\n"
      "Isotropic temperature factor: 0.500\r\nScattering factors: \r\n"
      "   1.000   0.500   0.250   0.125\r\n"
      "Atomic coordinates and occupancies: \r\n"
      "   1.000   0.000   0.000   1.000\r\n   0.300   0.200   -1.000   0.500\r\n\r\n"
      "Layer type 1\r\nNumber of different atom types: 1\r\nAtom type 0\r\n"
      "Isotropic temperature factor: 1.500\r\nScattering factors: \r\n"
      "   2.000   1.500   1.250   -0.063\r\n"
      "Atomic coordinates and occupancies: \r\n"
      "   1.000   0.000   0.500   1.000\r\n   0.300   0.200   -1.000   0.500\r\n\r\n"
      "Layer type 2\r\nNumber of different atom types: 0\r\n\r\n";
  EXPECT_EQ(report, expected);
}

// --- models the calculation refuses ----------------------------------------------------

struct FailingModel {
  const char* what;
  std::function<void(GlobalModel&)> change;
  const char* message_part;
  const char* report;  // what the report holds when the run stops
};

TEST(RodFailures, StopWithAClearMessage) {
  const std::string rod_lines = "\r\n\r\nRod 1   0\r\n";
  const FailingModel cases[] = {
      {"rotations without a layer type",
       [](GlobalModel& m) {
         m.TEST_ROT = true;
         m.NB_LAYER = 0;
       },
       "no layer type", ""},
      {"rotations with fewer states than layer types",
       [](GlobalModel& m) {
         m.TEST_ROT = true;
         m.MAT_SIZE = 1;
         m.WI = {1.0};
       },
       "at least as many layer states (1) as layer types (2)", ""},
      {"states without any layer type", [](GlobalModel& m) { m.NB_LAYER = 0; },
       "2 layer states but no layer type", rod_lines.c_str()},
      {"three scattering-factor values",
       [](GlobalModel& m) { m.NB_SCAT_FAC = 3; }, "at least four scattering-factor values",
       rod_lines.c_str()},
      {"zero scattering-factor step", [](GlobalModel& m) { m.STEP_SCAT_FAC = 0; },
       "scattering-factor values must not be zero", rod_lines.c_str()},
      {"mean thickness below the lognormal limit", [](GlobalModel& m) { m.CSDS_MEAN = 0.5; },
       "must exceed 0.71885", rod_lines.c_str()},
      {"mean thickness at the lognormal limit",
       [](GlobalModel& m) { m.CSDS_MEAN = std::exp(-0.034 / 0.103); }, "must exceed 0.71885",
       rod_lines.c_str()},
      {"zero cell parameter a", [](GlobalModel& m) { m.PARAM_A = 0; },
       "a and b must not be zero", rod_lines.c_str()},
      {"zero cell parameter b", [](GlobalModel& m) { m.PARAM_B = 0; },
       "a and b must not be zero", rod_lines.c_str()},
      {"cell angle 0", [](GlobalModel& m) { m.GAMMA_DEG = 0; }, "multiple of 180",
       rod_lines.c_str()},
      {"cell angle 180", [](GlobalModel& m) { m.GAMMA_DEG = 180; }, "multiple of 180",
       rod_lines.c_str()},
      {"cell angle 360", [](GlobalModel& m) { m.GAMMA_DEG = 360; }, "multiple of 180",
       rod_lines.c_str()},
  };
  for (const FailingModel& c : cases) {
    SCOPED_TRACE(c.what);
    ModelPlan s = two_type_model();
    s.rods = {{1, 0}};
    GlobalModel m;
    fill_model(m, s);
    c.change(m);
    std::ostringstream report;
    m.FICHIER_SORTIE = &report;
    try {
      m.CALC_ROD();
      ADD_FAILURE() << "no error";
    } catch (const ModelError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
      EXPECT_EQ(e.line(), 0);
    }
    EXPECT_EQ(report.str(), c.report);
  }
}

TEST(RodFailures, RotationsWithZeroCellParameterStopAfterTheirFirstLines) {
  GlobalModel m;
  rotation_model(m, 1, 2, 0.0, 3.0);
  std::ostringstream report;
  m.FICHIER_SORTIE = &report;
  EXPECT_THROW(m.GENERATE_ROTATED_LAYERS2(), ModelError);
  EXPECT_EQ(report.str(), "Nbe_Rot2\r\nNbe_Layer_Init1\r\nNbe_Layer_New2\r\n");
}

TEST(RodFailures, LayersWithoutAtomsNeedNoScatteringFactors) {
  ModelPlan s = two_type_model();
  s.layers = {{}, {}};
  s.nb_sf = 0;
  s.step_sf = 0;
  GlobalModel m;
  fill_model(m, s);
  const RunResult r = run_rods(m);
  for (const auto& rod : r.rods)
    for (double v : rod) EXPECT_EQ(v, 0.0);
}

}  // namespace

namespace {

TEST(RodFailures, TablesBeyondTheBudgetStopTheRun) {
  {
    GlobalModel m;
    fill_model(m, two_type_model());
    m.set_table_budget(100000);
    m.NB_VALUES_RODS = 10000;
    std::ostringstream report;
    m.FICHIER_SORTIE = &report;
    EXPECT_THROW(m.CALC_ROD(), ModelError);
    EXPECT_EQ(report.str(), "");
  }
  {
    GlobalModel m;
    fill_model(m, two_type_model());
    m.set_table_budget(100000);
    m.CSDS_MAX = 1000000;
    std::ostringstream report;
    m.FICHIER_SORTIE = &report;
    try {
      m.CALC_ROD();
      ADD_FAILURE() << "no error";
    } catch (const ModelError& e) {
      EXPECT_NE(std::string(e.what()).find("a largest domain of 1000000 layers needs larger tables"),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
