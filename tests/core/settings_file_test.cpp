// The settings file: the exact text written, reading in any order, and bad values.
#include "settings_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// The file written with every default by a program started in /data/xrd.
const char* const kDefaultFile =
    "[Wavelength]\n1.5418\n[Normalization]\n0\n[Exp point color]\nclGray\n"
    "[Exp_Line_Color]\nclRed\n[Print Points and Line]\n-1\n-1\n[Points and Line shape]\n"
    "2\n1\n[Save_Directory]\n/data/xrd/\n[Graduations Interval]\n10\n5\n[Graduations Top]\n"
    "-1\n-1\n[Graduations Bottom]\n-1\n-1\n";

// The start-up directory becomes the default save directory; with "/data/xrd/" the defaults write
// kDefaultFile.
Settings started_in(const std::string& dir) {
  Settings s;
  settings::apply_defaults(s, dir);
  return s;
}

std::string written(const Settings& s) {
  std::ostringstream out;
  settings::write(out, s);
  return out.str();
}

std::vector<settings::Problem> read_text(const std::string& text, Settings& s) {
  std::istringstream in(text);
  return settings::read(in, s);
}

TEST(SettingsFile, DefaultsAreWrittenExactly) {
  EXPECT_EQ(written(started_in("/data/xrd/")), kDefaultFile);
}

TEST(SettingsFile, WrittenValuesInTheirForms) {
  Settings s = started_in("/data/xrd/");
  s.LAMBDA = 2;
  s.NORMALIZATION = true;
  s.EXP_POINTS_COLOR = colours::from_channels(0x40, 0x80, 0xC0);
  s.EXP_POINTS = false;
  s.EXP_POINTS_SIZE = 10;
  s.EXP_LINE_WIDTH = 3;
  s.GRADUATION_BOTTOM_IN = false;
  std::istringstream lines(written(s));
  // A dummy first element makes l[n] the file's line n, so 26 elements mean 25 lines.
  std::vector<std::string> l(1);  // l[1] is line 1
  for (std::string line; std::getline(lines, line);) l.push_back(line);
  ASSERT_EQ(l.size(), 26u);
  EXPECT_EQ(l[2], "2");
  EXPECT_EQ(l[4], "-1");
  // Channels 0x40, 0x80, 0xC0 are written as "$00C08040", with the third channel in the highest
  // byte. True is written as "-1" and false as "0".
  EXPECT_EQ(l[6], "$00C08040");
  EXPECT_EQ(l[10], "0");
  EXPECT_EQ(l[11], "-1");
  EXPECT_EQ(l[13], "10");
  EXPECT_EQ(l[14], "3");
  EXPECT_EQ(l[25], "0");
}

// The newly chosen directory is written only once SAVE_DIR_HAS_CHANGED is set, and SAVE_DIRECTORY,
// still in use, keeps its start-up value.
TEST(SettingsFile, NewlyChosenDirectoryIsWrittenWhileTheOldOneStaysInUse) {
  Settings s = started_in("/data/xrd/");
  s.chosen_save_directory = "/data/fits/";
  EXPECT_EQ(written(s), kDefaultFile);  // not chosen during this run: ignored
  s.SAVE_DIR_HAS_CHANGED = true;
  const std::string text = written(s);
  EXPECT_NE(text.find("[Save_Directory]\n/data/fits/\n"), std::string::npos);
  EXPECT_EQ(s.SAVE_DIRECTORY, "/data/xrd/");
}

TEST(SettingsFile, ReadsBackWhatItWrites) {
  Settings s = started_in("/start/");
  s.LAMBDA = 0.70932;
  s.NORMALIZATION = true;
  s.EXP_POINTS_COLOR = 0x123456;
  s.EXP_LINE_COLOR = 0xFFFF00;
  s.EXP_POINTS = false;
  s.EXP_LINE = true;
  s.EXP_POINTS_SIZE = 7;
  s.EXP_LINE_WIDTH = 4;
  s.SAVE_DIRECTORY = "/some dir/with blanks /";
  s.GRADUATIONS = 5;
  s.GRADUATION_SIZE = 9;
  s.GRADUATION_TOP = false;
  s.GRADUATION_TOP_IN = true;
  s.GRADUATION_BOTTOM = true;
  s.GRADUATION_BOTTOM_IN = false;
  // r starts from another directory, so the saved directory it ends with must come from the text,
  // blanks included.
  Settings r = started_in("/elsewhere/");
  EXPECT_TRUE(read_text(written(s), r).empty());
  EXPECT_EQ(written(r), written(s));
  EXPECT_EQ(r.SAVE_DIRECTORY, "/some dir/with blanks /");

  // A byte order mark before the first header is not part of it.
  Settings b = started_in("/elsewhere/");
  EXPECT_TRUE(read_text("\xEF\xBB\xBF" + written(s), b).empty());
  EXPECT_EQ(written(b), written(s));
}

TEST(SettingsFile, SectionsInAnyOrderRepeatedOnesTakeTheLastValuesOthersSkipped) {
  Settings s = started_in("/d/");
  // CRLF line ends are accepted, and lines outside known sections are skipped. The later
  // [Wavelength] overrides the earlier one. The lowercase header is not recognised, so 9 is never
  // read.
  const auto problems = read_text(
      "# a note\r\n[Graduations Interval]\r\n4\r\n6\r\n[Wavelength]\r\n 1.2 \r\nfree text\r\n"
      "[Wavelength]\r\n0.5\r\n[wavelength]\r\n9\r\n",
      s);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(s.GRADUATIONS, 4);
  EXPECT_EQ(s.GRADUATION_SIZE, 6);
  EXPECT_DOUBLE_EQ(s.LAMBDA, 0.5);
}

