// The parallel, vectorised evaluation against the plain point-by-point routines: rod and
// powder values agree to rounding, and one or two threads give bit-identical results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "calc_model.h"
#include "engine_main.h"
#include "kernel_units.h"
#include "parallel_loop.h"
#include "rod_kernel.h"
#include "rod_symmetry.h"
#include "temp_folder.h"

namespace {

using namespace calctest;
using zerulan::GlobalModel;

struct Case {
  const char* name = "";
  ModelPlan plan;
  bool distrib = false;
  double strain = 0.0;
  bool disym = false;
  // Nodes of the profile table (76 reach past the profile's edge) and the orientation
  // function: varying with the angle, or flat on a grid whose last node is 90 degrees.
  int profile_nodes = 76;
  bool flat_orientation = false;
};

void powder_settings(GlobalModel& m, const Case& c) {
  m.NB_PAS_ORIEN = 91;
  m.STEP_ORIEN = 1.0;
  m.ORIEN_FUNC.resize(91);
  for (int i = 0; i < 91; ++i)
    m.ORIEN_FUNC[i] = c.flat_orientation ? 1.0 : 1.0 + 0.5 * std::cos(i * kPi / 90.0);
  m.STEP_PSI = 2.0;
  m.STEP_PHI = c.flat_orientation ? 0.25 : 0.5;
  m.TUR3.resize(std::size_t(c.profile_nodes));
  for (int i = 0; i < c.profile_nodes; ++i) m.TUR3[i] = std::exp(-0.02 * i * 0.02 * i * 3.0);
  m.RADIUS_CSD = 40.0;
  m.DELTA_STRAIN = c.strain;
  m.DISTRIB_CSD_AB = c.distrib;
  m.ALPHA_CSD_AB = std::log(40.0);
  m.BETA2_CSD_AB = 0.2;
  m.TEST_DISYM = c.disym;
  m.RHO_DISYM = 30.0;
  m.LAMBDA_DISYM = 0.7;
  m.NB_VALUES_POW = 150;
  m.START_POW_S = 0.01;
  m.STEP_POW_S = 0.005;
}

struct Result {
  std::vector<std::vector<double>> rods;
  std::vector<double> powder;
  std::string report, pattern;
};

Result run(const Case& c, bool reference, int threads) {
  GlobalModel m;
  fill_model(m, c.plan);
  powder_settings(m, c);
  m.state.reference_arithmetic = reference;
  m.state.threads = threads;
  std::ostringstream report, pattern;
  m.FICHIER_SORTIE = &report;
  m.FICHIER_TRA = &pattern;
  m.CALC_ROD();
  m.CALC_POWDER();
  return {m.INT_ROD, m.POWDER_INT, report.str(), pattern.str()};
}

Layer two_atoms(double z) {
  return {AtomType{0.5, 1.0, {{0.0, 0.0, 0.0, 1.0}}},
          AtomType{1.0, 0.4, {{1.0 / 3, 0.0, z, 1.0}, {-1.0 / 3, 0.0, -z, 0.8}}}};
}

std::vector<Case> cases() {
  std::vector<Case> out;
  {
    Case c;
    c.name = "ordered single state";
    c.plan.layers = {two_atoms(1.0)};
    c.plan.wi = {1.0};
    c.plan.translations = {{{{1.0, 0, 0, 0, 0, 7.0, 0}}}};
    c.plan.rods = {{0, 0}, {1, 1}, {-1, -1}, {2, 0}, {1, 3}};
    out.push_back(c);
  }
  {
    Case c;
    c.name = "spreads, common displacement, random translations";
    c.plan.layers = {two_atoms(0.9)};
    c.plan.wi = {1.0};
    c.plan.translations = {{{{0.7, 0, 0.05, 0, 0.02, 7.0, 0.1}, {0.3, 1.0 / 3, 0, 0, 0.03, 7.1, 0}}}};
    c.plan.sigma = 0.05;
    c.plan.angle_sigma = 30.0;
    c.plan.random = 0.1;
    c.plan.rods = {{1, 1}, {2, 0}, {0, 2}, {3, 1}};
    c.plan.csds_max = 20;
    out.push_back(c);
  }
  {
    Case c;
    c.name = "two layer types, two states";
    c.plan.layers = {two_atoms(1.0), two_atoms(1.2)};
    c.plan.mat_size = 2;
    c.plan.wi = {0.6, 0.4};
    c.plan.translations = {{{{0.5, 0, 0, 0, 0, 7.0, 0}}, {{0.5, 0.1, 0, 0.2, 0, 7.2, 0}}},
                           {{{0.75, 0, 0, 0, 0, 7.2, 0.05}}, {{0.25, 0.3, 0, 0, 0, 7.4, 0}}}};
    c.plan.rods = {{1, 1}, {2, 0}, {0, 0}};
    out.push_back(c);
  }
  // 3 and 12 states take unrolled kernels, 7 the general one.
  for (int states : {3, 7, 12}) {
    Case c;
    c.name = states == 3 ? "rotations into 3 states"
                         : (states == 7 ? "rotations into 7 states" : "rotations into 12 states");
    c.plan.layers = {two_atoms(1.0)};
    c.plan.rotations = true;
    c.plan.mat_size = states;
    c.plan.a = 4.0;
    c.plan.b = 4.0;
    c.plan.wi.assign(states, 1.0 / states);
    c.plan.translations.assign(states, std::vector<std::vector<Translation>>(states));
    for (int i = 0; i < states; ++i)
      for (int j = 0; j < states; ++j)
        c.plan.translations[i][j] = {{1.0 / states, 0.1 * j, 0, 0.05 * i, 0, 6.5, 0}};
    c.plan.csds_max = 6;
    c.plan.rods = {{1, 0}, {1, 1}, {2, 1}};
    out.push_back(c);
  }
  {
    Case c;
    c.name = "more states than layer types, no rotations";
    c.plan.layers = {two_atoms(1.0), two_atoms(2.0)};
    c.plan.mat_size = 3;
    c.plan.wi = {0.5, 0.3, 0.2};
    c.plan.translations.assign(3, std::vector<std::vector<Translation>>(3));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) c.plan.translations[i][j] = {{1.0 / 3, 0.2 * i, 0, 0.1 * j, 0, 7.0, 0}};
    c.plan.rods = {{1, 1}, {2, 0}};
    out.push_back(c);
  }
  {
    // Along a rod only e^{2 pi i zeta z} and the spread along z change. Here every row
    // has one height and one spread (so Q is a row factor times a matrix fixed per rod),
    // a pair has two in-plane shifts, and the first and last layers are the same (their
    // structure factor is computed once) while the middle one differs by 1e-6 in z.
    Case c;
    c.name = "one height and spread per row, a repeated layer";
    c.plan.layers = {two_atoms(1.0), two_atoms(1.0 + 1e-6), two_atoms(1.0)};
    c.plan.mat_size = 3;
    c.plan.wi = {0.4, 0.35, 0.25};
    c.plan.translations.assign(3, std::vector<std::vector<Translation>>(3));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        c.plan.translations[i][j] = {{0.2, 0.1 * j, 0.03 * i, -0.05 * i, 0, 6.5 + 0.4 * i, 0.05 * i}};
    c.plan.translations[1][2] = {{0.1, 0.1, 0, 0, 0.02, 6.9, 0.05}, {0.1, 1.0 / 3, 0, 0.2, 0, 6.9, -0.05}};
    c.plan.translations[2][0].clear();
    c.plan.translations[2][1][0].p = 0.3;
    c.plan.translations[2][2][0].p = 0.7;
    c.plan.random = 0.05;
    c.plan.rods = {{0, 0}, {1, 1}, {2, 0}, {-1, 2}};
    out.push_back(c);
  }
  {
    // Rows whose translations differ in height or spread: Q is formed at every point.
    Case c;
    c.name = "rows mixing heights and spreads";
    c.plan.layers = {two_atoms(1.0), two_atoms(1.3)};
    c.plan.mat_size = 2;
    c.plan.wi = {0.5, 0.5};
    c.plan.translations = {{{{0.3, 0, 0, 0, 0, 7.0, 0}, {0.2, 1.0 / 3, 0, 0, 0, 7.4, 0}},
                            {{0.5, 0.1, 0, 0.2, 0, 7.0, 0}}},
                           {{{0.5, 0, 0, 0, 0, 7.2, 0.05}},
                            {{0.25, 0.3, 0, 0, 0, 7.2, 0}, {0.25, 0, 0, 0.5, 0, 7.2, 0.05}}}};
    c.plan.rods = {{1, 1}, {2, 0}, {0, 0}};
    out.push_back(c);
  }
  {
    // A short scattering-factor table: the second rod lies wholly beyond it and takes
    // the structure factors of the first rod's last point inside.
    Case c;
    c.name = "points beyond the scattering-factor table";
    c.plan.layers = {two_atoms(1.0)};
    c.plan.nb_sf = 8;
    c.plan.wi = {1.0};
    c.plan.translations = {{{{1.0, 0, 0, 0, 0, 7.0, 0.08}}}};
    c.plan.rods = {{1, 0}, {4, 0}, {0, 1}};
    out.push_back(c);
  }
  {
    Case c;
    c.name = "oblique cell, rods starting above zero, lognormal radii with strain";
    c.plan.layers = {two_atoms(1.0)};
    c.plan.gamma = 120.0;
    c.plan.a = 3.0;
    c.plan.b = 3.0;
    c.plan.wi = {1.0};
    c.plan.translations = {{{{0.6, 0, 0, 0, 0, 7.0, 0}, {0.4, 1.0 / 3, 0, 2.0 / 3, 0, 7.0, 0}}}};
    c.plan.rods = {{0, 0}, {1, 0}, {1, 1}, {2, -1}};
    c.plan.start_z = 0.05;
    c.distrib = true;
    c.strain = 0.4;
    out.push_back(c);
  }
  {
    // Samples past the end of the profile table count for nothing, those on its last node
    // count; the basal rod's samples reach the last orientation node at 90 degrees.
    for (const bool distrib : {false, true}) {
      Case c;
      c.name = distrib ? "profile table ending inside the profile, flat orientation, lognormal radii"
                       : "profile table ending inside the profile, flat orientation";
      c.plan.layers = {two_atoms(1.0)};
      c.plan.wi = {1.0};
      c.plan.translations = {{{{1.0, 0, 0, 0, 0, 7.0, 0}}}};
      c.plan.rods = {{0, 0}, {1, 1}, {2, 0}};
      c.profile_nodes = 51;
      c.flat_orientation = true;
      c.distrib = distrib;
      out.push_back(c);
    }
  }
  {
    // Mirrored across y = 0 only modulo whole cell translations (atoms at y = 0.25 and
    // 0.75, shifts of y = 0.5 and -0.5): the rods of opposite k are computed once.
    Case c;
    c.name = "mirror modulo whole translations, rods of opposite k";
    c.plan.layers = {{AtomType{0.5, 1.0, {{0.0, 0.0, 0.0, 1.0}}},
                      AtomType{1.0, 0.4, {{0.3, 0.25, 1.0, 1.0}, {0.3, 0.75, 1.0, 1.0}, {-0.2, 0.5, -1.0, 0.5}}}}};
    c.plan.wi = {1.0};
    c.plan.translations = {{{{0.6, 0, 0.02, 0, 0.03, 7.0, 0}, {0.2, 0.25, 0, 0.5, 0, 7.0, 0},
                             {0.2, 0.25, 0, -0.5, 0, 7.0, 0}}}};
    c.plan.rods = {{1, 1}, {1, -1}, {2, 0}, {-2, 3}, {-2, -3}};
    out.push_back(c);
  }
  // Every translation into state j shifts by the same in-plane vector (a pair with two
  // translations differing only in probability): C = P diag(b) with P real. 12 states take
  // the unrolled kernel of the largest benchmark model.
  for (int states : {4, 12}) {
    Case c;
    c.name = states == 4 ? "in-plane shift set by the target state"
                         : "in-plane shift set by the target state, 12 states";
    for (int s = 0; s < states; ++s) c.plan.layers.push_back(two_atoms(s % 2 ? 1.1 : 1.0));
    c.plan.mat_size = states;
    c.plan.wi.assign(states, 1.0 / states);
    c.plan.translations.assign(states, std::vector<std::vector<Translation>>(states));
    for (int i = 0; i < states; ++i)
      for (int j = 0; j < states; ++j)
        c.plan.translations[i][j] = {
            {(0.1 + 0.05 * (j % 4)) * 4 / states, (j % 2) / 3.0, 0, 0.1 * j, 0, 6.5 + 0.5 * (i % 4), 0.04 * i}};
    c.plan.translations[0][0].push_back(c.plan.translations[0][0][0]);
    c.plan.translations[0][0][1].p = 0.05;
    c.plan.translations[3][1].clear();
    c.plan.csds_max = 15;
    c.plan.rods = {{1, 1}, {2, 0}, {-1, 2}, {3, 1}};
    out.push_back(c);
  }
  {
    // Every translation leaving state i shifts by the same in-plane vector: C = diag(a) P.
    Case c;
    c.name = "in-plane shift set by the source state";
    c.plan.layers = {two_atoms(1.0), two_atoms(0.8), two_atoms(1.2)};
    c.plan.mat_size = 3;
    c.plan.wi = {0.5, 0.3, 0.2};
    c.plan.translations.assign(3, std::vector<std::vector<Translation>>(3));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        c.plan.translations[i][j] = {{0.2 + 0.1 * j, 0.15 * i, 0, -0.1 * i, 0, 7.0 + 0.3 * i, 0}};
    c.plan.random = 0.05;
    c.plan.rods = {{1, 1}, {2, 0}, {1, -2}};
    out.push_back(c);
  }
  {
    Case c;
    c.name = "four states, one layer per domain, dissymmetric setting";
    c.plan.layers = {two_atoms(1.0), two_atoms(1.1), two_atoms(0.9), two_atoms(1.3)};
    c.plan.mat_size = 4;
    c.plan.wi = {0.25, 0.25, 0.25, 0.25};
    c.plan.translations.assign(4, std::vector<std::vector<Translation>>(4));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) c.plan.translations[i][j] = {{0.25, 0, 0, 0, 0, 7.0, 0}};
    c.plan.csds_max = 1;
    c.plan.rods = {{1, 1}, {2, 0}};
    c.disym = true;
    c.strain = 0.3;
    out.push_back(c);
  }
  return out;
}

