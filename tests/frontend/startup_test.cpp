// The main window at start-up: state, controls, menus, layout, the other windows, the
// settings file read at start and written by "Quit", closing, and the small commands.
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include "about_window.h"
#include "background_window.h"
#include "colours.h"
#include "converter_window.h"
#include "display_settings_window.h"
#include "fixture.h"
#include "template_window.h"

namespace {

// Tests the main window as a fresh Fixture builds it at start-up: its default values, named
// controls, menus and shortcuts, companion windows, sizes on several screens, the settings file
// written by quitting and read at start, and the small commands. Each test queues answers on
// f.dialogs before the step that asks, then checks the messages and confirmations recorded there.
// The template below is the exact settings text that quitting writes with default values; its %1
// takes the Fixture's working directory. action_path rebuilds the menu path a user sees, so each
// command can be checked by where it sits.
const char* const kDefaultConfigTemplate =
    "[Wavelength]\n1.5418\n[Normalization]\n0\n[Exp point color]\nclGray\n"
    "[Exp_Line_Color]\nclRed\n[Print Points and Line]\n-1\n-1\n[Points and Line shape]\n"
    "2\n1\n[Save_Directory]\n%1\n[Graduations Interval]\n10\n5\n[Graduations Top]\n"
    "-1\n-1\n[Graduations Bottom]\n-1\n-1\n";

// Builds the path by walking up the parents of the action while they are menus, putting each
// non-empty title in front: "Quit" inside the menu "File" becomes "File > Quit".
QString action_path(const QAction* action) {
  QString path = action->text();
  for (QObject* o = action->parent(); o; o = o->parent()) {
    auto* menu = qobject_cast<QMenu*>(o);
    // The walk ends at the first parent that is not a menu, so the menu bar and the window never
    // appear in the path.
    if (!menu) break;
    // A context menu has no title and adds nothing, which is why "Zoom reset" is expected without
    // a prefix even though it belongs to plot_menu.
    if (!menu->title().isEmpty()) path = menu->title() + " > " + path;
  }
  return path;
}

}  // namespace

// QTest runs each private slot as a test function; layout_on_other_screens_data supplies the rows
// that layout_on_other_screens reads with QFETCH, matched by the "_data" suffix.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void state_has_its_start_values();
  void slot_colours_repeat_from_start_to_start();
  void controls_have_their_names_captions_and_start_visibility();
  void menus_and_shortcuts();
  void other_windows_exist_from_start();
  void layout_on_a_full_hd_screen();
  void layout_on_other_screens_data();
  void layout_on_other_screens();
  void quit_writes_the_settings_file_exactly();
  void quit_then_cancel_keeps_running();
  void quit_with_an_unwritable_settings_file_stays_open();
  void settings_file_is_read_at_start();
  void bad_settings_values_are_reported_once_and_keep_defaults();
  void small_commands_need_a_pattern();
  void commands_show_their_windows();
  void activation_hides_settings_and_background_windows();
  void plot_menu_only_over_the_plot();
  void first_start_says_what_to_do();
};

