// MainWindow: how well the displayed fits agree with the measured pattern: the factors
// beside each fit's check box, the difference band below the pattern, and the
// wavelength an instrument file states.
#include "main_window.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

#include "bragg.h"
#include "colours.h"
#include "file_write.h"
#include "number_parse.h"
#include "number_text.h"
#include "peak_positions.h"
#include "plot_extras.h"
#include "plot_image.h"
#include "plot_scene.h"
#include "working_files.h"

namespace fs = std::filesystem;

namespace {

// Multiplies the fraction by 100 and passes it to format_fixed with one decimal place, so an R
// factor of 0.1234 is given as 12.34 and gets the " %" suffix.
QString percent(double v) {
  return QString::fromStdString(numtext::format_fixed(100 * v, 1)) + " %";
}

// Uses 'g' with a precision of 4, so 0.000123456 gives "0.0001235" and 12345.6 gives "1.235e+04".
QString shortest(double v) {
  // Four significant digits are all a scale shown to a user needs.
  return QString::number(v, 'g', 4);
}

// A fit's agreement figure, laid over its check box's caption with the caption in front of
// it. The box cuts off whatever runs past its edge, so the caption is shortened to leave
// room for the figure, never the figure; the box's tooltip holds both whole. The caption
// itself stays the box's text, which every command on fits reads and writes: it is read
// back whenever the box is drawn, so a renamed fit shows its new caption at once.
class FactorLabel : public QLabel {
 public:
  // The label is a child of the box, so it moves and hides with it. It lets mouse events through
  // so clicks still toggle the box. It watches the box's events so that it can lay itself out
  // again.
  explicit FactorLabel(QCheckBox* box) : QLabel(box), box_(box) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);  // hides the box's own drawing of the caption
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Once this filter is installed, eventFilter below sees the box's resize, paint, font and
    // style events.
    box->installEventFilter(this);
  }

  // The label is laid out before it is shown, so its first paint already has the right geometry
  // and the shortened caption.
  void show_figure(const QString& figure) {
    figure_ = figure;
    lay_out();
    show();
  }

 protected:
  // Paint is among the events because a new caption set with setText only reaches the label when
  // the box is drawn again. The filter returns false, so the box still handles every event itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (watched == box_ && !isHidden() &&
        (type == QEvent::Resize || type == QEvent::Paint || type == QEvent::FontChange ||
         type == QEvent::StyleChange))
      lay_out();
    return false;
  }

 private:
  // The label covers the box from just right of the indicator (and the icon, if any) to its right
  // edge. For example, an indicator 13 px wide with 4 px of spacing puts the label at x = 17, and
  // a box 200 px wide leaves 183 px for it.
  void lay_out() {
    QStyleOptionButton option;
    option.initFrom(box_);
    const QStyle* style = box_->style();
    const int left = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, box_) +
                     style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box_) +
                     (box_->icon().isNull() ? 0 : box_->iconSize().width() + 4);
    // The width is clamped at zero so that a box narrower than its indicator gives an empty area
    // and not a negative one.
    const QRect area(left, 0, std::max(0, box_->width() - left), box_->height());
    // Each setter runs only when its value differs, because lay_out is called on every paint of
    // the box.
    if (geometry() != area) setGeometry(area);
    if (font() != box_->font()) setFont(box_->font());
    // A button text writes a literal ampersand as "&&". The label shows plain text, so it undoes
    // that escape to match what the box displays.
    const QString caption = box_->text().replace("&&", "&");
    const QString tail = "  " + figure_;
    const QFontMetrics metrics(font());
    // One pixel spare: the advance of a whole line may differ from the sum of its parts.
    const int room = std::max(0, area.width() - metrics.horizontalAdvance(tail) - 1);
    const QString shown = metrics.elidedText(caption, Qt::ElideMiddle, room) + tail;
    if (text() != shown) setText(shown);
  }

  QCheckBox* box_;
  QString figure_;
};

}  // namespace