double scale_of(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

TEST(ParallelEvaluation, AgreesWithPlainRoutinesAndIgnoresThreadCount) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Result ref = run(c, true, 1);
    const Result one = run(c, false, 1);
    const Result two = run(c, false, 2);
    ASSERT_EQ(ref.rods.size(), one.rods.size());
    for (std::size_t r = 0; r < ref.rods.size(); ++r) {
      const double scale = scale_of(ref.rods[r]);
      for (std::size_t j = 0; j < ref.rods[r].size(); ++j)
        ASSERT_NEAR(one.rods[r][j], ref.rods[r][j], 1e-12 * std::abs(ref.rods[r][j]) + 1e-14 * scale)
            << "rod " << r << " point " << j;
    }
    const double pscale = scale_of(ref.powder);
    EXPECT_GT(pscale, 0.0);
    for (std::size_t i = 0; i < ref.powder.size(); ++i)
      ASSERT_NEAR(one.powder[i], ref.powder[i], 1e-12 * std::abs(ref.powder[i]) + 1e-14 * pscale)
          << "pattern point " << i;
    // Threads only share the work: every value and every written digit is the same.
    EXPECT_EQ(one.rods, two.rods);
    EXPECT_EQ(one.powder, two.powder);
    EXPECT_EQ(one.report, two.report);
    EXPECT_EQ(one.pattern, two.pattern);
    // So do the narrower vector units.
    for (zerulan::KernelUnit unit : {zerulan::KernelUnit::kBaseline, zerulan::KernelUnit::kAvx2}) {
      if (!zerulan::use_kernel_unit(unit)) continue;
      const Result narrow = run(c, false, 2);
      zerulan::use_kernel_unit(zerulan::KernelUnit::kWidest);
      EXPECT_EQ(narrow.rods, one.rods) << "unit " << int(unit);
      EXPECT_EQ(narrow.powder, one.powder) << "unit " << int(unit);
    }
  }
}

