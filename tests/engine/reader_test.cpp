// The structure model reader: report echo of every section, reading rules, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "reader_test_util.h"

namespace {

using readertest::join_lines;
using readertest::read_model;
using readertest::report_lines;

const double kPi = 3.141592653589793;

// `count` values start, start + step, ... as text with two decimals on one line.
std::string value_line(int count, double start, double step) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f ", start + i * step);
    s += buf;
  }
  return s;
}

// The echo of the same values: three blanks and `decimals` decimals each (printf rounding).
std::string echo_line(int count, double start, double step, int decimals) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "   %.*f", decimals, start + i * step);
    s += buf;
  }
  return s;
}

// ---------------------------------------------------------------------------------------
// A model with two layer types and two states that uses most of the reading rules at
// once: comments after fields, lists over several lines with a blank line inside, commas,
// signs on unsigned fields, fewer numbers than fields, a negative count, an empty label,
// blank lines before the rotation flag, the lognormal and dissymmetric settings.

std::vector<std::string> rich_model_lines() {
  return {
      "2",
      "5.0229  2.9  90.00  ! cell",
      "0.25  5",
      "2",
      "1 'Layer Mn'",
      "0.5",
      "25 24.5 23",
      "22 21.25",
      "0.00   0.00   0.00   1   'Mn'",
      "2 'Layer O'",
      "-1.0",
      "8 7.5",
      "",
      "6.25 6 ! after the list",
      "-.33333   0.00000  -1.00     1.00   'O'",
      "0.33333,0,1.00,1",
      "1",
      "1",
      "+0.75",
      "1 2 3 4 5 6 7",
      "0.5 0.5",
      "",
      "   ",
      "1",
      "2",
      "12 ! mean thickness",
      "40",
      "0.05",
      "0.6",
      "1",
      "1.0  0.333  0.0  0.0  0.0  7.2  0.0",
      "2",
      "0.5 -0.333 0.01 0 0 7.2 0.1",
      "0.5 0.333",
      "0.4",
      "0",
      "-1",
      "0.1  30",
      "3",
      "200  0.0  0.01",
      "1 -1",
      "2,0",
      "-3 1 ! comment",
      "4  30   ! orientation",
      "1 1",
      "2",
      "",
      "1000  0.02  0.001",
      value_line(30, 1.0, -0.01),
      value_line(30, 0.70, -0.01),
      value_line(16, 0.40, -0.01),
      "25 0.3",
      "free text 1 2 3",
      "1 2.5 0.2",
      "1",
      "10  1.5",
      "0.5  0.25",
  };
}

std::vector<std::string> rich_model_report() {
  return {
      "The layer contains 2 type(s) of layers",
      "A Parameter of the unit cell: 5.02290",
      "B Parameter of the unit cell: 2.90000",
      "Gamma angle of the unit cell (degrees): 90.00000",
      "",
      "Number of scattering factors for each atom type: 5",
      "Step between two values of the scattering factors: 0.25000 reciprocal Angstroems",
      "",
      "Layer type 0",
      "Number of different atom types: 2",
      "Atoms of 'Layer Mn'",
      "Isotropic temperature factor: 0.500",
      "Scattering factors: ",
      "   25.000   24.500   23.000   22.000   21.250",
      "Atomic coordinates and occupancies: ",
      "   0.000   0.000   0.000   1.000",
      "Atoms of 'Layer O'",
      "Isotropic temperature factor: 0.000",
      "Scattering factors: ",
      "   8.000   7.500   0.000   6.250   6.000",
      "Atomic coordinates and occupancies: ",
      "   -0.333   0.000   -1.000   1.000",
      "   0.333   0.000   1.000   1.000",
      "",
      "Layer type 1",
      "Number of different atom types: 1",
      "Atoms of ",
      "Isotropic temperature factor: 0.000",
      "Scattering factors: ",
      "   1.000   2.000   3.000   4.000   5.000",
      "Atomic coordinates and occupancies: ",
      "   0.500   0.500   0.000   0.000",
      "",
      "",
      "Size of the matrix used in the calculation: 2",
      "Mean and maximum number of layers in the CSDs (lognormal distribution): 12.000  40",
      "Probability of random translations between successive layers: 0.050",
      "Abundance of the 0-eth layer: 0.600",
      "Number of translations between type 0 and type 0 layers: 1",
      "Proba : 1.000   X_Translat: 0.33300   Sigma_X: 0.00000   Y_Translat: 0.00000   "
      "Sigma_Y: 0.00000   Z_Translat: 7.200   Sigma_Z: 0.00000",
      "Number of translations between type 0 and type 1 layers: 2",
      "Proba : 0.500   X_Translat: -0.33300   Sigma_X: 0.01000   Y_Translat: 0.00000   "
      "Sigma_Y: 0.00000   Z_Translat: 7.200   Sigma_Z: 0.10000",
      "Proba : 0.500   X_Translat: 0.33300   Sigma_X: 0.00000   Y_Translat: 0.00000   "
      "Sigma_Y: 0.00000   Z_Translat: 0.000   Sigma_Z: 0.00000",
      "Abundance of the 1-eth layer: 0.400",
      "Number of translations between type 1 and type 0 layers: 0",
      "Number of translations between type 1 and type 1 layers: -1",
      "Deviation coefficient in a given direction: 0.100",
      "Angle of this deviation relative to the a-axis: 30.00000",
      "",
      "3 rods are calculated.",
      "200 values are calculated along each rod, from 0.00000 to 1.99000",
      "h and k indexes for rod 0 are 1 and -1",
      "h and k indexes for rod 1 are 2 and 0",
      "h and k indexes for rod 2 are -3 and 1",
      "",
      "Powder intensity calcuation",
      "Number of values for the orientation function 4",
      "Step between two values of the orientation function  3.0000000000000000E+001",
      "Orientation function:    1.0000   1.0000   2.0000   0.0000",
      "1000 data points are calculated from 0.02000 to 1.01900  (s-range in reciprocal \xC3\x85)",
      echo_line(30, 1.0, -0.01, 3) + echo_line(30, 0.70, -0.01, 3) +
          echo_line(16, 0.40, -0.01, 3),
      "Average radius (in \xC3\x85) of the coherent scattering domains within the ab plane: "
      "25.000",
      "Reduction of coherent scattering domain sizes within the ab plane due to strain "
      "(delta value): 0.300",
      "Lognormal distribution of CSD sizes within the ab plane",
      "Alpha and Beta^2 parameters of the lognormal distribution of CSD sizes within the ab "
      "plane: 2.50000   0.20000",
      "",
      "Dissymmetric transmission setting",
      "Angular position of the sample: 10.00000",
      "Wavelength:1.50000",
      "Orientation weights of the symmetric setting are used",
      "Integration step for the orientation: 0.50000",
      "Step between values for the N(Phi) function:0.25000",
  };
}

