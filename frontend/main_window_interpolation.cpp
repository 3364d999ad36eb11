// MainWindow: the interpolation tool "Data interpolation": two datasets loaded from files,
// one put onto the other's abscissae, written to a file and shown in a small plot.
#include "main_window.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "file_write.h"
#include "interpolation.h"
#include "pattern_file.h"
#include "plot_extras.h"
#include "plot_image.h"
#include "plot_mapping.h"

namespace {

// Object names by which the form and its widgets are found again with findChild. The button slot
// also tells the three buttons apart by these names, so renaming one here changes both lookups at
// once.
constexpr const char* kForm = "Interpolate_Form";
constexpr const char* kChooseReference = "Interpolate_choose_reference";
constexpr const char* kChooseToInterpolate = "Interpolate_choose_to_interpolate";
constexpr const char* kInterpolate = "Interpolate_Button";
constexpr const char* kReferenceLabel = "Interpolate_reference1_label";
constexpr const char* kToInterpolateLabel = "Interpolate_reference2_label";
constexpr const char* kPlot = "Interpolate_window";
constexpr const char* kDataFilter = "Two column data (*.xy *.txt *.dat);;All files (*)";
// If either dataset has fewer points than this, the interpolation is refused with a message before
// INTERPOLATION is called.
constexpr std::size_t kMinimumPoints = 4;

using plot_extras::to_qcolor;

// Smallest and largest of a row over both datasets.
std::pair<double, double> range_of(const std::vector<double>& a, const std::vector<double>& b) {
  // Starting from +infinity and -infinity lets the first value set both bounds. If both rows are
  // empty, the pair stays (inf, -inf).
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const auto* row : {&a, &b})
    for (double v : *row) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  return {lo, hi};
}

// The small plot: the dataset as black crosses, the result as a red line, in a frame
// the data fill exactly.
void draw_check_plot(QImage& image, const Dataset& initial, const Dataset& interpolated) {
  using plot::to_pixel;
  image.fill(Qt::white);
  const int w = image.width();
  const int h = image.height();
  const auto [MIN_X_VALUE, MAX_X_VALUE] = range_of(initial[0], interpolated[0]);
  const auto [MIN_Y_VALUE, MAX_Y_VALUE] = range_of(initial[1], interpolated[1]);
  // A range of one value is drawn as a range of 1, so the scale stays finite.
  auto span = [](double lo, double hi) { return hi > lo ? hi - lo : 1.0; };
  // The frame has 10 px margins left and right and runs from y = 20 to h - 10, so the data get w -
  // 20 by h - 30 pixels. With w = 580 and x from 10 to 30, one unit is 560 / 20 = 28 px. x = 10
  // then lands on pixel 10 and x = 30 on pixel 570, which is w - 10.
  const double UNIT_X_CHECK = (w - 20) / span(MIN_X_VALUE, MAX_X_VALUE);
  const double UNIT_Y_CHECK = (h - 30) / span(MIN_Y_VALUE, MAX_Y_VALUE);
  auto px = [&](double a) { return to_pixel((a - MIN_X_VALUE) * UNIT_X_CHECK + 10); };
  // Image rows grow downward, so y is measured up from the bottom frame line. The minimum lands at
  // h - 10 and the maximum at h - 10 - (h - 30) = 20, the top frame line.
  auto py = [&](double b) { return to_pixel((h - 10) - (b - MIN_Y_VALUE) * UNIT_Y_CHECK); };

  QPainter p(&image);
  QPen black(Qt::black);
  // A cosmetic pen stays one pixel wide whatever transform the painter has.
  black.setCosmetic(true);
  p.setPen(black);
  p.drawPolyline(QPolygon({QPoint(10, 20), QPoint(w - 10, 20), QPoint(w - 10, h - 10),
                           QPoint(10, h - 10), QPoint(10, 20)}));

  const QFontMetrics fm = p.fontMetrics();
  // c is the vertical middle of the first text line. The legend cross and the red legend line are
  // drawn at c so they sit level with their labels.
  const int c = to_pixel((fm.height() + 1) * 0.5);
  p.drawLine(18, c, 22, c);
  p.drawLine(20, c + 2, 20, c - 2);
  p.drawText(QRect(30, 1, fm.horizontalAdvance("Initial data") + 1, fm.height()),
             Qt::AlignLeft | Qt::AlignTop, "Initial data");
  QPen red(to_qcolor(colours::kRed));
  red.setCosmetic(true);
  p.setPen(red);
  p.drawLine(120, c, 140, c);
  p.setPen(black);
  p.drawText(QRect(150, 1, fm.horizontalAdvance("Interpolated data") + 1, fm.height()),
             Qt::AlignLeft | Qt::AlignTop, "Interpolated data");

  // Each measured point gets the same five-pixel cross as the legend entry.
  for (std::size_t i = 0; i < initial[0].size(); ++i) {
    const int x = px(initial[0][i]);
    const int y = py(initial[1][i]);
    p.drawLine(x - 2, y, x + 2, y);
    p.drawLine(x, y + 2, x, y - 2);
  }
  p.setPen(red);
  QPolygon line;
  for (std::size_t i = 0; i < interpolated[0].size(); ++i)
    line << QPoint(px(interpolated[0][i]), py(interpolated[1][i]));
  p.drawPolyline(line);
}

}  // namespace

