// Exported figures and the difference band: text and lines at their printed size in a PNG
// of any resolution, the difference label's size on any device.
#include <QCheckBox>
#include <QImage>
#include <QPainter>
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

}  // namespace

class PlotExportTest : public QObject {
  Q_OBJECT

 private slots:
  void png_text_and_lines_keep_their_printed_size();
  void difference_label_keeps_its_size_on_any_device();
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
  s.w.Save_plot_asClick();
  s.w.Save_plot_asClick();
  QCOMPARE(d.messages, QStringList());
  const QImage screen(s.f.path("screen.png"));
  const QImage print(s.f.path("print.png"));
  QCOMPARE(screen.size(), s.w.Image1->surface().size());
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

QTEST_MAIN(PlotExportTest)
#include "plot_export_test.moc"
