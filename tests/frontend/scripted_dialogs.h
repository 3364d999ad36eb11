// ScriptedDialogs answers the main window's dialogs from queues filled by a test and
// records every message, question and filter; a dialog without an answer is recorded
// as unexpected and cancelled, so no test ever waits on a real dialog.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

#include "dialogs.h"

class ScriptedDialogs : public Dialogs {
 public:
  QStringList open_answers;
  QStringList save_answers;
  QStringList directory_answers;
  QList<std::optional<std::uint32_t>> colour_answers;
  QList<bool> confirm_answers;

  QStringList messages;       // every message shown
  QStringList confirmations;  // every question asked
  QStringList filters;        // the filter of every file dialog
  QStringList unexpected;     // dialogs for which no answer was scripted

  QString open_file(QWidget*, const QString& filter) override {
    filters << filter;
    return take(open_answers, "open file");
  }
  QString save_file(QWidget*, const QString& filter) override {
    filters << filter;
    return take(save_answers, "save file");
  }
  QString directory(QWidget*, const QString&) override {
    return take(directory_answers, "directory");
  }
  std::optional<std::uint32_t> colour(QWidget*, std::uint32_t) override {
    if (colour_answers.isEmpty()) {
      unexpected << "colour";
      return std::nullopt;
    }
    return colour_answers.takeFirst();
  }
  void message(QWidget*, const QString& text) override {
    messages << text;
    if (on_message) on_message(text);
  }
  // Runs while a message is "open", to look at the state the user would see then.
  std::function<void(const QString&)> on_message;
  // Runs while a question is "open", to look at the state the user would see then.
  std::function<void(const QString&)> on_confirm;
  bool confirm(QWidget*, const QString& text, ConfirmButtons buttons) override {
    confirmations << text;
    last_buttons = buttons;
    if (on_confirm) on_confirm(text);
    if (confirm_answers.isEmpty()) {
      unexpected << "confirm: " + text;
      return false;
    }
    return confirm_answers.takeFirst();
  }
  ConfirmButtons last_buttons = ConfirmButtons::OkCancel;
  // Answers to "unsaved changes" questions, and the questions asked.
  QList<UnsavedAnswer> unsaved_answers;
  QStringList unsaved_questions;
  UnsavedAnswer unsaved_changes(QWidget*, const QString& text) override {
    unsaved_questions << text;
    if (unsaved_answers.isEmpty()) {
      unexpected << "unsaved: " + text;
      return UnsavedAnswer::Cancel;
    }
    return unsaved_answers.takeFirst();
  }
  // Answers of choice lists: an index, or -1 to cancel.
  QList<int> choice_answers;
  QStringList choices;  // the text of every choice list, then its items
  std::optional<int> choose(QWidget*, const QString& text, const QStringList& items) override {
    choices << text << items;
    if (choice_answers.isEmpty()) {
      unexpected << "choose: " + text;
      return std::nullopt;
    }
    const int answer = choice_answers.takeFirst();
    return answer < 0 ? std::nullopt : std::optional<int>(answer);
  }
  // Answers of text questions; a null text cancels.
  QStringList text_answers;
  QStringList prompts;  // every text question asked
  std::optional<QString> text(QWidget*, const QString& prompt, const QString&) override {
    prompts << prompt;
    if (text_answers.isEmpty()) {
      unexpected << "text: " + prompt;
      return std::nullopt;
    }
    const QString answer = text_answers.takeFirst();
    return answer.isNull() ? std::nullopt : std::optional<QString>(answer);
  }
  // Answers of number questions: a value, or nothing to cancel.
  QList<std::optional<double>> number_answers;
  QStringList number_questions;
  std::optional<double> number(QWidget*, const QString& text, double, double, double) override {
    number_questions << text;
    if (number_answers.isEmpty()) {
      unexpected << "number: " + text;
      return std::nullopt;
    }
    return number_answers.takeFirst();
  }

 private:
  QString take(QStringList& answers, const QString& what) {
    if (answers.isEmpty()) {
      unexpected << what;
      return {};
    }
    return answers.takeFirst();
  }
};
