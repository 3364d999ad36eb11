// Pieces of the plot shared by the screen and the exported figures: the size rule of their
// text and the band below the pattern that shows measured minus the scaled fit.
#pragma once

#include <functional>

#include <QFont>

#include "agreement.h"
#include "dataset.h"

class QPainter;

namespace plot_extras {

// A font of `points` as a pixel size at 96 pixels to the inch, so that text scales with
// the painter as lines do, whatever resolution the device states.
QFont font_of_points(double points);

// Vertical place of the difference band on a surface of `height` pixels: the lowest fifth
// of the space between the margins, in whole pixels, with its own zero line in the middle.
// When the band is shown the pattern's frame ends at its top.
struct DifferenceBand {
  double top = 0, zero = 0, bottom = 0;
};
DifferenceBand difference_band(int height, int top_margin, int bottom_margin);

// Draws measured − (scale·fit + background) over lo..hi between the columns left and
// right, `x_of` mapping an angle to a column; the largest difference fills the band.
void paint_difference(QPainter& p, const DifferenceBand& band, double left, double right,
                      const std::function<double(double)>& x_of, const Dataset& measured,
                      const Dataset& fit, const agreement::Factors& f, double lo, double hi);

}  // namespace plot_extras
