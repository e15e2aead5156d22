#include "vcl/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "vcl/form.h"
#include "vcl/tool_bar.h"

namespace vcl {

namespace {

class SeparatorAccessible : public QAccessibleWidget {
 public:
  explicit SeparatorAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Separator) {}
  QString text(QAccessible::Text) const override { return {}; }
  // Nothing to press or focus.
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? nullptr : QAccessibleWidget::interface_cast(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = false;
    return s;
  }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  auto* b = qobject_cast<TToolButton*>(object);
  if (b && (b->Style() == tbsSeparator || b->Style() == tbsDivider)) return new SeparatorAccessible(b);
  // A form is a window and a tool bar a tool bar, where a bare QWidget would be a filler.
  if (auto* f = qobject_cast<TForm*>(object); f && f->isWindow())
    return new QAccessibleWidget(f, QAccessible::Window);
  if (auto* t = qobject_cast<TToolBar*>(object)) return new QAccessibleWidget(t, QAccessible::ToolBar);
  return nullptr;  // Qt's own interface
}

}  // namespace

void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

void ResetAccessibleInterface(QWidget* w) {
  if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
}

}  // namespace vcl