void MainWindow::show_interpolation() {
  // Any earlier form is deleted first, so only one exists and the slot's findChild(kForm) finds
  // this one. Deleting a null pointer does nothing.
  delete findChild<QWidget*>(kForm, Qt::FindDirectChildrenOnly);
  auto* form = new QWidget(this, Qt::Window);
  form->setObjectName(kForm);
  form->setWindowTitle("Data interpolation");
  form->setFixedSize(600, 450);
  form->setAttribute(Qt::WA_DeleteOnClose);
  // Closing this window is then not counted when Qt decides whether to quit the application.
  form->setAttribute(Qt::WA_QuitOnClose, false);
  form->move(pos());

  auto button = [&](const char* name, const char* text, int left, int top) {
    auto* b = new QPushButton(text, form);
    b->setObjectName(name);
    b->setGeometry(left, top, 300, 30);
    // All three buttons share one slot, which dispatches on sender()->objectName().
    connect(b, &QPushButton::clicked, this, &MainWindow::INTERPOLATION_PROCEDURE);
  };
  auto label = [&](const char* name, const char* text, int top) {
    auto* l = new QLabel(text, form);
    l->setObjectName(name);
    // As wide as the window allows, so that file names show whole.
    l->setGeometry(320, top, 270, 30);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  };
  button(kChooseReference, "Load a reference file", 10, 20);
  label(kReferenceLabel, "Please load a reference file", 28);
  button(kChooseToInterpolate, "Load a file to interpolate", 10, 65);
  label(kToInterpolateLabel, "Please load a file to interpolate", 73);
  button(kInterpolate, "Interpolate data", 150, 110);
  auto* image = new PlotImage(form);
  image->setObjectName(kPlot);
  image->setGeometry(10, 150, 580, 290);
  image->fit_surface();
  form->show();
}

void MainWindow::INTERPOLATION_PROCEDURE() {
  auto* form = findChild<QWidget*>(kForm, Qt::FindDirectChildrenOnly);
  // sender() is null when the slot is called directly instead of through a signal. The form is
  // gone once closed, because of WA_DeleteOnClose.
  if (!form || !sender()) return;
  const QString name = sender()->objectName();
  if (name == kChooseReference) {
    load_interpolation_dataset(REFERENCE_DATA, form->findChild<QLabel*>(kReferenceLabel));
    return;
  }
  if (name == kChooseToInterpolate) {
    load_interpolation_dataset(INITIAL_DATA, form->findChild<QLabel*>(kToInterpolateLabel));
    return;
  }
  if (name != kInterpolate) return;

  if (point_count(INITIAL_DATA) < kMinimumPoints || point_count(REFERENCE_DATA) < kMinimumPoints) {
    dialogs_.message(this, "Please first load two valid datasets");
    return;
  }
  // Computed before asking for a file, so a dataset that cannot be interpolated
  // creates no file.
  Dataset result;
  try {
    result = INTERPOLATION(INITIAL_DATA, REFERENCE_DATA);
  } catch (const InterpolationError& e) {
    dialogs_.message(this, QString("The data could not be interpolated: %1.")
                               .arg(QString::fromStdString(e.what())));
    return;
  }
  const QString file_name = dialogs_.save_file(this, kDataFilter);
  if (file_name.isEmpty()) return;
  // The stored result is replaced only after a file name is chosen. Cancelling the dialog keeps
  // the previous INTERPOLATED_DATA.
  INTERPOLATED_DATA = std::move(result);
  std::ostringstream text;
  patterns::write_two_column(text, INTERPOLATED_DATA);
  // A failed write is reported, but the plot below is still drawn from the result already kept.
  try {
    files::write_replacing(file_name.toStdString(), text.str());
  } catch (const files::WriteError& e) {
    dialogs_.message(this, QString("The interpolated data could not be saved: %1")
                               .arg(QString::fromStdString(e.what())));
  }
  // The image is drawn into the widget's surface; update() only schedules the repaint that shows
  // it.
  if (auto* image = form->findChild<PlotImage*>(kPlot)) {
    draw_check_plot(image->surface(), INITIAL_DATA, INTERPOLATED_DATA);
    image->update();
  }
}

void MainWindow::load_interpolation_dataset(Dataset& data, QLabel* label) {
  const QString file_name = dialogs_.open_file(this, kDataFilter);
  if (file_name.isEmpty()) return;
  Dataset read;
  patterns::ReadResult result;
  {
    // The stream is scoped so the file is closed before any message dialog opens.
    std::ifstream in(file_name.toStdString(), std::ios::binary);
    if (in)
      result = patterns::read_two_column(in, read);
    else
      result = {false, 0, "the file could not be opened"};
  }
  if (!result.ok) {
    // A line of 0, as in the open failure set above, means the problem is not tied to a line, so
    // no "line N: " prefix is added.
    const QString where = result.line > 0 ? QString("line %1: ").arg(result.line) : QString();
    dialogs_.message(this, QString("The file \"%1\" could not be read: %2%3")
                               .arg(file_name, where, QString::fromStdString(result.problem)));
    return;
  }
  // The target dataset and its label change only after the whole file has been read. A failed read
  // leaves the previous data loaded.
  data = std::move(read);
  if (label) {
    const auto shown = patterns::display_name(file_name.toStdString());
    // When display_name gives nothing, the full path is shown instead.
    label->setText(QString::fromStdString(shown.value_or(file_name.toStdString())));
  }
}
