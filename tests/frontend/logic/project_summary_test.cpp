// Project summary: the 24 lines of the worked example, round trips of captions with
// blanks, summaries written before captions were encoded, and malformed summaries.
#include "project_summary.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using fits::FitSlot;

FitSlot fit(const std::string& name, const std::string& factor, const std::string& colour) {
  FitSlot s;
  s.factor = factor;
  s.caption = name;
  s.history_name = name;
  s.colour = colour;
  s.displayed = "1";
  return s;
}

// Splits on '\n' with getline, so the final newline adds no empty element; the 24-line count
// depends on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

project::Summary read(const std::string& text) {
  std::istringstream in(text);
  return project::read_summary(in);
}

// A summary as the program writes it, slot 1 given, the other slots empty.
std::string summary_with_slot1(const std::string& slot1_line) {
  std::string text = "[exp_filename]\nS1.XY\n[fits]\n" + slot1_line + "\n";
  for (int n = 2; n <= 15; ++n) text += " 0 0 norm No_fit_stored No_fit_stored 9234871 0\n";
  return text + "[Normalization]\n0\n";
}

}  // namespace

TEST(ProjectSummary, WorkedExampleLines) {
  MainState s;
  // Every slot starts as an empty slot with colour 9234871, so the unused ones are written as the
  // No_fit_stored line.
  for (FitSlot& slot : s.FIT_MATRIX) slot = FitSlot::empty(9234871);
  s.FIT_MATRIX.slot(1) = fit("zerulan3.tra", "1.875", "4210752");
  s.FIT_MATRIX.slot(2) = fit("zerulan1.tra", "0.04", "255");
  s.FIT_MATRIX.slot(2).stuck = "1";
  s.FIT_MATRIX.slot(2).caption = "best 50% fit";
  s.NORMALIZATION = true;
  std::ostringstream out;
  project::write_summary(out, "S1.XY", s);

  const std::vector<std::string> lines = lines_of(out.str());
  // 24 = 3 header lines + 15 slot lines + 2 Normalization lines + 4 configuration lines.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "[exp_filename]");
  EXPECT_EQ(lines[1], "S1.XY");
  EXPECT_EQ(lines[2], "[fits]");
  EXPECT_EQ(lines[3], " 0 0 1.875 zerulan3.tra zerulan3.tra 4210752 1");
  EXPECT_EQ(lines[4], " 1 0 0.04 best%2050%25%20fit zerulan1.tra 255 1");
  // Slot n sits at index n + 2, so slots 3 to 15 fill indices 5 to 17.
  for (int n = 3; n <= 15; ++n)
    EXPECT_EQ(lines[static_cast<std::size_t>(n + 2)],
              " 0 0 norm No_fit_stored No_fit_stored 9234871 0");
  EXPECT_EQ(lines[18], "[Normalization]");
  // A true normalization flag is written as -1, not 1.
  EXPECT_EQ(lines[19], "-1");
  EXPECT_EQ(lines[20], "[configuration]");
  EXPECT_EQ(lines[21], "Lambda: 1.5418");
  EXPECT_EQ(lines[22], "Points Configuration: -1; 2; clGray");
  EXPECT_EQ(lines[23], "Line Configuration: -1; 1; clRed");

  // Read back, every column and setting comes back as written.
  const project::Summary back = read(out.str());
  EXPECT_EQ(back.exp_filename, "S1.XY");
  ASSERT_TRUE(back.fit_slots);
  EXPECT_EQ(*back.fit_slots, s.FIT_MATRIX);
  EXPECT_EQ(back.normalization, true);
  ASSERT_TRUE(back.configuration);
  EXPECT_EQ(back.configuration->lambda, 1.5418);
  EXPECT_EQ(back.configuration->exp_points_color, colours::kGray);
  EXPECT_EQ(back.configuration->exp_line_color, colours::kRed);
}

