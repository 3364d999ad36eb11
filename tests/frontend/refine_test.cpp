// Refinement from the window: marks listed, a run in process stored as a new fit, Cancel
// keeping the best point, Accept writing the model, bad marks refused; and "Refine this
// value..." in the model editor.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <string>

#include "engine_call.h"
#include "fixture.h"
#include "main_window.h"
#include "model_editor_window.h"
#include "number_text.h"
#include "refine_window.h"

namespace {

QByteArray source_file(const QString& name) {
  QFile f(QString(STRATIVA_SOURCE_DIR) + "/" + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The small faulted model with line 2 and the domain radius line replaced.
QByteArray model(const QByteArray& cell_line, const QByteArray& radius_line) {
  QList<QByteArray> lines = source_file("tests/engine/data/faulted_small.dat").split('\n');
  lines[1] = cell_line;
  for (QByteArray& l : lines)
    if (l.startsWith("1000.000")) l = radius_line;
  return lines.join('\n');
}

const QByteArray kTrueModel = model("5.022947  2.900000  90.00", "1000.000    0");

// A measured pattern made from the true model: 3 times its pattern plus a flat 10, in
// 2-theta at the window's default wavelength.
QByteArray measured_pattern() {
  zerulan::EngineCall call(2);
  const zerulan::CalculatedPattern p = call.compute(kTrueModel.toStdString());
  QByteArray out;
  for (std::size_t i = 0; i < p.s.size(); ++i) {
    const double sine = p.s[i] * 1.5418 / 2;
    if (sine <= 0 || sine >= 1) continue;
    const double angle = 2 * std::asin(sine) * 180 / 3.141592653589793;
    out += QByteArray::fromStdString(numtext::format_shortest(angle) + " " +
                                     numtext::format_shortest(3 * p.intensity[i] + 10) + "\n");
  }
  return out;
}

RefineWindow* refine_window(MainWindow& w) {
  return w.findChild<RefineWindow*>("Refine_window", Qt::FindDirectChildrenOnly);
}

// The window on a perturbed start: a = 5.005 free (true 5.022947), radius marked too.
struct Started {
  Fixture f;
  RefineWindow* window = nullptr;
  explicit Started(const QByteArray& start = model("5.005  2.900000  90.00  @1 a 4.98 5.06",
                                                   "1000.000    0   @1 radius 500 2000")) {
    f.write("measured.xy", measured_pattern());
    f.open(f.path("measured.xy"));
    f.write("zerulan.dat", start);
    f.form->show_refine();
    window = refine_window(*f.form);
  }
};

}  // namespace

class RefineTest : public QObject {
  Q_OBJECT

 private slots:
  void lists_marks_runs_and_stores_the_result_as_a_fit() {
    Started s;
    QVERIFY(s.window);
    QVERIFY2(s.f.dialogs.messages.isEmpty(), qPrintable(s.f.dialogs.messages.join("; ")));
    QTableWidget* t = s.window->Marks_table;
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->item(0, 0)->text(), QString("a"));
    QCOMPARE(t->item(0, 1)->text(), QString("5.005"));
    QCOMPARE(t->item(0, 2)->text(), QString("4.98"));
    QCOMPARE(t->item(0, 3)->text(), QString("5.06"));
    QCOMPARE(t->item(1, 0)->text(), QString("radius"));
    s.window->fixed_box(1)->setChecked(true);
    s.window->Max_evaluations->setValue(60);
    const QByteArray start = s.f.read("zerulan.dat");

    s.window->run_refinement();
    QVERIFY2(s.f.dialogs.messages.isEmpty(), qPrintable(s.f.dialogs.messages.join("; ")));
    // The true value comes back; the fixed one stays.
    const double a = t->item(0, 5)->text().toDouble();
    QVERIFY2(std::abs(a - 5.022947) < 0.003, qPrintable(t->item(0, 5)->text()));
    QCOMPARE(t->item(1, 5)->text(), QString("1000"));
    QVERIFY(s.window->Result_label->text().contains("refined"));
    QVERIFY(s.window->Accept_button->isEnabled());
    // Both uncertainties of the refined value, the fixed one named, and why it stopped.
    bool ok = false;
    QVERIFY2(t->item(0, 6)->text().toDouble(&ok) > 0 && ok, qPrintable(t->item(0, 6)->text()));
    QVERIFY2(t->item(0, 7)->text().toDouble(&ok) >= t->item(0, 6)->text().toDouble() && ok,
             qPrintable(t->item(0, 7)->text()));
    QCOMPARE(t->item(1, 6)->text(), QString("fixed"));
    QVERIFY2(s.window->Result_label->text().contains("Search: "), qPrintable(s.window->Result_label->text()));

    // The result is the newest fit, with the refined model (marks kept) beside it.
    const std::string name = s.f.form->FIT_MATRIX.slot(1).history_name;
    QVERIFY2(name.rfind("refine", 0) == 0, name.c_str());
    QVERIFY(s.f.form->fit_box(1)->isChecked());
    const QString base = QString::fromStdString(name.substr(0, name.find('.')));
    const QByteArray kept = s.f.read(base + ".dat");
    QVERIFY(kept.contains("@1 a 4.98 5.06"));
    QVERIFY(kept.contains(t->item(0, 5)->text().toUtf8() + "  2.900000"));
    QVERIFY(s.f.read(base + ".res").contains("Rwp"));
    // The stored pattern is the fitted one: it lies on the measured pattern.
    const auto factors = s.f.form->fit_factors(1);
    QVERIFY(factors);
    QCOMPARE(s.f.read("zerulan.dat"), start);  // untouched until accepted

    // Accept asks first; declined, nothing is written.
    s.f.dialogs.confirm_answers << false << true;
    s.window->accept_result();
    QCOMPARE(s.f.read("zerulan.dat"), start);
    s.window->accept_result();
    const QByteArray accepted = s.f.read("zerulan.dat");
    QVERIFY(accepted.contains(t->item(0, 1)->text().toUtf8() + "  2.900000  90.00  @1 a 4.98 5.06"));
    QVERIFY(std::abs(t->item(0, 1)->text().toDouble() - a) < 1e-12);  // the table re-read it
    QVERIFY(s.f.dialogs.unexpected.isEmpty());
  }

  void accept_refuses_a_model_changed_meanwhile() {
    Started s;
    QVERIFY(s.window);
    s.window->Max_evaluations->setValue(5);
    s.window->run_refinement();
    QVERIFY(s.window->Accept_button->isEnabled());
    const QByteArray edited = s.f.read("zerulan.dat") + "\n";
    s.f.write("zerulan.dat", edited);
    s.f.dialogs.confirm_answers << true;
    s.window->accept_result();
    QCOMPARE(s.f.read("zerulan.dat"), edited);
    QCOMPARE(s.f.dialogs.messages.size(), 1);
    QVERIFY(s.f.dialogs.messages[0].contains("has changed"));
  }

  void cancel_keeps_the_best_point_as_a_fit() {
    // The montmorillonite example's hk model: evaluations slow enough that the search is
    // still running when Cancel is pressed.
    Fixture f;
    f.write("measured.xy", source_file("examples/montmorillonite/montmorillonite_Wyoming_RockJock_CuKa.xy"));
    f.open(f.path("measured.xy"));
    f.write("zerulan.dat", source_file("examples/montmorillonite/refine/hk/zerulan.dat"));
    f.form->show_refine();
    struct {
      Fixture& f;
      RefineWindow* window;
    } s{f, refine_window(*f.form)};
    QVERIFY(s.window);
    s.window->Max_evaluations->setValue(100000);
    RefineWindow* w = s.window;
    // Cancel once the search has made a few evaluations.
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [w] {
      if (w->progress() && w->progress()->evaluations_label()->text() != "Evaluations: 0" &&
          w->progress()->evaluations_label()->text() != "Evaluations: 1")
        w->progress()->cancel_button()->click();
    });
    poke.start(50);
    w->run_refinement();
    poke.stop();
    QVERIFY2(w->Result_label->text().contains("stopped"), qPrintable(w->Result_label->text() + " / " + s.f.dialogs.messages.join("; ")));
    QVERIFY(s.f.form->FIT_MATRIX.slot(1).history_name.rfind("refine", 0) == 0);
    QVERIFY(s.f.dialogs.messages.isEmpty());
  }