TEST(SettingsFile, MissingSectionsKeepTheirStartUpDefaults) {
  Settings s = started_in("/work/");
  EXPECT_TRUE(read_text("[Wavelength]\n0.7093\n", s).empty());
  EXPECT_DOUBLE_EQ(s.LAMBDA, 0.7093);
  Settings expected = started_in("/work/");
  expected.LAMBDA = 0.7093;
  EXPECT_EQ(written(s), written(expected));
}

struct ColourCase {
  const char* line;
  std::uint32_t value;
};

// A colour may be a name in any case, a $-prefixed hex value or a plain decimal, with surrounding
// blanks trimmed.
TEST(SettingsFile, ColourLines) {
  const ColourCase cases[] = {
      {"clgray", 8421504}, {"$00FF8000", 16744448}, {"8421504", 8421504}, {" clRed ", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Settings s = started_in("/d/");
    EXPECT_TRUE(read_text(std::string("[Exp point color]\n") + c.line + "\n", s).empty());
    EXPECT_EQ(s.EXP_POINTS_COLOR, c.value);
  }
}

struct BoolCase {
  const char* line;
  bool ok;
  bool value;
};

TEST(SettingsFile, BooleanLines) {
  const BoolCase cases[] = {
      {"True", true, true},  {"1", true, true},     {"-1", true, true},  {"0", true, false},
      {"FALSE", true, false}, {"2.5", true, true},  {"yes", false, true}, {"", false, true},
      {" 0", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Settings s = started_in("/d/");
    // The field starts opposite to the expected value, so a read that changes nothing would fail
    // the check.
    s.EXP_POINTS = !c.value;
    // The second value "0" must be read into EXP_LINE whether or not the first line was accepted.
    const auto problems = read_text(std::string("[Print Points and Line]\n") + c.line + "\n0\n", s);
    EXPECT_EQ(problems.empty(), c.ok);
    EXPECT_EQ(s.EXP_POINTS, c.value);  // a bad line gives the start-up default, true
    EXPECT_FALSE(s.EXP_LINE);
  }
}

TEST(SettingsFile, BadValuesAreReportedOnceWithTheirLineAndKeepTheirDefaults) {
  Settings s = started_in("/d/");
  const auto problems = read_text(
      "[Wavelength]\nabc\n[Exp_Line_Color]\nreddish\n[Points and Line shape]\n3\nwide\n"
      "[Graduations Interval]\n0\n7\n[Normalization]\n-1\n",
      s);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].line, 2);
  EXPECT_EQ(problems[0].text, "abc");
  EXPECT_EQ(problems[1].line, 4);
  EXPECT_EQ(problems[2].line, 7);
  EXPECT_EQ(problems[3].line, 9);  // an interval of 0 would divide by zero
  EXPECT_EQ(settings::describe(problems[0]), "line 2: \"abc\" is not a real number above 0");
  // Each rejected value keeps its start-up default: 1.5418, 255, width 1, interval 10.
  EXPECT_DOUBLE_EQ(s.LAMBDA, 1.5418);
  EXPECT_EQ(s.EXP_LINE_COLOR, 255u);
  EXPECT_EQ(s.EXP_POINTS_SIZE, 3);
  EXPECT_EQ(s.EXP_LINE_WIDTH, 1);
  EXPECT_EQ(s.GRADUATIONS, 10);
  EXPECT_EQ(s.GRADUATION_SIZE, 7);
  EXPECT_TRUE(s.NORMALIZATION);  // read after the bad lines
}

TEST(SettingsFile, HeaderOnTheLastLine) {
  Settings s = started_in("/d/");
  // A header on the last line has no value line, so one problem with empty text is reported and
  // the wavelength keeps its default.
  auto problems = read_text("[Normalization]\n-1\n[Wavelength]", s);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].text, "");
  EXPECT_DOUBLE_EQ(s.LAMBDA, 1.5418);
  EXPECT_TRUE(s.NORMALIZATION);
  // An empty save directory raises no problem here and is stored as empty.
  problems = read_text("[Save_Directory]\n", s);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(s.SAVE_DIRECTORY, "");  // left to the save directory check
}

TEST(SettingsFile, ValueLineThatLooksLikeAHeaderIsTestedAsOne) {
  // The wavelength's value line is "[Normalization]": not a number, and then read as
  // the header of the next section in the same pass.
  Settings s = started_in("/d/");
  const auto problems = read_text("[Wavelength]\n[Normalization]\n-1\n", s);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 2);
  EXPECT_TRUE(s.NORMALIZATION);
}

TEST(SettingsFile, TwoValueSectionsAreConvertedAsTheyStand) {
  Settings s = started_in("/d/");
  // Integer lines are not trimmed: " 5" and "6 " are both rejected, and both values keep their
  // defaults of 10 and 5.
  const auto problems = read_text("[Graduations Interval]\n 5\n6 \n", s);
  EXPECT_EQ(problems.size(), 2u);
  EXPECT_EQ(s.GRADUATIONS, 10);
  EXPECT_EQ(s.GRADUATION_SIZE, 5);
}

}  // namespace