// The shortcuts are taken exactly where the model allows them: one height and spread per
// row gives the factored transition matrix on every rod, a row mixing them on none; the
// repeated layer is computed once, the one differing by 1e-6 is not merged. Real cells
// between phase factors need one in-plane phase per target (or per source) state on the
// rod: everywhere when the model's shifts follow the state, only on the rods where the
// phases happen to allow it otherwise ((0, 0), and (1, 0) where the shift along y is set
// by the source state and the one along x by the target state).
TEST(ParallelEvaluation, FactoringAndSharedLayersFollowTheModel) {
  const std::vector<std::tuple<std::string, int, int, int>> expected = {
      {"one height and spread per row, a repeated layer", 4, 2, 1},
      {"rows mixing heights and spreads", 0, 2, 0},
      {"ordered single state", 5, 1, 5},
      {"spreads, common displacement, random translations", 0, 1, 0},
      {"rotations into 3 states", 3, 3, 1},
      {"in-plane shift set by the target state", 4, 2, 4},
      {"in-plane shift set by the target state, 12 states", 4, 2, 4},
      {"in-plane shift set by the source state", 3, 3, 3}};
  for (const auto& [name, factored, layers, real] : expected) {
    SCOPED_TRACE(name);
    const std::vector<Case> all = cases();
    const auto c = std::find_if(all.begin(), all.end(), [&](const Case& x) { return x.name == name; });
    ASSERT_NE(c, all.end());
    GlobalModel m;
    fill_model(m, c->plan);
    powder_settings(m, *c);
    m.state.threads = 1;
    std::ostringstream report;
    m.FICHIER_SORTIE = &report;
    m.CALC_ROD();
    EXPECT_EQ(m.state.times.rods_factored, factored);
    EXPECT_EQ(m.state.times.distinct_layers, layers);
    EXPECT_EQ(m.state.times.rods_real, real);
  }
}

