// The commands on one fit: its check box (recording and redrawing, dragging) and its
// menu: stick, caption editor, colour, delete and save to a file.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QGroupBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include "fit_setup.h"

class FitCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void box_changes_record_and_redraw();
  void fit_menu_modes_and_stick();
  void caption_editor();
  void colour_change_redraws();
  void delete_fit_data();
  void delete_fit();
  void delete_refusals();
  void save_fit_copies_byte_for_byte();
  void drag_starts_on_a_left_button_move();
};

void FitCommandsTest::box_changes_record_and_redraw() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(2);
  const int row_newer = row_of(Setup::intensity(1)), row_older = row_of(Setup::intensity(0));
  QCOMPARE(s.f.pixel(400, row_older), colour_of(w, 2));
  w.fit_box(2)->setChecked(false);
  QCOMPARE(w.FIT_MATRIX.slot(2).displayed, std::string("0"));
  QCOMPARE(s.f.pixel(400, row_older), kWhite);
  QCOMPARE(s.f.pixel(400, row_newer), colour_of(w, 1));
  // An unticked fit moves down unticked, and stays so.
  s.runs(1);
  QVERIFY(w.fit_box(1)->isChecked() && w.fit_box(2)->isChecked());
  QVERIFY(!w.fit_box(3)->isChecked());
  QCOMPARE(w.FIT_MATRIX.slot(3).displayed, std::string("0"));
  w.fit_box(3)->setChecked(true);
  QCOMPARE(w.FIT_MATRIX.slot(3).displayed, std::string("1"));
  QCOMPARE(s.f.pixel(400, row_older), colour_of(w, 3));
  // The flag of an engine run: the change it is set for is not recorded, and clears it.
  // After a run it is already spent, so the user's next tick counts.
  QVERIFY(!w.FIT_COMES_FROM_ZERULAN);
  w.FIT_COMES_FROM_ZERULAN = true;
  w.fit_box(3)->setChecked(false);
  QCOMPARE(w.FIT_MATRIX.slot(3).displayed, std::string("1"));
  QVERIFY(!w.FIT_COMES_FROM_ZERULAN);
  QCOMPARE(s.f.pixel(400, row_older), colour_of(w, 3));  // drawn by its flag
  w.fit_box(3)->setChecked(true);
  w.fit_box(3)->setChecked(false);
  QCOMPARE(w.FIT_MATRIX.slot(3).displayed, std::string("0"));
  QCOMPARE(s.f.pixel(400, row_older), kWhite);
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void FitCommandsTest::fit_menu_modes_and_stick() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(3);
  QCOMPARE(w.stick_action->text(), QString("Stick this fit"));  // the design's caption
  open_fit_menu(w, 1);
  QCOMPARE(w.stick_action->text(), QString("First item cannot be sticked"));
  QCOMPARE(w.stick_action->objectName(), QString("Cant_Stick"));
  w.stick_action->trigger();
  QVERIFY(!w.FIT_MATRIX.slot(1).is_stuck());
  QVERIFY(!w.fit_box(1)->font().bold());

  open_fit_menu(w, 2);
  QCOMPARE(w.stick_action->text(), QString("Stick this item"));
  QCOMPARE(w.stick_action->objectName(), QString("Stick"));
  w.stick_action->trigger();
  QCOMPARE(w.FIT_MATRIX.slot(2).stuck, std::string("1"));
  QVERIFY(w.fit_box(2)->font().bold());

  open_fit_menu(w, 2);
  QCOMPARE(w.stick_action->text(), QString("Unstick this item"));
  QCOMPARE(w.stick_action->objectName(), QString("Unstick"));
  w.stick_action->trigger();
  QCOMPARE(w.FIT_MATRIX.slot(2).stuck, std::string("0"));
  QVERIFY(!w.fit_box(2)->font().bold());

  // An empty slot can be stuck: it keeps its place when fits arrive.
  open_fit_menu(w, 5);
  QCOMPARE(w.stick_action->text(), QString("Stick this item"));
  w.stick_action->trigger();
  s.runs(2);
  QCOMPARE(names(w), (QStringList{"zerulan4.tra", "zerulan3.tra", "zerulan2.tra",
                                  "zerulan1.tra", "-", "zerulan0.tra"}));
  QVERIFY(w.fit_box(5)->font().bold());
  QCOMPARE(w.fit_box(5)->text(), QString("No fit stored"));
}