TEST(Reader, RichModelReportLineByLine) {
  auto o = read_model(join_lines(rich_model_lines()));
  ASSERT_FALSE(o.failed) << o.error_line << ": " << o.error;
  auto got = report_lines(o.report);
  auto want = rich_model_report();
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    SCOPED_TRACE("report line " + std::to_string(i + 1));
    ASSERT_LT(i, got.size());
    ASSERT_LT(i, want.size()) << "extra line: " << got[i];
    EXPECT_EQ(got[i], want[i]);
  }
}

TEST(Reader, RichModelValues) {
  auto o = read_model(join_lines(rich_model_lines()));
  ASSERT_FALSE(o.failed) << o.error;
  const auto& m = *o.model;
  EXPECT_EQ(m.NB_LAYER, 2);
  EXPECT_DOUBLE_EQ(m.AREA_UNIT, 5.0229 * 2.9);
  EXPECT_NEAR(m.AREA_UNIT, 14.56641, 5e-6);
  EXPECT_EQ(m.NB_TYPE_ATOM, (zerulan::IntTable1{2, 1}));
  EXPECT_EQ(m.NB_ATOM_TYPEX, (zerulan::IntTable2{{1, 2}, {1}}));
  EXPECT_EQ(m.SCAT_FAC[0][1], (zerulan::RealTable1{8, 7.5, 0, 6.25, 6}));
  EXPECT_EQ(m.SCAT_FAC[1][0], (zerulan::RealTable1{1, 2, 3, 4, 5}));
  EXPECT_EQ(m.X[0][1], (zerulan::RealTable1{-0.33333, 0.33333}));
  EXPECT_EQ(m.Z[0][1], (zerulan::RealTable1{-1, 1}));
  EXPECT_EQ(m.OCCUP[1][0], (zerulan::RealTable1{0}));
  EXPECT_EQ(m.D_WALLER[0][1], 0.0);
  EXPECT_TRUE(m.TEST_ROT);

  EXPECT_EQ(m.MAT_SIZE, 2);
  EXPECT_EQ(m.CSDS_MEAN, 12.0);
  EXPECT_EQ(m.CSDS_MAX, 40);
  EXPECT_EQ(m.WI, (zerulan::RealTable1{0.6, 0.4}));
  EXPECT_EQ(m.NB_TRANSLAT, (zerulan::IntTable2{{1, 2}, {0, -1}}));
  EXPECT_EQ(m.X_TRANSLAT[0][1], (zerulan::RealTable1{-0.333, 0.333}));
  EXPECT_EQ(m.SIGMA_Z[0][1], (zerulan::RealTable1{0.1, 0}));
  EXPECT_TRUE(m.PROBA_TRANSLAT[1][1].empty());
  EXPECT_EQ(m.SIGMA, 0.1);
  EXPECT_EQ(m.ANGLE_SIGMA, 30.0);

  EXPECT_EQ(m.H_ROD, (zerulan::IntTable1{1, 2, -3}));
  EXPECT_EQ(m.K_ROD, (zerulan::IntTable1{-1, 0, 1}));
  EXPECT_EQ(m.NB_VALUES_RODS, 200);

  // Trapezoidal integral of f sin(alpha) for f = 1, 1, 2, 0 at 0, 30, 60, 90 degrees.
  const double t = kPi / 6 * (0.5 + std::sqrt(3.0));
  ASSERT_EQ(m.ORIEN_FUNC.size(), 4u);
  EXPECT_NEAR(m.ORIEN_FUNC[0], 1 / t, 1e-14);
  EXPECT_NEAR(m.ORIEN_FUNC[1], 1 / t, 1e-14);
  EXPECT_NEAR(m.ORIEN_FUNC[2], 2 / t, 1e-14);
  EXPECT_EQ(m.ORIEN_FUNC[3], 0.0);
  EXPECT_EQ(m.NB_VALUES_POW, 1000);
  EXPECT_EQ(m.NB_TUR3, 76);
  EXPECT_EQ(m.STEP_TUR3, 0.02);
  ASSERT_EQ(m.TUR3.size(), 76u);
  EXPECT_NEAR(m.TUR3[75], 0.25, 1e-12);
  EXPECT_EQ(m.RADIUS_CSD, 25.0);
  EXPECT_EQ(m.DELTA_STRAIN, 0.3);
  EXPECT_TRUE(m.DISTRIB_CSD_AB);
  EXPECT_EQ(m.ALPHA_CSD_AB, 2.5);
  EXPECT_EQ(m.BETA2_CSD_AB, 0.2);
  EXPECT_TRUE(m.TEST_DISYM);
  EXPECT_EQ(m.RHO_DISYM, 10.0);
  EXPECT_EQ(m.LAMBDA_DISYM, 1.5);
  EXPECT_EQ(m.STEP_PSI, 0.5);
  EXPECT_EQ(m.STEP_PHI, 0.25);
}

