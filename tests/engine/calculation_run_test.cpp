// Whole-program runs of zerulan through the calculation: the pattern file, the end of the
// report, and a model the calculation refuses.
#include <gtest/gtest.h>

#include "run_folder.h"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "calc_model.h"

namespace {

namespace fs = std::filesystem;
using calctest::lines_of;

// One rotated layer type in three states with spreads, three rods, a lognormal
// distribution of domain radii with strain. The scattering-factor table ends before the
// longest scattering vector, so the last points reuse earlier structure factors.
std::string small_model(const std::string& csds_mean) {
  std::string tur3;
  for (int i = 0; i < 76; ++i) {
    const double u = 0.02 * i;
    tur3 += std::to_string(std::exp(-3.0 * u * u)) + (i % 10 == 9 ? "\n" : " ");
  }
  return "1\n"
         "5.0  3.0  90.0\n"
         "0.1  12\n"
         "1\n"
         "2 'Mn'\n"
         "0.5\n"
         "20 19 18 17 16 15 14 13 12 11 10 9\n"
         "0.1   0.05   0.0   1.0\n"
         "-0.2   0.1   1.0   0.5\n"
         "1   rotation flag\n"
         "3\n" +
         csds_mean + "   mean number of layers\n" +
         "6\n"
         "0.1\n"
         "0.34\n"
         "1\n0.5 0 0 0 0 7 0\n"
         "1\n0.5 0.1 0 0 0 7 0\n"
         "0\n"
         "0.33\n"
         "0\n"
         "1\n0.5 0 0 0 0 7 0\n"
         "1\n0.5 0 0.05 0 0 7 0.1\n"
         "0.33\n"
         "1\n0.5 0 0 0 0 7 0\n"
         "0\n"
         "1\n0.5 0 0 0 0 7 0\n"
         "0.05  30\n"
         "3\n"
         "60  0.0  0.02\n"
         "0 0\n"
         "1 0\n"
         "1 1\n"
         "11  9.0\n"
         "1 1 1 1 1 1 1 1 1 1 1\n"
         "100  0.05  0.01\n" +
         tur3 +
         "\n"
         "25.0  0.2\n"
         "free line\n"
         "1\n"
         "0\n"
         "1.0  3.0\n";
}

class CalculationRun : public ::testing::Test {
 protected:
  int run() {
    const int rc = folder_.run();
    stderr_ = folder_.stderr_text;
    return rc;
  }
  std::string read(const std::string& name) const { return folder_.read(name); }
  void write(const std::string& name, const std::string& text) const { folder_.write(name, text); }
  RunFolder folder_;
  const fs::path& dir_ = folder_.path();
  std::string stderr_;
};

TEST_F(CalculationRun, CompleteRunWritesThePatternAndEndsTheReport) {
  write("zerulan.dat", small_model("4.0"));
  write("zerulan.tra", "older pattern\n");
  ASSERT_EQ(run(), 0) << stderr_;
  EXPECT_EQ(stderr_, "");

  const std::vector<std::string> pattern = lines_of(read("zerulan.tra"));
  ASSERT_EQ(pattern.size(), 102u);
  EXPECT_EQ(pattern[0], " Test 1st line");
  EXPECT_EQ(pattern[1], "100");
  const std::regex data_line(R"((\d+\.\d{6})   (\d+\.\d{5}))");
  std::vector<std::string> intensities;
  int positive = 0;
  for (int i = 0; i < 100; ++i) {
    std::smatch m;
    const std::string& line = pattern[i + 2];
    ASSERT_TRUE(std::regex_match(line, m, data_line)) << line;
    EXPECT_NEAR(std::stod(m[1]), 0.05 + 0.01 * i, 5e-7);
    intensities.push_back(m[2]);
    if (std::stod(m[2]) > 0) ++positive;
  }
  EXPECT_GT(positive, 50);

  const std::vector<std::string> report = lines_of(read("zerulan.res"));
  ASSERT_GT(report.size(), 103u);
  const std::size_t head = report.size() - 102;
  EXPECT_EQ(report[head], "");
  EXPECT_EQ(report[head + 1], " ------ POWDER INTENSITIES ----- ");
  for (int i = 0; i < 100; ++i) EXPECT_EQ(report[head + 2 + i], intensities[i]) << i;
  EXPECT_NE(std::find(report.begin(), report.end(), "Nbe_Rot3"), report.end());
  EXPECT_NE(std::find(report.begin(), report.end(), "Rod 1   1"), report.end());

}

TEST_F(CalculationRun, RefusedModelKeepsTheReport) {
  write("zerulan.dat", small_model("0.5"));
  EXPECT_NE(run(), 0);
  EXPECT_EQ(stderr_,
            "zerulan: the mean number of layers per domain (0.50000) must exceed 0.71885: the "
            "lognormal thickness weights do not exist\n");
  const std::string report = read("zerulan.res");
  EXPECT_EQ(report.rfind("The layer contains 1 type(s) of layers\r\n", 0), 0u);
  // The first rod was announced before its first point stopped the run.
  const std::string end = "\r\n\r\n\r\nRod 0   0\r\n";
  ASSERT_GE(report.size(), end.size());
  EXPECT_EQ(report.substr(report.size() - end.size()), end);
}

}  // namespace