void FitCommandsTest::caption_editor() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(5);
  open_fit_menu(w, 2);
  w.change_caption_action->trigger();
  QPointer<QWidget> form = w.findChild<QWidget*>("Name_Edit_Form");
  QVERIFY(form);
  QVERIFY(form->isVisible() && form->isWindow());
  QCOMPARE(form->windowTitle(), QString("Edit the fit caption"));
  QCOMPARE(form->size(), QSize(300, 40));
  QCOMPARE(form->pos(), QPoint(960, 540));
  QVERIFY(!form->isModal());
  auto* memo = form->findChild<QPlainTextEdit*>("Name_Edit_Memo");
  auto* save = form->findChild<QPushButton*>("Name_Edit_Button");
  QVERIFY(memo && save);
  QCOMPARE(memo->geometry(), QRect(10, 5, 200, 30));
  QCOMPARE(save->geometry(), QRect(230, 5, 60, 30));
  QCOMPARE(save->text(), QString("Save"));
  QCOMPARE(memo->toPlainText(), QString("zerulan3.tra"));

  // At most 15 characters can be typed.
  memo->selectAll();
  QTest::keyClicks(memo, "a long caption for a fit");
  QCOMPARE(memo->toPlainText(), QString("a long caption "));
  // One line: pasted lines keep the first; Return saves. The box last opened on is the
  // one that changes.
  memo->clear();
  memo->insertPlainText("Mn-rich\nsecond");
  QCOMPARE(memo->toPlainText(), QString("Mn-rich"));
  open_fit_menu(w, 5);
  QTest::keyClick(memo, Qt::Key_Return);
  QCOMPARE(w.FIT_MATRIX.slot(5).caption, std::string("Mn-rich"));
  QCOMPARE(w.fit_box(5)->text(), QString("Mn-rich"));
  QCOMPARE(w.FIT_MATRIX.slot(5).history_name, std::string("zerulan0.tra"));
  QCOMPARE(w.FIT_MATRIX.slot(2).caption, std::string("zerulan3.tra"));
  QVERIFY(!form->isVisible());
  // The caption moves with its fit.
  s.runs(1);
  QCOMPARE(w.fit_box(6)->text(), QString("Mn-rich"));

  // A new editor replaces the old one; an empty first line changes nothing.
  open_fit_menu(w, 6);
  w.change_caption_action->trigger();
  QVERIFY(form.isNull());
  QCOMPARE(w.findChildren<QWidget*>("Name_Edit_Form").size(), 1);
  auto* editor = w.findChild<QWidget*>("Name_Edit_Form");
  QVERIFY(editor != nullptr);
  auto* memo2 = editor->findChild<QPlainTextEdit*>("Name_Edit_Memo");
  QCOMPARE(memo2->toPlainText(), QString("Mn-rich"));
  memo2->clear();
  editor->findChild<QPushButton*>("Name_Edit_Button")->click();
  QCOMPARE(s.f.dialogs.messages, QStringList{"Please type the fit caption on the first line."});
  QCOMPARE(w.FIT_MATRIX.slot(6).caption, std::string("Mn-rich"));
  QVERIFY(editor->isVisible());
  // A caption with "&" is shown as typed.
  QTest::keyClicks(memo2, "Na & Ca");
  editor->findChild<QPushButton*>("Name_Edit_Button")->click();
  QCOMPARE(w.FIT_MATRIX.slot(6).caption, std::string("Na & Ca"));
  QCOMPARE(w.fit_box(6)->text(), QString("Na && Ca"));
}

