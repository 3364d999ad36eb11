// The engine's global model: every table read from the structure model and every
// result, with the run sequence that fills them in a fixed order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "CMatrix.h"
#include "error.h"
#include "powder_kernel.h"
#include "run_state.h"
#include "field_scan.h"

namespace zerulan {

// The engine's error: line() is the model-file line involved, or 0.
class ModelError : public failure::Error {
 public:
  explicit ModelError(const std::string& what, int line = 0) : failure::Error(what, {}, line) {}
};

using RealTable1 = std::vector<double>;
using RealTable2 = std::vector<std::vector<double>>;
using RealTable3 = std::vector<std::vector<std::vector<double>>>;
using IntTable1 = std::vector<std::int32_t>;
using IntTable2 = std::vector<std::vector<std::int32_t>>;

// Seconds on a steady clock, for the stage times.
double stage_clock();

class GlobalModel {
 public:
  GlobalModel();
  // A model that computes with the caller's RunState, which must outlive it.
  explicit GlobalModel(RunState& lent);
  GlobalModel(const GlobalModel&) = delete;
  GlobalModel& operator=(const GlobalModel&) = delete;

 private:
  std::unique_ptr<RunState> own_state_;  // before `state`, which may refer to it

 public:
  // Constants.
  double PI = std::numbers::pi;
  double PI180 = std::numbers::pi / 180.0;
  double LAMBDA = 1.54184;
  double EPSILON = 1e-15;

  // Streams of the run; set by READ_INPUT or by a test.
  std::istream* FICHIER_ENTREE = nullptr;
  std::ostream* FICHIER_SORTIE = nullptr;

  // Layer model.
  std::int32_t NB_LAYER = 0;
  double PARAM_A = 0, PARAM_B = 0, GAMMA_DEG = 0, AREA_UNIT = 0;
  double STEP_SCAT_FAC = 0;
  std::int32_t NB_SCAT_FAC = 0;
  IntTable1 NB_TYPE_ATOM;
  IntTable2 NB_ATOM_TYPEX;
  RealTable2 D_WALLER;
  RealTable3 SCAT_FAC;
  RealTable3 X, Y, Z, OCCUP;
  bool TEST_ROT = false;

  // Stacking model.
  std::int32_t MAT_SIZE = 0;
  double CSDS_MEAN = 0;
  std::int32_t CSDS_MAX = 0;
  double RANDOM_TRANSLAT = 0;
  RealTable1 WI;
  IntTable2 NB_TRANSLAT;
  RealTable3 PROBA_TRANSLAT;
  RealTable3 X_TRANSLAT, Y_TRANSLAT, Z_TRANSLAT;
  RealTable3 SIGMA_X, SIGMA_Y, SIGMA_Z;
  double SIGMA = 0, ANGLE_SIGMA = 0;

  // Rods and powder settings.
  std::int32_t NB_RODS = 0;
  IntTable1 H_ROD, K_ROD;
  std::int32_t NB_VALUES_RODS = 0;
  double START_Z = 0, STEP_Z = 0;
  std::int32_t NB_PAS_ORIEN = 0;
  double STEP_ORIEN = 0;
  RealTable1 ORIEN_FUNC;
  std::int32_t NB_VALUES_POW = 0;
  double START_POW_S = 0, STEP_POW_S = 0;
  std::int32_t NB_TUR3 = 76;
  double STEP_TUR3 = 0.02;
  RealTable1 TUR3;
  double RADIUS_CSD = 0, DELTA_STRAIN = 0;
  bool DISTRIB_CSD_AB = false;
  double ALPHA_CSD_AB = 0, BETA2_CSD_AB = 0;
  bool TEST_DISYM = false;
  double RHO_DISYM = 0, LAMBDA_DISYM = 0;
  double STEP_PSI = 0, STEP_PHI = 0;

  // Results.
  RealTable2 INT_ROD;
  RealTable1 SZR;
  RealTable1 POWDER_INT;

  // Routines of the run, in run order.
  void READ_LAYERS();
  void READ_STACKING();
  void READ_RECIP_SPACE();
  void READ_POWDER_INPUT();

  // Runs the whole sequence in `dir`: opens the model and the report there.
  void run(const std::filesystem::path& dir);

  // Report helpers: one CRLF-terminated line, buffered; the run flushes the report at the
  // end of each stage (reading, rods, powder), so a stopped run keeps every finished stage.
  void report_line(const std::string& text);
  void flush_report();

  // The model file that `run` read: "zerulan.dat", or "Zerulan.dat" when only that exists.
  std::string model_name = "zerulan.dat";

  // Current 1-based line number in the model file (0 before the first line).
  int line_number() const { return line_no_; }

  // Largest total size of the tables the readers may allocate; a count that would need
  // more stops the run instead of exhausting memory.
  // Largest domain radius in the ab plane the model may give, in ångström (1 mm).
  static constexpr double kMaxDomainRadius = 1e7;

  static constexpr std::uint64_t kDefaultTableBudget = std::uint64_t{2} << 30;
  void set_table_budget(std::uint64_t bytes) { table_budget_ = bytes; }