// The model's proved symmetry: where every atom and translation maps onto the model under a
// sign change of x or y (or both), the rods it relates are computed once and have the bits
// of the rod computed on its own (or, where the images come in another order or differ by
// whole cell translations, agree with it to rounding). Where anything breaks the symmetry,
// including a damping that depends on the sign of k, nothing is folded.
TEST(ParallelEvaluation, RodsRelatedByTheModelsSymmetryAreComputedOnce) {
  struct FoldCase {
    const char* name;
    ModelPlan plan;
    int folded;
    bool same_bits;
  };
  const Layer on_mirror = two_atoms(1.0);  // every y is 0
  Layer off_mirror = on_mirror;
  off_mirror[1].atoms.push_back({0.1, 0.1, 0.5, 0.3});
  ModelPlan base;
  base.layers = {on_mirror, two_atoms(1.2)};
  base.mat_size = 2;
  base.wi = {0.6, 0.4};
  base.translations = {{{{0.5, 0, 0, 0, 0, 7.0, 0}}, {{0.3, 1.0 / 3, 0.02, 0, 0.04, 7.2, 0}, {0.2, 0, 0, 0, 0, 7.3, 0}}},
                       {{{0.75, 0, 0, 0, 0, 7.2, 0.05}}, {{0.25, 0.3, 0, 0, 0, 7.4, 0}}}};
  base.rods = {{1, 1}, {1, -1}, {2, 0}, {2, 2}, {-3, 1}, {2, -2}, {-3, -1}};
  std::vector<FoldCase> table;
  table.push_back({"every y on the mirror line", base, 3, true});
  {
    ModelPlan p = base;
    p.layers[0] = off_mirror;
    table.push_back({"an atom off the mirror", p, 0, true});
  }
  {
    ModelPlan p = base;
    p.translations[1][1][0].y = 0.2;
    table.push_back({"a translation off the mirror", p, 0, true});
  }
  {
    // The disorder along an oblique direction damps (1, 1) and (1, -1) differently.
    ModelPlan p = base;
    p.sigma = 0.05;
    p.angle_sigma = 30.0;
    table.push_back({"a damping that depends on the sign of k", p, 0, true});
  }
  {
    ModelPlan p = base;
    p.layers[0] = off_mirror;
    p.rods = {{1, 1}, {2, 0}, {1, 1}};
    table.push_back({"the same rod twice, no symmetry", p, 1, true});
  }
  {
    // Rods wholly beyond a short scattering-factor table take the structure factors of
    // the rod before them, which differ: no rod is folded.
    ModelPlan p = base;
    p.nb_sf = 8;
    p.rods = {{1, 0}, {1, 3}, {1, -3}};
    table.push_back({"rods beyond the scattering-factor table", p, 0, true});
  }
  {
    // Mirrored across x = 0, the images listed in another order.
    ModelPlan p = base;
    p.layers = {{AtomType{0.5, 1.0, {{0.0, 0.0, 0.0, 1.0}}},
                 AtomType{1.0, 0.4, {{0.25, 0.1, 1.0, 1.0}, {-0.25, 0.1, 1.0, 1.0}}}}};
    p.mat_size = 1;
    p.wi = {1.0};
    p.translations = {{{{0.7, 0, 0.05, 0.1, 0, 7.0, 0}, {0.15, 0.2, 0, 0.1, 0, 7.0, 0}, {0.15, -0.2, 0, 0.1, 0, 7.0, 0}}}};
    p.rods = {{1, 1}, {-1, 1}, {1, -1}, {2, 3}, {-2, 3}};
    table.push_back({"mirror across x", p, 2, false});
  }
  {
    // A two-fold axis along z: (x, y) -> (-x, -y), and no mirror.
    ModelPlan p = base;
    p.layers = {{AtomType{0.5, 1.0, {{0.0, 0.0, 0.0, 1.0}}},
                 AtomType{1.0, 0.4, {{0.2, 0.1, 1.0, 1.0}, {-0.2, -0.1, 1.0, 1.0}}}}};
    p.mat_size = 1;
    p.wi = {1.0};
    p.translations = {{{{0.8, 0, 0, 0, 0, 7.0, 0}, {0.1, 0.2, 0, 0.3, 0, 7.0, 0}, {0.1, -0.2, 0, -0.3, 0, 7.0, 0}}}};
    p.rods = {{1, 2}, {-1, -2}, {1, -2}, {-1, 2}};
    table.push_back({"two-fold axis", p, 2, false});
  }
  for (const FoldCase& c : table) {
    SCOPED_TRACE(c.name);
    const auto rods_of = [](const ModelPlan& plan, int* folded) {
      GlobalModel m;
      fill_model(m, plan);
      m.state.threads = 2;
      std::ostringstream report;
      m.FICHIER_SORTIE = &report;
      m.CALC_ROD();
      if (folded) *folded = m.state.times.rods_folded;
      return m.INT_ROD;
    };
    int folded = -1;
    const auto rods = rods_of(c.plan, &folded);
    EXPECT_EQ(folded, c.folded);
    // Each rod against the same rod computed in a run of its own, where nothing is folded.
    for (std::size_t r = 0; r < c.plan.rods.size(); ++r) {
      SCOPED_TRACE("rod " + std::to_string(r));
      ModelPlan alone = c.plan;
      alone.rods = {c.plan.rods[r]};
      if (c.plan.nb_sf < base.nb_sf) continue;  // borrowed structure factors depend on the rods before
      const auto own = rods_of(alone, nullptr)[0];
      if (c.same_bits) {
        EXPECT_EQ(rods[r], own);
        continue;
      }
      const double scale = scale_of(own);
      for (std::size_t j = 0; j < own.size(); ++j)
        ASSERT_NEAR(rods[r][j], own[j], 1e-12 * std::abs(own[j]) + 1e-14 * scale) << "point " << j;
    }
  }
}

