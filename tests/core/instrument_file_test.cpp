// The instrument settings file: the text written reads back to the same settings, the
// file of the documentation reads as it says, and bad lines are named.
#include "instrument_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// Parses the text from a stream under the name "instrument.ini", which is why the expected
// messages further down begin with "instrument.ini:" and a line number.
instrument::Settings read_text(const std::string& text) {
  std::istringstream in(text);
  return instrument::read_settings(in, "instrument.ini");
}

// Compares only the width form in use: u, v and w when caglioti is set, fwhm otherwise.
// irradiated_length is compared only for a variable slit. The unused form is left out, so a round
// trip need not carry it.
void expect_same(const instrument::Settings& a, const instrument::Settings& b) {
  EXPECT_EQ(a.radiation.wavelengths, b.radiation.wavelengths);
  EXPECT_EQ(a.radiation.ratios, b.radiation.ratios);
  EXPECT_EQ(a.profile.shape, b.profile.shape);
  EXPECT_EQ(a.profile.caglioti, b.profile.caglioti);
  if (a.profile.caglioti) {
    EXPECT_EQ(a.profile.u, b.profile.u);
    EXPECT_EQ(a.profile.v, b.profile.v);
    EXPECT_EQ(a.profile.w, b.profile.w);
  } else {
    EXPECT_EQ(a.profile.fwhm, b.profile.fwhm);
  }
  EXPECT_EQ(a.profile.eta, b.profile.eta);
  EXPECT_EQ(a.geometry.radius, b.geometry.radius);
  EXPECT_EQ(a.geometry.displacement, b.geometry.displacement);
  EXPECT_EQ(a.geometry.zero, b.geometry.zero);
  EXPECT_EQ(a.geometry.divergence, b.geometry.divergence);
  EXPECT_EQ(a.geometry.sample_length, b.geometry.sample_length);
  EXPECT_EQ(a.geometry.slit, b.geometry.slit);
  if (a.geometry.slit == instrument::Slit::variable) {
    EXPECT_EQ(a.geometry.irradiated_length, b.geometry.irradiated_length);
  }
  EXPECT_EQ(a.geometry.mu, b.geometry.mu);
  EXPECT_EQ(a.geometry.thickness, b.geometry.thickness);
  EXPECT_EQ(a.geometry.soller_primary, b.geometry.soller_primary);
  EXPECT_EQ(a.geometry.soller_secondary, b.geometry.soller_secondary);
  EXPECT_EQ(a.geometry.axial_sample_length, b.geometry.axial_sample_length);
  EXPECT_EQ(a.geometry.receiving_length, b.geometry.receiving_length);
  EXPECT_EQ(a.chebyshev, b.chebyshev);
}

// Four settings go through settings_text and back: the defaults, a single line with a Caglioti
// width, a reflection setup naming every geometry term, and the same with an infinitely thick
// specimen.
TEST(InstrumentFile, RoundTrip) {
  instrument::Settings cu;
  instrument::Settings caglioti;
  caglioti.radiation = {{0.709317}, {1}};
  caglioti.profile.shape = instrument::ProfileShape::pseudo_voigt;
  caglioti.profile.caglioti = true;
  caglioti.profile.u = 0.0123;
  caglioti.profile.v = -0.0045;
  caglioti.profile.w = 0.0067;
  caglioti.profile.eta = 0.35;
  // Aggregate initialisation fills the first five fields of Geometry in declaration order and
  // leaves the rest at their defaults.
  caglioti.geometry = {240, -0.125, 0.0375, 0.25, 12.5};
  // -1 is the lowest order read_settings accepts (BadLinesAreNamed expects "from -1 to 20"), so
  // the written text must keep it.
  caglioti.chebyshev = -1;
  // Every term of the reflection geometry in use: variable slit, a finite absorbing
  // specimen, Soller slits and axial lengths.
  instrument::Settings reflection;
  reflection.geometry.slit = instrument::Slit::variable;
  reflection.geometry.irradiated_length = 12.5;
  reflection.geometry.sample_length = 25;
  reflection.geometry.mu = 48.75;
  reflection.geometry.thickness = 0.35;
  reflection.geometry.soller_primary = 2.5;
  reflection.geometry.soller_secondary = 2.25;
  reflection.geometry.axial_sample_length = 15;
  reflection.geometry.receiving_length = 12;
  // Copies reflection so that only the thickness and the two axial lengths differ. Infinity must
  // be written in a form the reader takes back, such as "infinite".
  instrument::Settings thick = reflection;  // an infinitely thick specimen, Soller slits only
  thick.geometry.thickness = std::numeric_limits<double>::infinity();
  thick.geometry.axial_sample_length = thick.geometry.receiving_length = 0;
  // SCOPED_TRACE prints the whole written text beside any failing field.
  for (const auto& s : {cu, caglioti, reflection, thick}) {
    const std::string text = instrument::settings_text(s);
    SCOPED_TRACE(text);
    expect_same(read_text(text), s);
  }
  // Through a file, replacing what was there.
  const TempFolder tmp("strativa_instrument_test");
  // The file already holds "old", so the read-back only matches if write_settings replaces the
  // content rather than appending to it.
  const auto file = tmp.write("instrument.ini", "old");
  instrument::write_settings(file, caglioti);
  expect_same(instrument::read_settings(file), caglioti);
}