TEST(Reader, CarriageReturnLineEndsReadTheSame) {
  auto lf = read_model(join_lines(rich_model_lines(), "\n"));
  auto crlf = read_model(join_lines(rich_model_lines(), "\r\n"));
  ASSERT_FALSE(crlf.failed) << crlf.error;
  EXPECT_EQ(lf.report, crlf.report);
  // A byte order mark before the first line changes nothing either.
  auto bom = read_model("\xEF\xBB\xBF" + join_lines(rich_model_lines(), "\n"));
  ASSERT_FALSE(bom.failed) << bom.error;
  EXPECT_EQ(lf.report, bom.report);
}

// The first lines that the template generator writes: the report begins as the worked
// example says.
TEST(Reader, TemplateExampleBeginning) {
  std::string text =
      "1\n5.0229  2.9  90.00\n0.100  27\n8\n1 'Layer Mn'\n0.5\n"
      "24.995 24.278 22.611 20.746 18.933 17.270 15.751 14.362 13.089 11.926\n"
      "10.870 9.916 9.058 8.290 7.604 6.991 6.445 5.958 5.524 5.137\n"
      "4.791 4.483 4.207 3.961 3.741 3.545 3.371\n"
      "0.00   0.00   0.00   1   'Mn'\n";
  auto o = read_model(text, 1);
  auto lines = report_lines(o.report);
  const std::vector<std::string> want = {
      "The layer contains 1 type(s) of layers",
      "A Parameter of the unit cell: 5.02290",
      "B Parameter of the unit cell: 2.90000",
      "Gamma angle of the unit cell (degrees): 90.00000",
      "",
      "Number of scattering factors for each atom type: 27",
      "Step between two values of the scattering factors: 0.10000 reciprocal Angstroems",
      "",
      "Layer type 0",
      "Number of different atom types: 8",
      "Atoms of 'Layer Mn'",
      "Isotropic temperature factor: 0.500",
      "Scattering factors: ",
  };
  ASSERT_GE(lines.size(), want.size() + 3);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]);
  EXPECT_EQ(lines[13].rfind("   24.995   24.278   22.611", 0), 0u) << lines[13];
  EXPECT_EQ(lines[14], "Atomic coordinates and occupancies: ");
  EXPECT_EQ(lines[15], "   0.000   0.000   0.000   1.000");
  EXPECT_NEAR(o.model->AREA_UNIT, 14.56641, 5e-6);
}

// ---------------------------------------------------------------------------------------
// One-line variations of a small base model. Lines are counted from 1 as in an editor.

