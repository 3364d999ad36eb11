// Main window geometry from the screen size.
#include "layout.h"

#include <gtest/gtest.h>

namespace {

// The plot is the screen less 490 wide and less 200 high; the fit group starts 10 past the plot;
// the window is 35 narrower than the screen and as tall as the plot plus 25, the third argument
// and 20.
TEST(Layout, FullHdScreen) {
  const auto l = layout::compute_main_layout(1920, 1080, 30);
  EXPECT_EQ(l.plot, (layout::Box{0, 35, 1430, 880}));
  EXPECT_EQ(l.fit_group, (layout::Box{1440, 85, 440, 304}));
  // Half-way positions round to even, so 1546.5 becomes 1546.
  EXPECT_EQ(l.run_button, (layout::Box{1546, 35, 227, 40}));  // 1546.5 goes to even
  EXPECT_EQ(l.Quick_options, (layout::Box{1440, 399, 435, 150}));
  EXPECT_EQ(l.combine_box, (layout::Box{1440, 559, 435, 105}));
  EXPECT_EQ(l.combine_button, (layout::Box{1546, 674, 231, 32}));
  EXPECT_EQ(l.Caption_current_file.top, 0);
  EXPECT_EQ(l.Caption_current_file.height, 25);
  EXPECT_EQ(l.window, (layout::Box{0, 5, 1885, 880 + 25 + 30 + 20}));
}

// Screens beyond 1920 by 1080 are clamped to it, so every box matches full HD.
TEST(Layout, LargerScreensAreCapped) {
  const auto big = layout::compute_main_layout(2560, 1440, 24);
  const auto hd = layout::compute_main_layout(1920, 1080, 24);
  EXPECT_EQ(big.screen_width, 1920);
  EXPECT_EQ(big.screen_height, 1080);
  EXPECT_EQ(big.plot, hd.plot);
  EXPECT_EQ(big.run_button, hd.run_button);
  EXPECT_EQ(big.combine_button, hd.combine_button);
  EXPECT_EQ(big.window, hd.window);
}

// The same offsets hold here: 1366-490 gives 876 and 768-200 gives 568.
TEST(Layout, LaptopScreen) {
  const auto l = layout::compute_main_layout(1366, 768, 22);
  EXPECT_EQ(l.plot, (layout::Box{0, 35, 876, 568}));
  EXPECT_EQ(l.fit_group.left, 886);
  EXPECT_EQ(l.run_button.left, 992);  // 106.5 + 886 = 992.5 goes to even
  EXPECT_EQ(l.combine_button.left, 992);
  EXPECT_EQ(l.window, (layout::Box{0, 5, 1331, 568 + 25 + 22 + 20}));
  EXPECT_EQ(l.combine_button.top, 674);  // the column does not follow the height
}

}  // namespace
