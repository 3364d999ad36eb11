// The Mn-oxide model writer: the worked lines of the template window, the layout that the
// engine's reader counts on for every choice, the entry checks and deriving a from b.
#include "mn_template.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mn_template::Cation;
using mn_template::Entries;
using mn_template::TcSpecies;
using Lines = std::vector<std::string>;

const std::string kSource = STRATIVA_SOURCE_DIR;

// Opened in binary mode so that any carriage returns reach read_lines unchanged, just as they
// would for the program. A missing file is reported but does not stop the test; read_lines then
// gets a failed stream.
Lines file_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return mn_template::read_lines(in);
}

// Splits in-memory text with the same function as the files, so model_text output and the bundled
// example are compared line by line under the same rules.
Lines text_lines(const std::string& text) {
  std::istringstream in(text);
  return mn_template::read_lines(in);
}

// The three factor lines expected after the Layer Mn header and its temperature factor, at indices
// 6 to 8 of the initial section.
const Lines kMnTable{
    "24.9954 24.2784 22.6108 20.7597 19.0168 17.3672 15.8017 14.3487 13.0319 11.8625",
    "10.8432 9.9713 9.2383 8.6305 8.1300 7.7172 7.3728 7.0793 6.8221 6.5897",
    "6.3736 6.1677 5.9682 5.7727 5.5800 5.3896 5.2013"};

// The atom types of a layer section as the engine's reader counts them: after the four
// head lines, a header "N label", a temperature factor, three factor lines and N atom
// lines, for each of the eight types. Returns the header lines, or fails.
Lines headers_by_reader_layout(const Lines& section) {
  // The first head line must be "1", and the fourth must announce the eight atom types counted
  // below.
  EXPECT_EQ(section.at(0), "1");
  EXPECT_EQ(section.at(3), "8");
  Lines headers;
  // Index 4 holds the first type header, right after the four head lines.
  std::size_t at = 4;
  for (int t = 0; t < 8; ++t) {
    const std::string& header = section.at(at);
    headers.push_back(header);
    // The atom count is the header's leading number. For "6 'Interlayer water'" it is 6, so that
    // block takes 5 + 6 lines.
    const int atoms = std::stoi(header.substr(0, header.find(' ')));
    for (int k = 0; k < atoms; ++k) {
      // Four numbers, then the label in quotes (or the placeholder's quoted label and 0).
      std::istringstream atom(section.at(at + 5 + static_cast<std::size_t>(k)));
      double x, y, z;
      EXPECT_TRUE(atom >> x >> y >> z) << section.at(at + 5 + static_cast<std::size_t>(k));
    }
    // Worked walk with the defaults: Layer Mn at 4 with 1 atom puts Layer O at 10. Its 2 atoms put
    // the water header at 17, with water atoms at 22 to 27. The first species header then falls at
    // 28.
    at += 5 + static_cast<std::size_t>(atoms);
  }
  // Extra or missing lines make this count disagree, so an atom count in a header that does not
  // match its lines is caught here.
  EXPECT_EQ(at, section.size()) << "lines left after the eighth atom type";
  return headers;
}