// Compares every start value with its literal default; the final two checks require that building
// the window raised no dialog.
void StartupTest::state_has_its_start_values() {
  Fixture f;
  MainWindow& s = *f.form;
  QCOMPARE(s.objectName(), QString("Form1"));
  QCOMPARE(s.windowTitle(),
           QString("Calculation of X-ray diffraction patterns from disordered structures"));
  QCOMPARE(s.MARGE_X, 20);
  QCOMPARE(s.MARGE_Y, 30);
  QCOMPARE(s.MARGE_Y_TOP, 10);
  QCOMPARE(s.MARGE_Y_BOTTOM, 40);
  QCOMPARE(s.GRADUATIONS, 10);
  QCOMPARE(s.GRADUATION_SIZE, 5);
  QCOMPARE(s.NBRE_FITS, 0);
  QCOMPARE(s.SCREEN_WIDTH, 1920);
  QCOMPARE(s.SCREEN_HEIGHT, 1080);
  QCOMPARE(s.LAMBDA, 1.5418);
  QCOMPARE(s.NORMALIZATION_INTENSITY, 0.0);
  QVERIFY(s.EXP_DATA[0].empty());
  // Both datasets start as one point at zero rather than empty, unlike EXP_DATA[0].
  QCOMPARE(s.INITIAL_DATA, (Dataset{{{0.0}, {0.0}}}));
  QCOMPARE(s.REFERENCE_DATA, (Dataset{{{0.0}, {0.0}}}));
  QVERIFY(!s.HAVE_RAW_DATA && !s.HAVE_FITS && !s.ZOOMING && !s.NORMALIZATION);
  QVERIFY(!s.display_settings_window->PARAMETER_CHANGING && !s.FIT_COMES_FROM_ZERULAN && !s.SAVE_DIR_HAS_CHANGED);
  QVERIFY(!s.ANTIALIASING);
  QVERIFY(s.EXP_LINE && s.EXP_POINTS);
  QVERIFY(s.GRADUATION_TOP && s.GRADUATION_BOTTOM && s.GRADUATION_TOP_IN &&
          s.GRADUATION_BOTTOM_IN);
  QCOMPARE(s.EXP_POINTS_SIZE, 2);
  QCOMPARE(s.EXP_LINE_WIDTH, 1);
  QCOMPARE(s.EXP_POINTS_COLOR, 8421504u);
  QCOMPARE(s.EXP_LINE_COLOR, 255u);
  // The default save directory is the Fixture's working directory, the same value that fills %1 in
  // kDefaultConfigTemplate.
  QCOMPARE(QString::fromStdString(s.SAVE_DIRECTORY), f.cwd());
  // Fit slots are numbered 1 to 15 inclusive, and fit_box uses the same numbering.
  for (int n = 1; n <= 15; ++n) {
    const auto& slot = s.FIT_MATRIX.slot(n);
    QCOMPARE(slot.stuck, std::string("0"));
    QCOMPARE(slot.reserved, std::string("0"));
    QCOMPARE(slot.factor, std::string("norm"));
    QCOMPARE(slot.caption, std::string("No_fit_stored"));
    QCOMPARE(slot.history_name, std::string("No_fit_stored"));
    QCOMPARE(slot.displayed, std::string("0"));
    QCOMPARE(s.fit_box(n)->text(), QString("No fit stored"));
    QVERIFY(!s.fit_box(n)->isChecked());
  }
  QVERIFY(f.dialogs.messages.isEmpty());
  QVERIFY(f.dialogs.unexpected.isEmpty());
}

// Two fixtures built in separate scopes, so the first is destroyed before the second starts; the
// slot colours must come out the same both times.
void StartupTest::slot_colours_repeat_from_start_to_start() {
  QStringList first;
  QStringList second;
  {
    Fixture f;
    for (int n = 1; n <= 15; ++n)
      first << QString::fromStdString(f.form->FIT_MATRIX.slot(n).colour);
  }
  {
    Fixture f;
    for (int n = 1; n <= 15; ++n)
      second << QString::fromStdString(f.form->FIT_MATRIX.slot(n).colour);
  }
  QCOMPARE(first, second);
  // A fresh generator replays the expected sequence: each stored colour, read as an unsigned
  // decimal, must equal the generator's next value for the same two arguments, in slot order.
  colours::SlotColourGenerator generator;
  for (const QString& c : first)
    QCOMPARE(c.toUInt(), generator.next_visible(colours::kRed, colours::kGray));
  QCOMPARE(first.size(), 15);
  // removeDuplicates returns how many entries it removed, so zero means all 15 colours are
  // distinct; it changes first only after its last use.
  QVERIFY(first.removeDuplicates() == 0);
}