void FitCommandsTest::colour_change_redraws() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(2);
  const QRgb other = colour_of(w, 2);
  open_fit_menu(w, 1);
  s.f.dialogs.colour_answers << std::nullopt;  // cancelled: nothing changes
  const std::string before = w.FIT_MATRIX.slot(1).colour;
  w.change_colour_action->trigger();
  QCOMPARE(w.FIT_MATRIX.slot(1).colour, before);
  s.f.dialogs.colour_answers << colours::from_channels(0x12, 0x34, 0x56);
  w.change_colour_action->trigger();
  QCOMPARE(w.FIT_MATRIX.slot(1).colour, std::string("5649426"));  // 0x12 + 256·0x34 + 65536·0x56
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(1))), QRgb(0x123456));
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(0))), other);
  QVERIFY(s.f.dialogs.unexpected.isEmpty());
}

void FitCommandsTest::delete_fit_data() {
  QTest::addColumn<int>("stuck");   // 0: none
  QTest::addColumn<int>("deleted");
  QTest::addColumn<QStringList>("after");
  // Five runs: A = zerulan4 in slot 1 ... E = zerulan0 in slot 5.
  QTest::newRow("slot 2 of five") << 0 << 2
                                  << QStringList{"zerulan4.tra", "zerulan2.tra", "zerulan1.tra",
                                                 "zerulan0.tra"};
  // D moves over the stuck C into slot 2, E into slot 4.
  QTest::newRow("slot 2 with slot 3 stuck")
      << 3 << 2 << QStringList{"zerulan4.tra", "zerulan1.tra", "zerulan2.tra", "zerulan0.tra"};
  QTest::newRow("the last fit") << 0 << 5
                                << QStringList{"zerulan4.tra", "zerulan3.tra", "zerulan2.tra",
                                               "zerulan1.tra"};
  // A stuck last fit stays; the last slot that is not stuck above it empties.
  QTest::newRow("slot 1 with slot 5 stuck")
      << 5 << 1 << QStringList{"zerulan3.tra", "zerulan2.tra", "zerulan1.tra", "-",
                               "zerulan0.tra"};
}

void FitCommandsTest::delete_fit() {
  QFETCH(int, stuck);
  QFETCH(int, deleted);
  QFETCH(QStringList, after);
  Setup s;
  MainWindow& w = s.w;
  s.runs(5);
  if (stuck) {
    open_fit_menu(w, stuck);
    w.stick_action->trigger();
  }
  open_fit_menu(w, deleted);
  w.delete_fit_action->trigger();
  QCOMPARE(names(w), after);
  QCOMPARE(w.NBRE_FITS, 4);
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    const auto view = fits::box_view(w.FIT_MATRIX.slot(n));
    QCOMPARE(w.fit_box(n)->text(), QString::fromStdString(view.caption));
    QCOMPARE(w.fit_box(n)->isChecked(), view.ticked);
    QCOMPARE(w.fit_box(n)->font().bold(), view.bold);
  }
  // The deleted fit's files stay; the plot shows exactly the remaining fits.
  for (int k = 0; k < 5; ++k) QVERIFY(QFile::exists(s.f.path(QString("zerulan%1.tra").arg(k))));
  for (int k = 0; k < 5; ++k) {
    const QString name = QString("zerulan%1.tra").arg(k);
    const int slot = static_cast<int>(after.indexOf(name)) + 1;
    const QRgb drawn = s.f.pixel(400, row_of(Setup::intensity(k)));
    if (slot == 0)
      QCOMPARE(drawn, kWhite);
    else
      QCOMPARE(drawn, colour_of(w, slot));
  }
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void FitCommandsTest::delete_refusals() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(3);
  open_fit_menu(w, 2);
  w.stick_action->trigger();
  const auto matrix = w.FIT_MATRIX;
  w.delete_fit_action->trigger();
  QCOMPARE(s.f.dialogs.messages,
           QStringList{"zerulan1.tra is protected. Please unstick it if you wish to delete it"});
  QVERIFY(w.FIT_MATRIX == matrix);
  // An empty slot: nothing happens, and the count stays true.
  s.f.dialogs.messages.clear();
  open_fit_menu(w, 7);
  w.delete_fit_action->trigger();
  QVERIFY(w.FIT_MATRIX == matrix);
  QCOMPARE(w.NBRE_FITS, 3);
  QVERIFY(s.f.dialogs.messages.isEmpty());
  // Deleting every fit leaves none, and the group stays.
  open_fit_menu(w, 2);
  w.stick_action->trigger();
  for (int k = 0; k < 3; ++k) {
    open_fit_menu(w, 1);
    w.delete_fit_action->trigger();
  }
  QCOMPARE(w.NBRE_FITS, 0);
  QVERIFY(names(w).isEmpty());
  QVERIFY(w.fit_group->isVisible());
  QCOMPARE(w.fit_box(1)->text(), QString("No fit stored"));
}

