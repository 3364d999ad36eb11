// Powder pattern: the orientation table N(phi), the integration of the rods over the
// powder sphere, the end of the report and the calculated pattern file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "calculated_pattern.h"
#include "engine_main.h"
#include "number_text.h"
#include "output_files.h"

namespace zerulan {

namespace {

using numtext::format_fixed;
using numtext::format_int;
using numtext::format_shortest;

constexpr int kNdp = 200;  // integration samples per pattern point and rod
constexpr int kRadii = 13;
constexpr double kStepCsd[kRadii] = {0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.25,
                                     1.5, 2.0, 2.5, 3.0, 4.0, 5.0};

std::int32_t count_of(std::int32_t n) { return n < 0 ? 0 : n; }

double clamp_unit(double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

// Index of the node at or below x when the table holds the nodes interpolation needs
// (both neighbours, or x exactly on the last node); -1 otherwise.
std::ptrdiff_t node_below(double x, double step, std::size_t size) {
  const double q = std::trunc(x / step);
  if (!(q >= 0.0) || !(q < double(size))) return -1;
  const std::size_t index = std::size_t(q);
  if (index + 1 < size) return std::ptrdiff_t(index);
  return x == double(index) * step ? std::ptrdiff_t(index) : -1;
}

}  // namespace

double GlobalModel::LINEAR_INTERP(double X_INTERP, double STEP_TABLE, const RealTable1& TABLE) {
  const std::ptrdiff_t node = node_below(X_INTERP, STEP_TABLE, TABLE.size());
  if (node < 0) return 0.0;
  const std::size_t INDEX_INF = std::size_t(node);
  if (INDEX_INF + 1 == TABLE.size()) return TABLE[INDEX_INF];
  const double X_INF = double(INDEX_INF) * STEP_TABLE;
  return (TABLE[INDEX_INF + 1] - TABLE[INDEX_INF]) * (X_INTERP - X_INF) / STEP_TABLE +
         TABLE[INDEX_INF];
}

double GlobalModel::orientation_weight(double PHA) const {
  // The orientation distribution is symmetric about the layer plane.
  const double phi = PHA > PI / 2.0 ? PI - PHA : PHA;
  return LINEAR_INTERP(phi, STEP_PHI, ORIEN);
}

void GlobalModel::ORIENTATION1() {
  if (!(STEP_PSI > 0.0))
    throw ModelError("the integration step of the orientation (" + format_fixed(STEP_PSI, 5) +
                     " degrees) must be positive");
  if (!(STEP_PHI > 0.0))
    throw ModelError("the step of the N(Phi) function (" + format_fixed(STEP_PHI, 5) +
                     " degrees) must be positive");
  const double STEP_PE = STEP_PSI - 0.0001;
  constexpr double kMaxCount = 2147483647.0;
  if (!(STEP_PE > 0.0) || !(90.0 / STEP_PE < kMaxCount))
    throw ModelError("the integration step of the orientation (" + format_fixed(STEP_PSI, 5) +
                     " degrees) must exceed 0.0001 degree");
  if (!(90.0 / STEP_PHI < kMaxCount))
    throw ModelError("the step of the N(Phi) function (" + format_fixed(STEP_PHI, 5) +
                     " degrees) is too small");
  const std::int32_t ITF = std::int32_t(std::trunc(90.0 / STEP_PE));
  const std::int32_t NIPH = std::int32_t(std::trunc(90.0 / STEP_PHI));
  check_table_budget(std::uint64_t(NIPH) + 1, sizeof(double),
                     "the N(Phi) function at a step of " + format_fixed(STEP_PHI, 5) + " degrees");

  // Entry NIPH, at NIPH * STEP_PHI <= 90 degrees, is filled too: without it N(phi) would
  // fall to 0 just below 90 degrees and take most of the basal intensity with it.
  ORIEN.assign(std::max<std::size_t>(360, std::size_t(NIPH) + 1), 0.0);
  // The cosines of the psi steps are the same for every phi: kept once (for any usual
  // step; a step so fine that they would not fit in memory computes them where used).
  const auto psi_cosine = [&](std::int32_t j) { return std::cos(j * STEP_PSI * PI / 180.0); };
  std::vector<double> cos_psi;
  if (ITF <= (1 << 20)) {
    cos_psi.resize(std::size_t(ITF));
    for (std::int32_t j = 0; j < ITF; ++j) cos_psi[std::size_t(j)] = psi_cosine(j);
  }
  // A flat function (a random powder) interpolates to its one value, bit for bit, at any
  // angle inside it. Where every psi step lies within 90 degrees, every angle looked up
  // lies within 90 degrees (and a last bit); a function reaching past that gives every
  // phi the same sum, added in the same order.
  const bool flat = std::all_of(ORIEN_FUNC.begin(), ORIEN_FUNC.end(), [&](double v) {
    return std::memcmp(&v, ORIEN_FUNC.data(), sizeof v) == 0 && std::isfinite(v);
  });
  const bool within_right_angle =
      !cos_psi.empty() && std::all_of(cos_psi.begin(), cos_psi.end(), [](double c) { return c >= 0.0; });
  if (flat && within_right_angle && STEP_ORIEN > 0.0 &&
      90.0 * (1.0 + 1e-9) / STEP_ORIEN < double(ORIEN_FUNC.size()) - 1.0) {
    double ORIEN_EXP = 0.0;
    for (std::int32_t j = 0; j < ITF; ++j) ORIEN_EXP += ORIEN_FUNC[0];
    std::fill(ORIEN.begin(), ORIEN.begin() + std::ptrdiff_t(NIPH) + 1, 2.0 * ORIEN_EXP * STEP_PSI / 180.0);
    STEP_PHI = STEP_PHI * PI / 180.0;
    return;
  }
  for (std::int32_t i = 0; i <= NIPH; ++i) {
    // NIPH * STEP_PHI may round a hair above 90 degrees; the angle looked up must not.
    const double phi = std::min(i * STEP_PHI, 90.0) * PI / 180.0;
    const double cos_phi = std::cos(phi);
    double ORIEN_EXP = 0.0;
    for (std::int32_t j = 0; j < ITF; ++j) {
      const double cos_psi_j = cos_psi.empty() ? psi_cosine(j) : cos_psi[std::size_t(j)];
      const double alpha = std::acos(clamp_unit(cos_phi * cos_psi_j)) * 180.0 / PI;
      if (node_below(alpha, STEP_ORIEN, ORIEN_FUNC.size()) < 0) {
        if (!(STEP_ORIEN > 0.0))
          throw ModelError("the step of the orientation function must be positive");
        throw ModelError("the orientation function ends at " +
                         format_fixed((double(ORIEN_FUNC.size()) - 1.0) * STEP_ORIEN, 5) +
                         " degrees; it must reach one step past " + format_fixed(alpha, 5) +
                         " degrees");
      }
      ORIEN_EXP += LINEAR_INTERP(alpha, STEP_ORIEN, ORIEN_FUNC);
    }
    ORIEN[std::size_t(i)] = 2.0 * ORIEN_EXP * STEP_PSI / 180.0;
  }
  STEP_PHI = STEP_PHI * PI / 180.0;
}

PowderRod GlobalModel::powder_rod_geometry(double R, std::int32_t L, double S_ZERO_MIN) const {
  const double R0_2 = (1.0 + DELTA_STRAIN) * (R * R);
  if (!(R0_2 >= 0.0))
    throw ModelError("the strain coefficient (" + format_fixed(DELTA_STRAIN, 3) +
                     ") leaves no domain: it must not be below -1");
  const double RADIUS_CSD_0 = std::sqrt(R0_2);
  PowderRod g;
  g.s_zero = SZR[std::size_t(L)];
  const double ratio = g.s_zero == 0.0 ? 0.0 : g.s_zero / S_ZERO_MIN;
  const double shrink = ratio * ratio * DELTA_STRAIN + 1.0;
  g.radius = std::sqrt(RADIUS_CSD_0 * RADIUS_CSD_0 / shrink);
  // The strain can shrink a far rod's domain to nothing (a factor of 0 or below); a radius
  // whose cube overflows is a different fault and must not be reported as one.
  if (!(shrink > 0.0) || !(g.radius > 0.0))
    throw ModelError("the domain radius of rod " + format_int(L) + " is not positive (radius " +
                     format_shortest(R) + ", strain " + format_fixed(DELTA_STRAIN, 3) + ")");
  g.radius_cube = g.radius * g.radius * g.radius;
  if (!std::isfinite(g.radius_cube))
    throw ModelError("the domain radius of rod " + format_int(L) + " is too large (radius " +
                     format_shortest(R) + " \xC3\x85, strain " + format_fixed(DELTA_STRAIN, 3) +
                     "): its cube exceeds the largest number");
  if (AREA_UNIT == 0.0) throw ModelError("the area of the layer cell must not be zero");
  g.x_max = 1.2 / g.radius;
  g.sigm = PI * (g.radius * g.radius);
  g.rod = INT_ROD[std::size_t(L)].data();
  return g;
}

void GlobalModel::CALC_POWDER() {
  const double t_start = stage_clock();
  ORIEN.assign(360, 0.0);
  report_line("");
  // The dissymmetric setting has no orientation table of its own: it uses this one.
  ORIENTATION1();
  report_line("");

  const std::int32_t np = count_of(NB_VALUES_POW);
  check_table_budget(std::uint64_t(np), sizeof(double),
                     "the powder pattern of " + format_int(NB_VALUES_POW) + " points");
  POWDER_INT.assign(std::size_t(np), 0.0);

  const std::int32_t nr = count_of(NB_RODS);
  const std::int32_t nv = count_of(NB_VALUES_RODS);
  if (SZR.size() < std::size_t(nr) || INT_ROD.size() < std::size_t(nr))
    throw ModelError("the rod intensities are missing");
  for (std::int32_t L = 0; L < nr; ++L)
    if (INT_ROD[std::size_t(L)].size() < std::size_t(nv))
      throw ModelError("the rod intensities are missing");

  // Rods on the c* axis (h = k = 0) have no distance to scale the strain by: their ratio
  // is 0 and they do not set the smallest distance.
  double S_ZERO_MIN = 0.0;
  for (std::int32_t L = 0; L < nr; ++L) {
    const double s = SZR[std::size_t(L)];
    if (s != 0.0 && (S_ZERO_MIN == 0.0 || s < S_ZERO_MIN)) S_ZERO_MIN = s;
  }

  double RAD_CSD[kRadii];
  double FREQ_CSD[kRadii];
  int nb_radii = 1;
  if (DISTRIB_CSD_AB) {
    if (!(BETA2_CSD_AB > 0.0))
      throw ModelError("the Beta^2 parameter of the distribution of domain radii (" +
                       format_fixed(BETA2_CSD_AB, 5) + ") must be positive");
    double sum = 0.0;
    for (int k = 0; k < kRadii; ++k) {
      RAD_CSD[k] = RADIUS_CSD * kStepCsd[k];
      if (!(RAD_CSD[k] > 0.0))
        throw ModelError("the average domain radius (" + format_fixed(RADIUS_CSD, 3) +
                         ") must be positive for a lognormal distribution");
      const double d = std::log(RAD_CSD[k]) - ALPHA_CSD_AB;
      FREQ_CSD[k] = std::exp(-(d * d) * 0.5 / BETA2_CSD_AB) / std::sqrt(BETA2_CSD_AB) /
                    RAD_CSD[k] / std::sqrt(2.0 * PI);
      sum += FREQ_CSD[k];
    }
    if (!(sum > 0.0 && std::isfinite(sum)))
      throw ModelError("the lognormal weights of the domain radii vanish");
    for (int k = 0; k < kRadii; ++k) FREQ_CSD[k] = FREQ_CSD[k] / sum;
    nb_radii = kRadii;
  } else {
    RAD_CSD[0] = RADIUS_CSD;
    FREQ_CSD[0] = 1.0;
  }

  const bool done =
      !state.reference_arithmetic && integrate_powder_fast(RAD_CSD, FREQ_CSD, nb_radii, S_ZERO_MIN);
  for (int k = 0; !done && k < nb_radii; ++k) {
    for (std::int32_t L = 0; L < nr; ++L) {
      const PowderRod g = powder_rod_geometry(RAD_CSD[k], L, S_ZERO_MIN);
      const double S_ZERO = g.s_zero;
      const double RADIUS_CSD_TMP = g.radius;
      const double RADIUS_CUBE = g.radius_cube;
      const double X_MAX = g.x_max;
      const double SIGM = g.sigm;
      const RealTable1& rod = INT_ROD[std::size_t(L)];

      for (std::int32_t i = 0; i < np; ++i) {
        const double S = i * STEP_POW_S + START_POW_S;
        if (!(S > 0.0)) continue;
        const double sin_theta = LAMBDA * S * 0.5;
        if (sin_theta > 1.0)
          throw ModelError("the powder range reaches s = " + format_fixed(S, 5) +
                           ", past 2/lambda = " + format_fixed(2.0 / LAMBDA, 5) +
                           ": no Bragg angle at the wavelength " + format_fixed(LAMBDA, 5));
        const double two_theta = 2.0 * std::asin(sin_theta);
        if (S - S_ZERO + X_MAX <= 0.0) continue;

        const double COEFF_1 = 1.0 / (2.0 * PI * S * AREA_UNIT * SIGM);
        const double PHI_1 =
            S - S_ZERO - X_MAX > 0.0 ? std::acos(clamp_unit((S_ZERO + X_MAX) / S)) : 0.0;
        const double PHI_2 = std::acos(clamp_unit((S_ZERO - X_MAX) / S));
        const double DELTA_PHI = (PHI_2 - PHI_1) / (kNdp - 1);
        if (TEST_DISYM) {
          // The sample's offset from the Bragg angle in the dissymmetric setting; the
          // weights of the symmetric setting are used, so nothing reads it.
          [[maybe_unused]] const double DELTA_T =
              RHO_DISYM * PI / 180.0 - std::asin(LAMBDA_DISYM * S * 0.5);
        }
        const double cos_two_theta = std::cos(two_theta);
        const double polarisation = 1.0 + cos_two_theta * cos_two_theta;

        for (int j = 0; j < kNdp; ++j) {
          // End points with the radius distribution, midpoints without it. The range is
          // split into NDP - 1 steps, so the last midpoint lies half a step past PHI_2.
          const double PHA =
              DISTRIB_CSD_AB ? j * DELTA_PHI + PHI_1 : (j + 0.5) * DELTA_PHI + PHI_1;
          const double X_TEMP = std::cos(PHA) * S - S_ZERO;
          if (X_TEMP + X_MAX < 0.0) continue;
          const double TEMP_T =
              RADIUS_CUBE * LINEAR_INTERP(RADIUS_CSD_TMP * std::abs(X_TEMP), STEP_TUR3, TUR3);
          const double zed = std::sin(PHA) * S;
          const double H3 = zed - START_Z;
          if (STEP_Z == 0.0) throw ModelError("the step along the rods must not be zero");
          const double tamponi = std::trunc(H3 / STEP_Z);
          // Samples below the first rod point or past the last one have no rod value.
          if (!(tamponi + 1.0 < double(NB_VALUES_RODS)) || tamponi < 0.0) continue;
          const std::size_t TAMPONI = std::size_t(tamponi);
          const double H_INF = double(TAMPONI) * STEP_Z;
          const double F_EXT =
              (rod[TAMPONI + 1] - rod[TAMPONI]) * (H3 - H_INF) / STEP_Z + rod[TAMPONI];
          const double ORIEN_EXP_T = orientation_weight(PHA);
          // Only the first sample is weighted 1/2; the last has full weight.
          const double w = j == 0 ? 0.5 : 1.0;
          const double DELTA_I =
              polarisation * (w * F_EXT * TEMP_T * DELTA_PHI * COEFF_1 * ORIEN_EXP_T);
          if (DISTRIB_CSD_AB)
            POWDER_INT[std::size_t(i)] += DELTA_I * FREQ_CSD[k];
          else
            POWDER_INT[std::size_t(i)] += DELTA_I;
        }
      }
    }
  }

  state.times.powder = stage_clock() - t_start;
  report_line("");
  report_line(" ------ POWDER INTENSITIES ----- ");
  // One write for the whole column: a flush per line would cost more than the integration.
  std::string column;
  column.reserve(std::size_t(np) * 16);
  for (std::int32_t i = 0; i < np; ++i) {
    numtext::append_fixed(column, POWDER_INT[std::size_t(i)], 5);
    column += "\r\n";
  }
  *FICHIER_SORTIE << column;
  FICHIER_SORTIE->flush();
  if (!*FICHIER_SORTIE) throw ModelError(write_failure("zerulan.res", *FICHIER_SORTIE));
  if (auto* file = dynamic_cast<FdOutStream*>(FICHIER_SORTIE)) {
    if (!file->close()) throw ModelError(write_failure("zerulan.res", *file));
  }
  FICHIER_SORTIE = nullptr;

  if (FICHIER_TRA)
    write_pattern(*FICHIER_TRA);
  else if (!pattern_path.empty())
    write_pattern_file();
}

void GlobalModel::write_pattern(std::ostream& out) const {
  out << pattern_text();
  out.flush();
  if (!out) throw ModelError(write_failure("zerulan.tra", out));
}

std::string GlobalModel::pattern_text() const {
  return calcpattern::text(NB_VALUES_POW, START_POW_S, STEP_POW_S, POWDER_INT);
}

void GlobalModel::write_pattern_file() {
  replace_file(pattern_path, pattern_text());
}

}  // namespace zerulan
