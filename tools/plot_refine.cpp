// Draws the before/after figure of a refinement: two refine.xy files (the perturbed start,
// written with --max-evaluations 1, and the refined result) as two panels of measured and
// calculated pattern with the difference below, into a PNG file.
//
//   plot_refine OUT.png BEFORE.xy AFTER.xy
//
// A documentation tool: no test and no installed program depends on it.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Columns {
  std::vector<double> x, measured, calculated, difference;
};

// refine.xy: 2theta, measured, calculated total, components..., background, difference.
bool read_columns(const QString& name, Columns& c) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith('#') || line.trimmed().isEmpty()) continue;
    const QStringList v = line.split('\t');
    if (v.size() < 5) return false;
    c.x.push_back(v.front().toDouble());
    c.measured.push_back(v[1].toDouble());
    c.calculated.push_back(v[2].toDouble());
    c.difference.push_back(v.back().toDouble());
  }
  return !c.x.empty();
}

// Rwp with the refinement's weights 1/max(y, 1).
double rwp(const Columns& c) {
  double num = 0, den = 0;
  for (std::size_t i = 0; i < c.x.size(); ++i) {
    const double w = 1.0 / std::max(c.measured[i], 1.0);
    num += w * c.difference[i] * c.difference[i];
    den += w * c.measured[i] * c.measured[i];
  }
  return std::sqrt(num / den);
}

void draw_panel(QPainter& p, const QRectF& box, const Columns& c, const QString& title,
                double y_max) {
  const double x0 = c.x.front(), x1 = c.x.back();
  double d_min = 0;
  for (double d : c.difference) d_min = std::min(d_min, d);
  // The difference curve hangs below the patterns, its zero at -0.15 of the scale.
  const double offset = -0.15 * y_max;
  const double y0 = offset + d_min - 0.02 * y_max;
  auto to = [&](double x, double y) {
    return QPointF(box.left() + (x - x0) / (x1 - x0) * box.width(),
                   box.bottom() - (y - y0) / (y_max - y0) * box.height());
  };
  p.setPen(QPen(Qt::gray, 1));
  p.drawRect(box);
  for (int t = 10; t <= 60; t += 10) {
    const QPointF a = to(t, y0);
    p.drawLine(a, a - QPointF(0, 6));
    p.drawText(QRectF(a.x() - 20, box.bottom() + 2, 40, 16), Qt::AlignCenter,
               QString::number(t));
  }
  auto curve = [&](const std::vector<double>& y, double shift, const QColor& colour,
                   double width) {
    QPainterPath path(to(c.x[0], y[0] + shift));
    for (std::size_t i = 1; i < c.x.size(); ++i) path.lineTo(to(c.x[i], y[i] + shift));
    p.setPen(QPen(colour, width));
    p.drawPath(path);
  };
  curve(c.measured, 0, Qt::black, 1.0);
  curve(c.calculated, 0, QColor(200, 30, 30), 1.4);
  curve(c.difference, offset, QColor(40, 90, 200), 1.0);
  p.setPen(Qt::black);
  p.drawText(box.adjusted(10, 6, -10, 0), Qt::AlignTop | Qt::AlignRight,
             title + QString("   Rwp %1").arg(rwp(c), 0, 'f', 4));
}

}  // namespace

int main(int argc, char** argv) {
  // It only draws into an image: no display is needed, whatever the session has.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: plot_refine OUT.png BEFORE.xy AFTER.xy\n");
    return 2;
  }
  Columns before, after;
  if (!read_columns(argv[2], before) || !read_columns(argv[3], after)) {
    std::fprintf(stderr, "plot_refine: cannot read the refine.xy columns\n");
    return 1;
  }
  double y_max = 0;
  for (const Columns* c : {&before, &after})
    for (std::size_t i = 0; i < c->x.size(); ++i)
      y_max = std::max({y_max, c->measured[i], c->calculated[i]});
  y_max *= 1.05;

  QImage image(1000, 760, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = p.font();
  font.setPixelSize(14);
  p.setFont(font);
  draw_panel(p, QRectF(50, 20, 930, 320), before, "perturbed start", y_max);
  draw_panel(p, QRectF(50, 380, 930, 320), after, "refined", y_max);
  p.drawText(QRectF(0, 725, 1000, 20), Qt::AlignCenter,
             "2θ (°)   black: measured   red: calculated (scaled, with background)   "
             "blue: difference");
  p.end();
  if (!image.save(argv[1])) {
    std::fprintf(stderr, "plot_refine: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