void StartupTest::controls_have_their_names_captions_and_start_visibility() {
  Fixture f;
  MainWindow& w = *f.form;
  // Looking a control up by object name checks both that the name exists and that the public
  // member points to that same widget.
  auto* caption = w.findChild<QLabel*>("Caption_current_file");
  QVERIFY(caption && caption == w.Caption_current_file);
  QCOMPARE(caption->text(), QString("No Experimental file loaded."));
  QVERIFY(caption->isVisible());
  QVERIFY(w.findChild<PlotImage*>("Image1") == w.plot);
  QVERIFY(w.findChild<QLabel*>("Label_current_pos") == w.Label_current_pos);
  auto* run = w.findChild<QPushButton*>("Button1");
  QVERIFY(run);
  QCOMPARE(run->text(), QString("Run calculation"));
  auto* group = w.findChild<QGroupBox*>("CheckGroup1");
  QVERIFY(group);
  QCOMPARE(group->title(), QString("Displayed fits"));
  for (int n = 1; n <= 15; ++n) {
    auto* box = group->findChild<QCheckBox*>(QString("CheckBox%1").arg(n));
    QVERIFY(box && box == w.fit_box(n));
    // With a custom policy, a right-click makes the box emit customContextMenuRequested instead of
    // showing Qt's default menu.
    QCOMPARE(box->contextMenuPolicy(), Qt::CustomContextMenu);
  }
  auto* quick = w.findChild<QGroupBox*>("Quick_options");
  QVERIFY(quick);
  QCOMPARE(quick->title(), QString("Quick Options"));
  QCOMPARE(quick->findChild<QCheckBox*>("Normalized")->text(),
           QString("Normalize experimental and calculated values"));
  QCOMPARE(quick->findChild<QCheckBox*>("antialiasing_status")->text(),
           QString("Antialiasing (slow) (but beautiful)"));
  auto* combine = w.findChild<QGroupBox*>("Combine_fits_box");
  QVERIFY(combine);
  QCOMPARE(combine->title(), QString("Combine fits"));
  const char* targets[] = {"Drag first fit", "Drag second fit", "Drag third fit",
                           "Drag fourth fit"};
  for (int n = 1; n <= 4; ++n)
    QCOMPARE(combine->findChild<QCheckBox*>(QString("normalization_component%1").arg(n))->text(),
             QString(targets[n - 1]));
  QCOMPARE(w.findChild<QPushButton*>("Combine_button")->text(), QString("Combine"));

  // The casts give the initializer list a single element type; QVERIFY2 then reports which widget
  // is visible by its object name.
  for (QWidget* hidden : {static_cast<QWidget*>(w.plot), static_cast<QWidget*>(w.Label_current_pos),
                          static_cast<QWidget*>(run), static_cast<QWidget*>(group),
                          static_cast<QWidget*>(quick), static_cast<QWidget*>(combine),
                          static_cast<QWidget*>(w.combine_button)})
    QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
  // isHidden is true only when the widget itself was hidden, not merely its parent, so Normalized
  // stays hidden even after Quick_options is shown.
  QVERIFY(w.Normalized->isHidden());

  // Two per row, filled left to right: box 2 is right of box 1, box 3 below box 1.
  group->show();
  QCOMPARE(w.fit_box(2)->y(), w.fit_box(1)->y());
  QVERIFY(w.fit_box(2)->x() > w.fit_box(1)->x());
  QCOMPARE(w.fit_box(3)->x(), w.fit_box(1)->x());
  QVERIFY(w.fit_box(3)->y() > w.fit_box(1)->y());
}

