// The template window's models run through the built engine: a turbostratic birnessite
// gives its hk bands where the cell puts them, and interlayer species change the band
// shapes as they should.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mn_template.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using mn_template::Entries;

struct Point {
  double s, intensity;
};

class TemplateModel : public ::testing::Test {
 protected:

  // The pattern of the model the window writes for `e`.
  std::vector<Point> pattern(const Entries& e) {
    std::ifstream templ(SOURCE_DIR "/templates/turbostratic_Mn.txt");
    EXPECT_TRUE(templ);
    std::ofstream(dir_ / "zerulan.dat", std::ios::binary)
        << mn_template::model_text(e, mn_template::read_lines(templ));
    const std::string cmd = "cd '" + dir_.string() + "' && '" ZERULAN_EXE "' >/dev/null";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
    std::ifstream in(dir_ / "zerulan.tra");
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    std::vector<Point> out;
    Point p{};
    while (in >> p.s >> p.intensity) out.push_back(p);
    return out;
  }
  TempFolder tmp_{"zerulan_template"};
  const fs::path dir_ = tmp_.path();
};

double at(const std::vector<Point>& p, double s) {
  const auto it = std::min_element(p.begin(), p.end(), [s](const Point& a, const Point& b) {
    return std::abs(a.s - s) < std::abs(b.s - s);
  });
  return it->intensity;
}

Point peak(const std::vector<Point>& p, double from, double to) {
  Point best{0, -1};
  for (const Point& q : p)
    if (q.s >= from && q.s <= to && q.intensity > best.intensity) best = q;
  return best;
}

TEST_F(TemplateModel, InitialEntriesGiveTheBandsOfATurbostraticBirnessite) {
  const std::vector<Point> p = pattern(Entries{});
  ASSERT_EQ(p.size(), 981u);
  // Rings of the C-centred cell a = 5.0229, b = 2.9 A: 20,11 at s0 = 2/a, 31,02 at 2/b,
  // 40,22 at 4/a. A random stacking gives each ring a band that rises steeply at s0 and
  // peaks just above it, with a long tail to high s; no 00l line, and below s0 only the
  // foot that domains 50 A across give the rods (about 1/50 1/A wide).
  const double s0[] = {2 / 5.0229, 2 / 2.9, 4 / 5.0229};
  const Point band = peak(p, 0.3, 0.6);
  for (const double s : s0) {
    SCOPED_TRACE(s);
    const Point top = peak(p, s - 0.05, s + 0.05);
    EXPECT_GT(top.s, s);
    EXPECT_LT(top.s, s + 0.015);
    EXPECT_GT(top.intensity, 1.5 * at(p, s - 0.01));  // the steep side
  }
  for (const Point& q : p) {
    if (q.s < s0[0] - 0.05) {
      ASSERT_LT(q.intensity, 0.01 * band.intensity) << q.s;
    }
  }
  EXPECT_GT(at(p, 0.55), 0.1 * band.intensity);  // the tail of the 20,11 band
}

TEST_F(TemplateModel, InterlayerSpeciesReshapeThe2011Band) {
  const std::vector<Point> bare = pattern(Entries{});
  const Point bare_top = peak(bare, 0.38, 0.45);

  // Water and Na+ in the interlayer add scattering in phase with the layer near the foot
  // of the rods, where the 20,11 band peaks.
  Entries hydrated;
  hydrated.water_occupancy = "0.7";
  hydrated.cation = mn_template::Cation::Na;
  hydrated.cation_position = "0.2";
  hydrated.cation_abundance = "0.3";
  const Point wet_top = peak(pattern(hydrated), 0.38, 0.45);
  EXPECT_GT(wet_top.intensity, 1.03 * bare_top.intensity);

  // Mn3+ above and below vacant layer sites at +-2.15 A: the layer's electrons are spread
  // along c, so the band's tail gains relative to its peak (the hump of TC Mn around
  // s = 0.55 1/A, d = 1.8 A).
  Entries tc;
  tc.vacancies = 15;
  tc.tc1 = mn_template::TcSpecies::Mn3;
  tc.abundance_tc1 = "0.15";
  const std::vector<Point> capped = pattern(tc);
  const Point capped_top = peak(capped, 0.38, 0.45);
  EXPECT_GT(at(capped, 0.56) / capped_top.intensity, 1.1 * at(bare, 0.56) / bare_top.intensity);
}

}  // namespace
