// Geometry of the main window computed from the screen size.
#include "layout.h"

#include <algorithm>
#include <cmath>

#include "main_state.h"

namespace layout {

MainLayout compute_main_layout(int screen_width, int screen_height, int menu_bar_height) {
  MainLayout l;
  l.screen_width = std::min(screen_width, kMaxScreenWidth);
  l.screen_height = std::min(screen_height, kMaxScreenHeight);

  l.Caption_current_file = {0, 0, 0, kCaptionHeight};
  l.plot = {0, 0, l.screen_width - kFitGroup.width - 50, 0};
  l.Caption_current_file.width = l.plot.width;
  l.fit_group = kFitGroup;
  l.fit_group.left = l.plot.left + l.plot.width + 10;
  l.run_button = kRunButton;
  // Centred above the group; a half pixel goes to the even neighbour.
  l.run_button.left = static_cast<int>(
      std::nearbyint((kFitGroup.width - kRunButton.width) * 0.5 + l.fit_group.left));
  l.Quick_options = kQuickOptions;
  l.Quick_options.left = l.fit_group.left;
  l.combine_box = kCombineFitsBox;
  l.combine_box.left = l.fit_group.left;
  l.combine_button = kCombineButton;
  l.combine_button.left = l.run_button.left;

  l.window.left = 0;
  l.window.width = l.fit_group.left + l.fit_group.width + 5;

  l.plot.top = l.Caption_current_file.top + l.Caption_current_file.height + 10;
  l.plot.height = l.screen_height - 200;

  l.run_button.top = l.plot.top;
  l.fit_group.top = l.run_button.top + l.run_button.height + 10;
  l.Quick_options.top = l.fit_group.top + l.fit_group.height + 10;
  l.combine_box.top = l.Quick_options.top + l.Quick_options.height + 10;
  l.combine_button.top = l.combine_box.top + l.combine_box.height + 10;

  l.window.height = l.plot.height + l.Caption_current_file.height + menu_bar_height + 20;
  l.window.top = 5;
  return l;
}

}  // namespace layout