// Editors on some systems begin a UTF-8 file with a byte order mark; it is not text.
TEST(InstrumentFile, ByteOrderMarkIsSkipped) {
  instrument::Settings mo;
  mo.radiation = {{0.709317}, {1}};
  mo.geometry.radius = 240;
  // The mark is followed in turn by a section header, a comment and an empty line. A reader that
  // kept the three bytes would see a bad first line in each case.
  for (const char* section_first : {"[radiation]", "; comment", ""}) {
    SCOPED_TRACE(section_first);
    // EF BB BF is the UTF-8 encoding of the byte order mark.
    const std::string text = "\xEF\xBB\xBF" + std::string(section_first) + "\n" +
                             instrument::settings_text(mo);
    expect_same(read_text(text), mo);
  }
}

TEST(InstrumentFile, DocumentedExampleAndDefaults) {
  // Covers a comment line before any section, a trailing "; Cu" comment after a value, and a CRLF
  // ending on the ratios line, which must not leak into the numbers.
  const auto s = read_text(
      "; Cu tube\n"
      "[radiation]\nwavelengths = 1.5406 1.54439   ; Cu\nratios = 1 0.5\r\n"
      "[profile]\nshape = gaussian\nfwhm = 0.067\n"
      "[geometry]\nradius = 200.5\ndisplacement = 0\nzero = 0\ndivergence = 0.5\nsample_length = 20\n"
      "[background]\nchebyshev = 3\n");
  EXPECT_EQ(s.radiation.wavelengths, (std::vector<double>{1.5406, 1.54439}));
  EXPECT_EQ(s.radiation.ratios, (std::vector<double>{1, 0.5}));
  EXPECT_EQ(s.profile.fwhm, 0.067);
  EXPECT_FALSE(s.profile.caglioti);
  EXPECT_EQ(s.geometry.radius, 200.5);
  EXPECT_EQ(s.chebyshev, 3);
  // A file naming only what differs keeps the rest as it is by default.
  const auto part = read_text("[profile]\nshape = pseudo-voigt\nu = 0.01\nv = 0\nw = 0.002\neta = 0.2\n");
  EXPECT_TRUE(part.profile.caglioti);
  EXPECT_EQ(part.profile.shape, instrument::ProfileShape::pseudo_voigt);
  EXPECT_EQ(part.radiation.wavelengths, instrument::Settings{}.radiation.wavelengths);
  // The reflection terms are off unless named; "infinite" is a thickness.
  EXPECT_EQ(s.geometry.mu, 0);
  EXPECT_EQ(s.geometry.slit, instrument::Slit::fixed);
  // With no Soller angle and no axial lengths, the axial divergence term stays off.
  EXPECT_FALSE(instrument::axial_apertures(s.geometry).on());
  const auto thick = read_text("[geometry]\nmu = 12\nthickness = infinite\nslit = variable\n");
  EXPECT_EQ(thick.geometry.mu, 12);
  EXPECT_TRUE(std::isinf(thick.geometry.thickness));
  EXPECT_EQ(thick.geometry.slit, instrument::Slit::variable);
  // Settings without the new terms are written as before.
  EXPECT_EQ(instrument::settings_text(instrument::Settings{}).find("mu"), std::string::npos);
}