namespace plot_extras {

// Points become pixels at 72 points and 96 pixels to the inch, so 8 pt gives lround(10.67) = 11
// px. A pixel size keeps the image's text independent of the screen's resolution.
QFont font_of_points(double points) {
  QFont font;
  font.setPixelSize(static_cast<int>(std::lround(points * 96 / 72)));
  return font;
}

// The band takes a fifth of the height between the margins and rests on the bottom margin. For
// height 600 with margins 40 and 160, space is 400, bottom is 440, top is 360, and the zero line
// is at 400.
DifferenceBand difference_band(int height, int top_margin, int bottom_margin) {
  // Whole pixels, so the pattern's frame above it keeps whole margins.
  const int space = std::max(0, height - top_margin - bottom_margin);
  DifferenceBand b;
  b.bottom = height - bottom_margin;
  b.top = b.bottom - static_cast<double>(std::lround(0.2 * space));
  b.zero = 0.5 * (b.top + b.bottom);
  return b;
}

// Takes the measured points that lie within [lo, hi], found by binary search (so the measured
// angles must be ascending). It evaluates the fit at those angles with on_grid and plots measured
// minus calculated(f, …). The curve is scaled so that the largest |difference| reaches 45% of the
// band height.
void paint_difference(QPainter& p, const DifferenceBand& band, double left, double right,
                      const std::function<double(double)>& x_of, const Dataset& measured,
                      const Dataset& fit, const agreement::Factors& f, double lo, double hi) {
  const auto& mx = measured[0];
  const auto first = static_cast<std::size_t>(std::lower_bound(mx.begin(), mx.end(), lo) - mx.begin());
  const auto last = static_cast<std::size_t>(std::upper_bound(mx.begin(), mx.end(), hi) - mx.begin());
  // If no measured point falls in the range, nothing is drawn at all, not even the zero line or
  // the caption.
  if (first >= last) return;
  const std::vector<double> xs(mx.begin() + static_cast<std::ptrdiff_t>(first),
                               mx.begin() + static_cast<std::ptrdiff_t>(last));
  const auto c = agreement::on_grid(fit, xs);
  std::vector<std::pair<double, double>> diff;
  double largest = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // Points where on_grid gives no value are left out, so the curve joins the neighbouring points
    // across the gap.
    if (!c[i]) continue;
    const double d = measured[1][first + i] - agreement::calculated(f, xs[i], *c[i]);
    diff.emplace_back(xs[i], d);
    largest = std::max(largest, std::abs(d));
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // Lines one screen pixel wide, scaled with the figure as its other lines are.
  QPen zero(QColor(128, 128, 128));
  zero.setStyle(Qt::DashLine);
  zero.setWidthF(1);
  p.setPen(zero);
  p.drawLine(QPointF(left, band.zero), QPointF(right, band.zero));
  // When there are no differences, or all of them are zero, only the dashed zero line is drawn.
  if (!diff.empty() && largest > 0) {
    // With a band 80 px high and a largest difference of 200, unit is 0.18, so a difference of
    // +100 is drawn 18 px above the zero line. Subtraction is used because screen y grows
    // downward.
    const double unit = 0.45 * (band.bottom - band.top) / largest;
    QPainterPath path;
    path.moveTo(x_of(diff.front().first), band.zero - diff.front().second * unit);
    for (std::size_t i = 1; i < diff.size(); ++i)
      path.lineTo(x_of(diff[i].first), band.zero - diff[i].second * unit);
    QPen pen(QColor(64, 64, 64));
    pen.setWidthF(1);
    p.setPen(pen);
    // The clip keeps the curve, including its antialiased edges, inside the band.
    p.setClipRect(QRectF(QPointF(left, band.top), QPointF(right, band.bottom)));
    p.drawPath(path);
  }
  p.setClipping(false);
  const QFont font = font_of_points(8);
  p.setFont(font);
  p.setPen(QColor(64, 64, 64));
  // The caption's baseline sits one ascent plus 2 px below the band's top, so the text starts just
  // inside the band's upper left corner.
  p.drawText(QPointF(left + 4, band.top + QFontMetricsF(font).ascent() + 2),
             QString::fromUtf8("measured \u2212 fit"));
  p.restore();
}

// The box is as wide as the widest caption plus the swatch and padding, and one text line high per
// entry. place gives a fraction from 0 to 1 of the free room on each axis. The rectangle is
// returned so the caller can keep it, and draw_legend stores it in legend_rect_.
QRectF paint_legend(QPainter& p, const QRectF& frame, QPointF place,
                    const std::vector<LegendEntry>& entries) {
  // With no entries, nothing is drawn and an empty rectangle is returned.
  if (entries.empty()) return {};
  p.save();
  p.setFont(font_of_points(8));
  const QFontMetricsF metrics(p.font());
  const double line = metrics.height(), swatch = 18, pad = 4;
  double text_width = 0;
  for (const auto& e : entries) text_width = std::max(text_width, metrics.horizontalAdvance(e.caption));
  const QSizeF size(pad + swatch + pad + text_width + pad, pad + line * double(entries.size()) + pad);
  // One pixel is kept free on each side of the frame, which is why 2 is taken away. For a frame
  // 500 wide and a box 120 wide the room is 378, and place.x = 0.5 puts the box's left edge at
  // frame.left() + 1 + 189.
  const double room_x = std::max(0.0, frame.width() - size.width() - 2);
  const double room_y = std::max(0.0, frame.height() - size.height() - 2);
  const QRectF box(QPointF(frame.left() + 1 + std::clamp(place.x(), 0.0, 1.0) * room_x,
                           frame.top() + 1 + std::clamp(place.y(), 0.0, 1.0) * room_y),
                   size);
  // A width of 0 gives a cosmetic one-pixel pen for the outline.
  p.setPen(QPen(Qt::black, 0));
  p.setBrush(Qt::white);
  p.drawRect(box);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double y = box.top() + pad + line * double(i);
    QPen pen(entries[i].colour, 2);
    p.setPen(pen);
    p.drawLine(QPointF(box.left() + pad, y + line / 2), QPointF(box.left() + pad + swatch, y + line / 2));
    p.setPen(Qt::black);
    p.drawText(QPointF(box.left() + pad + swatch + pad, y + metrics.ascent()), entries[i].caption);
  }
  p.restore();
  return box;
}

