// MainWindow: figures and data for a paper: "Save plot as..." (PNG, SVG, PDF with vector
// lines and text) and "Export data as CSV" (the measured pattern with every displayed
// fit on its angles). Every file is written whole or not at all.
#include "main_window.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <cmath>

#include "file_write.h"
#include "number_text.h"
#include "plot_extras.h"
#include "plot_image.h"
#include "plot_mapping.h"
#include "plot_scene.h"

namespace {

using plot_extras::font_of_points;

constexpr const char* kLoadDataFirst = "Please load experimental data first.";
constexpr const char* kPlotFilter = "PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)";
constexpr const char* kCsvFilter = "CSV file (*.csv)";

using plot_extras::to_qcolor;

QPen line_pen(QColor colour, double width) {
  QPen pen(colour);
  pen.setWidthF(width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// A field of a CSV line: quoted when it holds a separator, a quote or a line break, and
// never read as a formula by a spreadsheet.
QString csv_field(QString text) {
  if (!text.isEmpty() && QString("=+-@\t\r").contains(text.front())) text.prepend('\'');
  if (text.contains(',') || text.contains('"') || text.contains('\n') || text.contains('\r'))
    text = '"' + text.replace("\"", "\"\"") + '"';
  return text;
}

}  // namespace

void MainWindow::connect_export_handlers() {
  QMenu* edit = nullptr;
  for (QAction* a : menuBar()->actions())
    if (a->menu() && a->text() == "Edit") edit = a->menu();
  if (!edit) return;
  Save_plot_as = edit->addAction("Save plot as...");
  Save_plot_as->setObjectName("Save_plot_as");
  Export_csv = edit->addAction("Export data as CSV");
  Export_csv->setObjectName("Export_csv");
  on_triggered(Save_plot_as, &MainWindow::save_plot_as);
  on_triggered(Export_csv, &MainWindow::export_csv);
}

void MainWindow::paint_plot(QPainter& p, QSize size) {
  const int W = size.width();
  const int H = size.height();
  // The pattern's frame, above the difference band when that is shown; the outer frame
  // holds both, with the angle ticks at its bottom.
  const plot::Margins m = plot_margins(H);
  const plot::Window w = plot::compute_window(EXP_DATA, ZOOMING, MIN_EXP_ANGLE, MAX_EXP_ANGLE, W, H, m, INTENSITY_SCALE, VERTICAL_ZOOM);
  auto x_of = [&](double a) { return plot::px(w, m, a); };
  auto y_of = [&](double v) { return plot::py(w, m, H, v); };
  const plot::AxisScene axes = plot::axis_scene(EXP_DATA, w, m, W, H, MARGE_Y_BOTTOM, static_cast<const Settings&>(*this),
                                                plot::AxisOptions{INTENSITY_NUMBERS, AXIS_UNIT});
  const QRectF frame(QPointF(axes.left, axes.top), QPointF(axes.right, axes.bottom));
  const QRectF pattern_frame(frame.topLeft(), QPointF(axes.right, axes.band_line.value_or(axes.bottom)));

  p.fillRect(QRectF(0, 0, W, H), Qt::white);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);

  // The curves, cut to the frame's neighbourhood as on the screen.
  p.save();
  p.setClipRect(VERTICAL_ZOOM ? pattern_frame : QRectF(0, 0, W, H));
  const auto& angles = EXP_DATA[0];
  const auto& values = EXP_DATA[1];
  if (EXP_LINE && w.last > w.first) {
    QPolygonF line;
    for (std::size_t i = w.first; i <= w.last; ++i) line << QPointF(x_of(angles[i]), y_of(values[i]));
    p.setPen(line_pen(to_qcolor(EXP_LINE_COLOR), std::max(1, EXP_LINE_WIDTH)));
    p.drawPolyline(line);
  }
  if (EXP_POINTS) {
    p.setPen(line_pen(to_qcolor(EXP_POINTS_COLOR), 1));
    const double s = EXP_POINTS_SIZE;
    for (std::size_t i = w.first; i <= w.last && i < angles.size(); ++i) {
      const QPointF c(x_of(angles[i]), y_of(values[i]));
      p.drawLine(c + QPointF(0, -s), c + QPointF(0, s));
      p.drawLine(c + QPointF(-s, 0), c + QPointF(s, 0));
    }
  }
  const auto fits_shown = shown_fits();
  p.setClipRect(pattern_frame);
  for (const auto& fit : fits_shown) {
    QPolygonF line;
    const auto& fx = fit.data[0];
    for (std::size_t i = 0; i < fx.size(); ++i) {
      // The points in the window, with one on each side so the curve reaches its edges.
      const bool inside = fx[i] >= w.min_angle && fx[i] <= w.max_angle;
      const bool next_inside = i + 1 < fx.size() && fx[i + 1] >= w.min_angle;
      const bool prev_inside = i > 0 && fx[i - 1] <= w.max_angle;
      if (inside || (next_inside && fx[i] < w.min_angle) || (prev_inside && fx[i] > w.max_angle))
        line << QPointF(x_of(fx[i]), y_of(fit.data[1][i]));
    }
    p.setPen(line_pen(to_qcolor(fit.colour), 1));
    p.drawPolyline(line);
  }
  p.restore();

  if (axes.band_line && !fits_shown.empty()) {
    const auto& first = fits_shown.front();
    if (const auto f = agreement::compute(EXP_DATA, first.data, w.min_angle, w.max_angle,
                                          Factors_background->isChecked()))
      plot_extras::paint_difference(p, plot_extras::difference_band(H, MARGE_Y_TOP, MARGE_Y_BOTTOM),
                                    frame.left(), frame.right(), x_of, EXP_DATA, first.data, *f,
                                    w.min_angle, w.max_angle);
  }

  // Frame, ticks and captions.
  p.setPen(line_pen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(frame);
  if (axes.band_line) p.drawLine(pattern_frame.bottomLeft(), pattern_frame.bottomRight());
  p.setFont(font_of_points(8));
  const QFontMetricsF small(p.font());
  for (const plot::Segment& t : axes.ticks) p.drawLine(QPointF(t.x1, t.y1), QPointF(t.x2, t.y2));
  for (const plot::Label& l : axes.tick_labels) {
    const QString label = QString::fromStdString(l.text);
    p.drawText(QPointF(l.centre_x - small.horizontalAdvance(label) / 2, l.top + small.ascent()), label);
  }
  for (const plot::Segment& t : axes.intensity_ticks) p.drawLine(QPointF(t.x1, t.y1), QPointF(t.x2, t.y2));
  for (const plot::SideLabel& l : axes.intensity_labels) {
    const QString label = QString::fromStdString(l.text);
    p.drawText(QPointF(l.right - small.horizontalAdvance(label), l.middle - small.height() / 2 + small.ascent()), label);
  }
  p.setFont(font_of_points(10));
  const QFontMetricsF big(p.font());
  const QString angle_caption = QString::fromStdString(axes.angle_caption);
  p.drawText(QPointF(W / 2.0 - big.horizontalAdvance(angle_caption) / 2, H - big.descent() - 1),
             angle_caption);
  const QString intensity_caption = plot::kIntensityCaption;
  p.save();
  p.translate(axes.intensity_caption_right - big.height() + big.ascent(), H / 2.0 + big.horizontalAdvance(intensity_caption) / 2);
  p.rotate(-90);
  p.drawText(QPointF(0, 0), intensity_caption);
  p.restore();
  if (Show_peaks->isChecked()) plot_extras::paint_peak_marks(p, pattern_frame, x_of, peak_marks());
  if (Show_legend->isChecked()) plot_extras::paint_legend(p, pattern_frame, legend_place_, legend_entries(fits_shown));
}

void MainWindow::save_plot_as() {
  if (!HAVE_RAW_DATA) {
    dialogs_.message(this, kLoadDataFirst);
    return;
  }
  const QString chosen = dialogs_.save_file(this, kPlotFilter);
  if (chosen.isEmpty()) return;
  // A name without one of the three extensions is a PNG image.
  const QString file_name = save_name_with_extension(chosen, {"png", "svg", "pdf"});
  if (file_name.isEmpty()) return;
  const QString suffix = QFileInfo(file_name).suffix().toLower();
  const QSize size = plot->surface().size();
  if (size.isEmpty()) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  bool encoded = false;
  if (suffix == "png") {
    struct Choice {
      int width;
      int dpi;
    };
    const Choice choices[] = {{size.width(), 96}, {2000, 300}, {3000, 300}, {1200, 150}};
    QStringList items;
    items << QString::fromUtf8("The window's size, %1 \u00d7 %2 pixels").arg(size.width()).arg(size.height());
    for (std::size_t i = 1; i < std::size(choices); ++i)
      items << QString("%1 pixels wide at %2 DPI").arg(choices[i].width).arg(choices[i].dpi);
    const auto pick = dialogs_.choose(this, "Size of the PNG image", items);
    if (!pick) return;
    const Choice c = choices[static_cast<std::size_t>(*pick)];
    // A figure c.width / c.dpi inches wide: painted at that width in screen pixels (96 to
    // the inch) with the window's proportions, then scaled to the image, so text and lines
    // keep their printed sizes at any resolution. The window's own size is painted as is.
    const int logical_width = static_cast<int>(std::lround(c.width * 96.0 / c.dpi));
    const QSize logical(logical_width, static_cast<int>(std::lround(static_cast<double>(size.height()) *
                                                                     logical_width / size.width())));
    if (logical.isEmpty()) return;
    const double scale = static_cast<double>(c.width) / logical.width();
    QImage image(c.width, static_cast<int>(std::lround(logical.height() * scale)), QImage::Format_RGB32);
    image.setDotsPerMeterX(static_cast<int>(std::lround(c.dpi / 0.0254)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    {
      QPainter p(&image);
      p.scale(scale, scale);
      paint_plot(p, logical);
    }
    encoded = image.save(&buffer, "PNG");
  } else if (suffix == "svg") {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(96);
    svg.setTitle("Strativa plot");
    QPainter p;
    if (p.begin(&svg)) {
      paint_plot(p, size);
      encoded = p.end();
    }
  } else {
    QPdfWriter pdf(&buffer);
    pdf.setResolution(600);
    pdf.setPageSize(QPageSize(QSizeF(size.width() * 72.0 / 96, size.height() * 72.0 / 96), QPageSize::Point));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setCreator("Strativa");
    QPainter p;
    if (p.begin(&pdf)) {
      const double scale = pdf.width() / static_cast<double>(size.width());
      p.scale(scale, scale);
      paint_plot(p, size);
      encoded = p.end();
    }
  }
  buffer.close();
  write_encoded(file_name, encoded && !bytes.isEmpty() ? &bytes : nullptr, "plot", "figure");
}

void MainWindow::export_csv() {
  if (!HAVE_RAW_DATA) {
    dialogs_.message(this, kLoadDataFirst);
    return;
  }
  const QString chosen = dialogs_.save_file(this, kCsvFilter);
  if (chosen.isEmpty()) return;
  const QString file_name = save_name_with_extension(chosen, {"csv"});
  if (file_name.isEmpty()) return;
  const auto fits_shown = shown_fits();
  std::vector<std::vector<std::optional<double>>> columns;
  // With the axis in d or Q, that column follows 2θ; 2θ stays first, as measured.
  const bool in_unit = AXIS_UNIT != plot::AxisUnit::TwoTheta;
  QString text = "2theta,";
  if (in_unit) text += AXIS_UNIT == plot::AxisUnit::D ? "d (A)," : "Q (1/A),";
  text += "measured";
  for (const auto& fit : fits_shown) {
    text += ',' + csv_field(fit.caption);
    columns.push_back(agreement::on_grid(fit.data, EXP_DATA[0]));
  }
  text += "\r\n";
  std::string out = text.toStdString();
  for (std::size_t i = 0; i < EXP_DATA[0].size(); ++i) {
    out += numtext::format_shortest(EXP_DATA[0][i]);
    out += ',';
    if (in_unit) {
      if (const auto v = plot::in_unit(AXIS_UNIT, EXP_DATA[0][i], LAMBDA)) out += numtext::format_shortest(*v);
      out += ',';
    }
    out += numtext::format_shortest(EXP_DATA[1][i]);
    for (const auto& column : columns) {
      out += ',';
      if (column[i]) out += numtext::format_shortest(*column[i]);
    }
    out += "\r\n";
  }
  try {
    files::write_replacing(file_name.toStdString(), out);
  } catch (const files::WriteError& e) {
    dialogs_.message(this, QString("The data could not be exported to \"%1\": %2")
                               .arg(file_name, QString::fromStdString(e.what())));
  }
}
