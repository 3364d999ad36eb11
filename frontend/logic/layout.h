// Geometry of the main window computed from the screen size: the plot surface on the
// left, the column of buttons and groups on the right.
#pragma once

namespace layout {

struct Box {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Box&) const = default;
};

// Design sizes of the controls whose size does not follow the screen.
inline constexpr Box kFitGroup{0, 0, 440, 304};
inline constexpr Box kRunButton{0, 0, 227, 40};
inline constexpr Box kQuickOptions{0, 0, 435, 150};
inline constexpr Box kCombineFitsBox{0, 0, 435, 105};
inline constexpr Box kCombineButton{0, 0, 231, 32};
inline constexpr int kCaptionHeight = 25;

struct MainLayout {
  int screen_width = 0;   // capped at 1920
  int screen_height = 0;  // capped at 1080
  Box Caption_current_file;
  Box plot;
  Box run_button;
  Box fit_group;
  Box Quick_options;
  Box combine_box;
  Box combine_button;
  // The window: its frame at (left, top), its inner size (menu bar included) fixed.
  Box window;
};

// The layout for a screen of the given size and a menu bar of the given height.
MainLayout compute_main_layout(int screen_width, int screen_height, int menu_bar_height);

}  // namespace layout