TEST(MnTemplate, InitialEntriesWriteTheWorkedModel) {
  const Entries e;
  const Lines section = mn_template::layer_section(e);
  // The first ten lines with default entries: the head, the Mn header, temperature factor, factor
  // table and the single Mn atom at full occupancy, 1.
  const Lines head{"1", "5.0229  2.9  90.00", "0.100  27", "8", "1 'Layer Mn'", "0.5",
                   kMnTable[0], kMnTable[1], kMnTable[2], "0.00   0.00   0.00   1   'Mn'"};
  ASSERT_GE(section.size(), head.size());
  EXPECT_EQ(Lines(section.begin(), section.begin() + 10), head);
  // The water sites carry no water; every interlayer species is a placeholder.
  EXPECT_EQ(section[22], "0.18   0.000   3.60   0.000   'H2O'");
  // Each unchosen slot still writes a one-atom placeholder, so the reader always meets eight types
  // in the same order.
  EXPECT_EQ(headers_by_reader_layout(section),
            (Lines{"1 'Layer Mn'", "2 'Layer O'", "6 'Interlayer water'",
                   "1 'No_first_TC_species'", "1 'No_water_TC1'", "1 'No_second_TC_species'",
                   "1 'No_water_TC2'", "1 'No_interlayer_cation'"}));
  EXPECT_EQ(mn_template::closing_lines(e),
            (Lines{"25.000    0", std::string(mn_template::kFreeLine), "0", "0",
                   "2.00000   0.25000"}));

  // Regression guard: the bundled example was written by a separate script from the same
  // rules, with the installed template file in the middle.
  const Lines templ = file_lines(kSource + "/templates/turbostratic_Mn.txt");
  // The template's first line must begin with the rotation flag "0" before being embedded in the
  // model.
  EXPECT_EQ(templ.front().substr(0, 1), "0");  // the rotation flag comes first
  // The complete model, with closing lines and the template between them, must match the bundled
  // example byte for byte after splitting.
  EXPECT_EQ(text_lines(mn_template::model_text(e, templ)),
            file_lines(kSource + "/examples/turbostratic_Mn/zerulan.dat"));
}

// Only the listed indices of the layer section are checked; every other line is left to the layout
// test.
struct Worked {
  const char* name;
  Entries entries;
  std::vector<std::pair<std::size_t, std::string>> lines;  // index in the layer section
};

// Starts from the default Entries and applies the given lambda, so each worked case differs from
// the defaults only in the fields it sets.
Entries with(auto change) {
  Entries e;
  change(e);
  return e;
}