// Rods whose geometry and intensities have the same bits share their powder sums, added in
// each rod's own place: a rod listed twice adds the pattern of the rod alone twice (on
// every thread count), while the mirror rods of an oblique cell, equal along the rod
// but at different in-plane distances, are integrated each on its own.
TEST(ParallelEvaluation, PowderSumsSharedOnlyBetweenRodsWithTheSameBits) {
  struct ShareCase {
    const char* name;
    std::vector<std::pair<int, int>> rods;
    double gamma;
    int shared;
  };
  const std::vector<ShareCase> table = {{"a rod listed twice", {{1, 1}, {2, 0}, {1, 1}}, 90.0, 1},
                                        {"mirror rods of an oblique cell", {{1, 1}, {1, -1}}, 100.0, 0}};
  for (const ShareCase& sc : table) {
    SCOPED_TRACE(sc.name);
    Case c;
    c.plan.layers = {two_atoms(1.0)};
    c.plan.wi = {1.0};
    c.plan.translations = {{{{0.7, 0, 0, 0, 0, 7.0, 0}, {0.3, 1.0 / 3, 0, 0, 0, 7.0, 0}}}};
    c.plan.gamma = sc.gamma;
    c.plan.rods = sc.rods;
    for (int threads : {1, 2}) {
      GlobalModel m;
      fill_model(m, c.plan);
      powder_settings(m, c);
      m.state.threads = threads;
      std::ostringstream report, pattern;
      m.FICHIER_SORTIE = &report;
      m.FICHIER_TRA = &pattern;
      m.CALC_ROD();
      m.CALC_POWDER();
      EXPECT_EQ(m.state.times.powder_rods_shared, sc.shared);
      if (sc.shared == 0) continue;
      // The pattern of the rods without the repeat, plus the repeated rod's once more.
      const auto alone = [&](std::vector<std::pair<int, int>> rods) {
        Case one = c;
        one.plan.rods = std::move(rods);
        return run(one, false, threads).powder;
      };
      const std::vector<double> first = alone({sc.rods[0]}), second = alone({sc.rods[1]});
      for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR(m.POWDER_INT[i], 2 * first[i] + second[i], 1e-12 * (2 * first[i] + second[i]))
            << "pattern point " << i;
    }
    const Result ref = run(c, true, 1), fast = run(c, false, 2);
    const double pscale = scale_of(ref.powder);
    for (std::size_t i = 0; i < ref.powder.size(); ++i)
      ASSERT_NEAR(fast.powder[i], ref.powder[i], 1e-12 * std::abs(ref.powder[i]) + 1e-14 * pscale);
  }
}