// Each row holds an object name, the expected menu path and the shortcut; an empty shortcut string
// gives an empty QKeySequence, so those commands must have no shortcut.
void StartupTest::menus_and_shortcuts() {
  Fixture f;
  const QList<std::tuple<const char*, const char*, const char*>> items = {
      {"MenuItem2", "File > Open data file", "Ctrl+L"},
      {"MenuItem19", "File > Project > Load a project file", "Ctrl+O"},
      {"MenuItem18", "File > Project > Save Current Project", "Ctrl+S"},
      {"MenuItem3", "File > Quit", "Ctrl+Q"},
      {"MenuItem12", "Edit > Save image as .bmp file", ""},
      {"MenuItem8", "Structure model > Edit raw configuration file", "Ctrl+E"},
      {"MenuItem27", "Structure model > Use a template > Turbostratic Mn oxide", ""},
      {"MenuItem10", "Experimental data > Edit experimental data", ""},
      {"MenuItem15", "Experimental data > Save experimental data", ""},
      {"MenuItem6", "Options > Configure", ""},
      {"MenuItem16", "Tools > d-spacing / 2 theta converter", ""},
      {"MenuItem14", "Tools > Interpolate a dataset", ""},
      {"Refine", "Structure model > Refine\u2026", "Ctrl+Shift+R"},
      {"Save_plot_as", "Edit > Save plot as...", "Ctrl+Shift+S"},
      {"MenuItem4", "Zoom reset", "Ctrl+0"},
      {"Normalize", "Normalize data with this raw point", ""},
      {"Stick", "Stick this fit", ""},
      {"change_fit_caption", "Change fit caption", ""},
      {"change_fit_color", "Change fit color", ""},
      {"MenuItem20", "Save/Delete > Delete this fit", ""},
      {"MenuItem22", "Save/Delete > Save this fit to a file", ""},
      {"MenuItem24", "Structure model > Show the structure model file", ""},
      {"MenuItem25", "Structure model > Save the structure model file", ""},
  };
  for (const auto& [name, path, shortcut] : items) {
    auto* action = f.form->findChild<QAction*>(name);
    QVERIFY2(action, name);
    QCOMPARE(action_path(action), QString(path));
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
  }
  // The plot menu and the fit menu are the two context menus.
  QCOMPARE(f.form->zoom_reset_action->parent(), f.form->plot_menu);
  QCOMPARE(f.form->stick_action->parent(), f.form->fit_menu);
  // "About" is a title of the menu bar that is itself the command.
  auto* about = f.form->findChild<QAction*>("MenuItem28");
  QVERIFY(about && !about->menu());
  QVERIFY(f.form->menuBar()->actions().contains(about));
  QCOMPARE(about->text(), QString("About"));
  QStringList titles;
  for (QAction* a : f.form->menuBar()->actions()) titles << a->text();
  QCOMPARE(titles, (QStringList{"File", "Edit", "Structure model", "Experimental data", "Options",
                                "Tools", "About"}));

  // Every command that can be chosen runs a handler; the others are shown unavailable.
  QStringList unavailable;
  // findChildren searches every level below the window; submenu entries, separators and unnamed
  // actions are skipped, so only real named commands are checked.
  for (QAction* action : f.form->findChildren<QAction*>()) {
    if (action->menu() || action->isSeparator() || action->objectName().isEmpty()) continue;
    if (action->isEnabled())
      QVERIFY2(f.form->handles(action), qPrintable(action->objectName()));
    else
      unavailable << action->objectName();
  }
  // Any disabled command fails the test; sorting only keeps the failure message in a stable order.
  unavailable.sort();
  QVERIFY2(unavailable.isEmpty(), qPrintable(unavailable.join(", ")));
}

// Each of the five companion windows must exist from the start with its object name and title, be
// a top-level window and start hidden.
void StartupTest::other_windows_exist_from_start() {
  Fixture f;
  const QList<std::tuple<QWidget*, const char*, const char*>> windows = {
      {f.form->display_settings_window, "Form2", "Configuration"},
      {f.form->background_window, "Form3", "Background Substraction"},
      {f.form->converter_window, "Form4", "d-spacing / theta converter"},
      {f.form->template_window, "Form5", "Mn oxide structure template"},
      {f.form->about_window, "Form6", "About"},
  };
  for (const auto& [window, name, caption] : windows) {
    QVERIFY2(window, name);
    QCOMPARE(window->objectName(), QString(name));
    QCOMPARE(window->windowTitle(), QString(caption));
    QVERIFY(window->isWindow());
    QVERIFY(!window->isVisible());
  }
}

// Where a control of the right-hand column lies in the client area.
QRect in_client(const MainWindow& w, const QWidget* control) {
  // mapTo translates through every parent, including the scroll area, so the central widget must
  // be an ancestor of the control.
  return QRect(control->mapTo(w.centralWidget(), QPoint(0, 0)), control->size());
}

// On 1920 × 1080 the plot is 1430 × 880 at y 35, below the 25-pixel caption at y 0, and the
// right-hand column starts at x 1440, the plot width plus 10.
void StartupTest::layout_on_a_full_hd_screen() {
  Fixture f;
  MainWindow& w = *f.form;
  QCOMPARE(w.plot->geometry(), QRect(0, 35, 1430, 880));
  QCOMPARE(w.plot->surface().size(), QSize(1430, 880));
  QCOMPARE(in_client(w, w.fit_group), QRect(1440, 85, 440, 304));
  QCOMPARE(in_client(w, w.run_button), QRect(1546, 35, 227, 40));
  QCOMPARE(in_client(w, w.Quick_options), QRect(1440, 399, 435, 150));
  QCOMPARE(in_client(w, w.combine_box), QRect(1440, 559, 435, 105));
  QCOMPARE(in_client(w, w.combine_button), QRect(1546, 674, 231, 32));
  // A maximum of zero means the right-hand column fits without scrolling on this screen.
  QCOMPARE(w.findChild<QScrollArea*>("right_column")->verticalScrollBar()->maximum(), 0);
  QCOMPARE(w.Caption_current_file->y(), 0);
  QCOMPARE(w.Caption_current_file->height(), 25);
  QCOMPARE(w.width(), 1885);
  QCOMPARE(w.minimumWidth(), 1885);
  QCOMPARE(w.maximumWidth(), 1885);
  const int menu = w.menuBar()->height();
  // Height is plot, caption, menu bar and a 20-pixel margin: with a 30-pixel menu bar, 880 + 25 +
  // 30 + 20 = 955; equal minimum and maximum fix the height as well as the width.
  QCOMPARE(w.height(), 880 + 25 + menu + 20);
  QCOMPARE(w.minimumHeight(), w.maximumHeight());
  QCOMPARE(w.centralWidget()->y(), menu);
}