TEST(MnTemplate, WorkedChoicesWriteTheirLines) {
  // Layer section positions: Mn atom 9, O atoms 15-16, water 22-27, first species header
  // 28 and its atoms from 33; with a species of two atoms its water header is at 35.
  const std::vector<Worked> cases{
      {"slider at 12", with([](Entries& e) { e.vacancies = 12; }),
       {{9, "0.00   0.00   0.00   0.88   'Mn'"}}},
      {"water occupancy 3", with([](Entries& e) { e.water_occupancy = "3"; }),
       {{22, "0.18   0.000   3.60   0.500   'H2O'"},
        {23, "-0.18   0.000   -3.60   0.500   'H2O'"},
        {24, "-0.09   0.27   3.60   0.500   'H2O'"},
        {25, "0.09   -0.27   -3.60   0.500   'H2O'"},
        {26, "-0.09   -0.27   3.60   0.500   'H2O'"},
        {27, "0.09   0.27   -3.60   0.500   'H2O'"}}},
      {"tetrahedral Zn 0.1",
       with([](Entries& e) { e.tc1 = TcSpecies::ZnTetrahedral; e.abundance_tc1 = "0.1"; }),
       {{28, "2 'Interlayer IVZn'"},
        {33, "0.00   0.00    1.77   0.050   'IVZn2+'"},
        {34, "0.00   0.00    -1.77   0.050   'IVZn2+'"},
        {35, "2 'Interlayer water IVZn2+'"},
        {40, "0.00    0.00     3.70   0.050   'H2O_IVZn2+'"},
        {41, "0.00   0.00    -3.70   0.050   'H2O_IVZn2+'"}}},
      {"Mn3+ 0.1", with([](Entries& e) { e.tc1 = TcSpecies::Mn3; e.abundance_tc1 = " 0.1 "; }),
       {{33, "0.00   0.00    2.15   0.050   'Mn3+'"},
        {34, "0.00   0.00   -2.15   0.050   'Mn3+'"},
        {40, "-0.33333    0.00     3.40   0.150   'H2O_Mn3+'"},
        {41, "0.33333   0.00    -3.40   0.150   'H2O_Mn3+'"}}},
      {"Ni2+ 0.2", with([](Entries& e) { e.tc1 = TcSpecies::Ni2; e.abundance_tc1 = "0.2"; }),
       {{30, "27.9931   27.3605   25.811   23.9659   22.1504   20.3987   18.6992   17.078   "
             "15.5697   14.1956"},
        {33, "0.00   0.00    2.2   0.100   'Ni2+'"},
        {40, "-0.33333    0.00     3.50   0.300   'H2O_Ni2+'"}}},
      {"octahedral Zn second",
       with([](Entries& e) { e.tc2 = TcSpecies::ZnOctahedral; e.abundance_tc2 = "0.04"; }),
       {{40, "2 'Interlayer VIZn'"},
        {45, "0.00   0.00    2.20   0.020   'VIZn2+'"},
        {47, "2 'Interlayer water VIZn2+'"},
        {52, "-0.33333    0.00     3.45   0.060   'H2O_VIZn2+'"}}},
      {"orthogonal a = 5.0", with([](Entries& e) { e.a = "5.0"; }), {{1, "5.0  2.9  90.00"}}},
      {"Na+", with([](Entries& e) {
         // Both species slots hold one-atom placeholders of six lines each, starting at 28, so the
         // cation header lands at 52. Index 54 is its first factor line and 57 to 62 are its six
         // sites. With abundance 0.3 each site is written as 0.050.
         e.cation = Cation::Na;
         e.cation_position = "0.2";
         e.cation_abundance = "0.3";
       }),
       {{52, "6 'Interlayer Na+'"},
        {54, "10.0   9.88   9.55   9.03   8.37   7.65   6.89   6.16   5.47   4.84"},
        {57, "0.2   0.000   3.60   0.050   'Na+'"},
        {59, "-0.1   0.3   3.60   0.050   'Na+'"},
        {62, "0.1   0.3   -3.60   0.050   'Na+'"}}},
  };
  // The case name in the trace tells which choice wrote a wrong line.
  for (const Worked& c : cases) {
    SCOPED_TRACE(c.name);
    const Lines section = mn_template::layer_section(c.entries);
    // section.at throws when the section is shorter than expected; gtest reports that as a failure
    // instead of reading past the end.
    for (const auto& [index, text] : c.lines) EXPECT_EQ(section.at(index), text) << index;
  }
  // A lognormal size of 12.5 is expected to write 6.250, half of it, in the first closing line,
  // and to switch the third closing line from "0" to "1".
  const Entries lognormal = with([](Entries& e) {
    e.lognormal = true;
    e.crystallite_size = "12.5";
  });
  EXPECT_EQ(mn_template::closing_lines(lognormal)[0], "6.250    0");
  EXPECT_EQ(mn_template::closing_lines(lognormal)[2], "1");
}

TEST(MnTemplate, EveryChoiceKeepsEightAtomTypesInOrder) {
  // Covers species values 0 to 4 in both slots and cation values 0 to 1: fifty combinations, each
  // run through the reader's count.
  for (int tc1 = 0; tc1 < 5; ++tc1)
    for (int tc2 = 0; tc2 < 5; ++tc2)
      for (int cation = 0; cation < 2; ++cation) {
        Entries e;
        e.tc1 = static_cast<TcSpecies>(tc1);
        e.tc2 = static_cast<TcSpecies>(tc2);
        e.cation = static_cast<Cation>(cation);
        // A valid abundance is set for every list, so no choice fails the entry checks before the
        // layout is built.
        e.abundance_tc1 = e.abundance_tc2 = e.cation_abundance = "0.1";
        SCOPED_TRACE(std::to_string(tc1) + " " + std::to_string(tc2) + " " +
                     std::to_string(cation));
        const Lines headers = headers_by_reader_layout(mn_template::layer_section(e));
        ASSERT_EQ(headers.size(), 8u);
        EXPECT_EQ(headers[0], "1 'Layer Mn'");
        // The last type is the cation block: six sites for cation value 1, a one-atom placeholder
        // for value 0.
        EXPECT_EQ(headers[7].substr(0, 1), cation ? "6" : "1");
      }
}

