// Structure model reader: the four sections of zerulan.dat and their report echo.
#include <charconv>
#include <cmath>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>

#include "engine_main.h"
#include "message_text.h"
#include "number_text.h"
#include "output_files.h"

namespace zerulan {

using fieldscan::Extent;
using fieldscan::Sign;

namespace {

constexpr Sign kS = Sign::Signed;
constexpr Sign kU = Sign::Unsigned;

std::string fixed(double value, int decimals) { return numtext::format_fixed(value, decimals); }
std::string integer(std::int64_t value) { return numtext::format_int(value); }

// A count read from a signed field may be negative: its tables are then empty.
std::uint64_t table_length(std::int32_t count) {
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

// One digit, a period, sixteen digits, "E", the exponent's sign and three digits, after a
// blank for zero or a positive value: 0.5 gives " 5.0000000000000000E-001".
std::string scientific17(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                           std::chars_format::scientific, 16);
  std::string digits(buf, res.ptr);  // "d.ddddddddddddddddde±XX"
  auto e = digits.find('e');
  std::string mantissa = digits.substr(0, e);
  char exp_sign = digits[e + 1];
  std::string exp_digits = digits.substr(e + 2);
  while (exp_digits.size() < 3) exp_digits.insert(0, "0");
  std::string out(1, value < 0 ? '-' : ' ');
  out += mantissa;
  out += 'E';
  out += exp_sign;
  out += exp_digits;
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Reading helpers

void GlobalModel::next_line() {
  if (FICHIER_ENTREE == nullptr) throw ModelError("no structure model file is open");
  ++line_no_;
  bool too_long = false;
  if (past_end_ || !fieldscan::read_line(*FICHIER_ENTREE, line_, &too_long)) {
    if (too_long)
      fail("the line is longer than " + integer(fieldscan::kMaxLineLength >> 20) +
           " MB; this is not a structure model");
    if (FICHIER_ENTREE->bad()) fail("read error");
    past_end_ = true;
    line_.clear();
  }
  // A byte order mark is skipped but kept in the line, so the positions of fields stay
  // those of the file's bytes.
  rest_ = line_no_ == 1 ? fieldscan::without_byte_order_mark(line_) : std::string_view(line_);
}

void GlobalModel::fail(const std::string& what) const {
  // Beyond the end every line reads as empty; say so, since the line number then names a
  // line the user cannot find in the file.
  if (past_end_) throw ModelError(what + " (the file ended before this line)", line_no_);
  throw ModelError(what, line_no_);
}

void GlobalModel::observe_field(std::string_view before, std::size_t length, bool integer,
                                Sign sign, Extent extent) {
  FieldRecord r;
  r.line = line_no_;
  const std::string_view number = fieldscan::trim(before);
  r.begin = static_cast<std::size_t>(number.data() - line_.data());
  r.end = r.begin + length;
  // A field that ran to the end of the line took the line up to the end of its number.
  r.taken_end = rest_.empty() ? r.end : static_cast<std::size_t>(rest_.data() - line_.data());
  r.integer = integer;
  r.unsigned_field = sign == Sign::Unsigned;
  r.whole_line = extent == Extent::Whole;
  r.in_list = in_list_;
  field_observer(r);
}

std::int32_t GlobalModel::int_field(Sign sign, Extent extent) {
  const std::string_view before = rest_;
  fieldscan::IntField f = fieldscan::take_integer(rest_, sign, extent);
  if (field_observer && !past_end_) observe_field(before, f.length, true, sign, extent);
  if (!f.in_range) fail("the integer " + msgtext::excerpt(f.text) + " is outside the 32-bit range");
  return f.value;
}

double GlobalModel::real_field(Sign sign) {
  const std::string_view before = rest_;
  fieldscan::RealField f = fieldscan::take_decimal(rest_, sign);
  if (field_observer && !past_end_) observe_field(before, f.length, false, sign, Extent::Open);
  if (!f.in_range) fail("the number " + msgtext::excerpt(f.text) + " is too large for a double");
  return f.value;
}

void GlobalModel::claim_table_bytes(std::uint64_t count, std::uint64_t bytes_each,
                                    const char* count_name) {
  const std::uint64_t left = table_budget_ > table_bytes_ ? table_budget_ - table_bytes_ : 0;
  if (bytes_each != 0 && count > left / bytes_each) {
    const std::string budget =
        table_budget_ >= (1u << 20)
            ? integer(static_cast<std::int64_t>(table_budget_ >> 20)) + " MiB"
            : integer(static_cast<std::int64_t>(table_budget_)) + " bytes";
    fail(std::string(count_name) + " = " + integer(static_cast<std::int64_t>(count)) +
         " needs larger tables than the model may use (" + budget + " in all)");
  }
  table_bytes_ += count * bytes_each;
}

void GlobalModel::echo(const std::string& text) {
  *FICHIER_SORTIE << text;
  if (!*FICHIER_SORTIE) throw ModelError(write_failure("zerulan.res", *FICHIER_SORTIE));
}

void GlobalModel::echo_value(double value, int decimals) {
  char buf[400];
  buf[0] = buf[1] = buf[2] = ' ';
  auto res = std::to_chars(buf + 3, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  FICHIER_SORTIE->write(buf, res.ptr - buf);
  if (!*FICHIER_SORTIE) throw ModelError(write_failure("zerulan.res", *FICHIER_SORTIE));
}

// A list of unsigned open decimals that may continue over several lines: a line may end
// after any value, an empty line inside the list gives one value 0, and text after the
// last value is ignored. The first line is read even for an empty list. Every value is
// echoed as it is read, on one report line that the caller ends.
void GlobalModel::read_value_list(RealTable1& values, std::int32_t count, int decimals) {
  struct ListFlag {
    bool& flag;
    ~ListFlag() { flag = false; }
  } list_flag{in_list_ = true};
  next_line();
  rest_ = fieldscan::trim(rest_);
  for (std::int32_t v = 0; v < count; ++v) {
    values[static_cast<std::size_t>(v)] = real_field(kU);
    echo_value(values[static_cast<std::size_t>(v)], decimals);
    rest_ = fieldscan::trim(rest_);
    if (rest_.empty() && v < count - 1) {
      next_line();
      rest_ = fieldscan::trim(rest_);
    }
  }
}

// Runs `size` (which resizes tables) and turns a failed allocation into a stopped run.
template <typename F>
static void allocate(const GlobalModel& model, F&& size, const std::string& what) {
  try {
    size();
  } catch (const std::bad_alloc&) {
    throw ModelError("not enough memory for the tables of " + what, model.line_number());
  } catch (const std::length_error&) {
    throw ModelError("not enough memory for the tables of " + what, model.line_number());
  }
}

// ---------------------------------------------------------------------------------------
// Layer section

void GlobalModel::READ_LAYERS() {
  next_line();
  NB_LAYER = int_field(kU, Extent::Whole);
  {
    const std::uint64_t n = table_length(NB_LAYER);
    claim_table_bytes(n, sizeof(std::int32_t) + 7 * sizeof(RealTable1), "NB_LAYER");
    allocate(*this, [&] {
      NB_TYPE_ATOM.assign(n, 0);
      NB_ATOM_TYPEX.assign(n, {});
      D_WALLER.assign(n, {});
      SCAT_FAC.assign(n, {});
      X.assign(n, {});
      Y.assign(n, {});
      Z.assign(n, {});
      OCCUP.assign(n, {});
    }, "NB_LAYER");
  }
  report_line("The layer contains " + integer(NB_LAYER) + " type(s) of layers");

  next_line();
  PARAM_A = real_field(kU);
  PARAM_B = real_field(kU);
  GAMMA_DEG = real_field(kU);
  report_line("A Parameter of the unit cell: " + fixed(PARAM_A, 5));
  report_line("B Parameter of the unit cell: " + fixed(PARAM_B, 5));
  report_line("Gamma angle of the unit cell (degrees): " + fixed(GAMMA_DEG, 5));
  report_line("");
  AREA_UNIT = std::sin(GAMMA_DEG * PI180) * (PARAM_A * PARAM_B);
  if (!std::isfinite(AREA_UNIT)) fail("the cell area a*b*sin(gamma) is too large for a double");

  next_line();
  STEP_SCAT_FAC = real_field(kU);
  NB_SCAT_FAC = int_field(kU);
  report_line("Number of scattering factors for each atom type: " + integer(NB_SCAT_FAC));
  report_line("Step between two values of the scattering factors: " + fixed(STEP_SCAT_FAC, 5) +
              " reciprocal Angstroems");
  report_line("");

  for (std::int32_t l = 0; l < NB_LAYER; ++l) {
    const auto li = static_cast<std::size_t>(l);
    report_line("Layer type " + integer(l));
    next_line();
    NB_TYPE_ATOM[li] = int_field(kU, Extent::Whole);
    const std::uint64_t types = table_length(NB_TYPE_ATOM[li]);
    claim_table_bytes(types, sizeof(std::int32_t) + sizeof(double) + 5 * sizeof(RealTable1),
                      "NB_TYPE_ATOM");
    allocate(*this, [&] {
      NB_ATOM_TYPEX[li].assign(types, 0);
      D_WALLER[li].assign(types, 0.0);
      SCAT_FAC[li].assign(types, {});
      X[li].assign(types, {});
      Y[li].assign(types, {});
      Z[li].assign(types, {});
      OCCUP[li].assign(types, {});
    }, "NB_TYPE_ATOM");
    report_line("Number of different atom types: " + integer(NB_TYPE_ATOM[li]));

    for (std::int32_t t = 0; t < NB_TYPE_ATOM[li]; ++t) {
      const auto ti = static_cast<std::size_t>(t);
      next_line();
      NB_ATOM_TYPEX[li][ti] = int_field(kU);
      const std::string label(fieldscan::trim(rest_));
      // The label is the rest of the line: nothing after the count is free text.
      if (field_observer && !past_end_) {
        const std::string_view label_rest = rest_;
        rest_ = {};
        observe_field(label_rest, 0, false, Sign::Signed, Extent::Whole);
      }
      const std::uint64_t atoms = table_length(NB_ATOM_TYPEX[li][ti]);
      claim_table_bytes(table_length(NB_SCAT_FAC), sizeof(double), "NB_SCAT_FAC");
      claim_table_bytes(atoms, 4 * sizeof(double), "NB_ATOM_TYPEX");
      allocate(*this, [&] {
        SCAT_FAC[li][ti].assign(table_length(NB_SCAT_FAC), 0.0);
        X[li][ti].assign(atoms, 0.0);
        Y[li][ti].assign(atoms, 0.0);
        Z[li][ti].assign(atoms, 0.0);
        OCCUP[li][ti].assign(atoms, 0.0);
      }, "an atom type");
      report_line("Atoms of " + label);

      next_line();
      D_WALLER[li][ti] = real_field(kU);
      report_line("Isotropic temperature factor: " + fixed(D_WALLER[li][ti], 3));
      report_line("Scattering factors: ");

      read_value_list(SCAT_FAC[li][ti], NB_SCAT_FAC, 3);
      report_line("");

      report_line("Atomic coordinates and occupancies: ");
      for (std::int32_t a = 0; a < NB_ATOM_TYPEX[li][ti]; ++a) {
        const auto ai = static_cast<std::size_t>(a);
        next_line();
        X[li][ti][ai] = real_field(kS);
        Y[li][ti][ai] = real_field(kS);
        Z[li][ti][ai] = real_field(kS);
        OCCUP[li][ti][ai] = real_field(kS);
        report_line("   " + fixed(X[li][ti][ai], 3) + "   " + fixed(Y[li][ti][ai], 3) + "   " +
                    fixed(Z[li][ti][ai], 3) + "   " + fixed(OCCUP[li][ti][ai], 3));
      }
    }
    report_line("");
  }

  // The rotation flag follows after any number of blank lines; a file that ends first
  // leaves the flag at 0.
  do {
    next_line();
    rest_ = fieldscan::trim(rest_);
  } while (rest_.empty() && !past_end_);
  if (int_field(kU) != 0) TEST_ROT = true;
  report_line("");
}

// ---------------------------------------------------------------------------------------
// Stacking section

void GlobalModel::READ_STACKING() {
  next_line();
  MAT_SIZE = int_field(kS, Extent::Whole);
  report_line("Size of the matrix used in the calculation: " + integer(MAT_SIZE));
  const std::uint64_t m = table_length(MAT_SIZE);
  // Per state: its abundance, one row of each of the eight pair tables and the m cells of
  // those rows.
  claim_table_bytes(m,
                    sizeof(double) + 8 * sizeof(RealTable1) +
                        m * (sizeof(std::int32_t) + 7 * sizeof(RealTable1)),
                    "MAT_SIZE");
  allocate(*this, [&] {
    WI.assign(m, 0.0);
    NB_TRANSLAT.assign(m, IntTable1(m, 0));
    for (RealTable3* t : {&PROBA_TRANSLAT, &X_TRANSLAT, &Y_TRANSLAT, &Z_TRANSLAT, &SIGMA_X,
                          &SIGMA_Y, &SIGMA_Z})
      t->assign(m, RealTable2(m));
  }, "MAT_SIZE");

  next_line();
  CSDS_MEAN = real_field(kS);
  next_line();
  CSDS_MAX = int_field(kS);
  report_line("Mean and maximum number of layers in the CSDs (lognormal distribution): " +
              fixed(CSDS_MEAN, 3) + "  " + integer(CSDS_MAX));

  next_line();
  RANDOM_TRANSLAT = real_field(kS);
  report_line("Probability of random translations between successive layers: " +
              fixed(RANDOM_TRANSLAT, 3));

  for (std::int32_t i = 0; i < MAT_SIZE; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    next_line();
    WI[ii] = real_field(kS);
    report_line("Abundance of the " + integer(i) + "-eth layer: " + fixed(WI[ii], 3));
    for (std::int32_t j = 0; j < MAT_SIZE; ++j) {
      const auto jj = static_cast<std::size_t>(j);
      next_line();
      const std::int32_t count = int_field(kS);
      NB_TRANSLAT[ii][jj] = count;
      report_line("Number of translations between type " + integer(i) + " and type " +
                  integer(j) + " layers: " + integer(count));
      const std::uint64_t n = table_length(count);
      claim_table_bytes(n, 7 * sizeof(double), "NB_TRANSLAT");
      allocate(*this, [&] {
        for (RealTable3* t : {&PROBA_TRANSLAT, &X_TRANSLAT, &Y_TRANSLAT, &Z_TRANSLAT,
                              &SIGMA_X, &SIGMA_Y, &SIGMA_Z})
          (*t)[ii][jj].assign(n, 0.0);
      }, "NB_TRANSLAT");
      for (std::int32_t k = 0; k < count; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        next_line();
        PROBA_TRANSLAT[ii][jj][kk] = real_field(kS);
        X_TRANSLAT[ii][jj][kk] = real_field(kS);
        SIGMA_X[ii][jj][kk] = real_field(kS);
        Y_TRANSLAT[ii][jj][kk] = real_field(kS);
        SIGMA_Y[ii][jj][kk] = real_field(kS);
        Z_TRANSLAT[ii][jj][kk] = real_field(kS);
        SIGMA_Z[ii][jj][kk] = real_field(kS);
        report_line("Proba : " + fixed(PROBA_TRANSLAT[ii][jj][kk], 3) +
                    "   X_Translat: " + fixed(X_TRANSLAT[ii][jj][kk], 5) +
                    "   Sigma_X: " + fixed(SIGMA_X[ii][jj][kk], 5) +
                    "   Y_Translat: " + fixed(Y_TRANSLAT[ii][jj][kk], 5) +
                    "   Sigma_Y: " + fixed(SIGMA_Y[ii][jj][kk], 5) +
                    "   Z_Translat: " + fixed(Z_TRANSLAT[ii][jj][kk], 3) +
                    "   Sigma_Z: " + fixed(SIGMA_Z[ii][jj][kk], 5));
      }
    }
  }

  next_line();
  SIGMA = real_field(kS);
  ANGLE_SIGMA = real_field(kS);
  report_line("Deviation coefficient in a given direction: " + fixed(SIGMA, 3));
  report_line("Angle of this deviation relative to the a-axis: " + fixed(ANGLE_SIGMA, 5));
  report_line("");
}

// ---------------------------------------------------------------------------------------
// Rod section

void GlobalModel::READ_RECIP_SPACE() {
  next_line();
  NB_RODS = int_field(kS);
  const std::uint64_t n = table_length(NB_RODS);
  claim_table_bytes(n, 2 * sizeof(std::int32_t), "NB_RODS");
  allocate(*this, [&] {
    H_ROD.assign(n, 0);
    K_ROD.assign(n, 0);
  }, "NB_RODS");
  report_line(integer(NB_RODS) + " rods are calculated.");

  next_line();
  NB_VALUES_RODS = int_field(kS);
  START_Z = real_field(kS);
  STEP_Z = real_field(kS);
  const double last_z = START_Z + (static_cast<double>(NB_VALUES_RODS) - 1.0) * STEP_Z;
  if (!std::isfinite(last_z)) fail("the last point along the rods is too large for a double");
  report_line(integer(NB_VALUES_RODS) + " values are calculated along each rod, from " +
              fixed(START_Z, 5) + " to " + fixed(last_z, 5));

  for (std::int32_t r = 0; r < NB_RODS; ++r) {
    const auto ri = static_cast<std::size_t>(r);
    next_line();
    H_ROD[ri] = int_field(kS);
    K_ROD[ri] = int_field(kS);
    report_line("h and k indexes for rod " + integer(r) + " are " + integer(H_ROD[ri]) +
                " and " + integer(K_ROD[ri]));
  }
}

// ---------------------------------------------------------------------------------------
// Powder section

void GlobalModel::READ_POWDER_INPUT() {
  report_line("");
  report_line("Powder intensity calcuation");

  next_line();
  NB_PAS_ORIEN = int_field(kS);
  STEP_ORIEN = real_field(kS);
  report_line("Number of values for the orientation function " + integer(NB_PAS_ORIEN));
  report_line("Step between two values of the orientation function " + scientific17(STEP_ORIEN));
  // The normalisation reads the last value, so the function needs at least one.
  if (NB_PAS_ORIEN < 1)
    fail("the orientation function needs at least one value, but its count is " +
         integer(NB_PAS_ORIEN));
  const auto n_orien = static_cast<std::size_t>(NB_PAS_ORIEN);
  claim_table_bytes(n_orien, sizeof(double), "NB_PAS_ORIEN");
  allocate(*this, [&] { ORIEN_FUNC.assign(n_orien, 0.0); }, "NB_PAS_ORIEN");

  echo("Orientation function: ");
  read_value_list(ORIEN_FUNC, NB_PAS_ORIEN, 4);
  report_line("");

  // Trapezoidal estimate of the integral of f(alpha)*sin(alpha) up to the last sample;
  // the first end contributes nothing because sin 0 = 0.
  {
    const double delta = STEP_ORIEN * PI / 180;
    double total = 0;
    for (std::size_t i = 0; i < n_orien; ++i)
      total = total + std::sin(static_cast<double>(i) * STEP_ORIEN * PI / 180) * ORIEN_FUNC[i] *
                          delta;
    total = total - ORIEN_FUNC[n_orien - 1] * STEP_ORIEN * PI / 360;
    if (total == 0)
      fail("the orientation function cannot be normalised: its integral is 0");
    if (!std::isfinite(total))
      fail("the orientation function cannot be normalised: its integral is not a finite number");
    for (double& f : ORIEN_FUNC) f = f / total;
  }

  next_line();
  NB_VALUES_POW = int_field(kS);
  START_POW_S = real_field(kS);
  STEP_POW_S = real_field(kS);
  const double last_s = START_POW_S + (static_cast<double>(NB_VALUES_POW) - 1.0) * STEP_POW_S;
  if (!std::isfinite(last_s)) fail("the last powder point is too large for a double");
  report_line(integer(NB_VALUES_POW) + " data points are calculated from " +
              fixed(START_POW_S, 5) + " to " + fixed(last_s, 5) +
              "  (s-range in reciprocal \xC3\x85)");

  NB_TUR3 = 76;
  STEP_TUR3 = 0.02;
  claim_table_bytes(static_cast<std::uint64_t>(NB_TUR3), sizeof(double), "NB_TUR3");
  TUR3.assign(static_cast<std::size_t>(NB_TUR3), 0.0);
  read_value_list(TUR3, NB_TUR3, 3);
  report_line("");

  next_line();
  RADIUS_CSD = real_field(kS);
  rest_ = fieldscan::trim(rest_);
  DELTA_STRAIN = rest_.empty() ? 0.0 : real_field(kS);
  // Squares and cubes of the radius enter the powder integration; beyond this a domain is
  // no longer a small crystal and its powers overflow long before the formulas fail.
  if (std::abs(RADIUS_CSD) > kMaxDomainRadius)
    fail("the domain radius " + numtext::format_shortest(RADIUS_CSD) +
         " \xC3\x85 is too large: at most " + numtext::format_shortest(kMaxDomainRadius) +
         " \xC3\x85 (1 mm)");
  report_line(
      "Average radius (in \xC3\x85) of the coherent scattering domains within the ab plane: " +
      fixed(RADIUS_CSD, 3));
  report_line(
      "Reduction of coherent scattering domain sizes within the ab plane due to strain "
      "(delta value): " +
      fixed(DELTA_STRAIN, 3));

  next_line();  // a free line, whatever it holds

  next_line();
  if (int_field(kS) == 1) {
    DISTRIB_CSD_AB = true;
    report_line("Lognormal distribution of CSD sizes within the ab plane");
    rest_ = fieldscan::trim(rest_);
    if (rest_.empty()) {
      if (!(RADIUS_CSD > 0))
        fail("the lognormal distribution of domain sizes needs a positive domain radius, "
             "but it is " + fixed(RADIUS_CSD, 3));
      ALPHA_CSD_AB = std::log(RADIUS_CSD) * 0.9485 - 0.017;
      BETA2_CSD_AB = std::log(RADIUS_CSD) * 0.103 + 0.034;
    } else {
      ALPHA_CSD_AB = real_field(kS);
      BETA2_CSD_AB = real_field(kS);
    }
    report_line(
        "Alpha and Beta^2 parameters of the lognormal distribution of CSD sizes within the ab "
        "plane: " +
        fixed(ALPHA_CSD_AB, 5) + "   " + fixed(BETA2_CSD_AB, 5));
  } else {
    DISTRIB_CSD_AB = false;
    report_line("No CSD size distribution within the ab plane");
  }

  next_line();
  if (int_field(kU) != 0) TEST_DISYM = true;
  if (TEST_DISYM) {
    report_line("");
    report_line("Dissymmetric transmission setting");
    next_line();
    RHO_DISYM = real_field(kS);
    LAMBDA_DISYM = real_field(kS);
    report_line("Angular position of the sample: " + fixed(RHO_DISYM, 5));
    report_line("Wavelength:" + fixed(LAMBDA_DISYM, 5));
    report_line("Orientation weights of the symmetric setting are used");
  }

  next_line();
  STEP_PSI = real_field(kS);
  STEP_PHI = real_field(kS);
  report_line("Integration step for the orientation: " + fixed(STEP_PSI, 5));
  report_line("Step between values for the N(Phi) function:" + fixed(STEP_PHI, 5));
}

}  // namespace zerulan
