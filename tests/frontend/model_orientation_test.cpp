// The model editor's "Orientation function from March–Dollase r…": the table written in
// place, the warning where it cannot be exact, and refusals that leave the text alone.
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <memory>

#include "fixture.h"
#include "main_window.h"
#include "model_editor_window.h"

namespace {

constexpr const char* kAction = "Orientation function from March–Dollase r…";

QByteArray example_model() {
  QFile f(QString(STRATIVA_SOURCE_DIR) + "/examples/montmorillonite/zerulan.dat");
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ModelEditorWindow* open_editor(Fixture& f) {
  f.form->edit_model_action->trigger();
  return f.form->findChild<ModelEditorWindow*>("Edition_window", Qt::FindDirectChildrenOnly);
}

void trigger_orientation(ModelEditorWindow* e) {
  std::unique_ptr<QMenu> menu(e->context_menu());
  for (QAction* a : menu->actions())
    if (a->text() == kAction) {
      a->trigger();
      return;
    }
  QFAIL("no orientation action in the context menu");
}

}  // namespace

class ModelOrientationTest : public QObject {
  Q_OBJECT
 private slots:
  void writes_the_table_in_place();
  void warns_below_what_is_exact_and_refuses_bad_models();
};

void ModelOrientationTest::writes_the_table_in_place() {
  Fixture f;
  f.write("zerulan.dat", example_model());
  ModelEditorWindow* e = open_editor(f);
  QVERIFY(e);
  const QStringList before = e->Edit_box->toPlainText().split('\n');
  const int count_line = int(before.indexOf(QRegularExpression("^91  1\\.0 .*"))) ;
  QVERIFY(count_line > 0);

  f.dialogs.number_answers << 0.9;
  trigger_orientation(e);
  QVERIFY(f.dialogs.messages.isEmpty());
  QVERIFY(f.dialogs.unexpected.isEmpty());
  const QStringList after = e->Edit_box->toPlainText().split('\n');
  // 91 values: 10 lines of up to 10 in place of 7 of 13; the rest as it was.
  QCOMPARE(after.size(), before.size() + 3);
  QCOMPARE(after.mid(0, count_line), before.mid(0, count_line));
  QCOMPARE(after[count_line], before[count_line]);  // the same grid, its comment kept
  QCOMPARE(after.mid(count_line + 11), before.mid(count_line + 8));
  QCOMPARE(after[count_line + 1].split("  ").size(), 10);
  QVERIFY(!after[count_line + 1].contains("1.0 1.0"));

  // Nothing is written until the user saves; then the file is the editor's text.
  QCOMPARE(f.read("zerulan.dat"), example_model());
  e->Save_button->click();
  QCOMPARE(QString::fromUtf8(f.read("zerulan.dat")), after.join('\n') + "\n");

  // A cancelled question changes nothing.
  f.dialogs.number_answers << std::nullopt;
  trigger_orientation(e);
  QCOMPARE(e->Edit_box->toPlainText().split('\n'), after);
}

void ModelOrientationTest::warns_below_what_is_exact_and_refuses_bad_models() {
  Fixture f;
  f.write("zerulan.dat", example_model());
  ModelEditorWindow* e = open_editor(f);
  const QString before = e->Edit_box->toPlainText();
  f.dialogs.number_answers << 0.4;
  trigger_orientation(e);
  QCOMPARE(f.dialogs.messages.size(), 1);
  QVERIFY(f.dialogs.messages[0].startsWith("Warning: an orientation function cannot give the "
                                           "texture of r = 0.4 exactly"));
  QVERIFY(e->Edit_box->toPlainText() != before);  // the closest table is still written

  // A model the engine cannot read is named with its line, and the text stays.
  e->Edit_box->setPlainText("1\n5.0  9.0\n");
  f.dialogs.number_answers << 0.9;
  trigger_orientation(e);
  QCOMPARE(f.dialogs.messages.size(), 2);
  QVERIFY(f.dialogs.messages[1].startsWith(
      "The orientation function cannot be written: the model does not read at line "));
  QVERIFY(f.dialogs.messages[1].contains("the file ended"));
  QCOMPARE(e->Edit_box->toPlainText(), QString("1\n5.0  9.0\n"));
}

QTEST_MAIN(ModelOrientationTest)
#include "model_orientation_test.moc"
