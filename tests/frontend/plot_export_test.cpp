// Exported figures, the difference band and the agreement figures: text and lines at their
// printed size in a PNG of any resolution, the difference label's size on any device, the
// band below the pattern on the screen and in the figures, and the figure beside a fit's
// caption kept whole whatever the caption's length.
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <cmath>

#include "fit_setup.h"
#include "plot_extras.h"

namespace {

constexpr int kScreenDpi = 96;

bool inked(QRgb c) { return qGray(c) < 128; }

// The rows from first to last (inclusive) of a block of rows holding ink.
struct Rows {
  int first = -1;
  int last = -1;
  int height() const { return first < 0 ? 0 : last - first + 1; }
};

// The lowest block of inked rows of columns x0..x1, rows above `below`: the angle caption
// when scanned from the image's bottom.
Rows lowest_ink_block(const QImage& image, int x0, int x1, int below) {
  Rows r;
  for (int y = below - 1; y >= 0; --y) {
    bool ink = false;
    for (int x = x0; x <= x1 && !ink; ++x) ink = inked(image.pixel(x, y));
    if (ink) {
      if (r.last < 0) r.last = y;
      r.first = y;
    } else if (r.last >= 0) {
      break;
    }
  }
  return r;
}

// How many pixels' worth of black a row holds from column 0 to the first pixel that is
// white again after some ink: the thickness of the first upright line met.
double first_line_coverage(const QImage& image, int y) {
  double sum = 0;
  for (int x = 0; x < image.width(); ++x) {
    const double dark = (255 - qGray(image.pixel(x, y))) / 255.0;
    if (dark == 0 && sum > 0) break;
    sum += dark;
  }
  return sum;
}

QImage with_dpi(QSize size, int dpi) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
  image.setDotsPerMeterY(image.dotsPerMeterX());
  return image;
}

// 5° to 80° every 0.5°, 100 except 1000 at 60°: the pattern's foot lies in the lowest
// fifth of the frame, where the difference band goes.
QByteArray low_pattern() {
  QByteArray text;
  for (int k = 0; k <= 150; ++k) {
    const double a = 5 + 0.5 * k;
    text += QByteArray::number(a) + " " + (a == 60 ? "1000" : "100") + "\n";
  }
  return text;
}

}  // namespace

class PlotExportTest : public QObject {
  Q_OBJECT

 private slots:
  void png_text_and_lines_keep_their_printed_size();
  void difference_label_keeps_its_size_on_any_device();
  void difference_band_below_the_pattern();
  void agreement_figure_beside_any_caption_data();
  void agreement_figure_beside_any_caption();
  void legend_names_the_curves_moves_and_exports();
  void peak_marks_of_the_working_model();
};

// The window's size is a figure at 96 DPI; 2000 pixels at 300 DPI is the same figure 2000/300
// inches wide, so its text and lines are 300/96 times as many pixels as at 96 DPI, whatever
// the window's width.
void PlotExportTest::png_text_and_lines_keep_their_printed_size() {
  Setup s;
  s.run(flat_pattern(300));
  s.w.Show_difference->setChecked(true);
  auto& d = s.f.dialogs;
  d.save_answers << s.f.path("screen.png") << s.f.path("print.png");
  d.choice_answers << 0 << 1;
  s.w.save_plot_as();
  s.w.save_plot_as();
  QCOMPARE(d.messages, QStringList());
  const QImage screen(s.f.path("screen.png"));
  const QImage print(s.f.path("print.png"));
  QCOMPARE(screen.size(), s.w.plot->surface().size());
  QCOMPARE(print.width(), 2000);
  QCOMPARE(print.height(), qRound(2000.0 * screen.height() / screen.width()));
  QCOMPARE(qRound(print.dotsPerMeterX() * 0.0254), 300);

  const double ratio = 300.0 / kScreenDpi;
  auto caption = [](const QImage& image) {
    return lowest_ink_block(image, image.width() * 3 / 10, image.width() * 7 / 10, image.height());
  };
  const Rows small = caption(screen);
  const Rows large = caption(print);
  QVERIFY(small.height() >= 8);
  QVERIFY2(std::abs(large.height() / (small.height() * ratio) - 1) < 0.12,
           qPrintable(QString("caption ink %1 rows at 96 DPI, %2 at 300 DPI").arg(small.height()).arg(large.height())));
  // The frame's left edge, a quarter down (clear of the intensity caption): one screen
  // pixel thick, so 300/96 pixels in print.
  const double thin = first_line_coverage(screen, screen.height() / 4);
  const double thick = first_line_coverage(print, print.height() / 4);
  QVERIFY2(std::abs(thin - 1) < 0.15, qPrintable(QString::number(thin)));
  QVERIFY2(std::abs(thick / ratio - 1) < 0.12, qPrintable(QString::number(thick)));
}