void StartupTest::layout_on_other_screens_data() {
  QTest::addColumn<QSize>("screen");
  QTest::addColumn<QRect>("image");
  QTest::addColumn<int>("width");
  // The larger screen gets exactly the Full HD layout, 1430 × 880 and width 1885; 1366 × 768
  // shrinks the plot to 876 × 568 and the base width to 1331.
  QTest::newRow("2560 x 1440 is capped") << QSize(2560, 1440) << QRect(0, 35, 1430, 880) << 1885;
  QTest::newRow("1366 x 768") << QSize(1366, 768) << QRect(0, 35, 876, 568) << 1331;
}

void StartupTest::layout_on_other_screens() {
  QFETCH(QSize, screen);
  QFETCH(QRect, image);
  QFETCH(int, width);
  // No settings text, only the simulated screen size.
  Fixture f(nullptr, screen);
  MainWindow& w = *f.form;
  QCOMPARE(w.plot->geometry(), image);
  QCOMPARE(w.height(), image.height() + 25 + w.menuBar()->height() + 20);
  // A screen too low for the right-hand column: it scrolls, one scroll bar wider, so the
  // last control can be brought into view.
  auto* column = w.findChild<QScrollArea*>("right_column");
  QVERIFY(column);
  // Only screens 768 pixels high or lower scroll: 768 < 769 for the small row, 1440 is not, so
  // only 1366 × 768 adds a scroll bar's width, giving 1331 plus the style's bar extent.
  const bool scrolls = screen.height() < 768 + 1;
  const int bar = scrolls ? column->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
  QCOMPARE(w.width(), width + bar);
  QVERIFY(w.width() <= screen.width());
  QCOMPARE(column->verticalScrollBar()->maximum() > 0, scrolls);
  // The combine button starts hidden; it must be shown before ensureWidgetVisible can scroll it
  // into view.
  w.combine_button->show();
  column->ensureWidgetVisible(w.combine_button);
  const QRect button = in_client(w, w.combine_button);
  QVERIFY(button.bottom() < w.centralWidget()->height());
  // right() is inclusive, so right() - bar + 1 is the first column of the vertical bar; the button
  // must end left of it.
  QVERIFY(button.right() < column->geometry().right() - bar + 1);
}

// One queued true answers the quit confirmation; the settings file must match the template byte
// for byte, and the window must close.
void StartupTest::quit_writes_the_settings_file_exactly() {
  Fixture f;
  f.dialogs.confirm_answers << true;
  f.form->quit_action->trigger();
  QCOMPARE(QString::fromUtf8(f.read("config")), QString(kDefaultConfigTemplate).arg(f.cwd()));
  QCOMPARE(f.dialogs.confirmations,
           QStringList{"You are about to close the software.\n\rPlease confirm."});
  QCOMPARE(f.dialogs.last_buttons, ConfirmButtons::OkCancel);
  QVERIFY(!f.form->isVisible());
}

