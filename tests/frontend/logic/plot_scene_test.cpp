// The plot's axes: which ticks and labels a window gets, and where, for both painters.
#include "plot_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "bragg.h"

namespace {

// 5° to 80° every 0.5°, intensity 500.
Dataset pattern() {
  Dataset d;
  for (int k = 0; k <= 150; ++k) {
    d[0].push_back(5 + 0.5 * k);
    d[1].push_back(500);
  }
  return d;
}

std::vector<std::string> texts(const plot::AxisScene& a) {
  std::vector<std::string> out;
  for (const auto& l : a.tick_labels) out.push_back(l.text);
  return out;
}

}  // namespace

TEST(PlotScene, TicksAndLabelsFollowTheWindowAndTheGraduationSettings) {
  const Dataset d = pattern();
  const plot::Margins m{20, 10, 40};
  constexpr int W = 1430, H = 600;
  struct Case {
    const char* what;
    bool zoom;
    double start, end;
    int graduations;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"whole pattern", false, 0, 0, 10, {"10", "20", "30", "40", "50", "60", "70", "80"}},
      {"every 20°", false, 0, 0, 20, {"20", "40", "60", "80"}},
      // 40° lies beyond the last point of the window (39.5°): no tick in the margin.
      {"zoomed", true, 20, 39.7, 5, {"20", "25", "30", "35"}},
      {"10° or less: the two ends", true, 20, 25, 5, {"20.00", "25.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    s.GRADUATIONS = c.graduations;
    const plot::Window w = plot::compute_window(d, c.zoom, c.start, c.end, W, H, m);
    const plot::AxisScene a = plot::axis_scene(d, w, m, W, H, 40, s);
    EXPECT_EQ(texts(a), c.labels);
    EXPECT_EQ(a.left, 20);
    EXPECT_EQ(a.right, W - 20);
    EXPECT_EQ(a.bottom, H - 40);
    EXPECT_FALSE(a.band_line);
    for (const auto& l : a.tick_labels) {
      EXPECT_GE(l.centre_x, a.left - 0.5);
      EXPECT_LE(l.centre_x, a.right + 0.5);
    }
  }
}

TEST(PlotScene, TickLengthsDirectionsAndTheBandLine) {
  const Dataset d = pattern();
  constexpr int W = 1430, H = 600;
  plot::Margins m{20, 10, 40};
  const plot::Window w = plot::compute_window(d, false, 0, 0, W, H, m);
  Settings s;
  s.GRADUATIONS = 40;  // 40 and 80
  s.GRADUATION_SIZE = 6;
  s.GRADUATION_BOTTOM_IN = false;
  s.GRADUATION_TOP_IN = true;
  plot::AxisScene a = plot::axis_scene(d, w, m, W, H, 40, s);
  ASSERT_EQ(a.ticks.size(), 4u);  // bottom and top for each value
  const double x40 = plot::px(w, m, 40);
  EXPECT_EQ(a.ticks[0].x1, x40);
  EXPECT_EQ(a.ticks[0].y1, H - 40);
  EXPECT_EQ(a.ticks[0].y2, H - 40 + 6);  // outwards, below the frame
  EXPECT_EQ(a.ticks[1].y1, 10);
  EXPECT_EQ(a.ticks[1].y2, 10 + 6);      // inwards, below the top
  EXPECT_EQ(a.tick_labels[0].top, H - 40 + 6 + 1);  // under an outward tick

  s.GRADUATION_TOP = false;
  s.GRADUATION_BOTTOM = false;
  EXPECT_TRUE(plot::axis_scene(d, w, m, W, H, 40, s).ticks.empty());

  // A difference band shown: the pattern's bottom moves up, the frame stays.
  m.bottom = 140;
  a = plot::axis_scene(d, w, m, W, H, 40, Settings{});
  ASSERT_TRUE(a.band_line);
  EXPECT_EQ(*a.band_line, H - 140);
  EXPECT_EQ(a.bottom, H - 40);
}

TEST(PlotScene, IntensityNumbersAtRoundValuesOnEveryScale) {
  Dataset d;
  for (int k = 0; k <= 20; ++k) {
    d[0].push_back(10 + k);
    d[1].push_back(k == 10 ? 12000 : 3 + k);
  }
  const plot::Margins m{60, 10, 40};
  constexpr int W = 800, H = 500;
  struct Case {
    plot::IntensityScale scale;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {plot::IntensityScale::Linear, {"0", "2000", "4000", "6000", "8000", "10000", "12000"}},
      {plot::IntensityScale::Root, {"0", "20", "100", "200", "500", "1000", "2000", "5000", "10000"}},
      {plot::IntensityScale::Log, {"5", "10", "20", "50", "100", "200", "500", "1000", "2000", "5000", "10000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.scale));
    const plot::Window w = plot::compute_window(d, false, 0, 0, W, H, m, c.scale);
    const plot::AxisScene a = plot::axis_scene(d, w, m, W, H, 40, Settings{}, plot::AxisOptions{true});
    std::vector<std::string> labels;
    for (const auto& l : a.intensity_labels) labels.push_back(l.text);
    EXPECT_EQ(labels, c.labels);
    ASSERT_EQ(a.intensity_ticks.size(), a.intensity_labels.size());
    for (std::size_t i = 0; i < a.intensity_labels.size(); ++i) {
      const double value = std::stod(a.intensity_labels[i].text);
      EXPECT_NEAR(a.intensity_ticks[i].y1, plot::py(w, m, H, value), 1e-9);  // on its value
      if (i > 0) EXPECT_GE(a.intensity_ticks[i - 1].y1 - a.intensity_ticks[i].y1, 16);
    }
    EXPECT_EQ(a.intensity_caption_right, 60 - plot::kIntensityNumberSpace);
    // Back through the scale: the label of a click is the intensity drawn there.
    EXPECT_NEAR(plot::unscaled(w, plot::scaled(w, 750)), 750, 1e-9);
  }
  // The log floor: the smallest positive intensity, at most four decades down.
  const plot::Window w = plot::compute_window(d, false, 0, 0, W, H, m, plot::IntensityScale::Log);
  EXPECT_EQ(w.log_floor, 3);
  EXPECT_EQ(plot::py(w, m, H, 1), H - 40);  // below the floor: on the bottom
  d[1][0] = 1e-6;
  EXPECT_EQ(plot::compute_window(d, false, 0, 0, W, H, m, plot::IntensityScale::Log).log_floor, 1.2);
}

TEST(PlotScene, DAndQTicksSitAtTheirAnglesRoundestFirst) {
  const Dataset d = pattern();  // 5° to 80°
  const plot::Margins m{20, 10, 40};
  constexpr int W = 1430, H = 600;
  const plot::Window w = plot::compute_window(d, false, 0, 0, W, H, m);
  Settings s;
  s.LAMBDA = 1.5406;
  struct Case {
    plot::AxisUnit unit;
    std::string caption;
    std::vector<std::string> must_hold;  // the roundest values of the range
  } cases[] = {
      {plot::AxisUnit::Q, plot::kQCaption, {"1", "2", "3", "4", "5"}},
      {plot::AxisUnit::D, plot::kDCaption, {"2", "5", "10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const plot::AxisScene a = plot::axis_scene(d, w, m, W, H, 40, s, plot::AxisOptions{false, c.unit});
    EXPECT_EQ(a.angle_caption, c.caption);
    std::vector<std::string> labels;
    for (const auto& l : a.tick_labels) labels.push_back(l.text);
    for (const auto& v : c.must_hold) EXPECT_NE(std::find(labels.begin(), labels.end(), v), labels.end()) << v;
    for (std::size_t i = 0; i < a.tick_labels.size(); ++i) {
      const double value = std::stod(a.tick_labels[i].text);
      const double s_value = c.unit == plot::AxisUnit::D ? 1 / value : value / (2 * std::numbers::pi);
      const double angle = *bragg::two_theta_of_s(s_value, s.LAMBDA);
      EXPECT_NEAR(a.tick_labels[i].centre_x, plot::px(w, m, angle), 1e-9);
      EXPECT_GE(angle, 5 - 1e-9);
      EXPECT_LE(angle, 80 + 1e-9);
      if (i > 0) EXPECT_GE(a.tick_labels[i].centre_x - a.tick_labels[i - 1].centre_x, 45);
    }
  }
  // A click's label in the unit: 42.5° at 1.5406 Å is d = 2.1253 Å.
  const int x = static_cast<int>(std::nearbyint(plot::px(w, m, 42.5)));
  const std::string label = plot::unit_position_label(w, m, H, x, 300, plot::AxisUnit::D, s.LAMBDA);
  EXPECT_EQ(label.substr(0, 7), "(2.125 ") << label;
  EXPECT_EQ(plot::unit_position_label(w, m, H, x, 300, plot::AxisUnit::TwoTheta, s.LAMBDA),
            plot::position_label(w, m, H, x, 300));
}

TEST(PlotScene, CloseLabelsStackInRows) {
  struct Case {
    const char* what;
    std::vector<double> centres, widths;
    std::vector<int> rows;
  } cases[] = {
      {"apart: one row", {10, 50, 90}, {20, 20, 20}, {0, 0, 0}},
      {"two close: the second above", {10, 25, 90}, {20, 20, 20}, {0, 1, 0}},
      {"any order, by position", {25, 10, 60}, {20, 20, 20}, {1, 0, 0}},
      {"three on one place: three rows", {40, 40, 40, 40}, {20, 20, 20, 20}, {0, 1, 2, 2}},
      {"a gap of 1 is too little, 2 is enough", {10, 31, 32}, {20, 20, 20}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plot::label_rows(c.centres, c.widths, 3), c.rows);
  }
}
