// The tool windows as windows to assistive technology: role Window, named by their title.
#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* tool_window_interface(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget || !widget->isWindow() || widget->windowType() != Qt::Window) return nullptr;
  // Only a plain widget or a direct subclass: dialogs, main windows, menus and controls
  // shown as windows have interfaces of their own.
  const QMetaObject* meta = widget->metaObject();
  if (meta != &QWidget::staticMetaObject && meta->superClass() != &QWidget::staticMetaObject)
    return nullptr;
  // Without its own accessible name a window is named by its title.
  return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void install_window_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(tool_window_interface);
    return true;
  }();
  (void)installed;
}
