// Instrument data files through xylib: the real files against independent conversions
// of the same measurements, the choice of columns, wavelengths and ranges, and files
// that are damaged, hostile or not a 2θ scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "instrument_data.h"
#include "pattern_file.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string data_path(const std::string& name) {
  return std::string(STRATIVA_CORE_TEST_DATA) + "/" + name;
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Dataset read_text_pattern(const std::string& name, patterns::Format format) {
  std::ifstream in(data_path(name), std::ios::binary);
  Dataset d;
  const auto r = patterns::read(in, format, d);
  EXPECT_TRUE(r.ok) << name << ": " << r.problem;
  return d;
}

Dataset pattern_of(const std::string& name, std::size_t block = 0) {
  const auto file = instrument::read(data_path(name));
  const auto p = instrument::to_pattern(file, block);
  EXPECT_TRUE(p.data) << name << ": " << p.problem;
  return p.data.value_or(Dataset{});
}

using TempDir = TempFolder;

}  // namespace

// The RAW file and the UXD text converted from it by the instrument's own software hold
// the same counts; the text rounds its angles (10.02 for 10.0165).
TEST(InstrumentData, BrukerRawMatchesItsUxdConversion) {
  const Dataset raw = pattern_of("formats/BT86.raw");
  const Dataset uxd = read_text_pattern("BT86_.UXD", patterns::Format::Uxd);
  ASSERT_EQ(raw[0].size(), 2374u);
  ASSERT_EQ(raw[0].size(), uxd[0].size());
  for (std::size_t i = 0; i < raw[0].size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(raw[0][i], uxd[0][i], 0.005);
    EXPECT_EQ(raw[1][i], uxd[1][i]);
  }
}

TEST(InstrumentData, BrukerRawVersion3MatchesTheTwoColumnExport) {
  const Dataset raw = pattern_of("formats/KGA1-CONT.RAW");
  const Dataset xy = read_text_pattern("kaolinite_KGa-1b_CuKa.xy", patterns::Format::TwoColumn);
  ASSERT_EQ(raw[0].size(), 3401u);
  ASSERT_EQ(raw[0].size(), xy[0].size());
  for (std::size_t i = 0; i < raw[0].size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(raw[0][i], xy[0][i], 1e-9);  // 2 + 0.02·i, written with two decimals
    EXPECT_EQ(raw[1][i], xy[1][i]);
  }
}

// What each real file gives: its format, ranges, first point and stated wavelength. The
// numbers are those the files' own headers and SOURCES.md state.
TEST(InstrumentData, RealFilesOfEveryFormat) {
  struct Case {
    const char* file;
    const char* format;
    std::size_t blocks, points;
    double first_angle, first_count;
    double wavelength;  // 0: none stated
  };
  const Case cases[] = {
      {"formats/BT86.raw", "bruker_raw", 1, 2374, 3.0, 187, 1.54184},
      {"formats/Cu3Au-1.raw", "bruker_raw", 1, 3901, 22.0, 48, 1.54184},
      {"formats/KGA1-CONT.RAW", "bruker_raw", 1, 3401, 2.0, 2174, 1.54184},
      {"formats/Keokuk_kaolinite.RAW", "bruker_raw", 2, 4001, 10.0, 29, 1.54184},
      {"formats/empyrean.xrdml", "xrdml", 1, 196, 30.05, 8, 0},
      // Neutron data: measured 2θ and total intensity, not the processed columns.
      {"formats/1517474.cif", "pdcif", 1, 3296, 1.5, 5540, 2.0785},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = instrument::read(data_path(c.file));
    EXPECT_EQ(file.format, c.format);
    ASSERT_EQ(file.blocks.size(), c.blocks);
    const auto p = instrument::to_pattern(file, 0);
    ASSERT_TRUE(p.data) << p.problem;
    EXPECT_EQ((*p.data)[0].size(), c.points);
    EXPECT_NEAR((*p.data)[0][0], c.first_angle, 1e-9);
    EXPECT_EQ((*p.data)[1][0], c.first_count);
    if (c.wavelength > 0) {
      ASSERT_TRUE(file.wavelength);
      EXPECT_NEAR(*file.wavelength, c.wavelength, 5e-5);
    } else {
      EXPECT_FALSE(file.wavelength);
    }
  }
}