// Positions are compared exactly modulo whole lattice translations: a difference that only
// rounds to a whole number (0.1 - 1.1, 1/3 + 2/3 in binary) is not one.
TEST(RodSymmetry, WholeNumberDifferencesAreExact) {
  const double nan = std::nan("");
  const std::vector<std::tuple<double, double, bool>> cases = {
      {0.25, -0.75, true}, {0.5, 2.5, true},    {-0.375, 0.625, true}, {0.3, 0.3, true},
      {0.0, -0.0, true},   {1e17, 0.5e17, true}, {0.1, 1.1, false},    {1.0 / 3, -2.0 / 3, false},
      {0.25, 0.5, false},  {nan, nan, false},    {0.5, 1e300, false}};
  for (const auto& [a, b, expected] : cases) {
    SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
    EXPECT_EQ(zerulan::differ_by_whole_number(a, b), expected);
    EXPECT_EQ(zerulan::differ_by_whole_number(b, a), expected);
  }
}

}  // namespace

namespace {

// Whole runs of real models: the examples and two benchmark models (one with the basal
// rod), on every vector unit the processor has and with one, two, three and sixteen
// threads, computed with one run state kept from model to model as a caller that
// computes many would.
TEST(ParallelEvaluation, WholeRunsMatchOnEveryVectorUnitAndThreadCount) {
  using zerulan::KernelUnit;
  namespace fs = std::filesystem;
  const std::string src = SOURCE_DIR;
  const std::vector<std::string> models = {
      src + "/examples/turbostratic_Mn/zerulan.dat", src + "/examples/montmorillonite/zerulan.dat",
      src + "/tests/engine/data/bench_faulted6.dat", src + "/tests/engine/data/bench_ordered_00.dat"};
  const TempFolder tmp("zerulan_parallel");
  const fs::path dir = tmp / "run";
  zerulan::RunState kept;
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(model, dir / "zerulan.dat");
    const auto slurp = [&](const char* name) {
      std::ifstream in(dir / name, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    GlobalModel ref;
    ref.state.reference_arithmetic = true;
    ref.run(dir);
    std::string first_res, first_tra;
    for (const auto& [unit, threads] : std::vector<std::pair<KernelUnit, int>>{
             {KernelUnit::kBaseline, 1}, {KernelUnit::kAvx2, 2}, {KernelUnit::kAvx512, 3},
             {KernelUnit::kWidest, 1}, {KernelUnit::kWidest, 2}, {KernelUnit::kWidest, 16}}) {
      SCOPED_TRACE("unit " + std::to_string(int(unit)) + " threads " + std::to_string(threads));
      if (!zerulan::use_kernel_unit(unit)) continue;
      kept.threads = threads;
      GlobalModel m(kept);
      m.run(dir);
      for (std::size_t r = 0; r < ref.INT_ROD.size(); ++r) {
        const double scale = scale_of(ref.INT_ROD[r]);
        for (std::size_t j = 0; j < ref.INT_ROD[r].size(); ++j)
          ASSERT_NEAR(m.INT_ROD[r][j], ref.INT_ROD[r][j], 1e-12 * std::abs(ref.INT_ROD[r][j]) + 1e-14 * scale);
      }
      const double pscale = scale_of(ref.POWDER_INT);
      for (std::size_t i = 0; i < ref.POWDER_INT.size(); ++i)
        ASSERT_NEAR(m.POWDER_INT[i], ref.POWDER_INT[i], 1e-12 * std::abs(ref.POWDER_INT[i]) + 1e-14 * pscale);
      if (first_res.empty()) {
        first_res = slurp("zerulan.res");
        first_tra = slurp("zerulan.tra");
      } else {
        EXPECT_EQ(slurp("zerulan.res"), first_res);
        EXPECT_EQ(slurp("zerulan.tra"), first_tra);
      }
    }
  }
  zerulan::use_kernel_unit(KernelUnit::kWidest);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// A failure on any thread ends the loop early and reaches the caller once, as thrown;
// the loop is usable again afterwards.
TEST(ParallelLoop, FailureOnAnyThreadReachesTheCallerOnce) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::atomic<int> started{0};
    try {
      zerulan::parallel_for(threads, 100000, [&](int item, int) {
        started.fetch_add(1);
        if (item == 50) throw zerulan::ModelError("no memory for the rod scratch");
      });
      ADD_FAILURE() << "no exception";
    } catch (const zerulan::ModelError& e) {
      EXPECT_STREQ(e.what(), "no memory for the rod scratch");
    }
    // One thread stops at the failing item. With several, the others may run every
    // remaining item while the failing thread waits for the processor between starting
    // item 50 and recording its failure, so only that a failure comes back once and that
    // the loop serves again hold there.
    if (threads == 1) {
      EXPECT_EQ(started.load(), 51);
    }
    std::atomic<long> sum{0};
    zerulan::parallel_for(threads, 1000, [&](int item, int slot) {
      EXPECT_GE(slot, 0);
      EXPECT_LT(slot, threads);
      sum.fetch_add(item);
    });
    EXPECT_EQ(sum.load(), 999L * 1000 / 2);
  }
}

// The default thread count follows the environment but never exceeds the processors the
// process may use; unusable values fall through to the next source.
TEST(ParallelLoop, DefaultThreadsFollowTheEnvironmentUpToTheProcessors) {
  const int cpus = zerulan::usable_processors();
  ASSERT_GE(cpus, 1);
  struct Case {
    const char* zerulan_threads;
    const char* omp_threads;
    int expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, cpus}, {"1", "8", 1},          {"100000", nullptr, cpus},
      {"abc", "1", 1},          {"0", nullptr, cpus},   {nullptr, "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zerulan_threads ? c.zerulan_threads : "unset") + " / " +
                 (c.omp_threads ? c.omp_threads : "unset"));
    if (c.zerulan_threads) setenv("ZERULAN_THREADS", c.zerulan_threads, 1);
    else unsetenv("ZERULAN_THREADS");
    if (c.omp_threads) setenv("OMP_NUM_THREADS", c.omp_threads, 1);
    else unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(zerulan::default_threads(), c.expected);
  }
  unsetenv("ZERULAN_THREADS");
  unsetenv("OMP_NUM_THREADS");
}