// The band's label and curve are painted at the same printed size as the rest of the figure:
// on a device that states 300 DPI, painted scaled by 300/96, they are 300/96 times as many
// pixels as on a 96 DPI device, not scaled twice nor left one device pixel thin.
void PlotExportTest::difference_label_keeps_its_size_on_any_device() {
  const Dataset fit{{{10, 20, 30, 40}, {5, 6, 7, 6}}};
  agreement::Factors f;
  f.scale = 1;
  const QSize logical(400, 200);
  const plot_extras::DifferenceBand band{20, 100, 180};
  auto x_of = [](double a) { return 20 + 9 * a; };
  auto painted = [&](int dpi, double offset) {
    const double scale = static_cast<double>(dpi) / kScreenDpi;
    QImage image = with_dpi(QSize(qRound(logical.width() * scale), qRound(logical.height() * scale)), dpi);
    Dataset measured = fit;
    for (double& v : measured[1]) v += offset;
    QPainter p(&image);
    p.scale(scale, scale);
    plot_extras::paint_difference(p, band, 20, 380, x_of, measured, fit, f, 10, 40);
    return image;
  };
  struct Measures {
    int label_rows;
    double curve;
  };
  auto measure = [&](int dpi) {
    const double scale = static_cast<double>(dpi) / kScreenDpi;
    // Measured equal to the fit: no curve, the label is the only ink (the dashed zero line
    // is lighter).
    const QImage label = painted(dpi, 0);
    // Measured one above the fit everywhere: a flat curve well above the zero line, away
    // from the label; its thickness is the darkness summed down a column at 25°.
    const QImage curve = painted(dpi, 1);
    double sum = 0;
    const int x = qRound(x_of(25) * scale);
    for (int y = qRound(band.top * scale) + 1; y < qRound((band.zero - 10) * scale); ++y)
      sum += (255 - qGray(curve.pixel(x, y))) / 255.0 * (255.0 / (255 - 64));
    return Measures{lowest_ink_block(label, 0, label.width() - 1, label.height()).height(), sum};
  };
  const Measures screen = measure(kScreenDpi);
  const Measures print = measure(300);
  const double ratio = 300.0 / kScreenDpi;
  QVERIFY(screen.label_rows >= 6);
  QVERIFY2(std::abs(print.label_rows / (screen.label_rows * ratio) - 1) < 0.15,
           qPrintable(QString("label ink %1 rows at 96 DPI, %2 at 300 DPI").arg(screen.label_rows).arg(print.label_rows)));
  QVERIFY2(std::abs(screen.curve - 1) < 0.15, qPrintable(QString::number(screen.curve)));
  QVERIFY2(std::abs(print.curve / ratio - 1) < 0.12, qPrintable(QString::number(print.curve)));
}