TEST(InstrumentData, SecondRangeAndItsSummary) {
  const auto file = instrument::read(data_path("formats/Keokuk_kaolinite.RAW"));
  const auto p = instrument::to_pattern(file, 1);
  ASSERT_TRUE(p.data);
  EXPECT_EQ((*p.data)[0].size(), 3501u);
  EXPECT_NEAR((*p.data)[0].front(), 80.0, 1e-9);
  EXPECT_EQ(instrument::block_summary(file, 0), "Range 1: 10.000\xc2\xb0 to 90.000\xc2\xb0, 4001 points");
  EXPECT_EQ(instrument::block_summary(file, 1), "Range 2: 80.000\xc2\xb0 to 150.000\xc2\xb0, 3501 points");
}

TEST(InstrumentData, ScansThatAreNotTwoThetaOrTooShort) {
  // An omega scan: the same XRDML file with its scanned axis renamed.
  std::string omega = bytes_of(data_path("formats/empyrean.xrdml"));
  const std::string listed = "<positions axis=\"2Theta\" unit=\"deg\">\n\t\t\t\t\t<startPosition>";
  const auto at = omega.find(listed);
  ASSERT_NE(at, std::string::npos);
  omega.replace(at, listed.size(),
                "<positions axis=\"Omega\" unit=\"deg\">\n\t\t\t\t\t<startPosition>");
  const auto common = omega.find("<positions axis=\"Omega\" unit=\"deg\">\n\t\t\t\t\t<commonPosition>");
  ASSERT_NE(common, std::string::npos);
  omega.replace(common, 35, "<positions axis=\"2Theta\" unit=\"deg\">");
  const auto file = instrument::read_bytes(omega, "omega.xrdml");
  const auto p = instrument::to_pattern(file, 0);
  EXPECT_FALSE(p.data);
  EXPECT_NE(p.problem.find("Omega"), std::string::npos) << p.problem;

  instrument::File made;
  made.format = "text";
  made.blocks.push_back({"", "", {10.0}, {5.0}});
  made.blocks.push_back({"", "d-spacing", {1.0, 2.0}, {5.0, 6.0}});
  made.blocks.push_back({"", "", {100.0, 2000.0, 4095.0}, {1, 2, 3}});  // channels
  made.blocks.push_back({"", "", {40.0, 30.0, 20.0}, {1, 2, 3}});       // descending
  EXPECT_EQ(instrument::to_pattern(made, 0).problem, "it holds fewer than 2 points");
  EXPECT_EQ(instrument::to_pattern(made, 1).problem,
            "its x axis is \"d-spacing\", not the angle 2\xce\xb8");
  EXPECT_FALSE(instrument::to_pattern(made, 2).data);
  const auto reversed = instrument::to_pattern(made, 3);
  ASSERT_TRUE(reversed.data);
  EXPECT_EQ((*reversed.data)[0], (std::vector<double>{20, 30, 40}));
  EXPECT_EQ((*reversed.data)[1], (std::vector<double>{3, 2, 1}));
}

