// The model's line positions for the plot's marks: the mean layer distance and the hk band
// origins of the oblique cell, read as the engine reads the model.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_main.h"
#include "peak_positions.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PeakPositions, LayerDistanceAndBandOrigins) {
  // Two translations, both 5 Å high; rods ±(2 0), ±(1 1), ±(1 -1) of a 5.022947 × 2.9 Å cell.
  const auto p = zerulan::peak_positions(file_text(SOURCE_DIR "/tests/engine/data/faulted_small.dat"));
  EXPECT_DOUBLE_EQ(p.layer_distance, 5.0);
  ASSERT_EQ(p.bands.size(), 6u);
  for (const auto& b : p.bands) {
    const double expected = std::sqrt(b.h * b.h / (5.022947 * 5.022947) + b.k * b.k / (2.9 * 2.9));
    EXPECT_NEAR(b.s, expected, 1e-12) << b.h << " " << b.k;
  }
  // An oblique cell: 1/d² = (h²/a² + k²/b² − 2hk cos γ/(ab)) / sin² γ.
  std::string text = file_text(SOURCE_DIR "/tests/engine/data/faulted_small.dat");
  text.replace(text.find("5.022947  2.900000  90.00"), 25, "5.000000  5.000000  120.0");
  const auto hex = zerulan::peak_positions(text);
  ASSERT_EQ(hex.bands.size(), 6u);
  EXPECT_NEAR(hex.bands.back().s, 2 / (5.0 * std::sin(2 * std::acos(-1.0) / 3)), 1e-12);  // 2 0
  // The reader's refusals reach the caller.
  EXPECT_THROW(zerulan::peak_positions("1\n" + std::string(std::size_t{1} << 21, '5') + "\n"),
               zerulan::ModelError);
}

}  // namespace
