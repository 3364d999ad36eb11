// Every window of the program on a 1366 × 768 screen: it fits the screen with its buttons
// in view, it is a window (or dialog) named by its title to assistive technology, and its
// controls without a visible caption have accessible names.
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QTest>

#include "background_window.h"
#include "fit_setup.h"
#include "model_editor_window.h"

namespace {

// Roles of controls a user types into or chooses from, which need a name of their own.
bool needs_a_name(QAccessible::Role role) {
  switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Graphic:
      return true;
    default:
      return false;
  }
}

void unnamed_controls(QAccessibleInterface* node, const QString& path, QStringList& out) {
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (!child || child->state().invisible) continue;
    const QString where = path + "/" + (child->object() ? child->object()->objectName() : QString());
    if (needs_a_name(child->role()) && child->text(QAccessible::Name).trimmed().isEmpty())
      out << where;
    unnamed_controls(child, where, out);
  }
}

}  // namespace

class WindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void every_window_on_a_small_screen();
};

void WindowsTest::every_window_on_a_small_screen() {
  ScriptedEngine engine;
  Fixture f(nullptr, QSize(1366, 768), &engine);
  f.write("m.xy", measured());
  f.open(f.path("m.xy"));
  f.write("zerulan.dat", "the structure model\n");
  MainWindow& w = *f.form;
  w.configure_action->trigger();
  w.edit_data_action->trigger();
  w.converter_action->trigger();
  w.about_action->trigger();
  w.edit_model_action->trigger();
  w.interpolate_action->trigger();
  w.instrument_settings->trigger();
  w.mn_template_action->trigger();
  QList<QWidget*> windows{&w};
  for (QWidget* child : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isWindow() && child->isVisible()) windows << child;
  QVERIFY(windows.size() >= 9);

  QStringList problems;
  auto check = [&problems](bool ok, const QString& what) {
    if (!ok) problems << what;
  };
  for (QWidget* window : windows) {
    const QString name = window->objectName() + " \"" + window->windowTitle() + "\"";
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(window);
    QVERIFY2(a, qPrintable(name));
    check(a->role() == QAccessible::Window || a->role() == QAccessible::Dialog,
          name + QString(" has role %1").arg(int(a->role())));
    check(!window->windowTitle().isEmpty(), name + " has no title");
    check(a->text(QAccessible::Name) == window->windowTitle(),
          name + " is named \"" + a->text(QAccessible::Name) + "\"");

    // On the screen, with every button inside the window.
    check(window->width() <= 1366 && window->height() <= 768,
          name + QString(" is %1 x %2").arg(window->width()).arg(window->height()));
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
      if (!b->isVisibleTo(window) || b->window() != window) continue;
      const QRect r(b->mapTo(window, QPoint(0, 0)), b->size());
      check(window->rect().contains(r), name + ": button \"" + b->text() + "\" lies outside the window");
    }

    QStringList unnamed;
    unnamed_controls(a, window->objectName(), unnamed);
    check(unnamed.isEmpty(), name + ": controls without a name: " + unnamed.join(", "));
  }
  QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join("\n")));
}

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