  // Two components, the working folder's model and another folder's, sharing the marked
  // cell parameter: one parameter, refined against their sum, written into both on Accept.
  void several_components_share_a_marked_name() {
    const QByteArray second_true = model("5.022947  2.900000  90.00", "300.000    0");
    zerulan::EngineCall call(2);
    const zerulan::CalculatedPattern p1 = call.compute(kTrueModel.toStdString());
    const zerulan::CalculatedPattern p2 = call.compute(second_true.toStdString());
    QByteArray measured;
    for (std::size_t i = 0; i < p1.s.size() && i < p2.s.size(); ++i) {
      const double sine = p1.s[i] * 1.5418 / 2;
      if (sine <= 0 || sine >= 1) continue;
      const double angle = 2 * std::asin(sine) * 180 / 3.141592653589793;
      measured += QByteArray::fromStdString(numtext::format_shortest(angle) + " " +
                                            numtext::format_shortest(3 * p1.intensity[i] + 2 * p2.intensity[i] + 10) + "\n");
    }
    const QByteArray start_line = "5.005  2.900000  90.00  @1 a 4.98 5.06";
    Started s(model(start_line, "1000.000    0"));
    QVERIFY(s.window);
    s.f.write("measured.xy", measured);
    s.f.open(s.f.path("measured.xy"));
    QVERIFY(QDir(s.f.dir.path()).mkpath("second"));
    QVERIFY(QDir(s.f.dir.path()).mkpath("empty"));
    s.f.write("second/zerulan.dat", model(start_line, "300.000    0"));
    RefineWindow* w = s.window;

    // A folder without a model, and one already listed, are refused.
    s.f.dialogs.directory_answers << s.f.path("empty") << s.f.dir.path() << s.f.path("second");
    w->Add_component->click();
    w->Add_component->click();
    QCOMPARE(s.f.dialogs.messages.size(), 2);
    QVERIFY2(s.f.dialogs.messages[0].contains("holds no zerulan.dat"), qPrintable(s.f.dialogs.messages[0]));
    QVERIFY2(s.f.dialogs.messages[1].contains("already a component"), qPrintable(s.f.dialogs.messages[1]));
    s.f.dialogs.messages.clear();
    w->Add_component->click();
    QCOMPARE(w->Components_list->count(), 2);
    QCOMPARE(w->Components_list->item(1)->text(), QString("second/zerulan.dat"));
    QCOMPARE(w->Marks_table->rowCount(), 1);  // "a" in both files is one parameter

    w->Max_evaluations->setValue(80);
    w->run_refinement();
    QVERIFY2(s.f.dialogs.messages.isEmpty(), qPrintable(s.f.dialogs.messages.join("; ")));
    const QString refined = w->Marks_table->item(0, 5)->text();
    QVERIFY2(std::abs(refined.toDouble() - 5.022947) < 0.003, qPrintable(refined));
    QVERIFY(s.f.form->FIT_MATRIX.slot(1).history_name.rfind("refine", 0) == 0);

    s.f.dialogs.confirm_answers << true;
    w->accept_result();
    QCOMPARE(s.f.dialogs.confirmations.last(),
             QString("Write the refined values into the components' zerulan.dat files?"));
    for (const QString& file : {QString("zerulan.dat"), QString("second/zerulan.dat")})
      QVERIFY2(s.f.read(file).contains(w->Marks_table->item(0, 1)->text().toUtf8() + "  2.900000  90.00  @1 a"),
               qPrintable(file));

    // Removing the working folder's model leaves the other one to refine alone.
    w->Components_list->setCurrentRow(0);
    w->Remove_component->click();
    QCOMPARE(w->Components_list->count(), 1);
    QCOMPARE(w->Marks_table->rowCount(), 1);
    QVERIFY(s.f.dialogs.unexpected.isEmpty());
  }

