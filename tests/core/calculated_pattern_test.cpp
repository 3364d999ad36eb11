// The calculated pattern file: the text the engine writes, read back by the front end.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "calculated_pattern.h"

namespace {

TEST(CalculatedPattern, TextReadsBackAsWritten) {
  const std::vector<double> intensity = {1.5, 0.0, 123456.789, 0.000004, -2.25};
  const std::string text = calcpattern::text(5, 0.01, 0.005, intensity);
  // Written by hand: s in six decimals, intensity in five, CR LF endings.
  EXPECT_EQ(text,
            " Test 1st line\r\n5\r\n"
            "0.010000   1.50000\r\n"
            "0.015000   0.00000\r\n"
            "0.020000   123456.78900\r\n"
            "0.025000   0.00000\r\n"
            "0.030000   -2.25000\r\n");
  std::istringstream in(text);
  const calcpattern::Pattern p = calcpattern::read(in, "zerulan.tra");
  const std::vector<double> s = {0.01, 0.015, 0.02, 0.025, 0.03};
  const std::vector<double> back = {1.5, 0.0, 123456.789, 0.0, -2.25};
  EXPECT_EQ(p.s, s);
  EXPECT_EQ(p.intensity, back);
  EXPECT_EQ(p.line, (std::vector<long>{3, 4, 5, 6, 7}));
  // The same points given by their abscissae: the same bytes.
  EXPECT_EQ(calcpattern::text(s, intensity), text);
}

TEST(CalculatedPattern, EmptyPatternKeepsItsHeader) {
  EXPECT_EQ(calcpattern::text(0, 0.1, 0.1, {}), " Test 1st line\r\n0\r\n");
  std::istringstream in(calcpattern::text(0, 0.1, 0.1, {}));
  EXPECT_TRUE(calcpattern::read(in, "zerulan.tra").s.empty());
}

TEST(CalculatedPattern, ReaderTakesEditedFilesAndNamesBadLines) {
  std::istringstream edited("any\nheader\n# note\n\n0,1\t3,5\n  0.2   +4  \n");
  const calcpattern::Pattern p = calcpattern::read(edited, "f.tra");
  EXPECT_EQ(p.s, (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(p.intensity, (std::vector<double>{3.5, 4.0}));
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"h\nh\n0.1 1\n0.2\n", "f.tra:4: the line is not two numbers"},
      {"h\nh\n0.1 1 2\n", "f.tra:3: the line is not two numbers"},
      {"h\nh\n0.1 nan\n", "f.tra:3: the line is not two numbers"},
  };
  std::istringstream bad_abscissa("h\nh\nx 1\n0.2 2\n");
  const calcpattern::Pattern q = calcpattern::read(bad_abscissa, "f.tra", calcpattern::Need::IntensityOnly);
  EXPECT_TRUE(std::isnan(q.s[0]));
  EXPECT_EQ(q.intensity, (std::vector<double>{1.0, 2.0}));
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    try {
      calcpattern::read(in, "f.tra");
      ADD_FAILURE() << "no error";
    } catch (const calcpattern::PatternError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
