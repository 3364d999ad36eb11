// MainWindow: "Refine…" under Structure model: the refinement window, the best calculated
// pattern drawn over the plot while it runs, and its result stored as a new fit.
#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>

#include "plot_image.h"
#include "refine_window.h"

void MainWindow::connect_refine_handlers() { on_triggered(refine_action, &MainWindow::show_refine); }

void MainWindow::show_refine() {
  if (!HAVE_RAW_DATA) {
    dialogs_.message(this, "Please load experimental data first.");
    return;
  }
  delete findChild<RefineWindow*>("Refine_window", Qt::FindDirectChildrenOnly);
  auto* window = new RefineWindow(*this, dialogs_, this);
  if (!window->load()) {
    delete window;
    return;
  }
  window->show();
}

void MainWindow::draw_refinement_preview(const Dataset& calculated) {
  redraw_displayed_fits();
  QImage& canvas = plot->surface();
  if (calculated[0].size() < 2 || canvas.isNull() || UNIT_X == 0 || UNIT_Y == 0) return;
  std::optional<double> factor;
  if (NORMALIZATION) {
    const double top = *std::max_element(calculated[1].begin(), calculated[1].end());
    if (!(top > 0)) return;
    factor = NORMALIZATION_INTENSITY / top;
  }
  const auto segments =
      fits::fit_segments(calculated, shown_window(), plot_margins(), canvas.height(), factor, true);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(0, 150, 0));
  pen.setCosmetic(true);
  p.setPen(pen);
  // Zoomed vertically, the preview is cut at the pattern frame like the fits.
  p.setClipRect(VERTICAL_ZOOM ? QRect(0, MARGE_Y_TOP, canvas.width(), canvas.height() - plot_margins().bottom - MARGE_Y_TOP)
                              : canvas.rect());
  for (const auto& s : segments) p.drawLine(QLineF(s.x1, s.y1, s.x2, s.y2));
  p.end();
  plot->update();
}

bool MainWindow::add_refinement_fit(const QString& base) {
  FIT_COMES_FROM_ZERULAN = true;
  if (!ADD_FIT_TO_HISTORY(base)) return false;
  HAVE_FITS = true;
  fit_group->show();
  return true;
}