std::vector<std::string> base_lines() {
  return {
      "1",                                      // 1  layer types
      "5.0229  2.9  90.00",                     // 2  cell
      "0.100  3",                               // 3  scattering-factor grid
      "1",                                      // 4  atom types
      "1 'Layer Mn'",                           // 5  header
      "0.5",                                    // 6  B
      "24.995 24.278 22.611",                   // 7  scattering factors
      "0.00   0.00   0.00   1   'Mn'",          // 8  atom
      "0",                                      // 9  rotation flag
      "1",                                      // 10 states
      "12",                                     // 11 mean thickness
      "40",                                     // 12 largest thickness
      "0",                                      // 13 random translations
      "1",                                      // 14 abundance
      "1",                                      // 15 translations 0 -> 0
      "1.0  0.333  0.0  0.0  0.0  7.2  0.0",    // 16 translation
      "0 0",                                    // 17 deviation
      "2",                                      // 18 rods
      "200  0.0  0.01",                         // 19 points along the rods
      "1 -1",                                   // 20 rod 0
      "2 0",                                    // 21 rod 1
      "91 1",                                   // 22 orientation grid
      value_line(91, 1.0, 0.0),                 // 23 orientation function
      "1000  0.02  0.001",                      // 24 powder range
      value_line(76, 1.0, 0.0),                 // 25 rod profile
      "25.000    0",                            // 26 domain size
      "free line",                              // 27 ignored
      "0",                                      // 28 size distribution
      "0",                                      // 29 dissymmetric flag
      "0.5 0.25",                               // 30 integration steps
  };
}

struct Edit {
  int line;          // 1-based line of the base model to replace
  std::string text;  // may hold several lines
};

std::string edited_base(const std::vector<Edit>& edits, int keep_lines = 0) {
  auto lines = base_lines();
  if (keep_lines > 0) lines.resize(static_cast<std::size_t>(keep_lines));
  for (const auto& e : edits) lines[static_cast<std::size_t>(e.line - 1)] = e.text;
  return join_lines(lines);
}

bool contains_run(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
  return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
}

bool ends_with_run(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
  return lines.size() >= run.size() &&
         std::equal(run.begin(), run.end(), lines.end() - static_cast<long>(run.size()));
}

struct EchoCase {
  const char* what;
  std::vector<Edit> edits;
  int readers;                     // how many section readers to run
  std::vector<std::string> lines;  // consecutive report lines expected
  bool at_end = false;             // ...as the last lines of the report
};