// The settings are written before the question, so they exist even when the answer is cancel; the
// project folder is left as it is.
void StartupTest::quit_then_cancel_keeps_running() {
  Fixture f;
  QDir(f.dir.path()).mkpath("tmpproj/sub");
  f.write("tmpproj/a.tra", "x");
  f.write("tmpproj/sub/b.dat", "y");
  f.dialogs.confirm_answers << false;
  f.form->quit();
  QVERIFY(f.form->isVisible());
  QVERIFY(!f.read("config").isEmpty());  // written before the question
  // Still running: the loaded project's files stay where the window reads them.
  QCOMPARE(f.read("tmpproj/a.tra"), QByteArray("x"));
  QCOMPARE(f.read("tmpproj/sub/b.dat"), QByteArray("y"));
  // Closing by the window's own control asks too and writes nothing.
  QFile::remove(f.path("config"));
  f.dialogs.confirm_answers << false;
  f.form->close();
  QVERIFY(f.form->isVisible());
  QVERIFY(!QFile::exists(f.path("config")));
  // One confirmation from quit, one from close.
  QCOMPARE(f.dialogs.confirmations.size(), 2);

  // A tmpproj that is a link to the user's folder: the link goes, the folder's files stay.
  QTemporaryDir user;
  QVERIFY(QFile(user.filePath("measured.xy")).open(QIODevice::WriteOnly));
  QDir(f.path("tmpproj")).removeRecursively();
  QVERIFY(QFile::link(user.path(), f.path("tmpproj")));
  f.dialogs.confirm_answers << true;  // emptied as the program ends
  f.form->quit();
  QVERIFY(QFile::exists(user.filePath("measured.xy")));
  QVERIFY(!QFileInfo(f.path("tmpproj")).isSymLink());
}

void StartupTest::quit_with_an_unwritable_settings_file_stays_open() {
  Fixture f;
  // A folder named config stands where the file should go: quitting shows one message, asks
  // nothing and leaves the window open.
  QVERIFY(QDir(f.dir.path()).mkdir("config"));  // a folder cannot be replaced by the file
  f.form->quit();
  QVERIFY(f.form->isVisible());
  QCOMPARE(f.dialogs.messages.size(), 1);
  QVERIFY(f.dialogs.messages[0].contains("could not be written"));
  QVERIFY(f.dialogs.confirmations.isEmpty());
}

void StartupTest::settings_file_is_read_at_start() {
  // CRLF line endings, a "$"-prefixed colour and a colour name; the two lines under Graduations
  // Top go to GRADUATION_TOP and GRADUATION_TOP_IN in that order.
  Fixture f(
      "[Wavelength]\r\n0.7093\r\n[Exp point color]\r\n$00FF8000\r\n[Exp_Line_Color]\r\nclBlue\r\n"
      "[Points and Line shape]\r\n10\r\n3\r\n[Save_Directory]\r\n/nonexistent/place/\r\n"
      "[Graduations Top]\r\n0\r\nTrue\r\n[Normalization]\r\n1\r\n");
  MainWindow& s = *f.form;
  QCOMPARE(s.LAMBDA, 0.7093);
  QCOMPARE(s.EXP_POINTS_COLOR, 16744448u);
  QCOMPARE(s.EXP_LINE_COLOR, 0xFF0000u);
  QCOMPARE(s.EXP_POINTS_SIZE, 10);
  QCOMPARE(s.EXP_LINE_WIDTH, 3);
  // A save directory that does not exist is accepted at start and kept unchanged until it is
  // checked.
  QCOMPARE(s.SAVE_DIRECTORY, std::string("/nonexistent/place/"));
  QVERIFY(!s.GRADUATION_TOP);
  QVERIFY(s.GRADUATION_TOP_IN);
  QVERIFY(s.NORMALIZATION);
  QVERIFY(s.EXP_POINTS && s.EXP_LINE);  // sections absent: start-up defaults
  QVERIFY(f.dialogs.messages.isEmpty());
  // The save directory is checked when "Open data file" finishes, even cancelled.
  f.dialogs.open_answers << QString();
  s.open_data_file();
  QCOMPARE(f.dialogs.messages,
           QStringList{"It seems that the Save Directory defined is not valid. It has been "
                       "replaced by the default (current) directory. Please check the program "
                       "configuration."});
  QCOMPARE(QString::fromStdString(s.SAVE_DIRECTORY), f.cwd());
}

void StartupTest::bad_settings_values_are_reported_once_and_keep_defaults() {
  Fixture f("[Wavelength]\nfast\n[Print Points and Line]\nyes\n0\n[Graduations Interval]\n0\n4\n");
  MainWindow& s = *f.form;
  QCOMPARE(f.dialogs.messages.size(), 1);
  const QString& m = f.dialogs.messages[0];
  QVERIFY(m.contains("line 2: \"fast\""));
  QVERIFY(m.contains("line 4: \"yes\""));
  QVERIFY(m.contains("line 7: \"0\""));
  QCOMPARE(s.LAMBDA, 1.5418);
  QVERIFY(s.EXP_POINTS);
  QVERIFY(!s.EXP_LINE);
  QCOMPARE(s.GRADUATIONS, 10);
  QCOMPARE(s.GRADUATION_SIZE, 4);
}

