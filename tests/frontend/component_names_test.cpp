// The table of component names in docs/: every row's control is found by its original
// object name in its window and shows the caption the table gives, so the table and the
// windows cannot drift apart.
#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include "fixture.h"
#include "main_window.h"

namespace {

struct Row {
  QString original, window, caption;
};

QList<Row> read_table() {
  QFile f(QString(STRATIVA_SOURCE_DIR) + "/docs/component_names.md");
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<Row> rows;
  for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
    if (!line.startsWith("| ") || line.startsWith("| Original")) continue;
    const QStringList c = line.split('|');
    if (c.size() < 8) continue;
    rows.append({c[1].trimmed(), c[2].trimmed(), c[3].trimmed()});
  }
  return rows;
}

// The window an object belongs to: its nearest ancestor (itself included) named as a
// window of the table.
QString owner_window(const QObject* o) {
  static const QRegularExpression window_name("^(Form[1-6]|Edition_window)$");
  for (; o; o = o->parent())
    if (window_name.match(o->objectName()).hasMatch()) return o->objectName();
  return {};
}

// What the object shows as its caption: a menu command gives its menu path.
QString caption_of(const QObject* o) {
  if (auto* w = qobject_cast<const QWidget*>(o); w && w->isWindow() && !qobject_cast<const QMenu*>(w))
    return w->windowTitle();
  if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(o)) return g->title();
  if (auto* a = qobject_cast<const QAction*>(o)) {
    QStringList path{a->text()};
    for (auto* m = qobject_cast<const QMenu*>(a->parent()); m; m = qobject_cast<const QMenu*>(m->parent()))
      if (!m->title().isEmpty()) path.prepend(m->title());
    return path.join(" > ");
  }
  return {};
}

}  // namespace

class ComponentNamesTest : public QObject {
  Q_OBJECT

 private slots:
  void every_row_names_a_control_with_its_caption();
};

void ComponentNamesTest::every_row_names_a_control_with_its_caption() {
  Fixture f;
  const QList<Row> rows = read_table();
  QVERIFY(rows.size() > 40);
  for (const Row& row : rows) {
    const QString what = row.window + "/" + row.original;
    QList<QObject*> found;
    if (f.form->objectName() == row.original) found << f.form.get();
    for (QObject* o : f.form->findChildren<QObject*>(row.original))
      if (owner_window(o) == row.window) found << o;
    QVERIFY2(found.size() == 1, qPrintable(what + ": found " + QString::number(found.size())));
    if (row.caption.startsWith(QString::fromUtf8("—"))) continue;
    QCOMPARE(what + ": " + caption_of(found.front()), what + ": " + row.caption);
  }
}

QTEST_MAIN(ComponentNamesTest)
#include "component_names_test.moc"