TEST(Reader, EchoOfLineVariations) {
  const std::string strain =
      "Reduction of coherent scattering domain sizes within the ab plane due to strain "
      "(delta value): ";
  const std::string alpha_beta =
      "Alpha and Beta^2 parameters of the lognormal distribution of CSD sizes within the ab "
      "plane: ";
  const std::string step_orien = "Step between two values of the orientation function ";
  const std::vector<EchoCase> cases = {
      {"comment after the cell", {{2, "5.0229  2.9  90.00  ! cell"}}, 1,
       {"A Parameter of the unit cell: 5.02290", "B Parameter of the unit cell: 2.90000",
        "Gamma angle of the unit cell (degrees): 90.00000"}},
      {"cell with one value", {{2, "5.0229"}}, 1,
       {"A Parameter of the unit cell: 5.02290", "B Parameter of the unit cell: 0.00000",
        "Gamma angle of the unit cell (degrees): 0.00000"}},
      {"commas in the cell", {{2, "5,0229 2,9 90"}}, 1,
       {"A Parameter of the unit cell: 5.00000", "B Parameter of the unit cell: 229.00000",
        "Gamma angle of the unit cell (degrees): 2.00000"}},
      {"signed unsigned gamma", {{2, "5.0229 2.9 -90"}}, 1,
       {"Gamma angle of the unit cell (degrees): 0.00000"}},
      {"signed count of scattering factors reads 0; its list still takes a line",
       {{3, "0.1 +3"}}, 1,
       {"Number of scattering factors for each atom type: 0",
        "Step between two values of the scattering factors: 0.10000 reciprocal Angstroems",
        "", "Layer type 0", "Number of different atom types: 1", "Atoms of 'Layer Mn'",
        "Isotropic temperature factor: 0.500", "Scattering factors: ", "",
        "Atomic coordinates and occupancies: ", "   0.000   0.000   0.000   1.000"}},
      {"layer count with a comment reads 0", {{1, "1 ! one layer"}}, 1,
       {"The layer contains 0 type(s) of layers"}},
      {"header without label", {{5, "1"}}, 1, {"Atoms of "}},
      {"label keeps inner blanks", {{5, "1   'Layer  Mn'  "}}, 1, {"Atoms of 'Layer  Mn'"}},
      {"signed temperature factor reads 0", {{6, "-0.5"}}, 1,
       {"Isotropic temperature factor: 0.000"}},
      {"list over two lines", {{7, "24.995\n24.278 22.611"}}, 1,
       {"Scattering factors: ", "   24.995   24.278   22.611"}},
      {"blank line inside a list gives 0", {{7, "24.995\n\n22.611"}}, 1,
       {"Scattering factors: ", "   24.995   0.000   22.611",
        "Atomic coordinates and occupancies: ", "   0.000   0.000   0.000   1.000"}},
      {"text after the last value", {{7, "24.995 24.278 22.611 ! f(Mn)"}}, 1,
       {"   24.995   24.278   22.611"}},
      {"atom with signs and a label", {{8, "-.33333   0.00000  -1.00     1.00   'O'"}}, 1,
       {"   -0.333   0.000   -1.000   1.000"}},
      {"atom with two numbers", {{8, "0.5 0.25"}}, 1, {"   0.500   0.250   0.000   0.000"}},
      {"atom with commas", {{8, "0.5,0.25,1,0.5"}}, 1, {"   0.500   0.250   1.000   0.500"}},
      {"rotation flag after blank lines", {{9, "\n  \n\t\n0"}, {10, "1"}}, 2,
       {"", "", "Size of the matrix used in the calculation: 1"}},
      {"state count with a comment reads 0", {{10, "1 x"}}, 3,
       {"Size of the matrix used in the calculation: 0",
        "Mean and maximum number of layers in the CSDs (lognormal distribution): 12.000  40",
        "Probability of random translations between successive layers: 0.000",
        "Deviation coefficient in a given direction: 1.000",
        "Angle of this deviation relative to the a-axis: 0.00000", "",
        "1 rods are calculated."}},
      {"negative state count", {{10, "-1"}}, 2,
       {"Size of the matrix used in the calculation: -1",
        "Mean and maximum number of layers in the CSDs (lognormal distribution): 12.000  40",
        "Probability of random translations between successive layers: 0.000",
        "Deviation coefficient in a given direction: 1.000",
        "Angle of this deviation relative to the a-axis: 0.00000", ""},
       true},
      {"comment after the mean thickness", {{11, "12 ! mean thickness"}}, 2,
       {"Mean and maximum number of layers in the CSDs (lognormal distribution): 12.000  40"}},
      {"translation with two numbers", {{16, "1.0  -0.333"}}, 2,
       {"Proba : 1.000   X_Translat: -0.33300   Sigma_X: 0.00000   Y_Translat: 0.00000   "
        "Sigma_Y: 0.00000   Z_Translat: 0.000   Sigma_Z: 0.00000"}},
      {"translation as in the worked example", {}, 2,
       {"Proba : 1.000   X_Translat: 0.33300   Sigma_X: 0.00000   Y_Translat: 0.00000   "
        "Sigma_Y: 0.00000   Z_Translat: 7.200   Sigma_Z: 0.00000"}},
      {"no translation: the next line is the deviation", {{15, "0"}}, 2,
       {"Number of translations between type 0 and type 0 layers: 0",
        "Deviation coefficient in a given direction: 1.000",
        "Angle of this deviation relative to the a-axis: 0.33300", ""},
       true},
      {"negative rod count", {{18, "-2"}}, 3,
       {"-2 rods are calculated.",
        "200 values are calculated along each rod, from 0.00000 to 1.99000"},
       true},
      {"rod with comment", {{20, "1 -1 ! comment"}}, 3,
       {"h and k indexes for rod 0 are 1 and -1", "h and k indexes for rod 1 are 2 and 0"}},
      {"rod with comma and plus", {{20, "+1,-1"}}, 3, {"h and k indexes for rod 0 are 1 and -1"}},
      {"orientation step 0.5", {{22, "1 0.5"}}, 4,
       {step_orien + " 5.0000000000000000E-001", "Orientation function:    1.0000"}},
      {"orientation step 2", {{22, "1 2"}}, 4, {step_orien + " 2.0000000000000000E+000"}},
      {"orientation step 0.1", {{22, "1 0.1"}}, 4, {step_orien + " 1.0000000000000001E-001"}},
      {"orientation step -0.25", {{22, "1 -0.25"}}, 4,
       {step_orien + "-2.5000000000000000E-001"}},
      {"orientation step 123.456", {{22, "1 123.456"}}, 4,
       {step_orien + " 1.2345600000000000E+002"}},
      {"orientation step 1e100", {{22, "1 1e100"}}, 4, {step_orien + " 1.0000000000000000E+100"}},
      {"orientation step 0.001", {{22, "1 0.001"}}, 4, {step_orien + " 1.0000000000000000E-003"}},
      {"powder range", {}, 4,
       {"1000 data points are calculated from 0.02000 to 1.01900  (s-range in reciprocal "
        "\xC3\x85)"}},
      {"domain size without strain", {{26, "25.000"}}, 4, {strain + "0.000"}},
      {"domain size with strain", {{26, "25 0.3"}}, 4,
       {"Average radius (in \xC3\x85) of the coherent scattering domains within the ab plane: "
        "25.000",
        strain + "0.300"}},
      {"free line with numbers", {{27, "1 2 3"}}, 4,
       {"No CSD size distribution within the ab plane",
        "Integration step for the orientation: 0.50000"}},
      {"empty free line", {{27, ""}}, 4, {"No CSD size distribution within the ab plane"}},
      {"derived lognormal parameters", {{28, "1"}}, 4,
       {"Lognormal distribution of CSD sizes within the ab plane", alpha_beta + "3.03610   0.36554",
        "Integration step for the orientation: 0.50000"}},
      {"given lognormal parameters", {{28, "1 2.5 0.2"}}, 4,
       {"Lognormal distribution of CSD sizes within the ab plane",
        alpha_beta + "2.50000   0.20000"}},
      {"distribution flag 0 ignores the parameters", {{28, "0 2.5 0.2"}}, 4,
       {"No CSD size distribution within the ab plane",
        "Integration step for the orientation: 0.50000"}},
      {"distribution flag 2", {{28, "2"}}, 4, {"No CSD size distribution within the ab plane"}},
      {"signed dissymmetric flag reads 0", {{29, "-1"}, {30, "0.5 0.25"}}, 4,
       {"No CSD size distribution within the ab plane",
        "Integration step for the orientation: 0.50000",
        "Step between values for the N(Phi) function:0.25000"},
       true},
      {"dissymmetric setting", {{29, "1\n20.0  1.5"}}, 4,
       {"No CSD size distribution within the ab plane", "", "Dissymmetric transmission setting",
        "Angular position of the sample: 20.00000", "Wavelength:1.50000",
        "Orientation weights of the symmetric setting are used",
        "Integration step for the orientation: 0.50000",
        "Step between values for the N(Phi) function:0.25000"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = read_model(edited_base(c.edits), c.readers);
    EXPECT_FALSE(o.failed) << o.error_line << ": " << o.error;
    auto lines = report_lines(o.report);
    if (c.at_end)
      EXPECT_TRUE(ends_with_run(lines, c.lines)) << o.report;
    else
      EXPECT_TRUE(contains_run(lines, c.lines)) << o.report;
  }
}

TEST(Reader, FlagsAndCountsOfLineVariations) {
  EXPECT_FALSE(read_model(edited_base({}), 1).model->TEST_ROT);
  EXPECT_TRUE(read_model(edited_base({{9, "\n\n  \n1"}}), 1).model->TEST_ROT);
  EXPECT_TRUE(read_model(edited_base({{9, "3 ! rotate"}}), 1).model->TEST_ROT);
  EXPECT_FALSE(read_model(edited_base({{9, "-1"}}), 1).model->TEST_ROT);  // unsigned

  auto two_lines = read_model(edited_base({{7, "24.995 24.278\n22.611"}}), 1);
  auto one_line = read_model(edited_base({}), 1);
  EXPECT_EQ(two_lines.model->SCAT_FAC, one_line.model->SCAT_FAC);

  auto none = read_model(edited_base({{10, "1 x"}}), 3);
  EXPECT_EQ(none.model->MAT_SIZE, 0);
  EXPECT_TRUE(none.model->WI.empty());
  EXPECT_TRUE(none.model->NB_TRANSLAT.empty());

  auto negative = read_model(edited_base({{18, "-2"}}), 3);
  EXPECT_EQ(negative.model->NB_RODS, -2);
  EXPECT_TRUE(negative.model->H_ROD.empty());
}

// 27 scattering factors in one line, or 10 + 10 + 7, give the same table; with an empty
// line after the second line the 21st value is 0 and the 27th is the sixth of the last line.
TEST(Reader, ScatteringFactorListLayouts) {
  std::vector<double> f(27);
  for (int i = 0; i < 27; ++i) f[static_cast<std::size_t>(i)] = 30.0 - i;
  auto line = [&](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += std::to_string(static_cast<int>(f[static_cast<std::size_t>(i)])) + " ";
    return s;
  };
  auto model = [&](const std::string& list) {
    return edited_base({{3, "0.1 27"}, {7, list}});
  };
  auto one = read_model(model(line(0, 27)), 1);
  auto three = read_model(model(line(0, 10) + "\n" + line(10, 20) + "\n" + line(20, 27)), 1);
  auto gap = read_model(model(line(0, 10) + "\n" + line(10, 20) + "\n\n" + line(20, 27)), 1);
  EXPECT_EQ(one.model->SCAT_FAC[0][0], f);
  EXPECT_EQ(three.model->SCAT_FAC[0][0], f);
  const auto& g = gap.model->SCAT_FAC[0][0];
  ASSERT_EQ(g.size(), 27u);
  EXPECT_EQ(g[19], f[19]);
  EXPECT_EQ(g[20], 0.0);
  EXPECT_EQ(g[26], f[25]);  // the sixth value of the last line
  // The seventh value of the last line was text after the list; the atom line follows.
  EXPECT_EQ(gap.model->X[0][0], std::vector<double>{0.0});
  EXPECT_EQ(gap.model->OCCUP[0][0], std::vector<double>{1.0});
}

TEST(Reader, OrientationFunctionIsNormalised) {
  // 91 values at 1 degree, all 1: divided by sum of sin(i deg)*pi/180 - pi/360, with the
  // sum of sines in closed form.
  const double th = kPi / 180;
  const double sines = std::sin(90 * th / 2) * std::sin(91 * th / 2) / std::sin(th / 2);
  const double t = sines * kPi / 180 - kPi / 360;
  EXPECT_NEAR(t, 0.999975, 1e-6);
  auto flat = read_model(edited_base({}));
  ASSERT_FALSE(flat.failed) << flat.error;
  ASSERT_EQ(flat.model->ORIEN_FUNC.size(), 91u);
  for (double v : flat.model->ORIEN_FUNC) EXPECT_NEAR(v, 1 / t, 1e-13);

  // 1 at 90 degrees only: divided by pi/360.
  auto peak = read_model(edited_base({{23, value_line(90, 0.0, 0.0) + "1"}}));
  ASSERT_FALSE(peak.failed) << peak.error;
  EXPECT_NEAR(peak.model->ORIEN_FUNC[90], 360 / kPi, 1e-12);
  EXPECT_EQ(peak.model->ORIEN_FUNC[0], 0.0);
  // The report shows the values as read, not normalised.
  auto lines = report_lines(peak.report);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Orientation function:    0.0000   0.0000", 0) == 0 &&
           l.size() > 9 && l.compare(l.size() - 9, 9, "   1.0000") == 0;
  }));
}