// Only marks whose x lies within the frame are kept. label_rows then gives each kept mark a row,
// and a mark's tick rises 10 px plus one text line per row above the frame's bottom. Basal marks
// are drawn in blue and the others in green.
void paint_peak_marks(QPainter& p, const QRectF& frame, const std::function<double(double)>& x_of,
                      const std::vector<PeakMark>& marks) {
  p.save();
  p.setFont(font_of_points(7));
  const QFontMetricsF metrics(p.font());
  std::vector<const PeakMark*> shown;
  std::vector<double> centres, widths;
  for (const auto& m : marks) {
    const double x = x_of(m.angle);
    // Marks off the frame are dropped before rows are assigned, so invisible labels never push
    // visible ones upward.
    if (x < frame.left() || x > frame.right()) continue;
    shown.push_back(&m);
    centres.push_back(x);
    widths.push_back(metrics.horizontalAdvance(m.label));
  }
  // Labels of close lines go one above the other, their ticks reaching up to them.
  const std::vector<int> rows = plot::label_rows(centres, widths, 3);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const PeakMark& m = *shown[i];
    const double x = centres[i];
    p.setPen(QPen(m.basal ? QColor(0, 90, 170) : QColor(0, 130, 60), 0));
    const double bottom = frame.bottom() - 1, top = bottom - 10 - rows[i] * metrics.height();
    p.drawLine(QPointF(x, bottom), QPointF(x, top));
    // The label is centred on the tick, with its descent just above the tick's top end.
    p.drawText(QPointF(x - widths[i] / 2, top - metrics.descent() - 1), m.label);
  }
  p.restore();
}

