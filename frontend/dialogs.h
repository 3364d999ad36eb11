// Dialogs: the one way the main window asks the user anything or tells them anything.
// The program passes the Qt-backed QtDialogs; tests pass a scripted one.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QWidget;

// The buttons of a confirmation box; OK (or Yes) is the answer that goes on.
enum class ConfirmButtons { OkCancel, OkNo, YesNo };

// The answer to "there are unsaved changes": keep them by saving, drop them, or do nothing.
enum class UnsavedAnswer { Save, Discard, Cancel };

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A file to read, or an empty text when cancelled. `filter` in Qt's form:
  // "Name (*.a *.b);;Other (*.c)"; an empty filter offers every file.
  virtual QString open_file(QWidget* parent, const QString& filter) = 0;
  // A file name to write, as typed or chosen, or an empty text when cancelled.
  virtual QString save_file(QWidget* parent, const QString& filter) = 0;
  // A directory, or an empty text when cancelled.
  virtual QString directory(QWidget* parent, const QString& start) = 0;
  // A colour in the stored form (red in the low byte), or nothing when cancelled.
  virtual std::optional<std::uint32_t> colour(QWidget* parent, std::uint32_t initial) = 0;
  // A message the user acknowledges.
  virtual void message(QWidget* parent, const QString& text) = 0;
  // A warning with two buttons; true when the user chose OK.
  virtual bool confirm(QWidget* parent, const QString& text, ConfirmButtons buttons) = 0;
  // Save, Discard or Cancel, asked about unsaved text.
  virtual UnsavedAnswer unsaved_changes(QWidget*, const QString& /*text*/) {
    return UnsavedAnswer::Cancel;
  }
  // One of `items` (its index), or nothing when cancelled; runs without a user cancel.
  virtual std::optional<int> choose(QWidget*, const QString& /*text*/, const QStringList&) {
    return std::nullopt;
  }
  // A line typed by the user, offered as `initial`, or nothing when cancelled.
  virtual std::optional<QString> text(QWidget*, const QString& /*prompt*/,
                                      const QString& /*initial*/) {
    return std::nullopt;
  }
  // A number within [min, max] starting at `initial`, or nothing when cancelled.
  virtual std::optional<double> number(QWidget*, const QString& /*text*/, double /*initial*/,
                                       double /*min*/, double /*max*/) {
    return std::nullopt;
  }
};

// Modal Qt dialogs: file dialogs, the colour dialog with the program's twenty custom
// colours, message and warning boxes.
class QtDialogs : public Dialogs {
 public:
  QString open_file(QWidget* parent, const QString& filter) override;
  QString save_file(QWidget* parent, const QString& filter) override;
  QString directory(QWidget* parent, const QString& start) override;
  std::optional<std::uint32_t> colour(QWidget* parent, std::uint32_t initial) override;
  void message(QWidget* parent, const QString& text) override;
  bool confirm(QWidget* parent, const QString& text, ConfirmButtons buttons) override;
  UnsavedAnswer unsaved_changes(QWidget* parent, const QString& text) override;
  std::optional<int> choose(QWidget* parent, const QString& text, const QStringList& items) override;
  std::optional<QString> text(QWidget* parent, const QString& prompt, const QString& initial) override;
  std::optional<double> number(QWidget* parent, const QString& text, double initial, double min,
                               double max) override;
};

// For runs without a user (a screenshot): messages go to the standard error stream,
// questions get their cautious answer and every dialog is cancelled.
class HeadlessDialogs : public Dialogs {
 public:
  QString open_file(QWidget*, const QString&) override { return {}; }
  QString save_file(QWidget*, const QString&) override { return {}; }
  QString directory(QWidget*, const QString&) override { return {}; }
  std::optional<std::uint32_t> colour(QWidget*, std::uint32_t) override { return {}; }
  void message(QWidget* parent, const QString& text) override;
  bool confirm(QWidget* parent, const QString& text, ConfirmButtons buttons) override;
  int messages_shown() const { return messages_; }

 private:
  int messages_ = 0;
};