  // One field as a reader took it: the line, where the number's text lies in that line
  // (begin == end when no digits were read), where the taken part of the line ends, and
  // the kind of field. Marks in the model file are placed and checked against these.
  struct FieldRecord {
    int line = 0;
    std::size_t begin = 0, end = 0, taken_end = 0;
    bool integer = false, unsigned_field = false, whole_line = false, in_list = false;
  };
  // Told of every field the readers take (and of an atom label, as a whole-line field).
  std::function<void(const FieldRecord&)> field_observer;

 private:
  // Model-file reading: the current line, the part of it not yet taken, and the tables'
  // running size against the budget.
  void next_line();
  std::int32_t int_field(fieldscan::Sign sign,
                         fieldscan::Extent extent = fieldscan::Extent::Open);
  double real_field(fieldscan::Sign sign);
  void read_value_list(RealTable1& values, std::int32_t count, int decimals);
  void observe_field(std::string_view before, std::size_t length, bool integer, fieldscan::Sign sign,
                     fieldscan::Extent extent);
  bool in_list_ = false;
  void claim_table_bytes(std::uint64_t count, std::uint64_t bytes_each, const char* count_name);
  [[noreturn]] void fail(const std::string& what) const;
  void echo(const std::string& text);
  void echo_value(double value, int decimals);

  std::string line_;
  std::string_view rest_;
  bool past_end_ = false;
  std::uint64_t table_bytes_ = 0;
  std::uint64_t table_budget_ = kDefaultTableBudget;

  int line_no_ = 0;

  // ===== Calculation: rotated layers, rods, powder pattern ===========================
 public:
  // Rod module, shared by the routines of one rod point.
  std::int32_t H_INDEX = 0, K_INDEX = 0;
  double ZED = 0;
  CplxTable2 UNIT_MATRIX_CPLX;
  TCMATRIX WI_MATRIX;
  RealTable3 COEFF_A, COEFF_B, PROBA_TRANSLAT_M;
  RealTable2 SCAT_FAC_I, CORT;
  std::vector<TCPLX> STRUCT_FACT;
  TCMATRIX A_MATRIX, Q_MATRIX, R_MATRIX, WR, AWR;
  // Working storage of MATRICE_R. The domain-thickness weights depend only on CSDS_MEAN
  // and CSDS_MAX, so they are computed once per calculation; the matrices are kept so
  // that no point allocates.
  TCMATRIX QP, QIN;
  RealTable1 COEF_CSDS, COEF;

  // Powder module: N(phi), and the stream the pattern is written to. When FICHIER_TRA
  // is null, CALC_POWDER writes `pattern_path` through a temporary file renamed on
  // success, so a failed run leaves an older pattern in place.
  RealTable1 ORIEN;
  std::ostream* FICHIER_TRA = nullptr;
  std::filesystem::path pattern_path;

  // How the run computes, its progress and times, and the fast path's working tables:
  // the model's own RunState unless the caller lent one.
  RunState& state;

  void CALC_ROD();
  void GENERATE_ROTATED_LAYERS2();
  void MATRICE_WI();
  void CALC_DIST_REC_SPACE(double& TAMP_EXT);
  void STRUCTURE_FACTOR();
  void MATRICE_A();
  void CALC_DEVIATION();
  void CALC_SIGMA();
  void MATRICE_Q();
  void MATRICE_R();

  void CALC_POWDER();
  void ORIENTATION1();
  // Linear interpolation in TABLE sampled every STEP_TABLE from 0. Never reads outside
  // the table: an abscissa exactly on the last node gives that node's value, one with
  // no node on either side gives 0.
  static double LINEAR_INTERP(double X_INTERP, double STEP_TABLE, const RealTable1& TABLE);
  // N(PHA) from ORIEN, PHA in radians; beyond 90 degrees the weight of 180 - PHA.
  double orientation_weight(double PHA) const;
  // The pattern file's lines: header, count, then s and intensity per point.
  void write_pattern(std::ostream& out) const;
  // The calculated pattern file's text: the two header lines, then "s   intensity" lines.
  std::string pattern_text() const;

 private:
  // Parallel, vectorised evaluation of the same formulas (parallel_driver.cpp). Results
  // agree with the plain routines to rounding and do not depend on the thread count.
  // Prepares the points of one rod (in rod order, so refusals come where the plain
  // routines would raise them); compute_prepared_rods then evaluates them all at once.
  void prepare_rod_points(std::int32_t rod);
  // Every point of one rod through the plain routines, one after another.
  void plain_rod_points(RealTable1& rod);
  void compute_prepared_rods();
  // Radius, profile width and the like of rod L for the domain radius R; refuses radii
  // that are not positive.
  PowderRod powder_rod_geometry(double R, std::int32_t L, double S_ZERO_MIN) const;
  bool integrate_powder_fast(const double* radii, const double* freq, int nb_radii,
                             double s_zero_min);
  void progress(double fraction);
  void check_calculation_tables() const;
  // The calculation's own tables draw on what the readers left of the table budget.
  void check_table_budget(std::uint64_t count, std::uint64_t bytes_each,
                          const std::string& what) const;
  void check_structure_factor_input();
  void prepare_csds_weights();
  void write_pattern_file();
  bool structure_factor_checked_ = false;
  bool csds_weights_ready_ = false;
};

}  // namespace zerulan
