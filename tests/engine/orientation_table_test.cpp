// The orientation table written for a March–Dollase r: found by the engine's readers, and
// averaged by the engine into the March–Dollase weights of reflection geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine_main.h"
#include "march_dollase.h"
#include "orientation_table.h"

namespace {

std::string example_model() {
  std::ifstream in(SOURCE_DIR "/examples/montmorillonite/zerulan.dat", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// The engine's N(phi) table for a model text.
std::vector<double> averaged(const std::string& text, zerulan::GlobalModel& model) {
  std::istringstream in(text);
  std::ostringstream report;
  model.FICHIER_ENTREE = &in;
  model.FICHIER_SORTIE = &report;
  model.READ_LAYERS();
  model.READ_STACKING();
  model.READ_RECIP_SPACE();
  model.READ_POWDER_INPUT();
  model.ORIENTATION1();
  return model.ORIEN;
}

}  // namespace

TEST(OrientationTable, IsFoundWhereTheReaderTakesIt) {
  const std::string text = example_model();
  const zerulan::OrientationTable t = zerulan::find_orientation_table(text);
  const auto lines = lines_of(text);
  EXPECT_EQ(lines[std::size_t(t.count_line - 1)].substr(0, 8), "91  1.0 ");
  EXPECT_EQ(t.first_value_line, t.count_line + 1);
  EXPECT_EQ(t.last_value_line, t.count_line + 7);  // 13 values a line
  EXPECT_EQ(t.count, 91);
  EXPECT_EQ(t.step, 1.0);
  EXPECT_EQ(t.step_psi, 2.0);
  EXPECT_EQ(t.step_phi, 0.25);
}

// For r >= 0.8 the engine's own average of the written table gives the March–Dollase
// weights; below, the result is flagged as not exact. Lines outside the table stay.
TEST(OrientationTable, EngineAverageGivesMarchDollaseWeights) {
  const std::string text = example_model();
  const auto before = lines_of(text);
  const zerulan::OrientationTable old = zerulan::find_orientation_table(text);
  for (double r : {0.8, 0.9, 1.0, 1.3}) {
    SCOPED_TRACE(r);
    const zerulan::OrientationRewrite w = zerulan::orientation_table_for_r(text, r);
    EXPECT_TRUE(w.function.exact());
    const auto after = lines_of(w.text);
    ASSERT_EQ(after.size(), before.size() - 7 + 10);  // 91 values, 10 a line
    for (int i = 0; i < old.count_line - 1; ++i) ASSERT_EQ(after[i], before[i]) << i;
    for (std::size_t i = std::size_t(old.last_value_line); i < before.size(); ++i)
      ASSERT_EQ(after[i + 3], before[i]) << i;
    // The model's grid reaches 90°: its count line stays as it is.
    EXPECT_EQ(after[std::size_t(old.count_line - 1)], before[std::size_t(old.count_line - 1)]);

    zerulan::GlobalModel model;
    const std::vector<double> n = averaged(w.text, model);
    const double step = 0.25;
    for (std::size_t i = 0; i * step < 90; ++i) {
      const double want = texture::march_dollase(r, double(i) * step) / texture::march_dollase(r, 0);
      ASSERT_NEAR(n[i] / n[0], want, 2e-4 * std::max(1.0, want)) << i;
    }
  }
  // A table that stops short of 90° becomes 91 values 1° apart; the comment stays.
  std::string short_grid;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const int line = int(i) + 1;
    if (line == old.count_line) short_grid += "52  1.0" + before[i].substr(7) + "\n";
    else if (line < old.count_line + 5 || line > old.last_value_line) short_grid += before[i] + "\n";
  }
  const zerulan::OrientationRewrite g = zerulan::orientation_table_for_r(short_grid, 0.9);
  EXPECT_EQ(g.count, 91);
  EXPECT_NE(g.text.find("\n91  1   orientation function"), std::string::npos);
  EXPECT_FALSE(zerulan::orientation_table_for_r(text, 0.4).function.exact());
  EXPECT_THROW(zerulan::orientation_table_for_r(text, 0), texture::TextureError);
  EXPECT_THROW(zerulan::orientation_table_for_r("1\n", 0.9), zerulan::ModelError);
}
