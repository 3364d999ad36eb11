// Working faster: files dropped on the window, the recent files, the keyboard shortcuts,
// and finding and going to lines in the model editor.
#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include "fit_setup.h"
#include "model_editor_window.h"

namespace {

// Drags `file` over the window and drops it, as the window system delivers it; true when
// the window took the drop.
bool drop(QWidget& w, const QString& file) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file)});
  const QPoint at(200, 200);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &dropped);
  return dropped.isAccepted();
}

QStringList recent_menu(MainWindow& w) {
  auto* menu = w.findChild<QMenu*>("recent_menu");
  emit menu->aboutToShow();
  QStringList out;
  for (QAction* a : menu->actions()) out << a->text();
  return out;
}

}  // namespace

class WorkingFasterTest : public QObject {
  Q_OBJECT

 private slots:
  void dropped_files_open();
  void recent_files();
  void shortcuts_run_commands();
  void editor_finds_and_goes_to_lines();
  void fits_of_the_last_session_come_back();
};

void WorkingFasterTest::dropped_files_open() {
  Setup s;
  s.runs(1);
  s.f.write("other.xy", measured(700));
  // A fit is shown: the same question as "Open data file", answered No (fits kept).
  s.f.dialogs.confirm_answers << false;
  QVERIFY(drop(s.w, s.f.path("other.xy")));
  QCOMPARE(s.w.EXP_DATA[1][0], 700.0);
  QCOMPARE(s.w.NBRE_FITS, 1);
  // A project archive opens as a project.
  s.f.dialogs.save_answers << s.f.path("p.enc");
  s.w.save_project_action->trigger();
  s.runs(1);
  QVERIFY(drop(s.w, s.f.path("p.enc")));
  QCOMPARE(s.w.NBRE_FITS, 1);
  // Something that is not a file is refused at the door.
  QVERIFY(!drop(s.w, s.f.path("no_such_file.xy")));
  QVERIFY(s.f.dialogs.unexpected.isEmpty());
}

void WorkingFasterTest::recent_files() {
  Fixture f;
  QCOMPARE(recent_menu(*f.form), QStringList{"No recent files"});
  f.write("a.xy", measured(100));
  f.write("b.xy", measured(200));
  f.open(f.path("a.xy"));
  f.open(f.path("b.xy"));
  f.open(f.path("a.xy"));
  const QString a = QDir::toNativeSeparators(f.path("a.xy"));
  const QString b = QDir::toNativeSeparators(f.path("b.xy"));
  QCOMPARE(recent_menu(*f.form), (QStringList{a, b}));
  // Kept beside the settings, for the next start.
  QVERIFY(f.read("recent_files").startsWith(f.path("a.xy").toUtf8()));
  // Choosing one opens it; a file gone since is not offered.
  auto* menu = f.form->findChild<QMenu*>("recent_menu");
  menu->actions().at(1)->trigger();
  QCOMPARE(f.form->EXP_DATA[1][0], 200.0);
  QVERIFY(QFile::remove(f.path("a.xy")));
  QCOMPARE(recent_menu(*f.form), QStringList{b});
  QVERIFY(f.dialogs.unexpected.isEmpty());
}

void WorkingFasterTest::shortcuts_run_commands() {
  Setup s;
  s.w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&s.w));
  s.engine.runs << ScriptedEngine::success(flat_pattern(100));
  // Through the window system, as typed keys arrive.
  QTest::keyClick(s.w.windowHandle(), Qt::Key_R, Qt::ControlModifier);
  QCOMPARE(s.engine.folders.size(), 1);
  QCOMPARE(s.w.NBRE_FITS, 1);
  QTest::keyClick(s.w.windowHandle(), Qt::Key_N, Qt::ControlModifier);
  QVERIFY(s.w.Normalized->isChecked());
  QVERIFY(!s.w.run_button->toolTip().isEmpty());
  QVERIFY(!s.w.fit_box(1)->toolTip().isEmpty());
}

void WorkingFasterTest::editor_finds_and_goes_to_lines() {
  Setup s;
  s.f.write("zerulan.dat", "first\nsecond line\nthird\nsecond again\n");
  s.w.edit_model_action->trigger();
  auto* e = s.w.findChild<ModelEditorWindow*>("Edition_window");
  QVERIFY(e);
  auto line_of_cursor = [e] { return e->Edit_box->textCursor().blockNumber() + 1; };
  s.f.dialogs.number_answers << 3.0;
  e->findChild<QAction*>("go_to_line")->trigger();
  QCOMPARE(line_of_cursor(), 3);
  // Find goes on below the cursor, then from the top again.
  s.f.dialogs.text_answers << "second";
  e->findChild<QAction*>("find_in_model")->trigger();
  QCOMPARE(line_of_cursor(), 4);
  s.f.dialogs.text_answers << "second";
  e->findChild<QAction*>("find_in_model")->trigger();
  QCOMPARE(line_of_cursor(), 2);
  s.f.dialogs.text_answers << "absent";
  e->findChild<QAction*>("find_in_model")->trigger();
  QCOMPARE(s.f.dialogs.messages, QStringList{"\"absent\" is not in the model."});
  // A run that fails on a line of the model shows that line.
  ScriptedRun failed;
  failed.result.outcome = EngineRun::Outcome::Finished;
  failed.result.exit_status = 1;
  failed.result.error_text = "zerulan: zerulan.dat:3: the cell needs three numbers\n";
  s.engine.runs << failed;
  s.w.run_button->click();
  QCOMPARE(line_of_cursor(), 3);
  QCOMPARE(e->Edit_box->textCursor().selectedText(), QString("third"));
}

void WorkingFasterTest::fits_of_the_last_session_come_back() {
  Setup s;
  s.runs(2);
  s.w.FIT_MATRIX.slot(2).stuck = "1";
  const auto before = s.w.FIT_MATRIX;
  s.f.dialogs.confirm_answers << true;  // quit
  QVERIFY(s.w.close());
  QVERIFY(QFile::exists(s.f.path("last_session")));
  // The next start: a pattern, no fits; the command puts the boxes back as they were.
  s.w.show();
  s.f.write("o.xy", measured(300));
  s.f.dialogs.confirm_answers << true;  // erase the fits shown
  s.f.open(s.f.path("o.xy"));
  QCOMPARE(s.w.NBRE_FITS, 0);
  s.w.reopen_session->trigger();
  QCOMPARE(s.w.NBRE_FITS, 2);
  for (int n = 1; n <= 2; ++n) QVERIFY(s.w.FIT_MATRIX.slot(n) == before.slot(n));
  QVERIFY(s.w.fit_box(1)->isVisible());
  // A fit whose file is gone comes back empty; the others are asked about replacing.
  QVERIFY(QFile::remove(s.f.path("zerulan0.tra")));
  s.f.dialogs.confirm_answers << true;
  s.w.reopen_session->trigger();
  QCOMPARE(s.w.NBRE_FITS, 1);
  QVERIFY(s.f.dialogs.unexpected.isEmpty());
}

QTEST_MAIN(WorkingFasterTest)
#include "working_faster_test.moc"