TEST(ProjectSummary, CaptionsRoundTrip) {
  // Covers leading, trailing and repeated blanks, a bare %, text that already looks like an
  // escape, a tab and non-ASCII bytes.
  for (const std::string caption : {"a b", "  two  blanks ", "100%", "%20 literal", "tab\there",
                                    "zerulan3.tra", "é ü"}) {
    SCOPED_TRACE(caption);
    const std::string word = project::encode_caption(caption);
    // With no blank or tab left, the encoded caption is read back as one whitespace-separated
    // word.
    EXPECT_EQ(word.find_first_of(" \t"), std::string::npos);
    EXPECT_EQ(project::decode_caption(word), caption);
  }
}

TEST(ProjectSummary, ReadsSummariesWrittenWithoutEncoding) {
  struct Case {
    const char* line;
    const char* caption;
    const char* stuck;
    const char* displayed;
  };
  // The caption is whatever lies between the factor column and the last three columns. In the
  // third case, -1 and 0 are read as stuck "1" and displayed "0".
  const Case cases[] = {
      // A caption with blanks spread over several words.
      {" 0 0 0.5 my best fit zerulan2.tra 255 1", "my best fit", "0", "1"},
      // A "%" that does not start an escape stays.
      {" 0 0 0.5 50% zerulan2.tra 255 1", "50%", "0", "1"},
      // Runs of blanks separate like one; a CR LF line end; flags as the settings
      // file writes booleans.
      {" -1  0   0.5  A  zerulan2.tra  255  0\r", "A", "1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const project::Summary s = read(summary_with_slot1(c.line));
    ASSERT_TRUE(s.fit_slots);
    const FitSlot& slot = s.fit_slots->slot(1);
    EXPECT_EQ(slot.caption, c.caption);
    EXPECT_EQ(slot.history_name, "zerulan2.tra");
    EXPECT_EQ(slot.colour, "255");
    EXPECT_EQ(slot.factor, "0.5");
    EXPECT_EQ(slot.stuck, c.stuck);
    EXPECT_EQ(slot.displayed, c.displayed);
    // The caption-joining on slot 1 must not consume the lines of the following slots.
    EXPECT_TRUE(s.fit_slots->slot(2).is_empty());
  }
}

TEST(ProjectSummary, SectionsAreOptionalAndHeadersSeeTheLastLineRead) {
  // No configuration: it stays unset. The value of [exp_filename] is itself a header
  // line here, and the later comparison of the same pass sees it.
  const project::Summary s = read("junk\n[exp_filename]\n[Normalization]\n-1\n");
  // The line after [exp_filename] is taken as its value even when it is itself a header.
  // [Normalization] is still recognised from that same line.
  EXPECT_EQ(s.exp_filename, "[Normalization]");
  EXPECT_EQ(s.normalization, true);
  EXPECT_FALSE(s.fit_slots);
  EXPECT_FALSE(s.configuration);
}

TEST(ProjectSummary, MalformedSummariesNameTheLine) {
  struct Case {
    std::string text;
    std::string where;
  };
  const Case cases[] = {
      {summary_with_slot1(" 0 0 norm zerulan2.tra 255 1"), "summary:4:"},
      {summary_with_slot1(" 0 0 abc A zerulan2.tra 255 1"), "summary:4:"},
      {summary_with_slot1(" maybe 0 0.5 A zerulan2.tra 255 1"), "summary:4:"},
      {summary_with_slot1(" 0 0 0.5 A zerulan2.tra red? 1"), "summary:4:"},
      {"[exp_filename]\nS1.XY\n[fits]\n 0 0 norm a b 1 0\n", "summary:5:"},
      {"[configuration]\nLambda: 0\nPoints Configuration: -1; 2; clGray\n", "summary:2:"},
      {"[configuration]\nLambda: 1.5\nPoints Configuration: -1, 2, clGray\n", "summary:3:"},
      {"[configuration]\nLambda: 1.5\nPoints Configuration: -1; 2; clGray\n"
       "Line Configuration: -1; 1000; clRed\n",
       "summary:4:"},
      {"[Normalization]\n", "summary:2:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read(c.text);
      ADD_FAILURE() << "no error";
    } catch (const project::SummaryError& e) {
      // `rfind` with position 0 finds `where` only at the start, so this checks that the message
      // begins with the expected location.
      EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
    }
  }
}