// Each case is a text and a fragment that the error message must contain. Matching by find lets a
// case pin only the line number, the key or the range.
TEST(InstrumentFile, BadLinesAreNamed) {
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"[radiation]\nwavelengths = 1.54 x\n", "instrument.ini:2:"},
      {"[optics]\n", "unknown section [optics]"},
      {"[geometry]\nradius = 200\nangle = 3\n", "instrument.ini:3: unknown key \"angle\""},
      {"fwhm = 0.1\n", "before any section"},
      {"[profile]\nshape = lorentzian\n", "\"gaussian\" or \"pseudo-voigt\""},
      {"[profile]\nfwhm = 0.1\nu = 0.01\n", "either fwhm or u, v, w"},
      {"[background]\nchebyshev = 2.5\n", "whole number"},
      {"[radiation]\nwavelengths = 1.54 1.544\nratios = 1\n", "2 wavelengths but 1 ratios"},
      {"[geometry]\nradius = 0\n", "radius"},
      {"[profile]\nfwhm\n", "key = value"},
      // Values outside their ranges, named with the key, the range and the line.
      {"[profile]\nfwhm = 1e308\n",
       "instrument.ini:2: \"fwhm\" must lie from 0 to 10 degrees 2\xce\xb8, not 1e+308"},
      {"[profile]\nu = 0.01\nv = 1e308\nw = 1e308\n",
       "instrument.ini:3: \"v\" must lie from -10 to 10 degrees\xc2\xb2, not 1e+308"},
      {"[radiation]\nwavelengths = 1 2 3 4 5 1 2 3 4 5 1\n",
       "instrument.ini:2: \"wavelengths\" holds more than 10 values"},
      {"[radiation]\nwavelengths = 50\nratios = 1\n",
       "instrument.ini:2: \"wavelengths\" must lie from 0.1 to 5 \xc3\x85, not 50"},
      {"[radiation]\nratios = 1 -0.5\n", "instrument.ini:2: \"ratios\" must lie from 0 to"},
      {"[profile]\neta = 2\n", "instrument.ini:2: \"eta\" must lie from 0 to 1, not 2"},
      {"[geometry]\nradius = 1e9\n", "instrument.ini:2: \"radius\" must lie from 10 to 10000"},
      {"[geometry]\ndisplacement = -11\n", "instrument.ini:2: \"displacement\""},
      {"[geometry]\nzero = 45\n", "instrument.ini:2: \"zero\" must lie from -10 to 10"},
      {"[geometry]\ndivergence = 30\n", "instrument.ini:2: \"divergence\""},
      {"[geometry]\nsample_length = 0\n",
       "instrument.ini:2: \"sample_length\" must lie above 0 up to 1000 mm, not 0"},
      {"[background]\nchebyshev = 99\n", "instrument.ini:2: \"chebyshev\" must lie from -1 to 20"},
      {"[geometry]\nslit = automatic\n", "instrument.ini:2: the slit must be \"fixed\" or \"variable\""},
      {"[geometry]\nslit = variable\nirradiated_length = 0\n",
       "instrument.ini:3: \"irradiated_length\" must lie above 0 up to 1000 mm"},
      {"[geometry]\nmu = 0\n", "instrument.ini:2: \"mu\" must lie above 0 up to 100000 cm\xe2\x81\xbb\xc2\xb9"},
      {"[geometry]\nmu = 10\nthickness = -1\n", "instrument.ini:3: \"thickness\" must lie above 0"},
      {"[geometry]\nthickness = thick\n", "instrument.ini:2: \"thickness\" must be a number"},
      {"[geometry]\nsoller_primary = 45\n", "instrument.ini:2: \"soller_primary\" must lie above 0 up to 20"},
      {"[geometry]\nsoller_secondary = -2\n", "instrument.ini:2: \"soller_secondary\""},
      {"[geometry]\naxial_sample_length = 1e4\n", "instrument.ini:2: \"axial_sample_length\""},
      {"[geometry]\nreceiving_length = nan\n", "instrument.ini:2: \"receiving_length\""},
      {"[profile]\n" + std::string(2 << 20, ' ') + "\n", "instrument.ini:2: the line is longer than 1 MB"},
  };
  // Every text must throw InstrumentFileError. An accepted text is reported by ADD_FAILURE, and
  // any other exception type escapes the catch and fails the test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    try {
      read_text(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const instrument::InstrumentFileError& e) {
      // e.what() is streamed after the check, so a mismatch shows the full message next to the
      // expected fragment.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