// ---------------------------------------------------------------------------------------
// Missing lines at the end of the file read as empty lines.

TEST(Reader, FileEndingAfterTheOrientationFunction) {
  auto o = read_model(edited_base({}, 23));
  ASSERT_FALSE(o.failed) << o.error;
  std::vector<std::string> tail = {
      "0 data points are calculated from 0.00000 to 0.00000  (s-range in reciprocal \xC3\x85)",
      echo_line(76, 0.0, 0.0, 3),
      "Average radius (in \xC3\x85) of the coherent scattering domains within the ab plane: "
      "0.000",
      "Reduction of coherent scattering domain sizes within the ab plane due to strain "
      "(delta value): 0.000",
      "No CSD size distribution within the ab plane",
      "Integration step for the orientation: 0.00000",
      "Step between values for the N(Phi) function:0.00000",
  };
  EXPECT_TRUE(ends_with_run(report_lines(o.report), tail)) << o.report;
  EXPECT_FALSE(o.model->TEST_DISYM);
  EXPECT_FALSE(o.model->DISTRIB_CSD_AB);
}

TEST(Reader, FileEndingBeforeTheRotationFlag) {
  auto o = read_model(edited_base({}, 8) + "\n\n   \n", 2);
  ASSERT_FALSE(o.failed) << o.error;
  EXPECT_FALSE(o.model->TEST_ROT);
  EXPECT_TRUE(ends_with_run(report_lines(o.report),
                            {"   0.000   0.000   0.000   1.000", "", "",
                             "Size of the matrix used in the calculation: 0",
                             "Mean and maximum number of layers in the CSDs (lognormal "
                             "distribution): 0.000  0",
                             "Probability of random translations between successive layers: "
                             "0.000",
                             "Deviation coefficient in a given direction: 0.000",
                             "Angle of this deviation relative to the a-axis: 0.00000", ""}))
      << o.report;
}

