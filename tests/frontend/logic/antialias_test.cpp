// Antialiased segments: coverage of end and interior pixels, blending, edges.
#include "antialias.h"

#include <gtest/gtest.h>

#include <vector>

#include "colours.h"

namespace {

class Canvas : public antialias::PixelSurface {
 public:
  Canvas(int w, int h, std::uint32_t fill) : w_(w), h_(h), pixels_(w * h, fill) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  std::uint32_t pixel(int x, int y) const override { return pixels_.at(y * w_ + x); }
  void set_pixel(int x, int y, std::uint32_t c) override {
    pixels_.at(y * w_ + x) = c;
    ++writes;
  }
  int writes = 0;

 private:
  int w_, h_;
  std::vector<std::uint32_t> pixels_;
};

constexpr std::uint32_t kWhite = colours::kWhite;
constexpr std::uint32_t kRed = colours::kRed;
// White half covered by pure red: 255, round(127.5) = 128 (to even), 128.
constexpr std::uint32_t kHalfRed = colours::from_channels(255, 128, 128);
// The same pixel covered by half once more: round(0.5·128) = 64.
constexpr std::uint32_t kTwiceHalfRed = colours::from_channels(255, 64, 64);

TEST(Antialias, Blend) {
  EXPECT_EQ(antialias::blend(kWhite, kRed, 0.5), kHalfRed);
  EXPECT_EQ(antialias::blend(kHalfRed, kRed, 0.5), kTwiceHalfRed);
  EXPECT_EQ(antialias::blend(0x123456, kRed, 0), 0x123456u);
  EXPECT_EQ(antialias::blend(0x123456, 0xABCDEF, 1), 0xABCDEFu);
}

TEST(Antialias, HorizontalSegment) {
  Canvas c(30, 30, kWhite);
  antialias::draw_line(c, 10, 20, 15, 20, kRed);
  EXPECT_EQ(c.pixel(10, 20), kHalfRed);
  EXPECT_EQ(c.pixel(15, 20), kHalfRed);
  for (int x = 11; x <= 14; ++x) EXPECT_EQ(c.pixel(x, 20), kRed) << x;
  for (int x = 9; x <= 16; ++x) EXPECT_EQ(c.pixel(x, 21), kWhite) << x;
  EXPECT_EQ(c.pixel(9, 20), kWhite);
  EXPECT_EQ(c.pixel(16, 20), kWhite);
  EXPECT_EQ(c.writes, 12);  // row 21 from 10 to 15 is rewritten unchanged
}

TEST(Antialias, VerticalSegmentIsDrawnAlongY) {
  Canvas c(20, 20, kWhite);
  antialias::draw_line(c, 7, 3, 7, 9, kRed);
  EXPECT_EQ(c.pixel(7, 3), kHalfRed);
  EXPECT_EQ(c.pixel(7, 9), kHalfRed);
  for (int y = 4; y <= 8; ++y) EXPECT_EQ(c.pixel(7, y), kRed) << y;
  for (int y = 0; y < 20; ++y) EXPECT_EQ(c.pixel(8, y), kWhite) << y;
}

TEST(Antialias, DiagonalIsNotSteep) {
  Canvas c(10, 10, kWhite);
  antialias::draw_line(c, 4, 4, 0, 0, kRed);  // drawn from its left end
  EXPECT_EQ(c.pixel(0, 0), kHalfRed);
  EXPECT_EQ(c.pixel(4, 4), kHalfRed);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(c.pixel(k, k), kRed) << k;
  EXPECT_EQ(c.pixel(1, 2), kWhite);
}

TEST(Antialias, HalfSlopeSharesEachColumnBetweenTwoRows) {
  // From (0, 0) to (4, 2): the ideal line is at y = 0.5 in column 1, so rows 0 and 1
  // take half each; at column 2 it is exactly on row 1.
  Canvas c(10, 10, kWhite);
  antialias::draw_line(c, 0, 0, 4, 2, kRed);
  EXPECT_EQ(c.pixel(1, 0), kHalfRed);
  EXPECT_EQ(c.pixel(1, 1), kHalfRed);
  EXPECT_EQ(c.pixel(2, 1), kRed);
  EXPECT_EQ(c.pixel(2, 2), kWhite);
  EXPECT_EQ(c.pixel(3, 1), kHalfRed);
  EXPECT_EQ(c.pixel(3, 2), kHalfRed);
}

TEST(Antialias, ZeroLengthSegmentBlendsItsPixelTwice) {
  Canvas c(10, 10, kWhite);
  antialias::draw_line(c, 5, 5, 5, 5, kRed);
  EXPECT_EQ(c.pixel(5, 5), kTwiceHalfRed);
}

TEST(Antialias, PolylineJointsAreBlendedTwice) {
  Canvas c(20, 5, kWhite);
  antialias::draw_line(c, 0, 2, 4, 2, kRed);
  antialias::draw_line(c, 4, 2, 8, 2, kRed);
  EXPECT_EQ(c.pixel(4, 2), kTwiceHalfRed);
  EXPECT_EQ(c.pixel(3, 2), kRed);
  EXPECT_EQ(c.pixel(5, 2), kRed);
}

TEST(Antialias, PixelsOffTheSurfaceAreSkippedAndCoverageIsClamped) {
  // Crossing the left edge: nothing outside is touched, columns inside are drawn.
  Canvas c(10, 10, kWhite);
  antialias::draw_line(c, -5, 3, 5, 3, kRed);
  for (int x = 0; x <= 4; ++x) EXPECT_EQ(c.pixel(x, 3), kRed) << x;
  EXPECT_EQ(c.pixel(5, 3), kHalfRed);
  // Just above the top edge, frac of a negative height is negative: the row-0 pixel
  // would get a coverage below 0 and a wrapped channel; clamped, it stays white.
  Canvas top(10, 10, kWhite);
  antialias::draw_line(top, 1, -0.4, 8, -0.4, kRed);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(top.pixel(x, 0), kWhite) << x;
  // Entirely outside, or absurdly far: nothing is written.
  Canvas out(10, 10, kWhite);
  antialias::draw_line(out, 20, 20, 30, 25, kRed);
  antialias::draw_line(out, -1e300, 0, 1e300, 0, kRed);
  antialias::draw_line(out, -5e6, 2, 5, 2, kRed);
  EXPECT_EQ(out.pixel(4, 2), kRed);
  EXPECT_EQ(out.pixel(0, 0), kWhite);
}

}  // namespace