// This undoes the placement in paint_legend, using the same 1 px inset and the same room, and
// turns a dragged top-left corner back into fractions. For example, with a room of 378, a left
// edge 190 px right of frame.left() gives (190 − 1) / 378 = 0.5. When the box is too large to move
// on an axis, that fraction is 0.
QPointF legend_place(const QRectF& frame, QSizeF size, QPointF top_left) {
  const double room_x = frame.width() - size.width() - 2;
  const double room_y = frame.height() - size.height() - 2;
  return {room_x > 0 ? std::clamp((top_left.x() - frame.left() - 1) / room_x, 0.0, 1.0) : 0.0,
          room_y > 0 ? std::clamp((top_left.y() - frame.top() - 1) / room_y, 0.0, 1.0) : 0.0};
}

}  // namespace plot_extras

// Adds the overlay and background boxes to Quick_options and hangs a hidden FactorLabel on each
// fit's box. Every toggle redraws over the measured range, but only once raw data exist.
void MainWindow::build_agreement_controls() {
  Show_difference = new QCheckBox("Show difference", Quick_options);
  Show_difference->setObjectName("Show_difference");
  Show_difference->setToolTip("Measured minus the scaled first displayed fit, in a band below the pattern");
  Factors_background = new QCheckBox("Linear background in the agreement factors", Quick_options);
  Factors_background->setObjectName("Factors_background");
  Factors_background->setToolTip(
      "Solve a straight background together with the scale when comparing fits with the pattern");
  Show_peaks = new QCheckBox("Peak positions", Quick_options);
  Show_peaks->setObjectName("Show_peaks");
  Show_peaks->setToolTip("Marks for the 00l lines of the model's layer-to-layer distance and the "
                         "origins of its hk bands, from the working folder's zerulan.dat");
  Show_legend = new QCheckBox("Legend", Quick_options);
  Show_legend->setObjectName("Show_legend");
  Show_legend->setToolTip("The measured pattern and the displayed fits named on the plot and in "
                          "the exports; drag it to move it");
  // The three plot overlays share a row, so the group keeps its design height.
  auto* overlays = new QHBoxLayout;
  overlays->setContentsMargins(0, 0, 0, 0);
  overlays->addWidget(Show_difference);
  overlays->addWidget(Show_legend);
  overlays->addWidget(Show_peaks);
  overlays->addStretch();
  // Only box layouts have addLayout, so this cast requires Quick_options to have a box layout.
  static_cast<QBoxLayout*>(Quick_options->layout())->addLayout(overlays);
  Quick_options->layout()->addWidget(Factors_background);
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    auto* label = new FactorLabel(fit_box(n));
    label->setObjectName(QString("Factors%1").arg(n));
    label->hide();
    // Label n is stored at index n − 1, the same index factors_ uses in draw_agreement.
    factor_labels_[static_cast<std::size_t>(n - 1)] = label;
  }
  auto redraw = [this] {
    if (HAVE_RAW_DATA) REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
  };
  connect(Show_difference, &QCheckBox::toggled, this, redraw);
  connect(Factors_background, &QCheckBox::toggled, this, redraw);
  connect(Show_legend, &QCheckBox::toggled, this, redraw);
  connect(Show_peaks, &QCheckBox::toggled, this, redraw);
}

// The measured pattern always comes first. Its name is the field after the first ": " in the file
// caption, or "Measured" when that field is empty. Its colour follows whether the pattern is drawn
// as a line or as points.
std::vector<plot_extras::LegendEntry> MainWindow::legend_entries(const std::vector<ShownFit>& fits_shown) {
  std::vector<plot_extras::LegendEntry> out;
  const QString measured = Caption_current_file->text().section(": ", 1);
  out.push_back({measured.isEmpty() ? QString("Measured") : measured,
                 plot_extras::to_qcolor(EXP_LINE ? EXP_LINE_COLOR : EXP_POINTS_COLOR)});
  for (const auto& fit : fits_shown) out.push_back({fit.caption, plot_extras::to_qcolor(fit.colour)});
  return out;
}