void FitCommandsTest::save_fit_copies_byte_for_byte() {
  Setup s;
  MainWindow& w = s.w;
  QByteArray tra = flat_pattern(300);
  const char tail[] = "# odd bytes \xff\x01\r\n0.600000   5.00000";  // no final line end
  tra += QByteArray(tail, sizeof tail - 1);
  s.run(tra);
  s.runs(1);
  open_fit_menu(w, 2);
  s.f.dialogs.save_answers << QString();  // cancelled
  w.save_fit_action->trigger();
  s.f.dialogs.save_answers << s.f.path("copy.tra");
  s.f.write("copy.tra", "to be replaced");
  w.save_fit_action->trigger();
  QCOMPARE(s.f.read("copy.tra"), tra);
  QCOMPARE(s.f.dialogs.filters.last(), QString("Calculated pattern (*.tra);;All files (*)"));
  QVERIFY(s.f.dialogs.messages.isEmpty());
  // An empty slot is refused before any dialog; then a destination that cannot be written.
  open_fit_menu(w, 9);
  const int dialogs_before = s.f.dialogs.filters.size();
  w.save_fit_action->trigger();
  QCOMPARE(s.f.dialogs.filters.size(), dialogs_before);
  open_fit_menu(w, 1);
  s.f.dialogs.save_answers << s.f.path("no_such_folder/copy.tra");
  w.save_fit_action->trigger();
  const QString failed = "File Copy failed. Please check your file writing permissions";
  QCOMPARE(s.f.dialogs.messages, (QStringList{failed, failed}));
}

void FitCommandsTest::drag_starts_on_a_left_button_move() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(2);
  QCheckBox* box = w.fit_box(2);
  // Without a button, the move is the box's own.
  QTest::mouseMove(box, QPoint(5, 5));
  QVERIFY(box->findChildren<QDrag*>().isEmpty());
  // A platform whose drags wait for the mouse gets this one cancelled.
  QTimer::singleShot(0, [] { QDrag::cancel(); });
  QMouseEvent move(QEvent::MouseMove, QPointF(6, 5), box->mapToGlobal(QPointF(6, 5)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &move);
  const auto drags = box->findChildren<QDrag*>();
  QCOMPARE(drags.size(), 1);
  const QByteArray dragged = drags.first()->mimeData()->data(kFitSlotMimeType);
  const QString text = drags.first()->mimeData()->text();
  QCOMPARE(dragged, QByteArray("2"));
  QCOMPARE(text, QString("zerulan0.tra"));
  QVERIFY(box->isChecked());  // dragging is not ticking
  QCOMPARE(w.FIT_MATRIX.slot(2).displayed, std::string("1"));
}

QTEST_MAIN(FitCommandsTest)
#include "fit_commands_test.moc"
