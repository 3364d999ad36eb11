// Rod intensities: rotated layer copies, layer structure factors, the stacking matrices
// Q and R, and the driver that evaluates Re Tr(A W R) at every point of every rod.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "engine_main.h"
#include "number_text.h"

namespace zerulan {

namespace {

using numtext::format_fixed;
using numtext::format_int;

// A negative count read from a signed field gives empty loops.
std::int32_t count_of(std::int32_t n) { return n < 0 ? 0 : n; }

// Holds when the table has at least `n` entries; surplus entries are allowed, and a negative `n`
// asks for none, so any table passes.
template <class Table>
bool has_entries(const Table& table, std::int32_t n) {
  return table.size() >= std::size_t(count_of(n));
}

// Marked noreturn so that each failed check can end with this call, with no fallthrough value;
// every message shares the same prefix.
[[noreturn]] void inconsistent(const std::string& what) {
  throw ModelError("inconsistent model tables: " + what);
}

// Damping of a translation by the spread `sigma` of its in-plane component along an axis
// with reciprocal index `index`: the 50-node trapezoidal sum, not its closed form.
double deviation_factor(double sigma, std::int32_t index, double PI, double EPSILON) {
  // A spread within EPSILON of zero means no damping. The negated comparison also sends a NaN
  // sigma to this branch, because NaN > EPSILON is false.
  if (!(std::abs(sigma) > EPSILON)) return 1.0;
  // The 50 nodes run from DEL = 0 to 49 * sigma / 20 = 2.45 sigma, a step of sigma / 20.
  const double DDEL = sigma / 20.0;
  double COEFR = 0.0;
  for (int L = 1; L <= 50; ++L) {
    const double DEL = (L - 1) * DDEL;
    COEFR += std::exp(-(DEL * DEL) / (sigma * sigma)) * std::cos(double(index) * 2.0 * PI * DEL);
  }
  // The first node contributes exp(0) * cos(0) = 1, and subtracting 0.5 halves it as the
  // trapezoidal rule requires. Doubling covers negative DEL by symmetry, and sqrt(PI) * sigma is
  // the integral of the Gaussian over the whole line. For index 0 the result is therefore close to
  // 1, about erf(2.45).
  return (COEFR - 0.5) * 2.0 * DDEL / (std::sqrt(PI) * sigma);
}

}  // namespace

// Only lower bounds are checked, level by level, against the counts stored in the model. Later
// loops index these tables up to those counts without further checks, so the first shortfall
// throws before any work is done.
void GlobalModel::check_calculation_tables() const {
  const std::int32_t nl = count_of(NB_LAYER);
  if (!has_entries(NB_TYPE_ATOM, nl) || !has_entries(NB_ATOM_TYPEX, nl) ||
      !has_entries(D_WALLER, nl) || !has_entries(SCAT_FAC, nl) || !has_entries(X, nl) ||
      !has_entries(Y, nl) || !has_entries(Z, nl) || !has_entries(OCCUP, nl))
    inconsistent("fewer layer entries than NB_LAYER");
  for (std::int32_t l = 0; l < nl; ++l) {
    const std::int32_t nt = NB_TYPE_ATOM[l];
    if (!has_entries(NB_ATOM_TYPEX[l], nt) || !has_entries(D_WALLER[l], nt) ||
        !has_entries(SCAT_FAC[l], nt) || !has_entries(X[l], nt) || !has_entries(Y[l], nt) ||
        !has_entries(Z[l], nt) || !has_entries(OCCUP[l], nt))
      inconsistent("fewer atom-type entries than NB_TYPE_ATOM in layer " + format_int(l));
    for (std::int32_t t = 0; t < count_of(nt); ++t) {
      const std::int32_t na = NB_ATOM_TYPEX[l][t];
      // Each atom type needs NB_SCAT_FAC grid values, whatever its atom count.
      if (!has_entries(SCAT_FAC[l][t], NB_SCAT_FAC))
        inconsistent("fewer scattering factors than NB_SCAT_FAC");
      if (!has_entries(X[l][t], na) || !has_entries(Y[l][t], na) || !has_entries(Z[l][t], na) ||
          !has_entries(OCCUP[l][t], na))
        inconsistent("fewer atoms than NB_ATOM_TYPEX");
    }
  }
  // The state tables are indexed by state, and the translation tables by ordered state pair (i, j)
  // and then by translation k.
  const std::int32_t ns = count_of(MAT_SIZE);
  if (!has_entries(WI, ns) || !has_entries(NB_TRANSLAT, ns) ||
      !has_entries(PROBA_TRANSLAT, ns) || !has_entries(X_TRANSLAT, ns) ||
      !has_entries(Y_TRANSLAT, ns) || !has_entries(Z_TRANSLAT, ns) || !has_entries(SIGMA_X, ns) ||
      !has_entries(SIGMA_Y, ns) || !has_entries(SIGMA_Z, ns))
    inconsistent("fewer state entries than MAT_SIZE");
  for (std::int32_t i = 0; i < ns; ++i) {
    if (!has_entries(NB_TRANSLAT[i], ns) || !has_entries(PROBA_TRANSLAT[i], ns) ||
        !has_entries(X_TRANSLAT[i], ns) || !has_entries(Y_TRANSLAT[i], ns) ||
        !has_entries(Z_TRANSLAT[i], ns) || !has_entries(SIGMA_X[i], ns) ||
        !has_entries(SIGMA_Y[i], ns) || !has_entries(SIGMA_Z[i], ns))
      inconsistent("fewer state pairs than MAT_SIZE x MAT_SIZE");
    for (std::int32_t j = 0; j < ns; ++j) {
      const std::int32_t nk = NB_TRANSLAT[i][j];
      if (!has_entries(PROBA_TRANSLAT[i][j], nk) || !has_entries(X_TRANSLAT[i][j], nk) ||
          !has_entries(Y_TRANSLAT[i][j], nk) || !has_entries(Z_TRANSLAT[i][j], nk) ||
          !has_entries(SIGMA_X[i][j], nk) || !has_entries(SIGMA_Y[i][j], nk) ||
          !has_entries(SIGMA_Z[i][j], nk))
        inconsistent("fewer translations than NB_TRANSLAT");
    }
  }
  // NB_RODS is not passed through count_of here, but has_entries applies it.
  if (!has_entries(H_ROD, NB_RODS) || !has_entries(K_ROD, NB_RODS))
    inconsistent("fewer rod indices than NB_RODS");
}

void GlobalModel::check_table_budget(std::uint64_t count, std::uint64_t bytes_each,
                                     const std::string& what) const {
  // The bytes still free are floored at zero, so a model that already uses more than its budget
  // never underflows.
  const std::uint64_t left = table_budget_ > table_bytes_ ? table_budget_ - table_bytes_ : 0;
  // Comparing count with left / bytes_each avoids the overflow of count * bytes_each. For example,
  // with 1000 bytes left and 16 bytes each, 62 entries pass and 63 throw. A size of zero always
  // passes.
  if (bytes_each != 0 && count > left / bytes_each)
    throw ModelError(what + " needs larger tables than the model may use");
}

// Each step below relies on the one before it. The tables are validated first; the rotated layers,
// the unit matrix and WI are built once per run; each rod then sets H_INDEX and K_INDEX before the
// three per-rod steps that read them. The point intensities are filled either per rod or in one
// batch after the loop.
void GlobalModel::CALC_ROD() {
  check_calculation_tables();
  // Clearing both flags makes this run recheck the scattering-factor input and rebuild the
  // thickness weights, because model values may have changed since the last run.
  structure_factor_checked_ = false;
  csds_weights_ready_ = false;
  state.start_calculation();

  const std::int32_t nr = count_of(NB_RODS);
  const std::int32_t nv = count_of(NB_VALUES_RODS);
  // Each rod costs one table header plus nv doubles.
  check_table_budget(std::uint64_t(nr), sizeof(RealTable1) + std::uint64_t(nv) * sizeof(double),
                     "the rod intensities (" + format_int(NB_RODS) + " rods of " +
                         format_int(NB_VALUES_RODS) + " points)");
  // Every point starts at 0.0.
  INT_ROD.assign(std::size_t(nr), RealTable1(std::size_t(nv), 0.0));

  // After this call NB_LAYER equals MAT_SIZE, so MATRICE_A takes its first branch and the rotation
  // is not repeated within the run.
  if (NB_LAYER != MAT_SIZE && TEST_ROT) GENERATE_ROTATED_LAYERS2();

  const std::int32_t ns = count_of(MAT_SIZE);
  UNIT_MATRIX_CPLX.assign(std::size_t(ns), std::vector<TCPLX>(std::size_t(ns), ZEROC));
  // The unit matrix is sized first and then filled; MATRICE_R starts both QP and R from it.
  UNIT_MATRIX_CMPX(MAT_SIZE, UNIT_MATRIX_CPLX);
  // WI does not depend on the rod or the point, so it is built once.
  MATRICE_WI();

  // SZR[r] receives the in-plane reciprocal distance of rod r from CALC_DIST_REC_SPACE.
  SZR.assign(std::size_t(nr), 0.0);

  for (std::int32_t r = 0; r < nr; ++r) {
    H_INDEX = H_ROD[r];
    K_INDEX = K_ROD[r];
    report_line("");
    report_line("");
    report_line("Rod " + format_int(H_ROD[r]) + "   " + format_int(K_ROD[r]));
    CALC_DIST_REC_SPACE(SZR[r]);
    // The deviation factors and the damped probabilities depend only on h and k, so they are
    // computed once per rod rather than once per point.
    CALC_DEVIATION();
    CALC_SIGMA();
    // Without reference arithmetic, the rod is only prepared here, and compute_prepared_rods fills
    // INT_ROD after the loop.
    if (!state.reference_arithmetic) {
      prepare_rod_points(r);
      continue;
    }
    plain_rod_points(INT_ROD[r]);
  }
  if (!state.reference_arithmetic) compute_prepared_rods();
}

// For each point, ZED = START_Z + j * STEP_Z. A and Q depend on ZED, and R is built from Q_MATRIX,
// so MATRICE_Q must run before MATRICE_R. The stored value is Re Tr(A · (W · R)).
void GlobalModel::plain_rod_points(RealTable1& rod) {
  for (std::int32_t j = 0; j < count_of(NB_VALUES_RODS); ++j) {
    ZED = j * STEP_Z + START_Z;
    MATRICE_A();
    MATRICE_Q();
    MATRICE_R();
    WR.reset(MAT_SIZE, MAT_SIZE);
    MULT_MATRIX_CMPX(MAT_SIZE, WI_MATRIX, R_MATRIX, WR);
    AWR.reset(MAT_SIZE, MAT_SIZE);
    MULT_MATRIX_CMPX(MAT_SIZE, A_MATRIX, WR, AWR);
    rod[std::size_t(j)] = RE_TRACE(AWR, MAT_SIZE);
  }
}

// Each declared layer type n moves to index NB_ROT * n and is followed by NB_ROT - 1 copies
// rotated by J * 2π / NB_ROT. For example, NB_LAYER 2 and MAT_SIZE 6 give NB_ROT 3: type 1 moves
// to index 3, indices 1 and 2 are type 0 turned by 120° and 240°, and indices 4 and 5 are type 1
// turned likewise. With MAT_SIZE 7, index 6 would stay empty.
void GlobalModel::GENERATE_ROTATED_LAYERS2() {
  if (NB_LAYER <= 0)
    throw ModelError("rotated layers are requested but the model has no layer type");
  if (MAT_SIZE < NB_LAYER)
    throw ModelError("rotated layers need at least as many layer states (" +
                     format_int(MAT_SIZE) + ") as layer types (" + format_int(NB_LAYER) + ")");
  const double DPI = 2.0 * PI;
  // Integer division; a remainder leaves the last MAT_SIZE mod NB_LAYER entries without atom
  // types.
  const std::int32_t NB_ROT = MAT_SIZE / NB_LAYER;
  const std::int32_t NB_LAYER_BAK = NB_LAYER;

  report_line("Nbe_Rot" + format_int(NB_ROT));
  report_line("Nbe_Layer_Init" + format_int(NB_LAYER_BAK));
  // From here on, every layer loop in the model runs over MAT_SIZE entries.
  NB_LAYER = MAT_SIZE;
  report_line("Nbe_Layer_New" + format_int(NB_LAYER));

  // Entries past the declared layer types start without atom types.
  const auto extend = [&](auto& table) {
    // Shrinking to the declared types first discards any older entries beyond them, so the second
    // resize creates those entries empty.
    table.resize(std::size_t(NB_LAYER_BAK));
    table.resize(std::size_t(MAT_SIZE));
  };
  extend(NB_TYPE_ATOM);
  extend(NB_ATOM_TYPEX);
  extend(D_WALLER);
  extend(SCAT_FAC);
  extend(X);
  extend(Y);
  extend(Z);
  extend(OCCUP);

  const auto copy_layer = [&](std::size_t from, std::size_t to) {
    // Type 0 maps onto index 0, so it is skipped rather than self-assigned.
    if (from == to) return;
    NB_TYPE_ATOM[to] = NB_TYPE_ATOM[from];
    NB_ATOM_TYPEX[to] = NB_ATOM_TYPEX[from];
    D_WALLER[to] = D_WALLER[from];
    SCAT_FAC[to] = SCAT_FAC[from];
    X[to] = X[from];
    Y[to] = Y[from];
    Z[to] = Z[from];
    OCCUP[to] = OCCUP[from];
  };

  // From the highest declared type down, so none is overwritten before it is moved.
  for (std::int32_t n = NB_LAYER_BAK - 1; n >= 1; --n)
    copy_layer(std::size_t(n), std::size_t(NB_ROT) * std::size_t(n));

  const double a = PARAM_A;
  const double b = PARAM_B;
  for (std::int32_t n = 0; n < NB_LAYER_BAK; ++n) {
    const std::size_t source = std::size_t(NB_ROT) * std::size_t(n);
    for (std::int32_t J = 1; J < NB_ROT; ++J) {
      const double ALPHA = J * DPI / NB_ROT;
      const double COS_ALPHA = std::cos(ALPHA);
      const double SIN_ALPHA = std::sin(ALPHA);
      const std::size_t dest = source + std::size_t(J);
      copy_layer(source, dest);
      for (std::int32_t t = 0; t < count_of(NB_TYPE_ATOM[dest]); ++t) {
        for (std::int32_t m = 0; m < count_of(NB_ATOM_TYPEX[dest][t]); ++m) {
          // This check sits inside the atom loop, so it throws only when some atom is actually
          // rotated.
          if (a == 0.0 || b == 0.0)
            throw ModelError("rotated layers need non-zero cell parameters a and b");
          const double x = X[source][t][m];
          const double y = Y[source][t][m];
          // The point (a·x, b·y) is rotated by ALPHA and then divided back by a and b, while Z and
          // occupancy are copied unchanged. With a = b and ALPHA = 90°, (x, y) becomes (−y, x).
          X[dest][t][m] = x * COS_ALPHA - (y * SIN_ALPHA * b) / a;
          Y[dest][t][m] = y * COS_ALPHA + (x * SIN_ALPHA * a) / b;
        }
      }
    }
  }

  // The report lists every layer after the expansion, including the empty trailing ones.
  for (std::int32_t I = 0; I < NB_LAYER; ++I) {
    report_line("Layer type " + format_int(I));
    report_line("Number of different atom types: " + format_int(NB_TYPE_ATOM[I]));
    for (std::int32_t J = 0; J < count_of(NB_TYPE_ATOM[I]); ++J) {
      report_line("Atom type " + format_int(J));
      report_line("Isotropic temperature factor: " + format_fixed(D_WALLER[I][J], 3));
      report_line("Scattering factors: ");
      std::string values;
      for (std::int32_t k = 0; k < count_of(NB_SCAT_FAC); ++k) {
        values += "   ";
        numtext::append_fixed(values, SCAT_FAC[I][J][k], 3);
      }
      report_line(values);
      report_line("Atomic coordinates and occupancies: ");
      for (std::int32_t m = 0; m < count_of(NB_ATOM_TYPEX[I][J]); ++m) {
        std::string atom;
        for (double v : {X[I][J][m], Y[I][J][m], Z[I][J][m], OCCUP[I][J][m]}) {
          atom += "   ";
          numtext::append_fixed(atom, v, 3);
        }
        report_line(atom);
      }
    }
    report_line("");
  }
}

void GlobalModel::MATRICE_WI() {
  // Entry (i, i) holds WI[i] as a real value, and every off-diagonal entry is zero.
  WI_MATRIX = ZEROSC(MAT_SIZE, MAT_SIZE);
  for (std::int32_t i = 0; i < MAT_SIZE; ++i)
    for (std::int32_t j = 0; j < MAT_SIZE; ++j)
      WI_MATRIX[i][j] = TCPLX{i == j ? WI[std::size_t(i)] : 0.0, 0.0};
}

// Computes the in-plane reciprocal distance of rod (h, k) for an oblique cell as sqrt((h²/a² +
// k²/b² − 2hk·cosγ/(ab)) / sin²γ). For a = b = 1, γ = 90° and h = k = 1 this gives sqrt(2).
void GlobalModel::CALC_DIST_REC_SPACE(double& TAMP_EXT) {
  if (PARAM_A == 0.0 || PARAM_B == 0.0)
    throw ModelError("the cell parameters a and b must not be zero");
  // A multiple of 180° would make sin γ zero. fmod of a negative multiple returns −0.0, which also
  // compares equal to 0.0.
  if (std::fmod(GAMMA_DEG, 180.0) == 0.0)
    throw ModelError("the cell angle gamma (" + format_fixed(GAMMA_DEG, 5) +
                     " degrees) must not be a multiple of 180");
  const double gamma = GAMMA_DEG * PI / 180.0;
  // h*h, k*k and h*k are exact in 64 bits; doubling is exact in binary.
  const std::int64_t h = H_INDEX;
  const std::int64_t k = K_INDEX;
  const double hh = double(h * h);
  const double kk = double(k * k);
  const double hk2 = 2.0 * double(h * k);
  const double a = PARAM_A;
  const double b = PARAM_B;
  const double sin_gamma = std::sin(gamma);
  TAMP_EXT = std::sqrt((hh / (a * a) + kk / (b * b) - hk2 * std::cos(gamma) / (a * b)) /
                       (sin_gamma * sin_gamma));
  // A negative radicand yields NaN and an infinite value yields inf; either one throws here.
  if (!std::isfinite(TAMP_EXT))
    throw ModelError("the in-plane distance of rod " + format_int(H_INDEX) + " " +
                     format_int(K_INDEX) + " is undefined for this cell");
}

// Needed only when some layer has atoms. The four-point interpolation in STRUCTURE_FACTOR needs
// four grid values, and a positive step; the negated test also rejects NaN.
void GlobalModel::check_structure_factor_input() {
  bool any_atom_type = false;
  for (std::int32_t i = 0; i < count_of(NB_LAYER); ++i)
    if (NB_TYPE_ATOM[std::size_t(i)] > 0) any_atom_type = true;
  if (!any_atom_type) return;
  if (NB_SCAT_FAC < 4)
    throw ModelError("each atom type needs at least four scattering-factor values (NB_SCAT_FAC = " +
                     format_int(NB_SCAT_FAC) + ")");
  if (!(STEP_SCAT_FAC > 0.0))
    throw ModelError("the step between scattering-factor values must not be zero");
}

// Computes each layer's structure factor at the current h, k and ZED. The steps are: interpolate
// each atom type's scattering factor on the grid at |s| = ESS, apply the Debye–Waller term, then
// sum the phase factors of all atoms weighted by occupancy. The input check runs once per
// CALC_ROD, guarded by the flag.
void GlobalModel::STRUCTURE_FACTOR() {
  const std::int32_t nl = count_of(NB_LAYER);
  SCAT_FAC_I.resize(std::size_t(nl));
  CORT.resize(std::size_t(nl));
  STRUCT_FACT.resize(std::size_t(nl), ZEROC);
  if (!structure_factor_checked_) {
    check_structure_factor_input();
    structure_factor_checked_ = true;
  }
  bool any_atom_type = false;
  for (std::int32_t i = 0; i < nl; ++i) {
    const std::int32_t nt = count_of(NB_TYPE_ATOM[std::size_t(i)]);
    SCAT_FAC_I[std::size_t(i)].resize(std::size_t(nt));
    CORT[std::size_t(i)].resize(std::size_t(nt));
    if (nt > 0) any_atom_type = true;
  }
  // Layers without atoms scatter nothing, whatever the scattering-factor grid says.
  if (!any_atom_type) {
    std::fill(STRUCT_FACT.begin(), STRUCT_FACT.end(), ZEROC);
    return;
  }

  const std::int64_t h = H_INDEX;
  const std::int64_t k = K_INDEX;
  const double ESS2 =
      ZED * ZED + (double(h * h) / (PARAM_A * PARAM_A) + double(k * k) / (PARAM_B * PARAM_B));
  const double ESS = std::sqrt(ESS2);
  if (!std::isfinite(ESS)) throw ModelError("the scattering vector is undefined for this cell");

  // Beyond the table the previous point's structure factors stay in place.
  if (double(std::int64_t(NB_SCAT_FAC) - 1) * STEP_SCAT_FAC - ESS < 0.0) return;
  // t is the fractional grid position of ESS.
  const double t = ESS / STEP_SCAT_FAC;
  std::int64_t EMM = std::int64_t(t);
  double PE;
  // Near the origin the four nodes 0..3 are used instead, with PE = t − 1 in [−1, 0), so that no
  // node −1 is needed.
  if (EMM == 0) {
    EMM = 1;
    PE = t - 1.0;
  } else {
    // The node EMM + 2 must not exceed NB_SCAT_FAC − 1. With NB_SCAT_FAC 10 and step 0.1, ESS 0.75
    // gives EMM 7, nodes 6..9 and PE 0.5, while ESS 0.85 gives EMM 8, which returns and keeps the
    // previous factors.
    if (EMM - NB_SCAT_FAC + 2 >= 0) return;
    PE = t - double(EMM);
  }

  // These are the cubic Lagrange weights for nodes at offsets −1, 0, 1 and 2, evaluated at PE. At
  // PE = 0 they are 0, 1, 0, 0, and they always sum to 1.
  const double AM1 = -PE * (PE - 1.0) * (PE - 2.0) / 6.0;
  const double AZ = (PE - 1.0) * (PE + 1.0) * (PE - 2.0) * 0.5;
  const double A1 = -PE * (PE + 1.0) * (PE - 2.0) * 0.5;
  const double A2 = PE * (PE - 1.0) * (PE + 1.0) / 6.0;

  for (std::int32_t i = 0; i < nl; ++i) {
    for (std::int32_t j = 0; j < count_of(NB_TYPE_ATOM[std::size_t(i)]); ++j) {
      const RealTable1& sf = SCAT_FAC[std::size_t(i)][std::size_t(j)];
      const double f = AM1 * sf[std::size_t(EMM - 1)] + AZ * sf[std::size_t(EMM)] +
                       A1 * sf[std::size_t(EMM + 1)] + A2 * sf[std::size_t(EMM + 2)];
      // Isotropic temperature factor exp(−B·s²/4), kept in CORT for each layer and atom type.
      const double cort = std::exp(-D_WALLER[std::size_t(i)][std::size_t(j)] * ESS * ESS * 0.25);
      CORT[std::size_t(i)][std::size_t(j)] = cort;
      SCAT_FAC_I[std::size_t(i)][std::size_t(j)] = f * cort;
    }
  }

  const double hd = double(H_INDEX);
  const double kd = double(K_INDEX);
  for (std::int32_t i = 0; i < nl; ++i) {
    TCPLX F = ZEROC;
    for (std::int32_t j = 0; j < count_of(NB_TYPE_ATOM[std::size_t(i)]); ++j) {
      const double sfi = SCAT_FAC_I[std::size_t(i)][std::size_t(j)];
      const RealTable1& xs = X[std::size_t(i)][std::size_t(j)];
      const RealTable1& ys = Y[std::size_t(i)][std::size_t(j)];
      const RealTable1& zs = Z[std::size_t(i)][std::size_t(j)];
      const RealTable1& occ = OCCUP[std::size_t(i)][std::size_t(j)];
      const std::int32_t na = count_of(NB_ATOM_TYPEX[std::size_t(i)][std::size_t(j)]);
      for (std::int32_t m = 0; m < na; ++m) {
        // The phase is −2π(h·x + k·y + ZED·z) in fractional coordinates.
        const double phi = -(hd * xs[std::size_t(m)] + kd * ys[std::size_t(m)] + ZED * zs[std::size_t(m)]) *
                           2.0 * PI;
        F.RE += std::cos(phi) * (occ[std::size_t(m)] * sfi);
        F.IM += std::sin(phi) * (occ[std::size_t(m)] * sfi);
      }
    }
    STRUCT_FACT[std::size_t(i)] = PMULC(2.0, F);
  }
}

// A[i][j] = conj(F_i) · F_j, which is Hermitian. The factors come from one structure factor per
// state when the layer count equals the state count, or else from type 0 repeated for every state.
void GlobalModel::MATRICE_A() {
  const std::int32_t ns = count_of(MAT_SIZE);
  if (NB_LAYER == MAT_SIZE) {
    STRUCTURE_FACTOR();
  } else if (!TEST_ROT) {
    // Without rotations a model whose layer count differs from its state count gives
    // every state layer type 0.
    if (NB_LAYER < 1)
      throw ModelError("the model has " + format_int(MAT_SIZE) +
                       " layer states but no layer type");
    // NB_LAYER stays 1 after this point, so every later point of the run takes this branch again,
    // or the first branch when MAT_SIZE is 1.
    NB_LAYER = 1;
    STRUCTURE_FACTOR();
    STRUCT_FACT.resize(std::size_t(ns), ZEROC);
    for (std::int32_t i = 1; i < ns; ++i) STRUCT_FACT[std::size_t(i)] = STRUCT_FACT[0];
  }
  // Pads STRUCT_FACT with zeros so that the loop below can index all ns states.
  if (STRUCT_FACT.size() < std::size_t(ns)) STRUCT_FACT.resize(std::size_t(ns), ZEROC);

  A_MATRIX.reset(MAT_SIZE, MAT_SIZE);
  for (std::int32_t i = 0; i < ns; ++i) {
    const TCPLX FT = CONJC(STRUCT_FACT[std::size_t(i)]);
    TCPLX* row = A_MATRIX[i];
    for (std::int32_t j = 0; j < ns; ++j) row[j] = MULC(FT, STRUCT_FACT[std::size_t(j)]);
  }
}

// For every translation of every state pair, stores the damping along a (SIGMA_X with h) and along
// b (SIGMA_Y with k) for the current rod.
void GlobalModel::CALC_DEVIATION() {
  const std::size_t ns = std::size_t(count_of(MAT_SIZE));
  COEFF_A.resize(ns);
  COEFF_B.resize(ns);
  for (std::size_t i = 0; i < ns; ++i) {
    COEFF_A[i].resize(ns);
    COEFF_B[i].resize(ns);
    for (std::size_t j = 0; j < ns; ++j) {
      const std::size_t nk = std::size_t(count_of(NB_TRANSLAT[i][j]));
      COEFF_A[i][j].resize(nk);
      COEFF_B[i][j].resize(nk);
      for (std::size_t k = 0; k < nk; ++k) {
        COEFF_A[i][j][k] = deviation_factor(SIGMA_X[i][j][k], H_INDEX, PI, EPSILON);
        COEFF_B[i][j][k] = deviation_factor(SIGMA_Y[i][j][k], K_INDEX, PI, EPSILON);
      }
    }
  }
}

// Every translation probability is multiplied by exp(−(SIGMA·HPK)²), where HPK is π times (cos θ·h
// + sin θ·k/√3) for the direction ANGLE_SIGMA. With ANGLE_SIGMA 0, rod 0 k keeps its probabilities
// unchanged.
void GlobalModel::CALC_SIGMA() {
  const double theta_sigma = ANGLE_SIGMA * PI / 180.0;
  const double HPK =
      (std::sin(theta_sigma) * K_INDEX / 1.7320508075688772 + std::cos(theta_sigma) * H_INDEX) *
      PI;
  const double ARG = SIGMA * HPK;
  const double COEFR = std::exp(-(ARG * ARG));
  const std::size_t ns = std::size_t(count_of(MAT_SIZE));
  PROBA_TRANSLAT_M.resize(ns);
  for (std::size_t i = 0; i < ns; ++i) {
    PROBA_TRANSLAT_M[i].resize(ns);
    for (std::size_t j = 0; j < ns; ++j) {
      const std::size_t nk = std::size_t(count_of(NB_TRANSLAT[i][j]));
      PROBA_TRANSLAT_M[i][j].resize(nk);
      for (std::size_t k = 0; k < nk; ++k)
        PROBA_TRANSLAT_M[i][j][k] = COEFR * PROBA_TRANSLAT[i][j][k];
    }
  }
}

// Q[i][j] = (1 − RANDOM_TRANSLAT) · Σk p·a·b·exp(−2π²σz²·ZED²) · e^{2πi(h·x + k·y + ZED·z)},
// summed over the translations from state i to state j. Because it depends on ZED, it is rebuilt
// for every point.
void GlobalModel::MATRICE_Q() {
  const std::int32_t ns = count_of(MAT_SIZE);
  Q_MATRIX.reset(MAT_SIZE, MAT_SIZE);
  const double hd = double(H_INDEX);
  const double kd = double(K_INDEX);
  for (std::int32_t i = 0; i < ns; ++i) {
    TCPLX* row = Q_MATRIX[i];
    for (std::int32_t j = 0; j < ns; ++j) {
      const std::size_t nk = std::size_t(count_of(NB_TRANSLAT[std::size_t(i)][std::size_t(j)]));
      const RealTable1& px = X_TRANSLAT[std::size_t(i)][std::size_t(j)];
      const RealTable1& py = Y_TRANSLAT[std::size_t(i)][std::size_t(j)];
      const RealTable1& pz = Z_TRANSLAT[std::size_t(i)][std::size_t(j)];
      const RealTable1& sz = SIGMA_Z[std::size_t(i)][std::size_t(j)];
      const RealTable1& pm = PROBA_TRANSLAT_M[std::size_t(i)][std::size_t(j)];
      const RealTable1& ca = COEFF_A[std::size_t(i)][std::size_t(j)];
      const RealTable1& cb = COEFF_B[std::size_t(i)][std::size_t(j)];
      TCPLX q = ZEROC;
      for (std::size_t k = 0; k < nk; ++k) {
        const double PHASE = 2.0 * PI * (hd * px[k] + kd * py[k] + ZED * pz[k]);
        double TMP = 1.0;
        // The z damping is skipped when the spread lies within EPSILON of zero.
        if (std::abs(sz[k]) > EPSILON) TMP = std::exp(-2.0 * PI * PI * sz[k] * sz[k] * ZED * ZED);
        q = ADDC(q, PMULC(pm[k] * ca[k] * cb[k] * TMP, TCPLX{std::cos(PHASE), std::sin(PHASE)}));
      }
      row[j] = PMULC(1.0 - RANDOM_TRANSLAT, q);
    }
  }
}

void GlobalModel::prepare_csds_weights() {
  // BETA_2 = 0.103·ln(mean) + 0.034 is positive exactly when the mean exceeds exp(−0.034 / 0.103),
  // so this threshold is the smallest admissible mean.
  const double threshold = std::exp(-0.034 / 0.103);
  const auto fail = [&] {
    throw ModelError("the mean number of layers per domain (" + format_fixed(CSDS_MEAN, 5) +
                     ") must exceed " + format_fixed(threshold, 5) +
                     ": the lognormal thickness weights do not exist");
  };
  if (!(CSDS_MEAN > threshold)) fail();
  const double ALPHA = std::log(CSDS_MEAN) * 0.9485 - 0.017;
  const double BETA_2 = std::log(CSDS_MEAN) * 0.103 + 0.034;
  const double BETA = BETA_2 > 0.0 ? std::sqrt(BETA_2) : 0.0;
  if (!(BETA > 0.0)) fail();
  const double SQRT2PI = std::sqrt(2.0 * PI);

  const std::int32_t n_max = count_of(CSDS_MAX);
  // Budgets n_max + 1 entries of two doubles, which covers both COEF_CSDS and COEF.
  check_table_budget(std::uint64_t(n_max) + 1, 2 * sizeof(double),
                     "a largest domain of " + format_int(CSDS_MAX) + " layers");
  // COEF_CSDS[0] and COEF[0] stay 0 and are never read as weights.
  COEF_CSDS.assign(std::size_t(n_max) + 1, 0.0);
  COEF.assign(std::size_t(n_max), 0.0);
  double SUM_PROBAN = 0.0;
  for (std::int32_t N = 1; N <= n_max; ++N) {
    const double d = std::log(double(N)) - ALPHA;
    // Lognormal density of thickness N with log-mean ALPHA and log-variance BETA_2, which is
    // normalised below.
    COEF_CSDS[std::size_t(N)] = std::exp(-(d * d) * 0.5 / BETA_2) / BETA / N / SQRT2PI;
    SUM_PROBAN += COEF_CSDS[std::size_t(N)];
  }
  if (n_max > 0 && !(SUM_PROBAN > 0.0 && std::isfinite(SUM_PROBAN)))
    throw ModelError("the lognormal thickness weights vanish for a mean of " +
                     format_fixed(CSDS_MEAN, 5) + " layers and at most " + format_int(CSDS_MAX) +
                     " layers per domain");
  for (std::int32_t N = 1; N <= n_max; ++N)
    COEF_CSDS[std::size_t(N)] = COEF_CSDS[std::size_t(N)] / SUM_PROBAN;
  // COEF[n] = 2 Σ_{m>n} (m − n)/m · w_m. With n_max 3 this gives COEF[1] = 2(w2/2 + 2·w3/3) and
  // COEF[2] = 2·w3/3.
  for (std::int32_t n = 1; n < n_max; ++n) {
    double sum = 0.0;
    for (std::int32_t m = n + 1; m <= n_max; ++m) sum += (m - n) * COEF_CSDS[std::size_t(m)] / m;
    COEF[std::size_t(n)] = 2.0 * sum;
  }
  // Later points and rods of this run reuse the weights until CALC_ROD clears the flag.
  csds_weights_ready_ = true;
}

// R = I + Σ_{n=1}^{CSDS_MAX−1} COEF[n]·Qⁿ, where QP holds Qⁿ⁻¹ and QIN holds Qⁿ. With CSDS_MAX 3,
// R = I + COEF[1]·Q + COEF[2]·Q². With CSDS_MAX ≤ 1, R stays the unit matrix.
void GlobalModel::MATRICE_R() {
  if (!csds_weights_ready_) prepare_csds_weights();
  const std::int32_t ns = count_of(MAT_SIZE);
  R_MATRIX.reset(MAT_SIZE, MAT_SIZE);
  QP.reset(MAT_SIZE, MAT_SIZE);
  QIN.reset(MAT_SIZE, MAT_SIZE);
  for (std::int32_t i = 0; i < ns; ++i)
    for (std::int32_t j = 0; j < ns; ++j) {
      const TCPLX unit = UNIT_MATRIX_CPLX[std::size_t(i)][std::size_t(j)];
      QP[i][j] = unit;
      R_MATRIX[i][j] = unit;
    }
  for (std::int32_t n = 1; n < CSDS_MAX; ++n) {
    MULT_MATRIX_CMPX(MAT_SIZE, QP, Q_MATRIX, QIN);
    const double c = COEF[std::size_t(n)];
    for (std::int32_t i = 0; i < ns; ++i) {
      TCPLX* r = R_MATRIX[i];
      const TCPLX* q = QIN[i];
      for (std::int32_t j = 0; j < ns; ++j) r[j] = ADDC(r[j], PMULC(c, q[j]));
    }
    // QP takes QIN's values; the next product overwrites every used cell of QIN.
    QP.swap(QIN);
  }
}

}  // namespace zerulan