// The low pattern under a flat fit of 120 on the 1430 × 880 surface. With the difference
// shown the band takes the lowest fifth of the frame's 830 rows, rows 674 to 840, and the
// pattern's frame ends at row 674: one count is 664/1000 pixel, so 100 lands on row
// 674 - 66.4 and the fit on 674 - 79.68. Nothing is laid over the pattern or the fit.
void PlotExportTest::difference_band_below_the_pattern() {
  ScriptedEngine engine;
  Fixture f(nullptr, QSize(1920, 1080), &engine);
  MainWindow& w = *f.form;
  f.write("m.xy", low_pattern());
  f.open(f.path("m.xy"));
  f.write("zerulan.dat", "the structure model\n");
  engine.runs << ScriptedEngine::success(flat_pattern(120));
  w.run_button->click();
  const QImage without = w.plot->surface().copy();
  w.Show_difference->setChecked(true);
  QCOMPARE(w.UNIT_Y, 664.0 / 1000);
  auto column = [](double a) { return static_cast<int>(std::nearbyint(20 + (a - 5) * 1390.0 / 75)); };
  auto row = [](double v) { return static_cast<int>(std::nearbyint(674 - 0.664 * v)); };
  for (int x : {20, 700, 1410}) QCOMPARE(f.pixel(x, 674), kBlack);  // the band's top line
  QCOMPARE(f.pixel(700, 840), kBlack);  // the frame's bottom, with the ticks, stays
  QCOMPARE(f.pixel(113, 836), kBlack);  // the tick at 10°
  // Every measured point's cross keeps its colour (the top tick is drawn over the peak's).
  for (int k = 0; k <= 150; ++k) {
    const double a = 5 + 0.5 * k;
    if (a != 60) QCOMPARE(f.pixel(column(a), row(100)), kGrey);
  }
  const QRgb fit = colour_of(w, 1);
  for (double a = 15; a < 70; a += 10) QCOMPARE(f.pixel(column_of(a), row(120)), fit);
  // The band holds the curve: measured minus the scaled fit is nearly zero (row 757) but
  // at the peak, which rises towards the band's top and no further.
  // The rows from..to with a dark pixel in the columns of a° ± 0.5°.
  auto dark_rows = [&](const QImage& image, double a, int from, int to) {
    int n = 0;
    for (int y = from; y <= to; ++y) {
      bool dark = false;
      for (int x = column(a - 0.5); x <= column(a + 0.5) && !dark; ++x) dark = qGray(image.pixel(x, y)) < 160;
      n += dark;
    }
    return n;
  };
  const QImage with = w.plot->surface().copy();
  QCOMPARE(dark_rows(with, 60, 690, 750), 61);
  QVERIFY(dark_rows(with, 30, 755, 759) >= 1);  // on the zero line
  QCOMPARE(dark_rows(with, 30, 675, 752), 0);
  QVERIFY(!w.findChild<QLabel*>("Factors1")->text().isEmpty());

  // A click reads the pattern's frame: row 607 is 67 rows above the band, 100.9 counts.
  QTest::mouseClick(w.plot, Qt::LeftButton, {}, QPoint(column(42.5), 607));
  QCOMPARE(w.Label_current_pos->text(), QString("(42.5; 100)"));

  // The figure follows the same rule: its pattern's frame ends above the band, and the
  // foot of the pattern is as dark as it is drawn.
  f.dialogs.save_answers << f.path("figure.png");
  f.dialogs.choice_answers << 0;
  w.save_plot_as();
  const QImage figure(f.path("figure.png"));
  QCOMPARE(figure.size(), with.size());
  QVERIFY(qGray(figure.pixel(700, 673)) < 200 && qGray(figure.pixel(700, 674)) < 200);
  for (double a : {10.0, 30.0, 42.5, 70.0}) {
    int darkest = 255;
    for (int y = row(100) - 1; y <= row(100) + 1; ++y)
      for (int x = column(a) - 1; x <= column(a) + 1; ++x) darkest = std::min(darkest, qGray(figure.pixel(x, y)));
    QVERIFY2(darkest < 170, qPrintable(QString("%1 at %2").arg(darkest).arg(a)));
  }
  QCOMPARE(dark_rows(figure, 60, 690, 750), 61);

  // Off again: the plot exactly as without the band.
  w.Show_difference->setChecked(false);
  QCOMPARE(w.plot->surface(), without);
  QCOMPARE(f.dialogs.messages, QStringList());
}

void PlotExportTest::agreement_figure_beside_any_caption_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("shortened");
  QTest::newRow("short") << "fit.tra" << false;
  QTest::newRow("a combined fit") << "combined_fit0.tra" << true;
  QTest::newRow("long") << "a combination of the three best fits & their mean.tra" << true;
}

// The caption is shortened in its middle to leave room for the figure, which ends the label
// whole inside its box; the box's tooltip holds the whole caption and figure.
void PlotExportTest::agreement_figure_beside_any_caption() {
  QFETCH(QString, caption);
  QFETCH(bool, shortened);
  Setup s;
  s.run(flat_pattern(300));
  QCheckBox* box = s.w.fit_box(1);
  auto* label = s.w.findChild<QLabel*>("Factors1");
  QVERIFY(label && label->isVisible());
  // As a renamed fit gets it: the box's text, '&' doubled, and a redraw.
  s.w.FIT_MATRIX.slot(1).caption = caption.toStdString();
  box->setText(QString(caption).replace("&", "&&"));
  s.w.REDRAW_PLOT(s.w.MIN_EXP_ANGLE, s.w.MAX_EXP_ANGLE);
  const QString figure = QString("Rwp %1 %").arg(100 * s.w.fit_factors(1)->rwp, 0, 'f', 1);
  const QString shown = label->text();
  QVERIFY(label->x() > 0);
  QVERIFY2(label->x() + label->width() <= box->width(), qPrintable(QString::number(label->x() + label->width())));
  QVERIFY(QFontMetrics(label->font()).horizontalAdvance(shown) <= label->width());
  QVERIFY2(shown.endsWith("  " + figure), qPrintable(shown));
  QCOMPARE(label->font(), box->font());
  if (shortened) {
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.startsWith(caption.left(3)));
  } else {
    QCOMPARE(shown, caption + "  " + figure);
  }
  QVERIFY(box->toolTip().startsWith(caption + "\n"));
  QVERIFY(box->toolTip().contains(figure));
  // A caption changed without a redraw, as the fit menu does, shows at the box's next paint.
  box->setText("renamed");
  QTRY_COMPARE(label->text(), "renamed  " + figure);
}