// The legend and the peak marks share this frame, so the peak ticks stand on the same bottom edge
// that the legend is kept above.
QRectF MainWindow::legend_frame(int width, int height) const {
  const plot::Margins m = plot_margins(height);
  return QRectF(QPointF(MARGE_X, MARGE_Y_TOP), QPointF(width - MARGE_X, height - m.bottom));
}

// The parsed model is kept in peak_cache_ together with its path and write time, and is parsed
// again only when either changes. Each failure reports on the status bar and returns no marks.
std::vector<plot_extras::PeakMark> MainWindow::peak_marks() {
  std::vector<plot_extras::PeakMark> out;
  const std::filesystem::path file = working_files::model_in(current_directory().toStdString());
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(file, ec);
  if (ec) {
    show_status("Peak positions: there is no zerulan.dat in the working folder.");
    return out;
  }
  if (!peak_cache_ || peak_cache_->file != file || peak_cache_->written != written) {
    // The cache is cleared before reading, so a file that fails to read or parse leaves no stale
    // peaks behind.
    peak_cache_.reset();
    const auto text = files::read_whole_file(file);
    if (!text) {
      show_status("Peak positions: there is no zerulan.dat in the working folder.");
      return out;
    }
    try {
      peak_cache_ = PeakCache{file, written, zerulan::peak_positions(*text)};
    } catch (const std::exception& e) {
      show_status(QString("Peak positions: zerulan.dat cannot be read: %1").arg(QString::fromStdString(e.what())));
      return out;
    }
  }
  const zerulan::PeakPositions& peaks = peak_cache_->peaks;
  if (peaks.layer_distance > 0)
    for (int l = 1; l <= 99; ++l) {
      // With a layer distance of 10, l = 1, 2, … gives s = 0.1, 0.2, …. The angles rise with l, so
      // the first one that is missing or beyond MAX_EXP_ANGLE ends the loop.
      const auto angle = bragg::two_theta_of_s(l / peaks.layer_distance, LAMBDA);
      if (!angle || *angle > MAX_EXP_ANGLE) break;
      out.push_back({*angle, QString("00%1").arg(l), true});
    }
  // Rods related by the lattice's symmetry share an origin: one mark, labelled with each
  // distinct |h||k| ("20/11" in a hexagonal layer).
  std::vector<std::pair<double, QStringList>> origins;
  for (const auto& band : peaks.bands) {
    // Absolute values make a rod and its sign-reversed partners share a label; for example, h =
    // −1, k = 1 gives "11".
    const QString label = QString("%1%2").arg(std::abs(band.h)).arg(std::abs(band.k));
    auto same = std::find_if(origins.begin(), origins.end(), [&](const auto& o) {
      // Origins are merged under a relative tolerance, so rounding in s does not split one origin
      // into two marks.
      return std::abs(o.first - band.s) <= 1e-6 * band.s;
    });
    if (same == origins.end()) origins.push_back({band.s, {label}});
    else if (!same->second.contains(label)) same->second << label;
  }
  for (const auto& [s, labels] : origins)
    if (const auto angle = bragg::two_theta_of_s(s, LAMBDA)) out.push_back({*angle, labels.join('/'), false});
  return out;
}

void MainWindow::draw_legend(const std::vector<ShownFit>& fits_shown) {
  // Cleared first, so that when no legend is drawn no old rectangle is left for dragging.
  legend_rect_ = {};
  QImage& canvas = plot->surface();
  if (!HAVE_RAW_DATA || canvas.isNull()) return;
  // Peak marks are painted before the legend, so the legend box covers any tick or label beneath
  // it.
  if (Show_peaks->isChecked()) {
    QPainter p(&canvas);
    // Copies of these values let the lambda map an angle to x the same way draw_agreement does.
    const double min_angle = MIN_EXP_ANGLE, unit_x = UNIT_X, margin = MARGE_X;
    plot_extras::paint_peak_marks(p, legend_frame(canvas.width(), canvas.height()),
                                  [&](double a) { return margin + (a - min_angle) * unit_x; }, peak_marks());
  }
  if (!Show_legend->isChecked()) return;
  QPainter p(&canvas);
  legend_rect_ = plot_extras::paint_legend(p, legend_frame(canvas.width(), canvas.height()),
                                           legend_place_, legend_entries(fits_shown));
}

