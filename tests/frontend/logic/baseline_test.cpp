// Baselines: definition by presses, dragging handles, and the subtraction figures.
#include "baseline.h"

#include <gtest/gtest.h>

namespace {

using baseline::BackgroundState;
using baseline::Outcome;

// A pattern of intensities 0..1000 over 10°..70°, shown whole.
struct Shown {
  Dataset data{{{10, 20, 40, 70}, {100, 400, 1000, 300}}};
  double min_angle = 10;
  baseline::Scale scale = baseline::edition_scale(10, 70, 1000);
};

TEST(Baseline, Scale) {
  const auto s = baseline::edition_scale(10, 70, 1000);
  EXPECT_DOUBLE_EQ(s.unit_x, 20);
  EXPECT_DOUBLE_EQ(s.unit_y, 0.76);
  for (const auto& empty : {baseline::edition_scale(5, 5, 10), baseline::edition_scale(1, 5, 0)}) {
    EXPECT_EQ(empty.unit_x, 0);
    EXPECT_EQ(empty.unit_y, 0);
  }
}

TEST(Baseline, ConstantAt570LowersEveryPointBy250) {
  Shown p;
  BackgroundState s;
  s.start_constant();
  EXPECT_EQ(s.press(0, 300), Outcome::Nothing);  // the leftmost column is no press
  EXPECT_EQ(s.TYPE_OF_BACKGROUND, baseline::kNone);
  EXPECT_EQ(s.press(400, 570), Outcome::Defined);
  EXPECT_EQ(s.TYPE_OF_BACKGROUND, baseline::kConstant);
  EXPECT_EQ(s.B_PARAMETER, 570);
  Dataset d = p.data;
  baseline::subtract(d, s, p.min_angle, p.scale);
  for (std::size_t i = 0; i < d[1].size(); ++i) EXPECT_NEAR(d[1][i], p.data[1][i] - 250, 1e-9);
}

TEST(Baseline, LinearThroughTwoPresses) {
  BackgroundState s;
  s.start_linear();
  EXPECT_EQ(s.press(100, 700), Outcome::FirstPoint);
  EXPECT_EQ(s.TYPE_OF_BACKGROUND, baseline::kNone);
  EXPECT_EQ(s.press(1100, 600), Outcome::Defined);
  EXPECT_EQ(s.TYPE_OF_BACKGROUND, baseline::kLinear);
  EXPECT_DOUBLE_EQ(s.A_PARAMETER, -0.1);
  EXPECT_DOUBLE_EQ(s.B_PARAMETER, 710);
  // A point drawn at x = 600 loses (760 − 650) / unit_y.
  Dataset d{{{40}, {500}}};
  const baseline::Scale scale = baseline::edition_scale(10, 70, 1000);  // 40° is x = 600
  baseline::subtract(d, s, 10, scale);
  EXPECT_NEAR(d[1][0], 500 - 110 / 0.76, 1e-9);
  // Points outside the shown window follow the same line extended: x = -200 at 0°.
  Dataset outside{{{0}, {500}}};
  baseline::subtract(outside, s, 10, scale);
  EXPECT_NEAR(outside[1][0], 500 - (760 - 730) / 0.76, 1e-9);
}

TEST(Baseline, LinearPressesInOneColumnLeaveItUndefined) {
  BackgroundState s;
  s.start_linear();
  s.press(300, 100);
  EXPECT_EQ(s.press(300, 600), Outcome::SameColumn);
  EXPECT_EQ(s.TYPE_OF_BACKGROUND, baseline::kNone);
  EXPECT_EQ(s.waiting, baseline::Waiting::Nothing);
  Dataset d{{{20}, {5}}};
  baseline::subtract(d, s, 10, baseline::edition_scale(10, 70, 1000));
  EXPECT_EQ(d[1][0], 5);
}

TEST(Baseline, DraggingHandles) {
  BackgroundState s;
  s.start_linear();
  s.press(100, 700);
  s.press(1100, 600);
  // Only a press strictly inside a box (within 4 pixels of the centre) grabs it.
  EXPECT_EQ(s.press(105, 700), Outcome::Nothing);
  EXPECT_EQ(s.press(104, 696), Outcome::DragStarted);
  EXPECT_TRUE(s.DRAG_CIRCLE1);
  EXPECT_TRUE(s.drag_to(200, 650));
  EXPECT_EQ(s.drag_at.X, 200);
  EXPECT_EQ(s.release(600, 550), Outcome::Defined);
  EXPECT_FALSE(s.dragging());
  EXPECT_DOUBLE_EQ(s.A_PARAMETER, 0.1);  // through (600, 550) and (1100, 600)
  EXPECT_DOUBLE_EQ(s.B_PARAMETER, 490);

  // Handle 2 released in handle 1's column goes back; the line stays.
  EXPECT_EQ(s.press(1100, 600), Outcome::DragStarted);
  EXPECT_TRUE(s.DRAG_CIRCLE2);
  EXPECT_EQ(s.release(600, 100), Outcome::SameColumn);
  EXPECT_FALSE(s.dragging());
  EXPECT_EQ(s.handle2().X, 1100);
  EXPECT_EQ(s.handle2().Y, 600);
  EXPECT_DOUBLE_EQ(s.A_PARAMETER, 0.1);
  EXPECT_EQ(s.TYPE_OF_BACKGROUND, baseline::kLinear);

  // The constant line is grabbed at its handle only.
  s.start_constant();
  s.press(400, 570);
  EXPECT_EQ(s.press(600, 570), Outcome::Nothing);
  EXPECT_EQ(s.press(403, 573), Outcome::DragStarted);
  EXPECT_EQ(s.release(800, 300), Outcome::Defined);
  EXPECT_EQ(s.B_PARAMETER, 300);
  EXPECT_EQ(s.A_PARAMETER, 0);
  EXPECT_EQ(s.release(10, 10), Outcome::Nothing);  // nothing held
}

TEST(Baseline, HidingEndsTheWaitAndResetClears) {
  BackgroundState s;
  s.start_linear();
  s.press(100, 700);
  s.end_wait();
  EXPECT_EQ(s.press(900, 100), Outcome::Nothing);
  EXPECT_EQ(s.TYPE_OF_BACKGROUND, baseline::kNone);

  s.start_constant();
  s.press(10, 10);
  s.reset();
  EXPECT_EQ(s.TYPE_OF_BACKGROUND, baseline::kNone);
  EXPECT_EQ(s.B_PARAMETER, 0);
}

}  // namespace
