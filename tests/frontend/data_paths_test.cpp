// The data folder lookup: working folder, then program folder, then the installed data
// folder ../share/strativa; and the build tree laid out like an installation.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "data_paths.h"

namespace {

constexpr char kTemplate[] = "templates/turbostratic_Mn.txt";

void write_file(const QString& path, const QByteArray& text) {
  QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}

QByteArray read_file(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class DataPathsTest : public QObject {
  Q_OBJECT

 private slots:
  // An installation under a prefix: PREFIX/bin/strativa and PREFIX/share/strativa.
  void installed_folder_is_found_from_the_program_folder() {
    QTemporaryDir prefix;
    QVERIFY(QDir(prefix.path()).mkpath("bin"));
    const QString bin = prefix.filePath("bin");
    QCOMPARE(installed_data_dir(bin), QString());  // no data folder yet
    QVERIFY(QDir(prefix.path()).mkpath("share/strativa"));
    QCOMPARE(installed_data_dir(bin), QDir::cleanPath(prefix.filePath("share/strativa")));
    QCOMPARE(installed_data_dir(QString()), QString());
  }

  // Each place wins over the ones after it; a folder of the file's name is no file.
  void working_folder_then_program_folder_then_data_folder() {
    QTemporaryDir root;
    const QString work = root.filePath("work");
    const QString bin = root.filePath("prefix/bin");
    QVERIFY(QDir().mkpath(work));
    QVERIFY(QDir().mkpath(bin));
    QCOMPARE(find_data_file(kTemplate, work, bin), QString());

    const QString installed = root.filePath("prefix/share/strativa/") + kTemplate;
    const QString beside = bin + "/" + kTemplate;
    const QString own = work + "/" + kTemplate;
    write_file(installed, "installed");
    QCOMPARE(find_data_file(kTemplate, work, bin), QDir::cleanPath(installed));
    write_file(beside, "beside");
    QCOMPARE(find_data_file(kTemplate, work, bin), QDir::cleanPath(beside));
    write_file(own, "own");
    QCOMPARE(find_data_file(kTemplate, work, bin), QDir::cleanPath(own));

    QVERIFY(QFile::remove(own));
    QVERIFY(QDir().mkpath(own));  // a folder named like the file is passed over
    QCOMPARE(find_data_file(kTemplate, work, bin), QDir::cleanPath(beside));
    QVERIFY(QFile::remove(beside));
    QCOMPARE(find_data_file(kTemplate, work, bin), QDir::cleanPath(installed));
    QCOMPARE(read_file(find_data_file(kTemplate, work, bin)), QByteArray("installed"));
  }

  // build/bin/strativa finds the template as an installed one does, from any folder.
  void build_tree_holds_the_installed_layout() {
    QTemporaryDir empty;
    const QString found = find_data_file(kTemplate, empty.path(), STRATIVA_BUILD_BIN_DIR);
    QVERIFY2(!found.isEmpty(), "no template below the build folder's share/strativa");
    QVERIFY(found.startsWith(installed_data_dir(STRATIVA_BUILD_BIN_DIR) + "/"));
    QCOMPARE(read_file(found), read_file(QString(STRATIVA_SOURCE_DIR "/") + kTemplate));
  }
};

QTEST_GUILESS_MAIN(DataPathsTest)
#include "data_paths_test.moc"
