// Structure model authoring: the template window's controls and its "Save and run a
// calculation", the raw editor with its colouring and saving, the preview and copy of a
// fit's model, and a whole round through the built engine.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "engine_launcher_qt.h"
#include "fit_setup.h"
#include "model_editor_window.h"
#include "template_window.h"

namespace {

QByteArray source_file(const QString& name) {
  QFile f(QString(STRATIVA_SOURCE_DIR) + "/" + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The working directory's copy of the template, as scripts/run prepares it.
void install_template(const Fixture& f) {
  QVERIFY(QDir(f.dir.path()).mkpath("templates"));
  f.write("templates/turbostratic_Mn.txt", source_file("templates/turbostratic_Mn.txt"));
}

ModelEditorWindow* editor(MainWindow& w) {
  return w.findChild<ModelEditorWindow*>("Edition_window", Qt::FindDirectChildrenOnly);
}

// How line n of the editor is shown: colour (0xRRGGBB), italic, point size.
struct Look {
  QRgb colour;
  bool italic;
  double size;
  bool operator==(const Look&) const = default;
};
Look look(QTextEdit* box, int n) {
  const QTextBlock block = box->document()->findBlockByNumber(n);
  QTextCursor c(block);
  c.movePosition(QTextCursor::Right);  // the format of the line's first character
  const QTextCharFormat f = c.charFormat();
  const QRgb rgb = f.hasProperty(QTextFormat::ForegroundBrush)
                       ? f.foreground().color().rgb() & 0xFFFFFF
                       : kBlack;
  const double size = f.hasProperty(QTextFormat::FontPointSize)
                          ? f.fontPointSize()
                          : box->document()->defaultFont().pointSizeF();
  return {rgb, f.fontItalic(), size};
}

}  // namespace

class ModelAuthoringTest : public QObject {
  Q_OBJECT

 private slots:
  void template_window_controls();
  void template_button_writes_the_model_and_runs();
  void template_asks_before_replacing_the_users_model();
  void editor_never_overwrites_a_newer_model();
  void unsaved_editor_text_is_asked_about();
  void template_refusals_keep_the_model();
  void template_menu_needs_a_pattern();
  void editor_colours_and_keeps_every_line();
  void editor_on_missing_and_unusual_files();
  void fit_model_preview_and_copy();
  void template_editor_and_the_built_engine();
};

void ModelAuthoringTest::template_window_controls() {
  Fixture f;
  TemplateWindow& t = *f.form->template_window;
  QCOMPARE(t.objectName(), QString("Form5"));
  QCOMPARE(t.windowTitle(), QString("Mn oxide structure template"));
  QCOMPARE(t.size(), QSize(750, 600));
  QCOMPARE(t.a_lattice_parameter->text(), QString("5.0229"));
  QVERIFY(!t.a_lattice_parameter->isEnabled());
  QCOMPARE(t.a_lattice_parameter->palette().color(QPalette::Base), QColor(192, 192, 192));
  QCOMPARE(t.b_lattice_parameter->text(), QString("2.9"));
  QVERIFY(t.hexagonal_layer->isChecked() && !t.orthogonal_layer->isChecked());
  QCOMPARE(t.vacancies_slider->minimum(), 0);
  QCOMPARE(t.vacancies_slider->maximum(), 33);
  QCOMPARE(t.Label_nbre_vacancies->text(), QString("0"));
  for (QComboBox* list : {t.ComboBox_TC1, t.ComboBox_TC2, t.cation_index}) {
    QVERIFY(!list->isEditable());
    QCOMPARE(list->currentText(), QString("None"));
  }
  QCOMPARE(t.ComboBox_TC2->count(), 5);
  QCOMPARE(t.ComboBox_TC2->itemText(3), QString("Zn2+ (tetrahedral)"));
  QCOMPARE(t.cation_index->itemText(1), QString("Na+"));
  QCOMPARE(t.water_position->text(), QString("0.18"));
  QCOMPARE(t.crystallite_size->text(), QString("50"));
  QCOMPARE(t.water_position->alignment(), Qt::AlignCenter);
  QVERIFY(!t.lognormal_box->isChecked() && !t.LOGNORMAL);
  QCOMPARE(t.generate_button->text(), QString("Save and run a calculation"));

  t.vacancies_slider->setValue(12);
  QCOMPARE(t.Label_nbre_vacancies->text(), QString("12%"));
  t.lognormal_box->setChecked(true);
  QVERIFY(t.LOGNORMAL);

  // a follows b while the layer is hexagonal, and is typed when it is orthogonal.
  t.b_lattice_parameter->setText("3");
  emit t.b_lattice_parameter->editingFinished();
  QCOMPARE(t.a_lattice_parameter->text(), QString("5.19615"));
  t.orthogonal_layer->setChecked(true);
  QVERIFY(t.a_lattice_parameter->isEnabled());
  QVERIFY(t.a_lattice_parameter->palette().color(QPalette::Base) != QColor(192, 192, 192));
  t.a_lattice_parameter->setText("5.0");
  t.b_lattice_parameter->setText("2.9");
  emit t.b_lattice_parameter->editingFinished();
  QCOMPARE(t.a_lattice_parameter->text(), QString("5.0"));
  t.hexagonal_layer->setChecked(true);
  QCOMPARE(t.a_lattice_parameter->text(), QString("5.02294"));
  QVERIFY(!t.a_lattice_parameter->isEnabled());
  t.b_lattice_parameter->setText("b");
  emit t.b_lattice_parameter->editingFinished();
  QCOMPARE(t.a_lattice_parameter->text(), QString("5.02294"));

  t.water_position->setText("0.2x");
  emit t.water_position->editingFinished();
  QCOMPARE(f.dialogs.messages,
           QStringList{"Interlayer water position: \"0.2x\" is not a number."});
  t.water_position->setText(" 0.2 ");
  emit t.water_position->editingFinished();
  QCOMPARE(f.dialogs.messages.size(), 1);
}

void ModelAuthoringTest::template_button_writes_the_model_and_runs() {
  Setup s;
  install_template(s.f);
  TemplateWindow& t = *s.w.template_window;
  s.engine.runs << ScriptedEngine::success(flat_pattern(100));
  s.f.dialogs.confirm_answers << true;  // the user's own model may be replaced
  t.generate_button->click();
  QCOMPARE(s.f.dialogs.messages, QStringList());
  QCOMPARE(s.f.dialogs.confirmations.size(), 1);
  QCOMPARE(s.f.read("zerulan.dat.bak"), QByteArray("the structure model\n"));
  // With the initial entries the model is the bundled example, written from the same rules.
  QCOMPARE(s.f.read("zerulan.dat"), source_file("examples/turbostratic_Mn/zerulan.dat"));
  QCOMPARE(s.engine.folders.size(), 1);
  QCOMPARE(s.w.NBRE_FITS, 1);
  QCOMPARE(s.f.read("zerulan0.dat"), s.f.read("zerulan.dat"));  // kept with the fit

  // Choices go into the file; the window keeps them for the next run.
  t.orthogonal_layer->setChecked(true);
  t.a_lattice_parameter->setText("5.0");
  t.vacancies_slider->setValue(12);
  t.ComboBox_TC1->setCurrentIndex(1);  // Mn3+
  t.abundance_TC1->setText("0.1");
  t.lognormal_box->setChecked(true);
  s.engine.runs << ScriptedEngine::success(flat_pattern(100));
  t.generate_button->click();
  const QList<QByteArray> lines = s.f.read("zerulan.dat").split('\n');
  QCOMPARE(lines[1], QByteArray("5.0  2.9  90.00"));
  QCOMPARE(lines[9], QByteArray("0.00   0.00   0.00   0.88   'Mn'"));
  QCOMPARE(lines[33], QByteArray("0.00   0.00    2.15   0.050   'Mn3+'"));
  QCOMPARE(lines[40], QByteArray("-0.33333    0.00     3.40   0.150   'H2O_Mn3+'"));
  QCOMPARE(lines[lines.size() - 4], QByteArray("1"));  // lognormal
  QCOMPARE(lines[lines.size() - 3], QByteArray("0"));  // no dissymmetric setting
  QCOMPARE(lines.last(), QByteArray());                // every line ends
  QCOMPARE(s.engine.folders.size(), 2);
  QCOMPARE(s.w.NBRE_FITS, 2);
  QCOMPARE(t.vacancies_slider->value(), 12);
  // The replaced model was the first fit's: no question, but still kept beside.
  QCOMPARE(s.f.dialogs.confirmations.size(), 1);
  QCOMPARE(s.f.read("zerulan.dat.bak"), source_file("examples/turbostratic_Mn/zerulan.dat"));
  QVERIFY(s.f.dialogs.unexpected.isEmpty());
}

void ModelAuthoringTest::template_asks_before_replacing_the_users_model() {
  Setup s;
  install_template(s.f);
  TemplateWindow& t = *s.w.template_window;
  // Cancel: the model, and nothing else, stays as it was; no run.
  s.f.dialogs.confirm_answers << false;
  t.generate_button->click();
  QCOMPARE(s.f.dialogs.confirmations.size(), 1);
  QVERIFY(s.f.dialogs.confirmations[0].contains("zerulan.dat.bak"));
  QCOMPARE(s.f.read("zerulan.dat"), QByteArray("the structure model\n"));
  QVERIFY(!QFile::exists(s.f.path("zerulan.dat.bak")));
  QCOMPARE(s.engine.folders.size(), 0);

  // OK: replaced, the previous one kept, and the status line says where.
  s.f.dialogs.confirm_answers << true;
  s.engine.runs << ScriptedEngine::success(flat_pattern(100));
  t.generate_button->click();
  QCOMPARE(s.f.read("zerulan.dat.bak"), QByteArray("the structure model\n"));
  auto* status = s.w.findChild<QStatusBar*>("status_line");
  QVERIFY(status);
  QVERIFY(status->currentMessage().contains("zerulan.dat.bak"));
  QCOMPARE(s.engine.folders.size(), 1);
}

void ModelAuthoringTest::editor_never_overwrites_a_newer_model() {
  Setup s;
  s.w.edit_model_action->trigger();
  ModelEditorWindow* e = editor(s.w);
  QVERIFY(e);
  QCOMPARE(e->Edit_box->toPlainText(), QString("the structure model"));

  // Another writer (a refinement's Accept) while the editor has nothing typed: the editor
  // shows the new file.
  s.f.write("zerulan.dat", "refined model\n");
  e->notice_changes_on_disk();
  QCOMPARE(e->Edit_box->toPlainText(), QString("refined model"));
  QVERIFY(!e->has_unsaved_edits());

  // Typed text, then another writer: Save asks; Cancel keeps the file on disk.
  e->Edit_box->moveCursor(QTextCursor::End);
  e->Edit_box->insertPlainText(" (edited)");
  QVERIFY(e->has_unsaved_edits());
  s.f.write("zerulan.dat", "refined again\n");
  e->notice_changes_on_disk();  // typed text is never thrown away by a reload
  QCOMPARE(e->Edit_box->toPlainText(), QString("refined model (edited)"));
  s.f.dialogs.confirm_answers << false;
  e->Save_button->click();
  QCOMPARE(s.f.dialogs.confirmations.size(), 1);
  QCOMPARE(s.f.read("zerulan.dat"), QByteArray("refined again\n"));
  // OK replaces it, and a later save of the editor's own file asks nothing.
  s.f.dialogs.confirm_answers << true;
  e->Save_button->click();
  QCOMPARE(s.f.read("zerulan.dat"), QByteArray("refined model (edited)\n"));
  e->Edit_box->insertPlainText("!");
  e->Save_button->click();
  QCOMPARE(s.f.dialogs.confirmations.size(), 2);
  QVERIFY(s.f.dialogs.unexpected.isEmpty());
}

void ModelAuthoringTest::unsaved_editor_text_is_asked_about() {
  Setup s;
  s.w.edit_model_action->trigger();
  auto type = [&s](const QString& text) {
    ModelEditorWindow* e = editor(s.w);
    e->Edit_box->moveCursor(QTextCursor::End);
    e->Edit_box->insertPlainText(text);
  };
  type(" A");
  // Opening the editor again: Cancel keeps the window and its text; Discard reloads.
  s.f.dialogs.unsaved_answers << UnsavedAnswer::Cancel;
  s.w.edit_model_action->trigger();
  QCOMPARE(editor(s.w)->Edit_box->toPlainText(), QString("the structure model A"));
  s.f.dialogs.unsaved_answers << UnsavedAnswer::Discard;
  s.w.edit_model_action->trigger();
  QCOMPARE(editor(s.w)->Edit_box->toPlainText(), QString("the structure model"));
  QCOMPARE(s.f.read("zerulan.dat"), QByteArray("the structure model\n"));

  // "Run calculation": Cancel runs nothing; Save runs the saved text.
  type(" B");
  s.f.dialogs.unsaved_answers << UnsavedAnswer::Cancel;
  s.w.run_button->click();
  QCOMPARE(s.engine.folders.size(), 0);
  QCOMPARE(s.f.read("zerulan.dat"), QByteArray("the structure model\n"));
  s.f.dialogs.unsaved_answers << UnsavedAnswer::Save;
  s.run(flat_pattern(100));
  QCOMPARE(s.engine.folders.size(), 1);
  QCOMPARE(s.f.read("zerulan.dat"), QByteArray("the structure model B\n"));
  QCOMPARE(s.f.read("zerulan0.dat"), QByteArray("the structure model B\n"));
  // Discard runs the file as it is on disk and shows it.
  type(" C");
  s.f.dialogs.unsaved_answers << UnsavedAnswer::Discard;
  s.run(flat_pattern(100));
  QCOMPARE(s.f.read("zerulan.dat"), QByteArray("the structure model B\n"));
  QCOMPARE(editor(s.w)->Edit_box->toPlainText(), QString("the structure model B"));
  QCOMPARE(s.f.dialogs.unsaved_questions.size(), 5);
  // Closing the editor with typed text asks too; Cancel keeps it open.
  type(" D");
  s.f.dialogs.unsaved_answers << UnsavedAnswer::Cancel;
  QVERIFY(!editor(s.w)->close());
  QVERIFY(editor(s.w)->isVisible());
  QVERIFY(s.f.dialogs.unexpected.isEmpty());
}

void ModelAuthoringTest::template_refusals_keep_the_model() {
  Setup s;
  TemplateWindow& t = *s.w.template_window;
  // A template of the working folder, found before the program's, that holds nothing:
  // the model stays and nothing runs.
  QVERIFY(QDir(s.f.dir.path()).mkpath("templates"));
  s.f.write("templates/turbostratic_Mn.txt", "\n");
  t.generate_button->click();
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QCOMPARE(s.f.dialogs.messages[0], "The template file \"" + s.f.cwd() +
                                        "templates/turbostratic_Mn.txt\" could not be read: it is empty");
  QCOMPARE(s.f.read("zerulan.dat"), QByteArray("the structure model\n"));

  install_template(s.f);
  struct Case {
    QLineEdit* entry;
    const char* text;
    const char* message;
  };
  t.cation_index->setCurrentIndex(1);
  const QList<Case> cases{
      {t.crystallite_size, "50 nm", "Crystallite size: \"50 nm\" is not a number."},
      {t.water_occupancy, "1,5", "Interlayer water occupancy: \"1,5\" is not a number."},
      {t.cation_abundance, "", "Abundance of the interlayer cation: \"\" is not a number."},
  };
  for (const Case& c : cases) {
    const QString before = c.entry->text();
    c.entry->setText(c.text);
    s.f.dialogs.messages.clear();
    t.generate_button->click();
    QCOMPARE(s.f.dialogs.messages, QStringList{c.message});
    c.entry->setText(before);
  }
  QCOMPARE(s.f.read("zerulan.dat"), QByteArray("the structure model\n"));
  QCOMPARE(s.engine.folders.size(), 0);
  QCOMPARE(QDir(s.f.dir.path()).entryList({".zerulan*"}, QDir::Files | QDir::Hidden),
           QStringList());
}

void ModelAuthoringTest::template_menu_needs_a_pattern() {
  Fixture f;
  MainWindow& w = *f.form;
  QVERIFY(w.mn_template_action->isEnabled());
  w.mn_template_action->trigger();
  QCOMPARE(f.dialogs.messages, QStringList{"Please first load an experimental data file"});
  QVERIFY(!w.template_window->isVisible());
  f.write("m.xy", measured());
  f.open(f.path("m.xy"));
  w.mn_template_action->trigger();
  QVERIFY(w.template_window->isVisible());
  QCOMPARE(f.dialogs.messages.size(), 1);
}

void ModelAuthoringTest::editor_colours_and_keeps_every_line() {
  Fixture f;
  MainWindow& w = *f.form;
  // A generated model with a blank free line, an indented line and CRLF line ends.
  QByteArray model = source_file("examples/turbostratic_Mn/zerulan.dat");
  QList<QByteArray> lines = model.split('\n');
  lines.removeLast();
  lines[lines.size() - 4] = "";                  // the free line, which the engine skips
  lines[5] = "  " + lines[5];                    // the temperature factor of layer Mn
  lines.insert(3, "");                           // between the grid and the type count
  f.write("zerulan.dat", lines.join("\r\n") + "\r\n");

  QVERIFY(w.edit_model_action->isEnabled());
  w.edit_model_action->trigger();
  ModelEditorWindow* e = editor(w);
  QVERIFY(e && e->isVisible());
  QCOMPARE(e->windowTitle(), QString("Edit the raw file"));
  QCOMPARE(e->size(), QSize(1400, 1000));
  QCOMPARE(e->Edit_box->geometry(), QRect(15, 0, 1370, 950));
  QCOMPARE(e->Save_button->geometry(), QRect(600, 960, 200, 30));
  QCOMPARE(e->Save_button->text(), QString("Save changes"));
  QCOMPARE(e->Edit_box->toPlainText(), QString::fromLatin1(lines.join('\n')));
  // Columns line up, and the lines are numbered as the engine's messages count them.
  QVERIFY(QFontInfo(e->Edit_box->document()->defaultFont()).fixedPitch());
  auto* numbers = e->Edit_box->findChild<QWidget*>("line_numbers");
  QVERIFY(numbers && numbers->isVisible());
  QVERIFY(numbers->width() > 10);
  QCOMPARE(e->Edit_box->viewport()->geometry().left(), numbers->geometry().right() + 1);

  // Headers (shifted by the blank line) red; their three factor lines blue italic 7 pt.
  const Look plain{kBlack, false, 8}, red{kRed, false, 8}, blue{0x0000FF, true, 7};
  const QList<int> headers{5, 11, 18, 29, 35, 41, 47, 53};
  for (int n = 0; n < 60; ++n) {
    Look want = plain;
    for (int h : headers) {
      if (n == h) want = red;
      if (n >= h + 2 && n <= h + 4) want = blue;
    }
    QCOMPARE(look(e->Edit_box, n), want);
  }

  // An edit, then saving: every line as shown, the blank free line included.
  QTextCursor c(e->Edit_box->document()->findBlockByNumber(2));
  c.movePosition(QTextCursor::EndOfBlock);
  c.insertText("   ! grid");
  e->Save_button->click();
  QList<QByteArray> saved = lines;
  saved[2] += "   ! grid";
  QCOMPARE(f.read("zerulan.dat"), saved.join('\n') + "\n");
  QVERIFY(f.dialogs.messages.isEmpty());
  QVERIFY(e->isVisible());

  // Opening again replaces the window and shows the file as it now is.
  w.edit_model_action->trigger();
  QCOMPARE(w.findChildren<ModelEditorWindow*>().size(), 1);
  QCOMPARE(editor(w)->Edit_box->toPlainText(), QString::fromLatin1(saved.join('\n')));
}

void ModelAuthoringTest::editor_on_missing_and_unusual_files() {
  Fixture f(nullptr, QSize(1280, 800));
  MainWindow& w = *f.form;
  w.edit_model_action->trigger();
  ModelEditorWindow* e = editor(w);
  QCOMPARE(e->size(), QSize(w.width() - 10, w.height() - 10));
  QCOMPARE(e->Edit_box->size(), QSize(w.width() - 40, w.height() - 60));
  QVERIFY(e->Edit_box->toPlainText().isEmpty());
  QVERIFY(e->Save_button->isEnabled());
  e->Edit_box->setPlainText("1\n5.0229  2.9  90.00");
  e->Save_button->click();
  QCOMPARE(f.read("zerulan.dat"), QByteArray("1\n5.0229  2.9  90.00\n"));

  // A layout the counting cannot follow is shown uncoloured; Latin-1 bytes survive.
  const QByteArray odd = "1 ! one layer\n5 3 90 \xC5\n\n\n";
  f.write("zerulan.dat", odd);
  w.edit_model_action->trigger();
  e = editor(w);
  QCOMPARE(e->Edit_box->toPlainText(), QString::fromLatin1("1 ! one layer\n5 3 90 \xC5\n\n"));
  for (int n = 0; n < 3; ++n) QCOMPARE(look(e->Edit_box, n).colour, kBlack);
  e->Save_button->click();
  QCOMPARE(f.read("zerulan.dat"), odd);
  QVERIFY(f.dialogs.messages.isEmpty());

  // A model that cannot be read is not overwritten by an empty editor.
  QFile::remove(f.path("zerulan.dat"));
  QVERIFY(QDir(f.dir.path()).mkdir("zerulan.dat"));
  w.edit_model_action->trigger();
  QCOMPARE(f.dialogs.messages.size(), 1);
  QVERIFY(f.dialogs.messages[0].startsWith("The structure model file"));
  QVERIFY(!editor(w)->Save_button->isEnabled());
}

void ModelAuthoringTest::fit_model_preview_and_copy() {
  Setup s;
  MainWindow& w = s.w;
  s.f.write("zerulan.dat", "1\n\n  model of fit 0\n");
  s.run(flat_pattern(100));
  // Slot 1 holds zerulan0.tra with its model zerulan0.dat; slot 2 is empty.
  open_fit_menu(w, 2);
  w.show_fit_model_action->trigger();
  w.save_fit_model_action->trigger();
  QCOMPARE(s.f.dialogs.messages,
           QStringList(2, "This fit doesn't have any associated input file."));
  QVERIFY(!w.findChild<QWidget*>("Preview_Form"));

  open_fit_menu(w, 1);
  w.show_fit_model_action->trigger();
  w.show_fit_model_action->trigger();
  QCOMPARE(w.findChildren<QWidget*>("Preview_Form").size(), 1);
  auto* form = w.findChild<QWidget*>("Preview_Form");
  QCOMPARE(form->windowTitle(), QString("zerulan0.dat"));
  QCOMPARE(form->size(), QSize(800, 1000));
  auto* memo = form->findChild<QPlainTextEdit*>("Preview_memo");
  QCOMPARE(memo->geometry(), QRect(10, 20, 380, 460));
  QCOMPARE(memo->toPlainText(), QString("1\n\n  model of fit 0"));

  s.f.dialogs.save_answers << s.f.path("copy.dat");
  w.save_fit_model_action->trigger();
  QCOMPARE(s.f.read("copy.dat"), QByteArray("1\n\n  model of fit 0\n"));
  QCOMPARE(s.f.dialogs.filters.last(), QString("Structure model files (*.dat);;All files (*)"));
  // A copy that fails is said, not passed over.
  s.f.dialogs.messages.clear();
  s.f.dialogs.save_answers << s.f.path("no/such/folder/copy.dat");
  w.save_fit_model_action->trigger();
  QCOMPARE(s.f.dialogs.messages,
           QStringList{"File Copy failed. Please check your file writing permissions"});
  // A fit whose model file is gone has none.
  QFile::remove(s.f.path("zerulan0.dat"));
  s.f.dialogs.messages.clear();
  w.show_fit_model_action->trigger();
  QCOMPARE(s.f.dialogs.messages, QStringList{"This fit doesn't have any associated input file."});
}

void ModelAuthoringTest::template_editor_and_the_built_engine() {
  QtEngineLauncher launcher(STRATIVA_ENGINE_DIR);
  Fixture f(nullptr, QSize(1920, 1080), &launcher);
  install_template(f);
  f.write("m.xy", measured());
  f.open(f.path("m.xy"));
  MainWindow& w = *f.form;
  TemplateWindow& t = *w.template_window;
  t.water_occupancy->setText("0.7");
  t.cation_index->setCurrentIndex(1);
  t.cation_position->setText("0.2");
  t.cation_abundance->setText("0.3");
  t.ComboBox_TC2->setCurrentIndex(1);
  t.Abundance_TC2->setText("0.15");
  t.generate_button->click();
  QCOMPARE(f.dialogs.messages, QStringList());
  QCOMPARE(w.NBRE_FITS, 1);
  QVERIFY(f.read("zerulan.res").contains("Atoms of 'Interlayer Na+'"));

  // The editor on the generated model, a change to the domain size, and a second run.
  w.edit_model_action->trigger();
  ModelEditorWindow* e = editor(w);
  QTextDocument* doc = e->Edit_box->document();
  const int domain = doc->blockCount() - 5;
  QCOMPARE(doc->findBlockByNumber(domain).text(), QString("25.000    0"));
  QTextCursor c(doc->findBlockByNumber(domain));
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  c.insertText("40.000    0");
  e->Save_button->click();
  w.run_button->click();
  QCOMPARE(f.dialogs.messages, QStringList());
  QCOMPARE(w.NBRE_FITS, 2);
  QVERIFY(f.read("zerulan.res").contains(
      "Average radius (in \xC3\x85) of the coherent scattering domains within the ab plane: "
      "40.000"));
}

QTEST_MAIN(ModelAuthoringTest)
#include "model_authoring_test.moc"
