// Plot geometry: window, scale and pixel mapping, ticks, and the position label.
#include "plot_mapping.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Points every `step` degrees from `from` to `to`; intensities from `f`.
template <class F>
Dataset pattern(double from, double to, double step, F f) {
  Dataset d;
  for (int k = 0;; ++k) {
    const double a = from + k * step;
    if (a > to + 1e-9) break;
    d[0].push_back(a);
    d[1].push_back(f(a));
  }
  return d;
}

const plot::Margins kMargins{};

TEST(PlotMapping, WorkedExampleOfA1430By880Surface) {
  // 5° to 80°, largest intensity 1000 (at 42.5°).
  const Dataset d = pattern(5, 80, 0.5, [](double a) { return a == 42.5 ? 1000.0 : 500.0; });
  const auto w = plot::compute_window(d, false, 0, 0, 1430, 880, kMargins);
  EXPECT_DOUBLE_EQ(w.min_angle, 5);
  EXPECT_DOUBLE_EQ(w.max_angle, 80);
  EXPECT_DOUBLE_EQ(w.max_intensity, 1000);
  EXPECT_DOUBLE_EQ(w.unit_x, 1390.0 / 75.0);
  EXPECT_DOUBLE_EQ(w.unit_y, 0.83);
  EXPECT_EQ(plot::to_pixel(plot::px(w, kMargins, 42.5)), 715);
  EXPECT_EQ(plot::to_pixel(plot::py(w, kMargins, 880, 500)), 425);
  EXPECT_EQ(plot::to_pixel(plot::py(w, kMargins, 880, 1000)), 10);  // the frame's top
  EXPECT_EQ(plot::to_pixel(plot::px(w, kMargins, 80)), 1410);
  EXPECT_EQ(plot::to_pixel(plot::py(w, kMargins, 880, -100)), 923);  // below the frame

  const auto t = plot::compute_ticks(d, w, kMargins, 1430, 10, 50);
  EXPECT_EQ(t.min, 10);
  EXPECT_EQ(t.max, 80);
  EXPECT_EQ(t.intervals, 7);
  EXPECT_EQ(t.values, (std::vector<long long>{10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST(PlotMapping, PixelsRoundHalvesToEven) {
  EXPECT_EQ(plot::to_pixel(2.5), 2);
  EXPECT_EQ(plot::to_pixel(3.5), 4);
  EXPECT_EQ(plot::to_pixel(-0.5), 0);
  EXPECT_EQ(plot::to_pixel(1546.5), 1546);
}

struct TickCase {
  const char* name;
  double from, to;
  int graduations;
  long long min, max, intervals;
};

TEST(PlotMapping, TickRange) {
  const TickCase cases[] = {
      {"whole degrees", 5, 80, 10, 10, 80, 7},
      {"first angle just above a multiple", 10.02, 65, 10, 20, 60, 4},
      {"first angle on a multiple", 10, 65, 10, 10, 60, 5},
      {"only one multiple of 20", 12, 35, 20, 20, 20, 0},
      {"window of exactly 10 degrees", 5, 15, 1, 0, 0, 0},
      {"window just over 10 degrees", 5, 15.5, 1, 5, 15, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Dataset d = pattern(c.from, c.to, (c.to - c.from) / 100, [](double) { return 1.0; });
    const auto w = plot::compute_window(d, false, 0, 0, 1430, 880, kMargins);
    const auto t = plot::compute_ticks(d, w, kMargins, 1430, c.graduations, 50);
    EXPECT_EQ(t.min, c.min);
    EXPECT_EQ(t.max, c.max);
    EXPECT_EQ(t.intervals, c.intervals);
  }
}

TEST(PlotMapping, ZoomedWindowSnapsToMeasuredPoints) {
  const Dataset d = pattern(5, 80, 1, [](double a) { return a == 60 ? 5000.0 : a; });
  auto w = plot::compute_window(d, true, 30.5, 45.7, 1430, 880, kMargins);
  EXPECT_EQ(w.first, 25u);
  EXPECT_EQ(w.last, 40u);
  EXPECT_DOUBLE_EQ(w.min_angle, 30);
  EXPECT_DOUBLE_EQ(w.max_angle, 45);
  EXPECT_DOUBLE_EQ(w.min_intensity, 30);
  EXPECT_DOUBLE_EQ(w.max_intensity, 45);  // only the visible points count
  EXPECT_DOUBLE_EQ(w.unit_x, 1390.0 / 15);

  w = plot::compute_window(d, true, 1, 10, 1430, 880, kMargins);  // start before the first
  EXPECT_EQ(w.first, 0u);
  EXPECT_DOUBLE_EQ(w.min_angle, 5);

  // Ticks still come from the whole pattern and are placed with this window's scale:
  // the tick at 10° sits left of the frame, at 20 - 1390/20 = -49.5, rounded to even.
  w = plot::compute_window(d, true, 11, 31, 1430, 880, kMargins);
  const auto t = plot::compute_ticks(d, w, kMargins, 1430, 10, 50);
  EXPECT_EQ(t.min, 10);
  EXPECT_EQ(t.max, 80);
  ASSERT_FALSE(t.values.empty());
  EXPECT_EQ(t.values.front(), 10);
  EXPECT_EQ(plot::to_pixel(plot::px(w, kMargins, 10)), -50);
  EXPECT_LT(t.values.back(), 80);  // far beyond the right edge: not listed
}

TEST(PlotMapping, PatternsWithoutAFiniteScaleGetAFallback) {
  // All intensities 0: the largest is taken as 1.
  Dataset d = pattern(5, 80, 1, [](double) { return 0.0; });
  auto w = plot::compute_window(d, false, 0, 0, 1430, 880, kMargins);
  EXPECT_DOUBLE_EQ(w.max_intensity, 1);
  EXPECT_DOUBLE_EQ(w.unit_y, 830);
  // All negative: still upright.
  d = pattern(5, 80, 1, [](double) { return -4.0; });
  w = plot::compute_window(d, false, 0, 0, 1430, 880, kMargins);
  EXPECT_GT(w.unit_y, 0);
  // One distinct angle: a 1° window around it.
  d = Dataset{{{20.0, 20.0}, {5.0, 7.0}}};
  w = plot::compute_window(d, false, 0, 0, 1430, 880, kMargins);
  EXPECT_DOUBLE_EQ(w.min_angle, 19.5);
  EXPECT_DOUBLE_EQ(w.max_angle, 20.5);
  EXPECT_DOUBLE_EQ(w.unit_x, 1390);
  EXPECT_EQ(plot::to_pixel(plot::px(w, kMargins, 20)), 715);
  // A single point, zoomed onto it.
  d = Dataset{{{20.0}, {5.0}}};
  w = plot::compute_window(d, true, 30, 40, 1430, 880, kMargins);
  EXPECT_DOUBLE_EQ(w.unit_x, 1390);
  EXPECT_DOUBLE_EQ(w.unit_y, 830.0 / 5);
}

TEST(PlotMapping, HugeAnglesDrawNoTicks) {
  const Dataset d{{{0.0, 1e300}, {1.0, 1.0}}};
  const auto w = plot::compute_window(d, false, 0, 0, 1430, 880, kMargins);
  EXPECT_EQ(plot::compute_ticks(d, w, kMargins, 1430, 10, 50).intervals, 0);
}

struct LabelCase {
  int x, y;
  const char* text;
};

TEST(PlotMapping, PositionLabel) {
  // 3 pixels per degree from 0°, 0.83 pixel per intensity unit, surface height 880.
  plot::Window w;
  w.min_angle = 0;
  w.unit_x = 3;
  w.unit_y = 0.83;
  const LabelCase cases[] = {
      {102, 425, "(27.33; 500)"},  // 82/3 degrees, 415/0.83 counts
      {110, 840, "(30; 0)"},       // whole angle on the bottom edge of the frame
      {104, 400, "(28; 530)"},     // 440/0.83 = 530.12...
      {21, 850, "(0.33; -12)"},    // below the frame: -10/0.83 = -12.04...
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plot::position_label(w, kMargins, 880, c.x, c.y), c.text);
  }
}

}  // namespace