TEST(Reader, FileEndingInsideAListAndWithoutLastLineEnd) {
  // The last line has no line end; the list continues on empty lines.
  std::string text = edited_base({}, 6) + "24.995";
  auto o = read_model(text, 1);
  ASSERT_FALSE(o.failed) << o.error;
  EXPECT_EQ(o.model->SCAT_FAC[0][0], (std::vector<double>{24.995, 0, 0}));
  EXPECT_TRUE(contains_run(report_lines(o.report),
                           {"   24.995   0.000   0.000", "Atomic coordinates and occupancies: ",
                            "   0.000   0.000   0.000   0.000", "", ""}));
}

TEST(Reader, EmptyFileStopsAtTheOrientationCount) {
  auto o = read_model("");
  ASSERT_TRUE(o.failed);
  // Layer count, cell, grid, rotation flag, four stacking lines, deviation, two rod lines,
  // then the orientation grid.
  EXPECT_EQ(o.error_line, 12);
  EXPECT_NE(o.error.find("the file ended before this line"), std::string::npos) << o.error;
  auto lines = report_lines(o.report);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "The layer contains 0 type(s) of layers");
  EXPECT_EQ(lines.back(), "Step between two values of the orientation function  "
                          "0.0000000000000000E+000");
}

// ---------------------------------------------------------------------------------------
// Failures: a ModelError with the model line; the report keeps what was written.

struct FailCase {
  const char* what;
  std::vector<Edit> edits;
  int line;
  const char* message_part;
  const char* last_report_line;  // nullptr: the report is empty
};

