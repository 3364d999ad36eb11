// MainWindow: the combination of fits: dropping fits on the four targets of "Combine fits"
// and "Combine", which sums them into a new fit.
#include "main_window.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <vector>

#include "combination.h"
#include "file_write.h"
#include "interpolation.h"
#include "number_parse.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTwoValidFits = "Please select at least two valid fit files.";
constexpr const char* kNotCombined = "The fits could not be combined: ";

// A check box shows "&" doubled; the caption it stands for has it once.
QString caption_of(const QCheckBox* box) { return box->text().replace("&&", "&"); }

// Lets the four targets take fits dragged from the fit check boxes.
class TargetDrops : public QObject {
 public:
  TargetDrops(MainWindow& form, QObject* parent) : QObject(parent), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* target = qobject_cast<QCheckBox*>(watched);
    if (!target) return false;
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {  // normalization_componentDragOver: every fit is welcome
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (!e->mimeData()->hasFormat(kFitSlotMimeType)) return false;
        e->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        QCheckBox* dragged = dragged_box(e);
        if (!dragged) return false;
        e->acceptProposedAction();
        form_.drop_on_combination_target(target, dragged);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // The fit check box the drag came from: its source, or the slot its data names.
  QCheckBox* dragged_box(const QDropEvent* e) const {
    if (auto* box = qobject_cast<QCheckBox*>(e->source());
        box && form_.fit_slot_of(box))
      return box;
    if (!e->mimeData()->hasFormat(kFitSlotMimeType)) return nullptr;
    bool ok = false;
    const int slot = e->mimeData()->data(kFitSlotMimeType).toInt(&ok);
    if (!ok || slot < 1 || slot > fits::kFitSlots) return nullptr;
    return form_.fit_box(slot);
  }

  MainWindow& form_;
};

}  // namespace

void MainWindow::connect_combine_handlers() {
  auto* drops = new TargetDrops(*this, this);
  for (int t = 1; t <= 4; ++t) {
    combination_target(t)->setAcceptDrops(true);
    combination_target(t)->installEventFilter(drops);
  }
  connect(combine_button, &QPushButton::clicked, this, [this] { run_guarded([this] { combine_fits(); }); });
}

void MainWindow::drop_on_combination_target(QCheckBox* target, QCheckBox* dragged) {
  target->setText(dragged->text());
  target->setChecked(true);
  int t = 0;
  for (int n = 1; n <= 4; ++n)
    if (combination_target(n) == target) t = n;
  const auto slot = fit_slot_of(dragged);
  if (t < 1 || t > 4 || !slot) return;
  const std::string& factor_text = FIT_MATRIX.slot(*slot).factor;
  const auto factor = numtext::parse_real(factor_text);
  if (!factor) {
    dialogs_.message(this, QString("The normalisation factor \"%1\" of this fit is not a number; "
                                   "the target keeps its previous factor.")
                               .arg(QString::fromStdString(factor_text)));
    return;
  }
  NORMALIZATION_FACTORS[static_cast<std::size_t>(t - 1)] = *factor;
}

void MainWindow::combine_fits() {
  struct Part {
    int slot;
    double factor;
  };
  std::vector<Part> parts;
  for (int t = 1; t <= 4; ++t) {
    const QCheckBox* target = combination_target(t);
    if (!target->isChecked()) continue;
    const std::string caption = caption_of(target).toStdString();
    int found = 0;
    for (int n = 1; n <= fits::kFitSlots && !found; ++n)
      if (FIT_MATRIX.slot(n).caption == caption) found = n;
    if (!found || FIT_MATRIX.slot(found).is_empty()) {
      dialogs_.message(this, kTwoValidFits);
      return;
    }
    parts.push_back({found, NORMALIZATION_FACTORS[static_cast<std::size_t>(t - 1)]});
  }
  if (parts.size() < 2) {
    dialogs_.message(this, kTwoValidFits);
    return;
  }

  std::string text;
  try {
    std::vector<Dataset> components;
    for (const Part& p : parts) {
      const auto file = fits::fit_file_path(FIT_MATRIX, p.slot, fs::path(SAVE_DIRECTORY));
      if (!file) throw combination::CombinationError("\"" + FIT_MATRIX.slot(p.slot).history_name +
                                                     "\" is not a file of the save directory");
      std::ifstream in(*file, std::ios::binary);
      if (!in) throw combination::CombinationError("cannot open " + file->string());
      components.push_back(combination::read_component(in, file->string(), p.factor));
    }
    text = combination::combined_file_text(combination::combine(components));
    files::write_replacing(fs::path(QDir::currentPath().toStdString()) /
                                        combination::kCombinedFile,
                                    text);
  } catch (const failure::Error& e) {
    dialogs_.message(this, kNotCombined + QString::fromStdString(e.what()));
    return;
  }
  FIT_COMES_FROM_ZERULAN = false;
  ADD_FIT_TO_HISTORY(QString::fromUtf8(fits::kCombinedBase.data(),
                                       static_cast<qsizetype>(fits::kCombinedBase.size())));
}