// The file's wavelength is always noted in the file caption. The user is asked only when it
// differs from LAMBDA by at least 5e-6, and a yes redraws with it. fit_angles keys its cache on
// LAMBDA, so the fits are read again as well.
void MainWindow::offer_file_wavelength(const QString& file_name, std::optional<double> wavelength) {
  if (!wavelength) return;
  const QString text = QString::fromStdString(numtext::format_shortest(*wavelength));
  Caption_current_file->setText(Caption_current_file->text() + QString::fromUtf8("   (file: \u03bb = ") +
                                text + QString::fromUtf8(" \u00c5)"));
  // Asked only when it would change something; the user's wavelength is never replaced
  // without a yes. The pattern is on the screen first, so the user sees what is asked about.
  if (std::abs(*wavelength - LAMBDA) < 5e-6) return;
  plot->repaint();
  const QString question =
      QString::fromUtf8("%1 states the wavelength %2 \u00c5; the program uses %3 \u00c5.\nUse the file's wavelength?")
          .arg(QFileInfo(file_name).fileName(), text,
               QString::fromStdString(numtext::format_shortest(LAMBDA)));
  if (!dialogs_.confirm(this, question, ConfirmButtons::YesNo)) return;
  LAMBDA = *wavelength;
  REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}

// A fit is read again when its write time changes, cannot be read, or LAMBDA has changed, because
// read_fit_pattern takes the wavelength. The returned reference points into the cache and is
// replaced by the next read of the same file; shown_fits copies it at once.
const Dataset& MainWindow::fit_angles(const fs::path& file) {
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  auto cached = fit_cache_.find(file.string());
  if (ec || cached == fit_cache_.end() || cached->second.written != written ||
      cached->second.lambda != LAMBDA) {
    // A file whose time cannot be read is read afresh at every call.
    cached = fit_cache_
                 .insert_or_assign(file.string(),
                                   CachedFit{written, LAMBDA, fits::read_fit_pattern(file, LAMBDA)})
                 .first;
  }
  return cached->second.data;
}

// Collects every ticked, non-empty slot that has a file and a readable colour, as it is drawn:
// passed through the instrument model and, with normalisation on, multiplied by the slot's factor
// and peak_ratio. Slots that fail any step, or whose angles are not ascending, are left out
// without a message here.
std::vector<MainWindow::ShownFit> MainWindow::shown_fits() {
  std::vector<ShownFit> out;
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    const fits::FitSlot& slot = FIT_MATRIX.slot(n);
    if (slot.is_empty() || !fit_box(n)->isChecked()) continue;
    const auto file = fits::fit_file_path(FIT_MATRIX, n, fs::path(SAVE_DIRECTORY));
    const auto colour = colours::from_text(slot.colour);
    if (!file || !colour) continue;
    const Dataset* data = nullptr;
    try {
      data = &fit_angles(*file);
    } catch (const fits::FitFileError&) {
      continue;  // DRAW_CALC_FILE has told the user
    }
    ShownFit shown{n, *colour, QString::fromStdString(fits::box_view(slot).caption), *data};
    // As drawn: through the instrument model when that is ticked.
    double peak_ratio = 1;
    if (!through_instrument(shown.data, slot, &peak_ratio)) continue;
    if (NORMALIZATION) {
      const auto factor = numtext::parse_real(slot.factor);
      if (!factor) continue;
      for (double& v : shown.data[1]) v *= *factor * peak_ratio;
    }
    if (!std::is_sorted(shown.data[0].begin(), shown.data[0].end())) continue;
    out.push_back(std::move(shown));
  }
  return out;
}