TEST(Reader, FailuresNameTheLine) {
  const std::string last_orien = "Step between two values of the orientation function ";
  const std::vector<FailCase> cases = {
      {"integer beyond 32 bits", {{18, "2147483648"}}, 18, "the integer 2147483648 is outside",
       ""},
      {"negative integer beyond 32 bits", {{20, "1 -2147483649"}}, 20,
       "the integer -2147483649 is outside", "along each rod, from 0.00000 to 1.99000"},
      {"decimal beyond a double", {{2, "1e400 2.9 90"}}, 2, "the number 1e400 is too large",
       "The layer contains 1 type(s) of layers"},
      // The list's echo line stays unfinished.
      {"decimal beyond a double in a list", {{7, "24.995\n9e999"}}, 8, "too large for a double",
       "<bad line end>"},
      {"no orientation values", {{22, "0 1"}}, 22, "at least one value",
       " 1.0000000000000000E+000"},
      {"negative orientation count", {{22, "-5 1"}}, 22, "at least one value",
       " 1.0000000000000000E+000"},
      {"orientation function of zeros", {{23, value_line(91, 0.0, 0.0)}}, 23,
       "cannot be normalised", "   0.0000   0.0000"},
      {"derived lognormal parameters of a zero radius", {{26, "0"}, {28, "1"}}, 28,
       "positive domain radius", "Lognormal distribution of CSD sizes within the ab plane"},
      {"derived lognormal parameters of a negative radius", {{26, "-25"}, {28, "1"}}, 28,
       "positive domain radius", "Lognormal distribution of CSD sizes within the ab plane"},
      {"domain radius whose square overflows", {{26, "1e300"}}, 26,
       "the domain radius 1e+300 \xC3\x85 is too large: at most 10000000 \xC3\x85", ""},
      {"layer count beyond memory", {{1, "2000000000"}}, 1, "NB_LAYER = 2000000000", nullptr},
      {"atom-type count beyond memory", {{4, "2000000000"}}, 4, "NB_TYPE_ATOM = 2000000000",
       "Layer type 0"},
      {"scattering-factor count beyond memory", {{3, "0.1 2000000000"}}, 5,
       "NB_SCAT_FAC = 2000000000", "Number of different atom types: 1"},
      {"atom count beyond memory", {{5, "2000000000 'Mn'"}}, 5, "NB_ATOM_TYPEX = 2000000000",
       "Number of different atom types: 1"},
      {"state count beyond memory", {{10, "2147483647"}}, 10, "MAT_SIZE = ",
       "Size of the matrix used in the calculation: 2147483647"},
      {"translation count beyond memory", {{15, "2000000000"}}, 15, "NB_TRANSLAT = 2000000000",
       "Number of translations between type 0 and type 0 layers: 2000000000"},
      {"rod count beyond memory", {{18, "2000000000"}}, 18, "NB_RODS = 2000000000", ""},
      {"cell area beyond a double", {{2, "1e200 1e200 90"}}, 2, "cell area", ""},
      {"last rod point beyond a double", {{19, "2000000000 0 1e300"}}, 19, "last point",
       "2 rods are calculated."},
      {"last powder point beyond a double", {{24, "2000000000 0 1e300"}}, 24,
       "last powder point", "   1.0000   1.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = read_model(edited_base(c.edits));
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(o.error_line, c.line);
    EXPECT_NE(o.error.find(c.message_part), std::string::npos) << o.error;
    auto lines = report_lines(o.report);
    if (c.last_report_line == nullptr) {
      EXPECT_TRUE(o.report.empty()) << o.report;
    } else {
      ASSERT_FALSE(lines.empty());
      const std::string last = c.last_report_line;
      // Compare the end of the line, so long lines can be named by their tail.
      EXPECT_TRUE(lines.back().size() >= last.size() &&
                  lines.back().compare(lines.back().size() - last.size(), last.size(), last) == 0)
          << "last report line: " << lines.back();
    }
  }
}

TEST(Reader, TableBudgetCanBeLowered) {
  auto o = readertest::Outcome{};
  std::istringstream in(edited_base({{18, "1000"}}));
  std::ostringstream out;
  o.model->set_table_budget(4096);
  o.model->FICHIER_ENTREE = &in;
  o.model->FICHIER_SORTIE = &out;
  o.model->READ_LAYERS();
  o.model->READ_STACKING();
  try {
    o.model->READ_RECIP_SPACE();
    ADD_FAILURE() << "1000 rods fit in 4096 bytes";
  } catch (const zerulan::ModelError& e) {
    EXPECT_EQ(e.line(), 18);
    EXPECT_NE(std::string(e.what()).find("NB_RODS = 1000"), std::string::npos) << e.what();
  }
  o.model->FICHIER_ENTREE = nullptr;
  o.model->FICHIER_SORTIE = nullptr;
}

}  // namespace
