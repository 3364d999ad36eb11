// Pieces of the plot shared by the screen and the exported figures: the size rule of their
// text and the band below the pattern that shows measured minus the scaled fit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "agreement.h"
#include "colours.h"
#include "dataset.h"

class QPainter;

namespace plot_extras {

// A colour as the settings and the fit history keep it, for Qt.
inline QColor to_qcolor(std::uint32_t c) {
  return QColor(colours::red(c), colours::green(c), colours::blue(c));
}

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

// One line of the legend: a swatch of the curve's colour and its caption.
struct LegendEntry {
  QString caption;
  QColor colour;
};

// Draws the legend inside `frame` and gives the rectangle it took. `place` is where its
// corner lies within the room the frame leaves around it, as fractions: (0, 0) top left,
// (1, 0) top right, (1, 1) bottom right; values outside [0, 1] keep it inside the frame.
QRectF paint_legend(QPainter& p, const QRectF& frame, QPointF place,
                    const std::vector<LegendEntry>& entries);

// A line position of the model: its angle and its label ("001", "20").
struct PeakMark {
  double angle = 0;
  QString label;
  bool basal = false;  // a 00l line, else the origin of an hk band
};

// Draws each mark inside `frame` as a short upright tick on its lower edge with its label
// above it, `x_of` mapping an angle to a column; marks outside the frame are left out.
void paint_peak_marks(QPainter& p, const QRectF& frame, const std::function<double(double)>& x_of,
                      const std::vector<PeakMark>& marks);

// The place (as paint_legend takes it) that puts the legend's top-left corner at
// `top_left`, for a legend of `size` in `frame`.
QPointF legend_place(const QRectF& frame, QSizeF size, QPointF top_left);

}  // namespace plot_extras
