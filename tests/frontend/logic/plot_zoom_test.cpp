// Zoom by a drag, panning by the arrow keys, and the measured point nearest to a click.
#include "plot_zoom.h"

#include <gtest/gtest.h>

#include "normalisation.h"

namespace {

// 5° to 80° every 0.5°: on a 1430-pixel-wide surface one degree is 1390/75 pixels at full
// view, so 29.5° lands on column 474, 30° on 483 and 30.5° on 493.
Dataset worked_example() {
  Dataset d;
  for (int k = 0; k <= 150; ++k) {
    d[0].push_back(5 + 0.5 * k);
    d[1].push_back(500);
  }
  return d;
}

}  // namespace

TEST(Zoom, DragSelectsTheMeasuredPointsBetweenItsEdges) {
  const Dataset d = worked_example();
  struct Case {
    const char* what;
    double min, max;
    int left, right;
    std::optional<plot::AngleRange> expected;
  };
  const double full = 1390.0 / 75;
  const double zoomed = 1390.0 / 15;
  const Case cases[] = {
      {"11 pixels over 30°", 5, 80, 475, 486, plot::AngleRange{29.5, 30}},
      {"10 pixels", 5, 80, 475, 485, std::nullopt},
      {"no point between the edges", 5, 80, 484, 493, std::nullopt},
      {"from left of the frame", 5, 80, 0, 493, plot::AngleRange{5, 30}},
      {"past both ends of a zoomed frame", 30, 45, 5, 1500, plot::AngleRange{30, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r =
        plot::zoom_range(d, c.min, c.max, c.min == 5 ? full : zoomed, 20, c.left, c.right);
    ASSERT_EQ(r.has_value(), c.expected.has_value());
    if (!r) continue;
    EXPECT_EQ(r->start, c.expected->start);
    EXPECT_EQ(r->end, c.expected->end);
  }

  // Only the drag's points decide: the same window from a pattern without points there.
  Dataset sparse{{{5, 10, 80}, {1, 1, 1}}};
  EXPECT_FALSE(plot::zoom_range(sparse, 5, 80, full, 20, 300, 400));
}

TEST(Zoom, PanningStaysInsideThePattern) {
  const Dataset d = worked_example();
  using plot::PanDirection;
  struct Case {
    double min, max;
    PanDirection direction;
    std::optional<plot::AngleRange> expected;
  };
  const Case cases[] = {
      {30, 45, PanDirection::Right, plot::AngleRange{32, 47}},
      {30, 78, PanDirection::Right, plot::AngleRange{32, 80}},  // ends exactly 2° below 80°
      {30, 78.5, PanDirection::Right, std::nullopt},
      {30, 45, PanDirection::Left, plot::AngleRange{28, 43}},
      {7.5, 20, PanDirection::Left, plot::AngleRange{5.5, 18}},
      {7, 20, PanDirection::Left, std::nullopt},  // must start more than 2° above 5°
      {5, 80, PanDirection::Left, std::nullopt},
      {5, 80, PanDirection::Right, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << "-" << c.max);
    const auto r = plot::pan_range(d, c.min, c.max, c.direction);
    ASSERT_EQ(r.has_value(), c.expected.has_value());
    if (!r) continue;
    EXPECT_EQ(r->start, c.expected->start);
    EXPECT_EQ(r->end, c.expected->end);
  }
  EXPECT_FALSE(plot::pan_range(Dataset{}, 0, 1, PanDirection::Right));
}

TEST(Zoom, WheelKeepsTheAngleUnderThePointer) {
  const Dataset d = worked_example();  // 5° to 80° every 0.5°
  struct Case {
    const char* name;
    double min, max, at;
    int steps;
    std::optional<plot::AngleRange> expected;
  };
  const Case cases[] = {
      // One notch: both sides shrink by 0.8 around the pointer, which keeps its place.
      {"in, at 30", 5, 80, 30, 1, plot::AngleRange{30 - 25 * 0.8, 30 + 50 * 0.8}},
      {"two notches", 20, 40, 30, 2, plot::AngleRange{30 - 10 * 0.64, 30 + 10 * 0.64}},
      // Out: widened by 1/0.8, but never beyond the pattern.
      {"out, at 30", 20, 40, 30, -1, plot::AngleRange{30 - 10 / 0.8, 30 + 10 / 0.8}},
      {"out past the ends", 10, 75, 40, -3, plot::AngleRange{5, 80}},
      {"pointer outside the window counts at its edge", 20, 40, 10, 1,
       plot::AngleRange{20, 20 + 20 * 0.8}},
      // Fewer than two measured points left: no zoom.
      {"too narrow", 30, 30.6, 30.3, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = plot::wheel_range(d, c.min, c.max, c.at, c.steps);
    ASSERT_EQ(r.has_value(), c.expected.has_value());
    if (!r) continue;
    EXPECT_NEAR(r->start, c.expected->start, 1e-12);
    EXPECT_NEAR(r->end, c.expected->end, 1e-12);
  }
  EXPECT_FALSE(plot::wheel_range(d, 20, 40, 30, 0));
}

TEST(Normalisation, NearestMeasuredPoint) {
  // Columns 20, 120, 220 and row 60 on a surface 200 pixels high.
  const Dataset d{{{10, 20, 30}, {100, 100, 100}}};
  plot::Window w;
  w.min_angle = 10;
  w.unit_x = 10;
  w.unit_y = 1;
  const plot::Margins m{20, 10, 40};
  struct Case {
    double x, y;
    std::size_t expected;
  };
  const Case cases[] = {
      {70, 60, 0},   // as near to the first as to the second: the first
      {71, 60, 1},
      {70, 500, 0},  // far below, still the same tie
      {900, 0, 2},   // beyond the surface
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(normalisation::nearest_point(d, w, m, 200, c.x, c.y), c.expected);
  }
  // Points left of the window take part too.
  w.min_angle = 20;
  EXPECT_EQ(normalisation::nearest_point(d, w, m, 200, -80, 60), 0u);
  EXPECT_FALSE(normalisation::nearest_point(Dataset{}, w, m, 200, 0, 0));
}
