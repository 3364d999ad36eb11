// The model editor's context menu, and its orientation table from a March–Dollase r.
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <stdexcept>
#include <string>

#include "dialogs.h"
#include "engine_main.h"
#include "model_editor_window.h"
#include "orientation_table.h"

void ModelEditorWindow::orientation_from_march_dollase() {
  const std::optional<double> r = dialogs_.number(
      this,
      "March–Dollase r of the reflection (Bragg–Brentano) mount: 1 for no texture, below 1 "
      "for layers lying flat:",
      1.0, 0.01, 100.0);
  if (!r) return;

  std::string text;
  QTextDocument* doc = Edit_box->document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
    text += block.text().toStdString() + "\n";
  zerulan::OrientationRewrite rewrite;
  try {
    rewrite = zerulan::orientation_table_for_r(text, *r);
  } catch (const zerulan::ModelError& e) {
    dialogs_.message(this, QString("The orientation function cannot be written: the model does not "
                                   "read%1: %2")
                               .arg(e.line() > 0 ? QString(" at line %1").arg(e.line()) : QString(),
                                    QString::fromStdString(e.what())));
    if (e.line() > 0) go_to_line(static_cast<int>(e.line()));
    return;
  } catch (const texture::TextureError& e) {
    dialogs_.message(this, QString("The orientation function cannot be written: %1")
                               .arg(QString::fromStdString(e.what())));
    return;
  }

  // Only the table's lines change, in one undoable step, so the rest keeps its colours.
  const zerulan::OrientationTable& old = rewrite.table;
  const int new_lines = 1 + (rewrite.count + 9) / 10;
  const QStringList lines = QString::fromStdString(rewrite.text).split('\n');
  const QStringList table = lines.mid(old.count_line - 1, new_lines);
  const QTextBlock from = doc->findBlockByNumber(old.count_line - 1);
  const QTextBlock to = doc->findBlockByNumber(old.last_value_line - 1);
  QTextCursor cursor(doc);
  cursor.setPosition(from.position());
  cursor.setPosition(to.position() + to.length() - 1, QTextCursor::KeepAnchor);
  cursor.setCharFormat(QTextCharFormat());
  cursor.insertText(table.join('\n'));

  if (!rewrite.function.exact())
    dialogs_.message(
        this, QString("Warning: an orientation function cannot give the texture of r = %1 "
                      "exactly (it is exact for r ≥ 0.8): non-negative values cannot represent "
                      "texture this strong. The table written is the closest one; its weights "
                      "differ from March–Dollase by up to %2 % of the largest. Save to keep it.")
                  .arg(*r)
                  .arg(rewrite.function.worst_error * 100, 0, 'f', 1));
}