// A calculation estimated too small to gain from a second thread runs on one, unless a
// count is given by the caller or the environment; an unknown or a large estimate keeps
// the default.
TEST(ParallelLoop, SmallCalculationsRunOnOneThreadUnlessACountIsGiven) {
  const int cpus = zerulan::usable_processors();
  struct Case {
    const char* what;
    int threads;
    const char* zerulan_threads;
    double work_seconds;
    int expected;
  };
  const Case cases[] = {
      {"small", 0, nullptr, 0.01, 1},
      {"nothing to compute", 0, nullptr, 0.0, 1},
      {"at the limit", 0, nullptr, zerulan::RunState::kOneThreadSeconds, cpus},
      {"large", 0, nullptr, 1.0, cpus},
      {"unknown", 0, nullptr, -1.0, cpus},
      {"small, count given by the caller", 2, nullptr, 0.01, 2},
      {"small, count given in the environment", 0, "2", 0.01, std::min(2, cpus)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.zerulan_threads) setenv("ZERULAN_THREADS", c.zerulan_threads, 1);
    else unsetenv("ZERULAN_THREADS");
    unsetenv("OMP_NUM_THREADS");
    zerulan::RunState state;
    state.threads = c.threads;
    state.work_seconds = c.work_seconds;
    EXPECT_EQ(state.thread_count(), c.expected);
  }
  unsetenv("ZERULAN_THREADS");

  // A whole run of a small model estimates its work and runs on one thread, and the next
  // calculation on the same state starts without that estimate.
  const TempFolder tmp("zerulan_small_run");
  std::filesystem::copy_file(std::string(SOURCE_DIR) + "/examples/turbostratic_Mn/zerulan.dat",
                             tmp / "zerulan.dat");
  zerulan::RunState kept;
  GlobalModel m(kept);
  m.run(tmp.path());
  EXPECT_EQ(kept.times.threads, 1);
  EXPECT_LT(kept.work_seconds, 0.0);
}

}  // namespace