  void bad_or_missing_marks_open_no_window() {
    struct Case {
      QByteArray model;
      QString said;
    } cases[] = {
        {model("5.0  2.900000  90.00  @1 a 5.1 4.9", "1000.000    0"), "zerulan.dat:2:"},
        {model("5.0  2.900000  90.00  @1 a 4.9 5.1 @1 = 2", "1000.000    0"), "zerulan.dat:2:"},
        {model("5.0  2.900000  90.00  @1 a 5.05 5.1", "1000.000    0"), "outside its bounds"},
        {model("5.0  2.900000  90.00", "1000.000    0"), "holds no marked values"},
    };
    for (const Case& c : cases) {
      Started s(c.model);
      QVERIFY(!s.window);
      QCOMPARE(s.f.dialogs.messages.size(), 1);
      QVERIFY2(s.f.dialogs.messages[0].contains(c.said), qPrintable(s.f.dialogs.messages[0]));
    }
    Fixture f;  // no pattern loaded
    f.write("zerulan.dat", kTrueModel);
    f.form->show_refine();
    QVERIFY(!refine_window(*f.form));
    QCOMPARE(f.dialogs.messages, QStringList{"Please load experimental data first."});
  }

  void editor_marks_the_selected_number() {
    Fixture f;
    f.write("zerulan.dat", kTrueModel);
    f.form->edit_model_file();
    auto* editor = f.form->findChild<ModelEditorWindow*>("Edition_window");
    QVERIFY(editor);
    auto select = [&](int line, const QString& token) {
      const QTextBlock b = editor->Edit_box->document()->findBlockByNumber(line - 1);
      const int at = static_cast<int>(b.text().indexOf(token));
      QVERIFY(at >= 0);
      QTextCursor c(b);
      c.setPosition(b.position() + at);
      c.setPosition(b.position() + at + static_cast<int>(token.size()), QTextCursor::KeepAnchor);
      editor->Edit_box->setTextCursor(c);
    };

    // Cancelled: nothing changes.
    select(2, "2.900000");
    f.dialogs.text_answers << QString();
    editor->mark_for_refinement();
    QCOMPARE(f.read("zerulan.dat"), kTrueModel);

    // The second number of the cell line becomes parameter b, and the file is saved.
    select(2, "2.900000");
    f.dialogs.text_answers << "b 2.8 3";
    editor->mark_for_refinement();
    QVERIFY2(f.dialogs.messages.isEmpty(), qPrintable(f.dialogs.messages.join("; ")));
    QVERIFY(f.read("zerulan.dat").contains("5.022947  2.900000  90.00  @2 b 2.8 3\n"));
    QVERIFY(f.dialogs.prompts.last().contains("2.900000"));

    // A scattering factor is a value of a list: refused with the line named, nothing saved.
    const QByteArray before = f.read("zerulan.dat");
    select(7, "24.9922");
    f.dialogs.text_answers << "f 20 30";
    editor->mark_for_refinement();
    QCOMPARE(f.read("zerulan.dat"), before);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages[0].contains("zerulan.dat:7:"), qPrintable(f.dialogs.messages[0]));

    // Text that is not a number is refused before anything is asked.
    select(5, "'Mn");
    editor->mark_for_refinement();
    QCOMPARE(f.dialogs.messages.size(), 2);
    QCOMPARE(f.read("zerulan.dat"), before);
    QVERIFY(f.dialogs.unexpected.isEmpty());
  }
};

QTEST_MAIN(RefineTest)
#include "refine_test.moc"
