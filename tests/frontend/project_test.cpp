// Projects in the window: saving an archive with several fits and loading it into another
// save directory, and archives that cannot be loaded leaving the window as it was.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <iterator>

#include "fit_setup.h"
#include "project_archive.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNotOpened =
    "Project could not be successfully opened. It may be corrupted or you may not have "
    "writing permissions.";
constexpr const char* kNotWritten =
    "File could not be written. It may be under used by another software.";

fs::path to_path(const QString& s) { return fs::path(s.toStdString()); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entries of an archive, unpacked into `folder`.
std::vector<std::string> unpack(const QString& archive, const QString& folder) {
  QDir().mkpath(folder);
  return project::unpack_archive(to_path(archive), to_path(folder));
}

void save_project(Setup& s, const QString& name) {
  s.f.dialogs.save_answers << s.f.path(name);
  s.w.save_project_action->trigger();
}

void load_project(Setup& s, const QString& archive) {
  s.f.dialogs.open_answers << archive;
  s.w.load_project_action->trigger();
}

// What a failed load must leave alone.
struct Snapshot {
  explicit Snapshot(Setup& s)
      : fit_slots(s.w.FIT_MATRIX),
        nbre_fits(s.w.NBRE_FITS),
        raw_data(s.w.RAW_DATA),
        exp_data(s.w.EXP_DATA),
        zooming(s.w.ZOOMING),
        min_angle(s.w.MIN_EXP_ANGLE),
        max_angle(s.w.MAX_EXP_ANGLE),
        label(s.w.Caption_current_file->text()),
        surface(s.w.plot->surface().copy()),
        files(QDir(s.f.dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
        work_folder(QDir(s.f.path("tmpproj")).entryList(QDir::Files)) {}
  bool operator==(const Snapshot&) const = default;
  fits::FitMatrix fit_slots;
  int nbre_fits;
  std::string raw_data;
  Dataset exp_data;
  bool zooming;
  double min_angle, max_angle;
  QString label;
  QImage surface;
  QStringList files, work_folder;
};

}  // namespace

class ProjectTest : public QObject {
  Q_OBJECT

 private slots:
  void save_and_load_into_another_save_directory();
  void broken_archives_leave_the_window_as_it_was();
  void cancelled_and_failed_saves();
  void names_without_the_extension();
  void project_named_at_start();
  void the_bundled_example_opens_with_a_good_fit();
};

void ProjectTest::save_and_load_into_another_save_directory() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(5);  // zerulan4.tra in slot 1 ... zerulan0.tra in slot 5
  open_fit_menu(w, 4);
  w.stick_action->trigger();
  w.FIT_MATRIX.slot(2).caption = "best 50% fit";
  s.f.dialogs.colour_answers << std::optional<std::uint32_t>(0x123456);
  open_fit_menu(w, 3);
  w.change_colour_action->trigger();
  w.Normalized->setChecked(true);
  w.fit_box(5)->setChecked(false);

  save_project(s, "p.enc");
  QCOMPARE(s.f.dialogs.filters.last(), QString("Project File (*.enc)"));
  QVERIFY(s.f.dialogs.messages.isEmpty());
  const auto entries = unpack(s.f.path("p.enc"), s.f.path("unpacked"));
  const std::vector<std::string> expected = {
      "summary",      "zerulan4.tra", "zerulan4.dat", "zerulan3.tra", "zerulan3.dat",
      "zerulan2.tra", "zerulan2.dat", "zerulan1.tra", "zerulan1.dat", "zerulan0.tra",
      "zerulan0.dat", "m.xy"};
  QCOMPARE(entries, expected);
  const QStringList summary =
      QString::fromStdString(read_file(to_path(s.f.path("unpacked/summary"))))
          .split('\n', Qt::SkipEmptyParts);
  QCOMPARE(summary.size(), 24);
  QCOMPARE(summary[1], QString("m.xy"));
  QCOMPARE(summary[4], " 0 0 " + QString::fromStdString(w.FIT_MATRIX.slot(2).factor) +
                           " best%2050%25%20fit zerulan3.tra " +
                           QString::fromStdString(w.FIT_MATRIX.slot(2).colour) + " 1");
  QVERIFY(summary[6].startsWith(" 1 0 "));  // slot 4 stuck
  QVERIFY(summary[5].contains(" " + QString::number(0x123456) + " "));
  QVERIFY(summary[7].endsWith(" 0"));  // slot 5 not displayed
  QCOMPARE(summary[19], QString("-1"));
  // The same project saved again holds the same entries.
  save_project(s, "again.enc");
  QCOMPARE(unpack(s.f.path("again.enc"), s.f.path("unpacked_again")), expected);
  for (const auto& n : expected)
    QCOMPARE(read_file(to_path(s.f.path("unpacked_again/") + QString::fromStdString(n))),
             read_file(to_path(s.f.path("unpacked/") + QString::fromStdString(n))));

  // Loaded into another save directory that holds zerulan0..4 already, over a state
  // that differs: fewer fits, another pattern, a zoom.
  const fits::FitMatrix saved = w.FIT_MATRIX;
  w.Normalized->setChecked(false);
  w.ZOOMING = true;
  w.REDRAW_PLOT(30, 45);
  QDir().mkpath(s.f.path("other"));
  for (int n = 0; n <= 4; ++n) s.f.write(QString("other/zerulan%1.tra").arg(n), "old");
  w.SAVE_DIRECTORY = s.f.path("other").toStdString() + "/";
  load_project(s, s.f.path("p.enc"));
  QCOMPARE(s.f.dialogs.messages, QStringList());

  QCOMPARE(names(w), QStringList({"zerulan5.tra", "zerulan6.tra", "zerulan7.tra",
                                  "zerulan8.tra", "zerulan9.tra"}));
  QCOMPARE(w.NBRE_FITS, 5);
  for (int n = 1; n <= 5; ++n) {
    fits::FitSlot expected_slot = saved.slot(n);
    expected_slot.history_name = "zerulan" + std::to_string(n + 4) + ".tra";
    QCOMPARE(w.FIT_MATRIX.slot(n), expected_slot);
    QCOMPARE(w.fit_box(n)->isChecked(), n != 5);
    QCOMPARE(w.fit_box(n)->font().bold(), n == 4);
  }
  QCOMPARE(w.fit_box(2)->text(), QString("best 50% fit"));
  QCOMPARE(read_file(to_path(s.f.path("other/zerulan5.tra"))),
           read_file(to_path(s.f.path("zerulan4.tra"))));
  QCOMPARE(read_file(to_path(s.f.path("other/zerulan9.dat"))),
           read_file(to_path(s.f.path("zerulan0.dat"))));
  QVERIFY(w.NORMALIZATION && w.Normalized->isChecked());
  QVERIFY(!w.ZOOMING);
  QCOMPARE(w.MIN_EXP_ANGLE, 5.0);
  QCOMPARE(w.RAW_DATA, s.f.path("tmpproj/m.xy").toStdString());
  QCOMPARE(QDir(s.f.path("tmpproj")).entryList(QDir::Files), QStringList({"m.xy", "summary"}));
  QCOMPARE(w.Caption_current_file->text(), QString("Experimental file loaded: m.xy"));
  QVERIFY(w.fit_group->isVisible() && w.combine_box->isVisible());
  // Drawn normalised: every flat fit onto the measured maximum, the last displayed slot
  // on top; the undisplayed slot 5 nowhere.
  QCOMPARE(s.f.pixel(400, row_of(1000)), colour_of(w, 4));
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(0))), kWhite);

  // Saving the loaded project archives the pattern from the work folder.
  save_project(s, "reloaded.enc");
  QCOMPARE(s.f.dialogs.messages, QStringList());
  QCOMPARE(unpack(s.f.path("reloaded.enc"), s.f.path("unpacked_reloaded")).back(),
           std::string("m.xy"));
}

