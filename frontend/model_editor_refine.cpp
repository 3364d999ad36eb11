// The model editor's context menu and its "Refine this value…": a number of the model
// marked as a refined parameter, its field found as the engine reads the line.
#include "model_editor_window.h"

#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <optional>
#include <vector>

#include "dialogs.h"
#include "model_marks.h"
#include "number_parse.h"
#include "number_text.h"
#include "working_files.h"

namespace {

constexpr const char* kSelectNumber = "Please select one number of a line of the model.";

bool blank(QChar c) { return c.isSpace(); }

// The shortest text of a bound offered to the user.
QString bound_text(double v) { return QString::fromStdString(numtext::format_shortest(v)); }

}  // namespace

void ModelEditorWindow::mark_for_refinement() {
  const QTextCursor cursor = Edit_box->textCursor();
  const QTextBlock block = Edit_box->document()->findBlock(cursor.selectionStart());
  if (!Save_button->isEnabled() || !block.isValid() ||
      Edit_box->document()->findBlock(cursor.selectionEnd()) != block) {
    dialogs_.message(this, kSelectNumber);
    return;
  }
  const QString line = block.text();
  int from = cursor.selectionStart() - block.position();
  int to = cursor.selectionEnd() - block.position();
  // The selection, without blanks around it, or the word at the cursor, must be one field.
  while (from < to && blank(line[from])) ++from;
  while (to > from && blank(line[to - 1])) --to;
  if (from == to) {
    while (from > 0 && !blank(line[from - 1])) --from;
    while (to < line.size() && !blank(line[to])) ++to;
  }
  if ((from > 0 && !blank(line[from - 1])) || (to < line.size() && !blank(line[to]))) {
    dialogs_.message(this, kSelectNumber);
    return;
  }
  const QString token = line.mid(from, to - from);
  const auto value = numtext::parse_real(token.toStdString());
  if (token.isEmpty() || token.contains(' ') || !value) {
    dialogs_.message(this, kSelectNumber);
    return;
  }

  const double lo = *value == 0 ? -1 : std::min(0.9 * *value, 1.1 * *value);
  const double hi = *value == 0 ? 1 : std::max(0.9 * *value, 1.1 * *value);
  const auto answer = dialogs_.text(
      this, QString("Refine %1 as a parameter: its name, lowest and highest value").arg(token),
      QString("p %1 %2").arg(bound_text(lo), bound_text(hi)));
  if (!answer) return;
  const QStringList words = answer->simplified().split(' ');
  if (words.size() != 3) {
    dialogs_.message(this, "Please give the parameter's name, its lowest and its highest value, "
                           "separated by spaces.");
    return;
  }

  // The field as the engine counts it: the line is tried with the mark on each field, and
  // the mark whose number lies where the selection does is kept.
  auto encode = [this](const QString& s) { return latin1_ ? s.toLatin1() : s.toUtf8(); };
  QByteArray before;  // the document up to the line
  for (QTextBlock b = Edit_box->document()->begin(); b.isValid() && b != block; b = b.next())
    before += encode(b.text()) + '\n';
  QByteArray after;
  for (QTextBlock b = block.next(); b.isValid(); b = b.next()) after += encode(b.text()) + '\n';
  const std::size_t begin = static_cast<std::size_t>(before.size() + encode(line.left(from)).size());
  const std::size_t end = begin + static_cast<std::size_t>(encode(token).size());
  int fields_before = 0;
  for (int i = 0; i < from; ++i)
    if (!blank(line[i]) && (i == 0 || blank(line[i - 1]))) ++fields_before;
  std::vector<int> tries{fields_before + 1};
  for (int n = 1; n <= fields_before + 1; ++n)
    if (n != fields_before + 1) tries.push_back(n);
  std::optional<QString> first_problem;
  for (const int n : tries) {
    const QString mark = QString("  @%1 %2").arg(n).arg(words.join(' '));
    const QByteArray text = before + encode(line + mark) + '\n' + after;
    try {
      const refine::MarkedFile f =
          refine::MarkedFile::parse(std::string(text.constData(), static_cast<std::size_t>(text.size())),
                                    working_files::kModel);
      bool found = false;
      for (const refine::Mark& m : f.marks())
        if (m.line == block.blockNumber() + 1 && m.field == n) found = m.begin == begin && m.end == end;
      if (!found) continue;
    } catch (const refine::RefineError& e) {
      if (!first_problem) first_problem = QString::fromStdString(e.what());
      continue;
    }
    QTextCursor at(block);
    at.movePosition(QTextCursor::EndOfBlock);
    at.insertText(mark);
    SAVE_RAW_INPUT();
    return;
  }
  dialogs_.message(this, first_problem ? *first_problem
                                       : QString("%1 is not a number the engine reads on this "
                                                 "line; it cannot be refined.").arg(token));
}