// at throws for n outside 1..kFitSlots. The result is empty for a slot that got no factors in the
// last draw.
std::optional<agreement::Factors> MainWindow::fit_factors(int n) const {
  return factors_.at(static_cast<std::size_t>(n - 1));
}

void MainWindow::draw_overlays() {
  // One list of fits serves both the agreement factors and the legend, so each fit is loaded once
  // per draw.
  const bool drawn = HAVE_RAW_DATA && EXP_DATA[0].size() >= 2 && UNIT_X != 0 && UNIT_Y != 0;
  const auto fits_shown = drawn ? shown_fits() : std::vector<ShownFit>{};
  draw_agreement(fits_shown);
  draw_legend(fits_shown);
}

void MainWindow::draw_agreement(const std::vector<ShownFit>& fits_shown) {
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    // Every slot is cleared first, so a fit that was unticked or failed shows no old figure or
    // tooltip.
    factors_[static_cast<std::size_t>(n - 1)].reset();
    factor_labels_[static_cast<std::size_t>(n - 1)]->hide();
    fit_box(n)->setToolTip({});
  }
  if (!HAVE_RAW_DATA || EXP_DATA[0].size() < 2 || UNIT_X == 0 || UNIT_Y == 0) return;
  const bool background = Factors_background->isChecked();
  for (const auto& fit : fits_shown) {
    const auto f = agreement::compute(EXP_DATA, fit.data, MIN_EXP_ANGLE, MAX_EXP_ANGLE, background);
    // A fit whose factors cannot be computed keeps an empty tooltip and no figure.
    if (!f) continue;
    const auto index = static_cast<std::size_t>(fit.slot - 1);
    factors_[index] = f;
    QCheckBox* box = fit_box(fit.slot);
    // Every factor label is built as a FactorLabel.
    static_cast<FactorLabel*>(factor_labels_[index])->show_figure("Rwp " + percent(f->rwp));
    QString tip = QString("%1\nRp %2, Rwp %3, goodness of fit %4\nscale %5")
                      .arg(fit.caption, percent(f->rp), percent(f->rwp),
                           QString::fromStdString(numtext::format_fixed(f->gof, 2)), shortest(f->scale));
    // With a background of 12.5 and a slope of −0.03 about 20°, this reads "background 12.5 −
    // 0.03·(2θ − 20)".
    if (background)
      tip += QString::fromUtf8(", background %1 %2 %3\u00b7(2\u03b8 \u2212 %4)")
                 .arg(shortest(f->background_a), f->background_b < 0 ? "\u2212" : "+",
                      shortest(std::abs(f->background_b)), shortest(f->background_origin));
    tip += QString::fromUtf8("\nover %1 measured points from %2\u00b0 to %3\u00b0")
               .arg(f->points)
               .arg(QString::fromStdString(numtext::format_fixed(MIN_EXP_ANGLE, 2)),
                    QString::fromStdString(numtext::format_fixed(MAX_EXP_ANGLE, 2)));
    box->setToolTip(tip);
  }
  QImage& canvas = plot->surface();
  // The band is placed from the plain MARGE_Y_BOTTOM, so it is drawn only when plot_margins gives
  // a different bottom margin.
  if (canvas.isNull() || fits_shown.empty() || plot_margins().bottom == MARGE_Y_BOTTOM) return;
  const auto& first = fits_shown.front();
  // Only the first shown fit gets a difference curve, and none is drawn if its factors could not
  // be computed.
  const auto& f = factors_[static_cast<std::size_t>(first.slot - 1)];
  if (!f) return;
  QPainter p(&canvas);
  const auto band = plot_extras::difference_band(canvas.height(), MARGE_Y_TOP, MARGE_Y_BOTTOM);
  const double min_angle = MIN_EXP_ANGLE, unit_x = UNIT_X, margin = MARGE_X;
  plot_extras::paint_difference(
      p, band, MARGE_X + 1, canvas.width() - MARGE_X, [&](double a) { return margin + (a - min_angle) * unit_x; },
      EXP_DATA, first.data, *f, MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}