void ProjectTest::broken_archives_leave_the_window_as_it_was() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(2);
  w.ZOOMING = true;
  w.REDRAW_PLOT(30, 45);
  save_project(s, "good.enc");
  load_project(s, s.f.path("good.enc"));  // the pattern now lives in the work folder
  w.ZOOMING = true;
  w.REDRAW_PLOT(30, 45);

  const std::string summary = read_file(to_path(s.f.path("tmpproj/summary")));
  const std::string pattern = read_file(to_path(s.f.path("tmpproj/m.xy")));
  const std::string fit = read_file(to_path(s.f.path("zerulan2.tra")));
  struct Case {
    const char* what;
    std::vector<project::ArchiveEntry> entries;
  };
  const std::vector<Case> cases = {
      {"path traversal", {{"summary", summary}, {"zerulan2.tra", fit}, {"zerulan3.tra", fit},
                          {"m.xy", pattern}, {"../../escaped.xy", pattern}}},
      {"missing summary", {{"zerulan2.tra", fit}, {"zerulan3.tra", fit}, {"m.xy", pattern}}},
      {"missing fit", {{"summary", summary}, {"zerulan3.tra", fit}, {"m.xy", pattern}}},
      {"bad pattern", {{"summary", summary}, {"zerulan2.tra", fit}, {"zerulan3.tra", fit},
                       {"m.xy", "not a pattern\n"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString name = QString("bad%1.enc").arg(n++);
    project::write_file_replacing(to_path(s.f.path(name)), project::build_archive(c.entries));
  }
  s.f.write("notzip.enc", "this is not a ZIP archive");
  // An entry that says it unpacks to 4 GiB.
  {
    std::string bytes = project::build_archive(
        {{"summary", summary}, {"zerulan2.tra", fit}, {"zerulan3.tra", fit}, {"m.xy", pattern},
         {"huge", std::string(100, 'x')}});
    const auto central = bytes.rfind(std::string("PK\x01\x02", 4));
    const auto local = bytes.rfind(std::string("PK\x03\x04", 4));
    for (const auto at : {central + 24, local + 22})
      for (int k = 0; k < 4; ++k) bytes[at + k] = '\xF0';
    std::ofstream(to_path(s.f.path("huge.enc")), std::ios::binary) << bytes;
  }
  const QStringList archives = {"bad0.enc", "bad1.enc", "bad2.enc", "bad3.enc", "notzip.enc",
                                "huge.enc"};
  const Snapshot with_archives(s);
  for (const QString& archive : archives) {
    s.f.dialogs.messages.clear();
    load_project(s, s.f.path(archive));
    QCOMPARE(s.f.dialogs.messages, QStringList({kNotOpened}));
    QVERIFY2(Snapshot(s) == with_archives, qPrintable(archive));
  }
  QVERIFY(!QFileInfo::exists(QDir(s.f.dir.path()).absoluteFilePath("../escaped.xy")));
  QCOMPARE(QDir(s.f.path("tmpproj")).entryList(QDir::Files), QStringList({"m.xy", "summary"}));
}

void ProjectTest::cancelled_and_failed_saves() {
  {
    Fixture f;
    f.form->save_project_action->trigger();
    QCOMPARE(f.dialogs.messages, QStringList({"An empty project cannot be saved"}));
  }
  Setup s;
  MainWindow& w = s.w;
  s.runs(2);
  const Snapshot before(s);
  s.f.dialogs.save_answers << QString();
  w.save_project_action->trigger();
  s.f.dialogs.open_answers << QString();
  w.load_project_action->trigger();
  QVERIFY(s.f.dialogs.messages.isEmpty());
  QVERIFY(Snapshot(s) == before);

  // A fit file gone from the save directory: told, and the earlier archive is intact.
  save_project(s, "p.enc");
  const QByteArray earlier = s.f.read("p.enc");
  QVERIFY(QFile::remove(s.f.path("zerulan0.tra")));
  save_project(s, "p.enc");
  QCOMPARE(s.f.dialogs.messages, QStringList({kNotWritten}));
  QCOMPARE(s.f.read("p.enc"), earlier);
  // A folder that does not exist.
  save_project(s, "missing/p.enc");
  QCOMPARE(s.f.dialogs.messages.size(), 2);
}

void ProjectTest::names_without_the_extension() {
  Setup s;
  s.runs(1);
  // "proj1" is written as proj1.enc, which the load dialog's filter shows; any case of
  // the extension is kept as typed.
  save_project(s, "proj1");
  QVERIFY(QFile::exists(s.f.path("proj1.enc")));
  QVERIFY(!QFile::exists(s.f.path("proj1")));
  save_project(s, "proj2.ENC");
  QVERIFY(QFile::exists(s.f.path("proj2.ENC")));
  QVERIFY(s.f.dialogs.confirmations.isEmpty());
  // The name really written exists: asked, and Cancel keeps it.
  const QByteArray earlier = s.f.read("proj1.enc");
  s.runs(1);
  s.f.dialogs.confirm_answers << false;
  save_project(s, "proj1");
  QCOMPARE(s.f.dialogs.confirmations.size(), 1);
  QVERIFY(s.f.dialogs.confirmations[0].contains("proj1.enc"));
  QCOMPARE(s.f.read("proj1.enc"), earlier);
  s.f.dialogs.confirm_answers << true;
  save_project(s, "proj1");
  QVERIFY(s.f.read("proj1.enc") != earlier);
  QVERIFY(s.f.dialogs.unexpected.isEmpty());
}

void ProjectTest::the_bundled_example_opens_with_a_good_fit() {
  Fixture f;
  QVERIFY(f.form->open_at_start(QString(STRATIVA_SOURCE_DIR) +
                                "/examples/montmorillonite/montmorillonite.enc"));
  MainWindow& w = *f.form;
  QCOMPARE(w.NBRE_FITS, 3);
  QCOMPARE(w.FIT_MATRIX.slot(1).caption, std::string("hk bands + 00l series + background"));
  QCOMPARE(w.FIT_MATRIX.slot(2).caption, std::string("hk bands"));
  QCOMPARE(w.FIT_MATRIX.slot(3).caption, std::string("00l series"));
  // The refined sum follows the pattern: the refinement reached Rwp 0.189 on it.
  const auto factors = w.fit_factors(1);
  QVERIFY(factors);
  QVERIFY2(factors->rwp < 0.25, qPrintable(QString::number(factors->rwp)));
  // The models kept with the components are the refined ones, ready to be saved and run.
  QVERIFY(QFile::exists(f.path("zerulan1.dat")) && QFile::exists(f.path("zerulan2.dat")));
  QVERIFY(f.dialogs.messages.isEmpty());
}

void ProjectTest::project_named_at_start() {
  Setup s;
  s.runs(1);
  save_project(s, "p.enc");
  s.runs(2);
  QCOMPARE(s.w.NBRE_FITS, 3);
  // As "Load a project file" with it chosen: the archive's one fit comes back.
  QVERIFY(s.w.open_at_start(s.f.path("p.enc")));
  QCOMPARE(s.w.NBRE_FITS, 1);
  QVERIFY(s.f.dialogs.messages.isEmpty());
  // A damaged one is told and changes nothing.
  s.f.write("bad.ENC", "not a zip archive");
  QVERIFY(!s.w.open_at_start(s.f.path("bad.ENC")));
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QCOMPARE(s.w.NBRE_FITS, 1);
}

QTEST_MAIN(ProjectTest)
#include "project_test.moc"
