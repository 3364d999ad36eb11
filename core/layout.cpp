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
  l.Image1 = {0, 0, l.screen_width - kCheckGroup1.width - 50, 0};
  l.Caption_current_file.width = l.Image1.width;
  l.CheckGroup1 = kCheckGroup1;
  l.CheckGroup1.left = l.Image1.left + l.Image1.width + 10;
  l.Button1 = kButton1;
  // Centred above the group; a half pixel goes to the even neighbour.
  l.Button1.left = static_cast<int>(
      std::nearbyint((kCheckGroup1.width - kButton1.width) * 0.5 + l.CheckGroup1.left));
  l.Quick_options = kQuickOptions;
  l.Quick_options.left = l.CheckGroup1.left;
  l.Combine_fits_box = kCombineFitsBox;
  l.Combine_fits_box.left = l.CheckGroup1.left;
  l.Combine_button = kCombineButton;
  l.Combine_button.left = l.Button1.left;

  l.window.left = 0;
  l.window.width = l.CheckGroup1.left + l.CheckGroup1.width + 5;

  l.Image1.top = l.Caption_current_file.top + l.Caption_current_file.height + 10;
  l.Image1.height = l.screen_height - 200;

  l.Button1.top = l.Image1.top;
  l.CheckGroup1.top = l.Button1.top + l.Button1.height + 10;
  l.Quick_options.top = l.CheckGroup1.top + l.CheckGroup1.height + 10;
  l.Combine_fits_box.top = l.Quick_options.top + l.Quick_options.height + 10;
  l.Combine_button.top = l.Combine_fits_box.top + l.Combine_fits_box.height + 10;

  l.window.height = l.Image1.height + l.Caption_current_file.height + menu_bar_height + 20;
  l.window.top = 5;
  return l;
}

}  // namespace layout