// Without a pattern, each of the four commands shows one message, recorded in trigger order, and
// neither window it would open appears.
void StartupTest::small_commands_need_a_pattern() {
  Fixture f;
  f.form->edit_data_action->trigger();
  f.form->mn_template_action->trigger();
  f.form->save_bmp_action->trigger();
  f.form->save_data_action->trigger();
  QCOMPARE(f.dialogs.messages,
           (QStringList{"Please load experimental data first.",
                        "Please first load an experimental data file",
                        "Please load experimental data first.", "No experimental data loaded."}));
  QVERIFY(!f.form->background_window->isVisible());
  QVERIFY(!f.form->template_window->isVisible());
  QVERIFY(f.dialogs.unexpected.isEmpty());
}

// Configure, converter and About open without a pattern; editing data and the template need one
// loaded first.
void StartupTest::commands_show_their_windows() {
  Fixture f;
  f.form->configure_action->trigger();
  QVERIFY(f.form->display_settings_window->isVisible());
  f.form->converter_action->trigger();
  QVERIFY(f.form->converter_window->isVisible());
  f.form->about_action->trigger();
  QVERIFY(f.form->about_window->isVisible());
  f.open(test_data("graphite_RockJock_CuKa.xy"));
  f.form->edit_data_action->trigger();
  QVERIFY(f.form->background_window->isVisible());
  f.form->mn_template_action->trigger();
  QVERIFY(f.form->template_window->isVisible());
  QVERIFY(f.dialogs.messages.isEmpty());
}

// Activating the main window hides the configuration and background windows; QTRY_VERIFY polls
// because the hiding may follow later events.
void StartupTest::activation_hides_settings_and_background_windows() {
  Fixture f;
  f.open(test_data("graphite_RockJock_CuKa.xy"));
  f.form->configure_action->trigger();
  f.form->edit_data_action->trigger();
  QVERIFY(f.form->display_settings_window->isVisible() && f.form->background_window->isVisible());
  f.form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
  QTRY_VERIFY(!f.form->display_settings_window->isVisible());
  QVERIFY(!f.form->background_window->isVisible());
}

void StartupTest::plot_menu_only_over_the_plot() {
  Fixture f;
  MainWindow& w = *f.form;
  // Maps a client point into window coordinates, sends a mouse context-menu event, then hides the
  // menu so the next call starts from closed.
  auto right_click = [&w](int client_y) {
    const QPoint at = w.centralWidget()->mapTo(&w, QPoint(100, client_y));
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.mapToGlobal(at));
    QApplication::sendEvent(&w, &event);
    const bool shown = w.plot_menu->isVisible();
    w.plot_menu->hide();
    return shown;
  };
  QVERIFY(!right_click(100));  // no pattern yet
  f.open(test_data("graphite_RockJock_CuKa.xy"));
  QVERIFY(right_click(100));
  // The plot covers client y 35 to 914, so 914 is inside while 915 and 920 are below it.
  QVERIFY(right_click(35 + 880 - 1));  // just above the bottom edge of the plot
  QVERIFY(!right_click(35 + 880));
  QVERIFY(!right_click(35 + 880 + 5));
}

void StartupTest::first_start_says_what_to_do() {
  Fixture f;
  // The start hint names the command to use and the working directory with native separators, and
  // takes the plot's place until a pattern is shown.
  auto* hint = f.form->findChild<QLabel*>("start_hint");
  QVERIFY(hint && hint->isVisible());
  QVERIFY(hint->text().contains("Open data file"));
  QVERIFY(hint->text().contains(QDir::toNativeSeparators(QDir::currentPath())));
  // Where the plot will be, and gone once a pattern is shown.
  QCOMPARE(hint->geometry(), f.form->plot->geometry());
  // A three-point pattern is enough to replace the hint with the plot.
  f.write("m.xy", "10 1\n20 2\n30 1\n");
  f.open(f.path("m.xy"));
  QVERIFY(!hint->isVisible());
  QVERIFY(f.form->plot->isVisible());
}

// QTEST_MAIN supplies main; the moc include is needed because a Q_OBJECT class is defined in this
// .cpp file.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
