// MainWindow: the plot: drawing the measured pattern with its frame, ticks and captions,
// the redraw, antialiased segments, the position label and the bitmap export.
#include "main_window.h"

#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QFileInfo>
#include <QBuffer>

#include <cmath>

#include "antialias.h"
#include "file_write.h"
#include "fit_history.h"
#include "number_text.h"
#include "plot_extras.h"
#include "plot_image.h"
#include "plot_mapping.h"
#include "plot_scene.h"

namespace {

constexpr const char* kLoadDataFirst = "Please load experimental data first.";
constexpr const char* kBitmapFilter = "Bitmap File (*.bmp)";
// Ticks whose column lies further off the surface cannot show even their label.
// Pieces of the pattern are drawn as they are unless an end lies this far off the surface.
constexpr double kFarAway = 1 << 24;

using plot_extras::to_qcolor;

QPen plain_pen(std::uint32_t colour, int width) {
  QPen pen(to_qcolor(colour));
  if (width <= 1) {
    pen.setWidth(1);
    pen.setCosmetic(true);
  } else {
    pen.setWidth(width);
    pen.setCapStyle(Qt::RoundCap);  // consecutive segments join without notches
    pen.setJoinStyle(Qt::RoundJoin);
  }
  return pen;
}

// Text with its top-left corner at (x, y).
void text_at(QPainter& p, int x, int y, const QString& text) {
  const QFontMetrics fm = p.fontMetrics();
  p.drawText(QRect(x, y, fm.horizontalAdvance(text) + 1, fm.height()),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

QFont font_of_size(int points) {
  QFont font;
  font.setPointSize(points);
  return font;
}

class ImageSurface : public antialias::PixelSurface {
 public:
  explicit ImageSurface(QImage& image) : image_(image) {}
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  std::uint32_t pixel(int x, int y) const override {
    const QRgb p = image_.pixel(x, y);
    return colours::from_channels(qRed(p), qGreen(p), qBlue(p));
  }
  void set_pixel(int x, int y, std::uint32_t c) override {
    image_.setPixel(x, y, qRgb(colours::red(c), colours::green(c), colours::blue(c)));
  }

 private:
  QImage& image_;
};

}  // namespace

void MainWindow::DRAWANTIALISEDLINE(QImage& CANVAS1, double AX1, double AY1, double AX2, double AY2,
                                std::uint32_t LINECOLOR) {
  ImageSurface surface(CANVAS1);
  antialias::draw_line(surface, AX1, AY1, AX2, AY2, LINECOLOR);
}

void MainWindow::DRAW_EXP_FILE(double START_ANGLE, double END_ANGLE) {
  QImage& canvas = plot->surface();
  const int W = canvas.width();
  const int H = canvas.height();
  if (W <= 0 || H <= 0 || EXP_DATA[0].empty()) return;
  const plot::Margins m = plot_margins();
  using plot::to_pixel;

  // Background: white with a one-pixel black border.
  canvas.fill(Qt::white);
  QPainter p(&canvas);
  p.setPen(plain_pen(colours::kBlack, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, W - 1, H - 1);

  // Window and scale.
  const plot::Window w =
      plot::compute_window(EXP_DATA, ZOOMING, START_ANGLE, END_ANGLE, W, H, m, INTENSITY_SCALE, VERTICAL_ZOOM);
  // The position label speaks for the old scale: it goes when the scale changes.
  if (w.min_angle != MIN_EXP_ANGLE || w.max_angle != MAX_EXP_ANGLE || w.unit_x != UNIT_X ||
      w.unit_y != UNIT_Y)
    Label_current_pos->hide();
  MIN_EXP_ANGLE = w.min_angle;
  MAX_EXP_ANGLE = w.max_angle;
  MIN_EXP_INT = w.min_intensity;
  MAX_EXP_INT = w.max_intensity;
  UNIT_X = w.unit_x;
  UNIT_Y = w.unit_y;
  LOG_FLOOR = w.log_floor;
  const auto& angles = EXP_DATA[0];
  const auto& values = EXP_DATA[1];
  auto x_of = [&](std::size_t i) { return plot::px(w, m, angles[i]); };
  auto y_of = [&](std::size_t i) { return plot::py(w, m, H, values[i]); };

  // Frame; a shown difference band lies below the pattern, inside it, under a line of its own.
  const plot::AxisScene axes = plot::axis_scene(EXP_DATA, w, m, W, H, MARGE_Y_BOTTOM, static_cast<const Settings&>(*this),
                                                plot::AxisOptions{INTENSITY_NUMBERS, AXIS_UNIT});
  const int left = to_pixel(axes.left), right = to_pixel(axes.right);
  const int top = to_pixel(axes.top), bottom = to_pixel(axes.bottom);
  p.drawPolyline(QPolygon({QPoint(left, top), QPoint(right, top), QPoint(right, bottom),
                           QPoint(left, bottom), QPoint(left, top)}));
  if (axes.band_line) p.drawLine(left, to_pixel(*axes.band_line), right, to_pixel(*axes.band_line));

  // The pattern as a line, from the first visible point on. A piece with an end far off
  // the surface (an extreme value in the file) is cut to the surface's neighbourhood
  // first, so every pixel coordinate stays a small exact integer.
  const double slack = plot::kCurveSlack;
  // Zoomed vertically, what lies above or below the pattern's frame is cut at its edges.
  const double clip_top = w.vertical_zoom ? axes.top : -slack;
  const double clip_bottom = w.vertical_zoom ? H - m.bottom : H + slack;
  auto visible_piece = [&](std::size_t i, QPoint& a, QPoint& b) {
    fits::PixelSegment piece{x_of(i - 1), y_of(i - 1), x_of(i), y_of(i)};
    if ((w.vertical_zoom || !(std::abs(piece.x1) < kFarAway && std::abs(piece.y1) < kFarAway &&
                              std::abs(piece.x2) < kFarAway && std::abs(piece.y2) < kFarAway)) &&
        !fits::clip_segment(piece, -slack, clip_top, W + slack, clip_bottom))
      return false;
    a = QPoint(to_pixel(piece.x1), to_pixel(piece.y1));
    b = QPoint(to_pixel(piece.x2), to_pixel(piece.y2));
    return true;
  };
  if (HAVE_RAW_DATA && EXP_LINE) {
    QPoint a, b;
    if (ANTIALIASING) {
      p.end();  // the blending reads and writes pixels directly
      for (std::size_t i = w.first + 1; i <= w.last; ++i)
        if (visible_piece(i, a, b))
          DRAWANTIALISEDLINE(canvas, a.x(), a.y(), b.x(), b.y(), EXP_LINE_COLOR);
      p.begin(&canvas);
    } else {
      p.setPen(plain_pen(EXP_LINE_COLOR, EXP_LINE_WIDTH));
      for (std::size_t i = w.first + 1; i <= w.last; ++i)
        if (visible_piece(i, a, b)) p.drawLine(a, b);
    }
  }

  // The points as upright crosses, over the line; a cross wholly off the surface is skipped.
  if (HAVE_RAW_DATA && EXP_POINTS) {
    p.setPen(plain_pen(EXP_POINTS_COLOR, 1));
    const double s = EXP_POINTS_SIZE;
    for (std::size_t i = w.first; i <= w.last; ++i) {
      const double x = x_of(i);
      const double y = y_of(i);
      if (!(x > -s - slack && x < W + s + slack && y > -s - slack && y < H + s + slack)) continue;
      if (w.vertical_zoom && (y < clip_top || y > clip_bottom)) continue;
      p.drawLine(to_pixel(x), to_pixel(y - s), to_pixel(x), to_pixel(y + s));
      p.drawLine(to_pixel(x - s), to_pixel(y), to_pixel(x + s), to_pixel(y));
    }
  }

  // Intensity caption, running upwards, centred on the half height, left of the frame.
  p.setPen(plain_pen(colours::kBlack, 1));
  p.setFont(font_of_size(10));
  {
    const QFontMetrics fm = p.fontMetrics();
    const int length = fm.horizontalAdvance(plot::kIntensityCaption);
    const int height = fm.height();
    p.save();
    p.translate(to_pixel(axes.intensity_caption_right) - height, to_pixel(H * 0.5 + length * 0.5));
    p.rotate(-90);
    text_at(p, 0, 0, plot::kIntensityCaption);
    p.restore();
  }

  // Angle ticks and their labels.
  p.setFont(font_of_size(8));
  for (const plot::Segment& t : axes.ticks)
    p.drawLine(to_pixel(t.x1), to_pixel(t.y1), to_pixel(t.x2), to_pixel(t.y2));
  for (const plot::Label& l : axes.tick_labels) {
    const QString label = QString::fromStdString(l.text);
    const int lw = p.fontMetrics().horizontalAdvance(label);
    text_at(p, to_pixel(l.centre_x - lw * 0.5), to_pixel(l.top), label);
  }
  for (const plot::Segment& t : axes.intensity_ticks)
    p.drawLine(to_pixel(t.x1), to_pixel(t.y1), to_pixel(t.x2), to_pixel(t.y2));
  for (const plot::SideLabel& l : axes.intensity_labels) {
    const QString label = QString::fromStdString(l.text);
    const QFontMetrics fm = p.fontMetrics();
    text_at(p, to_pixel(l.right - fm.horizontalAdvance(label)), to_pixel(l.middle - fm.height() * 0.5), label);
  }

  // Angle caption, centred, its bottom one pixel above the surface's bottom edge.
  p.setFont(font_of_size(10));
  {
    const QString caption = QString::fromStdString(axes.angle_caption);
    const QFontMetrics fm = p.fontMetrics();
    text_at(p, to_pixel(W * 0.5 - fm.horizontalAdvance(caption) * 0.5), H - fm.height() - 1,
            caption);
  }

  if (NORMALIZATION_INTENSITY == 0) NORMALIZATION_INTENSITY = MAX_EXP_INT;
  plot->update();
}

void MainWindow::REDRAW_PLOT(double START_ANGLE, double END_ANGLE) {
  DRAW_EXP_FILE(START_ANGLE, END_ANGLE);
  // Every slot, not only the first NBRE_FITS: a stuck fit may sit below an empty slot.
  for (int n = 1; n <= fits::kFitSlots; ++n)
    if (!FIT_MATRIX.slot(n).is_empty() && fit_box(n)->isChecked()) DRAW_CALC_FILE(n);
  draw_overlays();
  plot->update();
}

void MainWindow::intensity_scale_chosen(int index) {
  constexpr plot::IntensityScale scales[] = {plot::IntensityScale::Linear, plot::IntensityScale::Root,
                                             plot::IntensityScale::Log};
  if (index < 0 || index > 2) return;
  INTENSITY_SCALE = scales[index];
  if (HAVE_RAW_DATA) REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}

void MainWindow::show_intensity_numbers(bool shown) {
  INTENSITY_NUMBERS = shown;
  // The numbers take room left of the frame; the one margin serves both sides, so the
  // frame stays centred.
  MARGE_X = kPlotMarginX + (shown ? plot::kIntensityNumberSpace : 0);
  if (HAVE_RAW_DATA) REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}

void MainWindow::axis_unit_chosen(int index) {
  constexpr plot::AxisUnit units[] = {plot::AxisUnit::TwoTheta, plot::AxisUnit::D, plot::AxisUnit::Q};
  if (index < 0 || index > 2) return;
  AXIS_UNIT = units[index];
  Label_current_pos->hide();  // it speaks in the old unit
  if (HAVE_RAW_DATA) REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}

void MainWindow::antialiasing_toggled() {
  ANTIALIASING = antialiasing_status->isChecked();
  REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}

void MainWindow::plot_pressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at) {
  if (button == Qt::LeftButton && legend_rect_.contains(at)) {
    legend_grab_ = QPointF(at) - legend_rect_.topLeft();
    return;
  }
  vertical_drag_ = button == Qt::LeftButton && (modifiers & Qt::ShiftModifier);
  CLICKE = {at.x(), at.y()};
  SELECT_RECT = {at.x(), at.y(), at.x(), at.y()};
  start_rubber_band(button, at);
}

void MainWindow::plot_pointer_moved(Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint at) {
  if (Label_current_pos->isVisible()) Label_current_pos->hide();
  if (legend_grab_) return;
  track_rubber_band(buttons, at);
}

plot::Margins MainWindow::plot_margins() const { return plot_margins(plot->surface().height()); }

plot::Margins MainWindow::plot_margins(int height) const {
  plot::Margins m{MARGE_X, MARGE_Y_TOP, MARGE_Y_BOTTOM};
  if (!Show_difference || !Show_difference->isChecked()) return m;
  // The difference band is drawn when a fit is displayed; it never covers the pattern, so
  // every mapping of intensities to rows (fits, clicks, normalisation) uses the frame above it.
  for (int n = 1; n <= fits::kFitSlots; ++n)
    if (!FIT_MATRIX.slot(n).is_empty() && fit_box(n)->isChecked()) {
      m.bottom = height - static_cast<int>(plot_extras::difference_band(height, MARGE_Y_TOP, MARGE_Y_BOTTOM).top);
      break;
    }
  return m;
}

plot::Window MainWindow::shown_window() const {
  plot::Window w;
  w.min_angle = MIN_EXP_ANGLE;
  w.max_angle = MAX_EXP_ANGLE;
  w.unit_x = UNIT_X;
  w.unit_y = UNIT_Y;
  w.scale = INTENSITY_SCALE;
  w.log_floor = LOG_FLOOR;
  plot::apply_vertical_zoom(w, VERTICAL_ZOOM);
  return w;
}

void MainWindow::write_encoded(const QString& file_name, const QByteArray* bytes, const QString& what,
                           const QString& encoded_as) {
  QString why = QString("the %1 could not be encoded").arg(encoded_as);
  if (bytes) {
    try {
      files::write_replacing(file_name.toStdString(),
                             std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
      return;
    } catch (const files::WriteError& e) {
      why = QString::fromStdString(e.what());
    }
  }
  dialogs_.message(this, QString("The %1 could not be saved as \"%2\": %3").arg(what, file_name, why));
}

QString MainWindow::save_name_with_extension(const QString& chosen, const QStringList& extensions) {
  for (const QString& extension : extensions)
    if (chosen.endsWith("." + extension, Qt::CaseInsensitive)) return chosen;
  const QString file_name = chosen + "." + extensions.first();
  if (QFileInfo::exists(file_name) &&
      !dialogs_.confirm(this, QString("\"%1\" already exists. Do you want to replace it?").arg(file_name),
                        ConfirmButtons::OkCancel))
    return {};
  return file_name;
}

void MainWindow::plot_clicked() {
  if (vertical_drag_) return;  // a Shift-drag zooms; it does not ask for a position
  if (SELECT_RECT.RIGHT - SELECT_RECT.LEFT != 0 || UNIT_X == 0 || UNIT_Y == 0) return;
  Label_current_pos->setText(QString::fromStdString(plot::unit_position_label(
      shown_window(), plot_margins(), plot->surface().height(), SELECT_RECT.RIGHT, SELECT_RECT.TOP,
      AXIS_UNIT, LAMBDA)));
  Label_current_pos->adjustSize();
  // Placed in the window's client area, where the plot surface starts lower down.
  Label_current_pos->move(SELECT_RECT.LEFT + 4, SELECT_RECT.TOP + 16);
  Label_current_pos->show();
  Label_current_pos->raise();
}

void MainWindow::save_image_as_bmp() {
  if (!HAVE_RAW_DATA) {
    dialogs_.message(this, kLoadDataFirst);
    return;
  }
  const QString chosen = dialogs_.save_file(this, kBitmapFilter);
  if (chosen.isEmpty()) return;
  const QString file_name = save_name_with_extension(chosen, {"bmp"});
  if (file_name.isEmpty()) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const bool encoded = plot->surface().save(&buffer, "BMP");
  write_encoded(file_name, encoded ? &bytes : nullptr, "image", "image");
}
