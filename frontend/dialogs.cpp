// Dialogs backed by Qt's modal dialogs, and the headless ones of a screenshot run.
#include "dialogs.h"

#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdio>

#include "colours.h"

QString QtDialogs::open_file(QWidget* parent, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString QtDialogs::save_file(QWidget* parent, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, QString(), QString(), filter);
}

QString QtDialogs::directory(QWidget* parent, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, QString(), start);
}

std::optional<std::uint32_t> QtDialogs::colour(QWidget* parent, std::uint32_t initial) {
  for (int i = 0; i < static_cast<int>(colours::kCustomColoursRgb.size()); ++i)
    QColorDialog::setCustomColor(i, QColor::fromRgb(colours::kCustomColoursRgb[i]));
  const QColor start(colours::red(initial), colours::green(initial), colours::blue(initial));
  const QColor chosen = QColorDialog::getColor(start, parent);
  if (!chosen.isValid()) return std::nullopt;
  return colours::from_channels(chosen.red(), chosen.green(), chosen.blue());
}

void QtDialogs::message(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QString(), text);
}

bool QtDialogs::confirm(QWidget* parent, const QString& text, ConfirmButtons buttons) {
  const auto yes = buttons == ConfirmButtons::YesNo ? QMessageBox::Yes : QMessageBox::Ok;
  const auto other = buttons == ConfirmButtons::OkCancel ? QMessageBox::Cancel : QMessageBox::No;
  return QMessageBox::warning(parent, QString(), text, yes | other, other) == yes;
}

UnsavedAnswer QtDialogs::unsaved_changes(QWidget* parent, const QString& text) {
  switch (QMessageBox::warning(parent, QString(), text,
                               QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                               QMessageBox::Cancel)) {
    case QMessageBox::Save: return UnsavedAnswer::Save;
    case QMessageBox::Discard: return UnsavedAnswer::Discard;
    default: return UnsavedAnswer::Cancel;
  }
}

void HeadlessDialogs::message(QWidget*, const QString& text) {
  ++messages_;
  std::fprintf(stderr, "strativa: %s\n", qPrintable(text));
}

bool HeadlessDialogs::confirm(QWidget*, const QString& text, ConfirmButtons buttons) {
  std::fprintf(stderr, "strativa: %s (answered %s)\n", qPrintable(text),
               buttons == ConfirmButtons::OkCancel ? "Cancel" : "No");
  return false;
}

std::optional<int> QtDialogs::choose(QWidget* parent, const QString& text, const QStringList& items) {
  bool ok = false;
  const QString item = QInputDialog::getItem(parent, "Strativa", text, items, 0, false, &ok);
  if (!ok) return std::nullopt;
  const int index = static_cast<int>(items.indexOf(item));
  return index < 0 ? std::nullopt : std::optional<int>(index);
}

std::optional<QString> QtDialogs::text(QWidget* parent, const QString& prompt, const QString& initial) {
  bool ok = false;
  const QString typed =
      QInputDialog::getText(parent, "Strativa", prompt, QLineEdit::Normal, initial, &ok);
  if (!ok) return std::nullopt;
  return typed;
}

std::optional<double> QtDialogs::number(QWidget* parent, const QString& text, double initial,
                                        double min, double max) {
  bool ok = false;
  const double v = QInputDialog::getDouble(parent, "Strativa", text, initial, min, max, 4, &ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}