TEST(MnTemplate, FaultyEntriesAreRefusedNamingTheField) {
  struct Case {
    Entries entries;
    const char* message;  // empty: accepted
  };
  const std::vector<Case> cases{
      {with([](Entries& e) { e.water_position = "0,18"; }),
       "Interlayer water position: \"0,18\" is not a number."},
      {with([](Entries& e) { e.water_occupancy = ""; }),
       "Interlayer water occupancy: \"\" is not a number."},
      {with([](Entries& e) { e.water_occupancy = "-1"; }),
       "Interlayer water occupancy: \"-1\" must not be negative."},
      {with([](Entries& e) { e.crystallite_size = "0"; }),
       "Crystallite size: \"0\" must be greater than 0."},
      {with([](Entries& e) { e.crystallite_size = "50 nm"; }),
       "Crystallite size: \"50 nm\" is not a number."},
      {with([](Entries& e) { e.b = "2.9.1"; }), "b: \"2.9.1\" is not a number."},
      {with([](Entries& e) { e.a = "-5"; }), "a: \"-5\" must be greater than 0."},
      // An abundance counts only when its list chooses a species.
      {with([](Entries& e) { e.abundance_tc1 = "x"; }), ""},
      {with([](Entries& e) {
         e.tc1 = TcSpecies::Mn3;
         e.abundance_tc1 = "x";
       }),
       "Abundance of the first type: \"x\" is not a number."},
      {with([](Entries& e) {
         e.tc2 = TcSpecies::Ni2;
         e.abundance_tc2 = "1e999";
       }),
       "Abundance of the second type: \"1e999\" is not a number."},
      {with([](Entries& e) { e.cation_position = "?"; }), ""},
      {with([](Entries& e) {
         e.cation = Cation::Na;
         e.cation_position = "?";
       }),
       "Position of the interlayer cation: \"?\" is not a number."},
      {with([](Entries& e) {
         e.cation = Cation::Na;
         e.cation_abundance = "-0.1";
       }),
       "Abundance of the interlayer cation: \"-0.1\" must not be negative."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // An empty message marks an entry that must be accepted; model_text is only required not to
    // throw.
    if (*c.message == '\0') {
      // A one-line template holding just the rotation flag "0" is enough to reach the entry
      // checks.
      EXPECT_NO_THROW(mn_template::model_text(c.entries, {"0"}));
      continue;
    }
    try {
      mn_template::model_text(c.entries, {"0"});
      // Reached only when a faulty entry produced a model without throwing.
      ADD_FAILURE() << "accepted";
    } catch (const mn_template::EntryError& error) {
      // The whole message is compared: field name, the entry quoted as typed, and the reason.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// Entries with surrounding blanks are trimmed, and text that is not a number gives no value.
// Worked case: 2.9 times √3 is 5.022947..., so the result is "5.02294". The seventh digit is
// dropped, never rounded up.
TEST(MnTemplate, AFromBIsCutAfterFiveDecimals) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"2.9", "5.02294"},          // 5.022947...
      {" 2.84 ", "4.91902"},       // 4.919024...
      {"3", "5.19615"},            // 5.196152...
      {"0.5", "0.86602"},          // 0.866025...: cut, not rounded
      {"2", "3.46410"},            // 3.464101...
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"0.00001", "1.73205e-05"},  // the exponent survives the cut
  };
  for (const auto& [b, a] : cases) {
    SCOPED_TRACE(b);
    EXPECT_EQ(mn_template::a_from_b(b), a);
  }
}

TEST(MnTemplate, ReadLinesTakesBothLineEnds) {
  // Both CRLF and LF end a line, an empty line in the middle is kept, and a last line without a
  // line end is still returned.
  EXPECT_EQ(text_lines("0   flag\r\n1\n\n5.0"), (Lines{"0   flag", "1", "", "5.0"}));
}

}  // namespace