// Damaged and hostile files fail with a ReadError, never a crash or a hang.
TEST(InstrumentData, DamagedAndHostileFiles) {
  TempDir dir;
  const std::string raw = bytes_of(data_path("formats/BT86.raw"));
  std::mt19937 gen(7);
  std::string garbage(20000, '\0');
  for (char& c : garbage) c = static_cast<char>(gen());
  std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
      "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
      "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
      "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
      "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
      "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>\n"
      "<xrdMeasurements xmlns=\"http://www.xrdml.com/XRDMeasurement/1.5\"><xrdMeasurement>"
      "<scan><dataPoints><positions axis=\"2Theta\" unit=\"deg\"><startPosition>&lol9;"
      "</startPosition><endPosition>2</endPosition></positions>"
      "<intensities unit=\"counts\">&lol9;</intensities></dataPoints></scan>"
      "</xrdMeasurement></xrdMeasurements>\n";
  const std::pair<std::string, std::string> files[] = {
      {"empty.raw", ""},
      {"garbage.raw", garbage},
      {"garbage.xrdml", garbage},
      {"truncated.raw", raw.substr(0, 1500)},
      {"header_only.raw", raw.substr(0, 100)},
      {"bomb.xrdml", bomb},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    try {
      const auto file = instrument::read(dir.write(name, bytes));
      // A damaged file the library still reads must not give a pattern of nonsense.
      for (std::size_t b = 0; b < file.blocks.size(); ++b) {
        const auto p = instrument::to_pattern(file, b);
        EXPECT_FALSE(p.data && (*p.data)[0].size() > 1000000);
      }
      EXPECT_NE(name, "empty.raw");
      EXPECT_NE(name, "garbage.raw");
    } catch (const instrument::ReadError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
  EXPECT_THROW(instrument::read(dir.path()), instrument::ReadError);
  EXPECT_THROW(instrument::read(dir.path() / "missing.raw"), instrument::ReadError);
  // A file past the size limit is refused before a byte of it is read.
  const fs::path huge = dir.write("huge.raw", "");
  fs::resize_file(huge, instrument::kMaxFileBytes + 1);
  try {
    instrument::read(huge);
    FAIL() << "read a file past the limit";
  } catch (const instrument::ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos);
  }
}

// A damaged data line of hundreds of kilobytes: the message quotes only its start.
TEST(InstrumentData, DamagedDataLineIsQuotedShort) {
  std::string bytes = bytes_of(data_path("formats/empyrean.xrdml"));
  const std::string tag = "<intensities unit=\"counts\">";
  const auto at = bytes.find(tag);
  ASSERT_NE(at, std::string::npos);
  std::string counts;
  for (int i = 0; i < 200000; ++i) counts += "12 ";
  bytes.insert(at + tag.size(), counts + "x ");
  try {
    instrument::read_bytes(bytes, "damaged.xrdml");
    FAIL() << "read a damaged data line";
  } catch (const instrument::ReadError& e) {
    const std::string what = e.what();
    EXPECT_LT(what.size(), 200u) << what.substr(0, 300);
    EXPECT_EQ(what.find('\n'), std::string::npos);
    EXPECT_NE(what.find("12 12 12"), std::string::npos) << what;
  }
}

// Mutations of every sample file: flipped bytes, cut ends, repeated pieces. Each read
// either succeeds or throws ReadError.
TEST(InstrumentData, FuzzedSampleFiles) {
  const char* samples[] = {"formats/BT86.raw", "formats/KGA1-CONT.RAW", "formats/empyrean.xrdml",
                           "formats/Cu3Au-1.raw", "formats/1517474.cif"};
  std::mt19937 gen(2024);
  int reads = 0;
  for (const char* sample : samples) {
    const std::string original = bytes_of(data_path(sample));
    const std::string name = fs::path(sample).filename().string();
    for (int round = 0; round < 60; ++round) {
      std::string bytes = original;
      std::uniform_int_distribution<std::size_t> pos(0, bytes.size() - 1);
      switch (round % 4) {
        case 0:  // a few random bytes, more often in the header
          for (int k = 0; k < 1 + round % 7; ++k)
            bytes[round % 8 == 0 ? pos(gen) % 1024 % bytes.size() : pos(gen)] =
                static_cast<char>(gen());
          break;
        case 1:  // cut
          bytes.resize(pos(gen));
          break;
        case 2:  // a piece repeated
          bytes.insert(pos(gen), bytes.substr(pos(gen) / 2, 64));
          break;
        default:  // extreme values written into a binary header
          for (int k = 0; k < 4; ++k) {
            const std::size_t at = pos(gen) % std::min<std::size_t>(bytes.size(), 1200);
            const char ff[] = "\xff\xff\xff\x7f";
            bytes.replace(at, std::min<std::size_t>(4, bytes.size() - at), ff, 4);
          }
      }
      SCOPED_TRACE(std::string(sample) + " round " + std::to_string(round));
      try {
        const auto file = instrument::read_bytes(bytes, name);
        for (std::size_t b = 0; b < file.blocks.size(); ++b) (void)instrument::to_pattern(file, b);
      } catch (const instrument::ReadError&) {
      }
      ++reads;
    }
  }
  EXPECT_EQ(reads, 300);
}

TEST(InstrumentData, OfferedFormats) {
  const auto list = instrument::formats();
  auto has = [&](const std::string& ext) {
    for (const auto& f : list)
      for (const auto& e : f.extensions)
        if (e == ext) return true;
    return false;
  };
  for (const char* ext : {"raw", "xrdml", "rd", "udf", "cpi", "cif", "vms", "dat"})
    EXPECT_TRUE(has(ext)) << ext;
  // Files with readers of their own stay with them.
  for (const char* ext : {"xy", "txt", "uxd"}) EXPECT_FALSE(has(ext)) << ext;
}