namespace {

// The leftmost run of at least 15 pixels of `colour` along a row of `image` within `area`,
// as the legend's swatch draws it; a null point when there is none.
QPoint swatch_in(const QImage& image, QRgb colour, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int run = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
      run = (image.pixel(x, y) & 0xFFFFFF) == colour ? run + 1 : 0;
      if (run >= 15) return {x - run + 1, y};
    }
  }
  return {};
}

}  // namespace

// The legend names the measured pattern and each displayed fit with its colour, at the
// top right of the frame; a drag moves it, and the exports show it where it is.
void PlotExportTest::legend_names_the_curves_moves_and_exports() {
  Setup s;
  s.run(flat_pattern(300));
  const QRgb fit = colour_of(s.w, 1);
  const QImage before = s.w.plot->surface().copy();
  const QRect top_right(before.width() / 2, 0, before.width() / 2, before.height() / 3);
  QVERIFY(swatch_in(before, fit, top_right).isNull());

  s.w.Show_legend->setChecked(true);
  const QPoint at = swatch_in(s.w.plot->surface(), fit, top_right);
  QVERIFY(!at.isNull());
  QVERIFY(at.x() > before.width() * 3 / 4);

  // Dragged by its swatch to the lower left.
  QTest::mousePress(s.w.plot, Qt::LeftButton, {}, at);
  QTest::mouseMove(s.w.plot, QPoint(200, 500));
  QTest::mouseRelease(s.w.plot, Qt::LeftButton, {}, QPoint(200, 500));
  QVERIFY(swatch_in(s.w.plot->surface(), fit, top_right).isNull());
  const QPoint moved = swatch_in(s.w.plot->surface(), fit, QRect(0, 0, before.width() / 2, before.height()));
  QVERIFY2(std::abs(moved.x() - 200) <= 2 && std::abs(moved.y() - 500) <= 2,
           qPrintable(QString("%1,%2").arg(moved.x()).arg(moved.y())));
  QCOMPARE(s.w.MIN_EXP_ANGLE, 5.0);  // the drag did not zoom

  auto& d = s.f.dialogs;
  d.save_answers << s.f.path("legend.png");
  d.choice_answers << 0;
  s.w.save_plot_as();
  QCOMPARE(d.messages, QStringList());
  const QImage png(s.f.path("legend.png"));
  QVERIFY(!swatch_in(png, fit, QRect(0, 0, png.width() / 2, png.height())).isNull());

  s.w.Show_legend->setChecked(false);
  QCOMPARE(s.w.plot->surface(), before);
}

// The model's 00l lines and hk band origins as ticks on the lower edge of the frame, at the
// angles Bragg's law gives them at the program's wavelength; without a model, a note.
void PlotExportTest::peak_marks_of_the_working_model() {
  Setup s;
  s.run(flat_pattern(300));
  QFile model(QString(STRATIVA_SOURCE_DIR) + "/tests/engine/data/faulted_small.dat");
  QVERIFY(model.open(QIODevice::ReadOnly));
  s.f.write("zerulan.dat", model.readAll());
  const QImage before = s.w.plot->surface().copy();
  const QRgb basal = qRgb(0, 90, 170) & 0xFFFFFF, band = qRgb(0, 130, 60) & 0xFFFFFF;
  // 001 of a 5 Å layer distance, and the band origin of 20 (and 11) of the 5.022947 Å cell.
  const double at_001 = 2 * std::asin(kLambda / 2 / 5.0) * 180 / kPi;
  const double at_20 = 2 * std::asin(kLambda / 5.022947) * 180 / kPi;
  const auto column = [](double angle) { return static_cast<int>(std::lround(20 + (angle - 5) * 1390.0 / 75.0)); };
  const auto has = [&](const QImage& image, int x, QRgb colour) {
    for (int dx = -1; dx <= 1; ++dx)
      if ((image.pixel(x + dx, 834) & 0xFFFFFF) == colour) return true;
    return false;
  };
  QVERIFY(!has(before, column(at_001), basal));

  s.w.Show_peaks->setChecked(true);
  const QImage& marked = s.w.plot->surface();
  QVERIFY2(has(marked, column(at_001), basal), qPrintable(QString::number(column(at_001))));
  QVERIFY(has(marked, column(2 * std::asin(kLambda / 5.0) * 180 / kPi), basal));  // 002
  QVERIFY(has(marked, column(at_20), band));

  s.w.Show_peaks->setChecked(false);
  QCOMPARE(s.w.plot->surface(), before);

  QFile::remove(s.f.path("zerulan.dat"));
  s.w.Show_peaks->setChecked(true);
  QCOMPARE(s.w.plot->surface(), before);
  auto* status = s.w.findChild<QStatusBar*>("status_line");
  QVERIFY(status && status->currentMessage().contains("no zerulan.dat"));
}

QTEST_MAIN(PlotExportTest)
#include "plot_export_test.moc"
