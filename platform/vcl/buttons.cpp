/*
 * Push buttons that run an OnClick handler, a variant with a drawn picture, and the searches that
 * find a form's Default and Cancel buttons. User clicks arrive through Qt's clicked signal and run
 * guarded; Default and Cancel are plain flags that the searches read.
 */
#include "vcl/buttons.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "vcl/form.h"
#include "vcl/guard.h"

namespace vcl {

TButton::TButton(QWidget* parent, const std::string& name) : QPushButton(ClientParent(parent)) {
  setAutoDefault(false);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { FireGuarded(OnClick, this); });
  InitControl(name);
}

std::string TButton::Caption() const { return FromQ(text()); }

void TButton::SetCaption(const std::string& c) {
  setText(ToQ(c));
  UpdateAccessibleName();
}

void TButton::SetDefault(bool on) {
  // Kept apart from Qt's own default-button state, which is left alone.
  default_ = on;
  update();
}

void TButton::Click() { Fire(OnClick, this); }

void TButton::keyPressEvent(QKeyEvent* e) {
  // Enter clicks the focused button itself; with Shift, Ctrl or Alt it does nothing here.
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  // Enter on the numeric keypad carries KeypadModifier, which must not count as a modifier here.
  if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Qt's click(), not Click(): it emits clicked, so the handler runs guarded, and a disabled
    // button ignores it.
    click();
    return;
  }
  QPushButton::keyPressEvent(e);
}

namespace {

// bkCustom takes neither branch and yields a fully transparent icon.
QIcon KindIcon(TBitBtnKind kind) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (kind == bkOK) {
    QPainterPath tick;
    tick.moveTo(2.5, 8.5);
    tick.lineTo(6.5, 12.5);
    tick.lineTo(13.5, 3.5);
    p.setPen(QPen(QColor(0, 128, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
  } else if (kind == bkCancel) {
    p.setPen(QPen(QColor(200, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
  }
  return QIcon(pm);
}

template <class Pred>
TButton* FindButton(QWidget* form, Pred pred) {
  if (!form) return nullptr;
  // The search covers all levels of children, so the window test leaves out buttons of a separate
  // window parented to the form. The first match wins.
  for (TButton* b : form->findChildren<TButton*>())
    if (pred(b) && b->window() == form->window()) return b;
  return nullptr;
}

}  // namespace

TBitBtn::TBitBtn(QWidget* parent, const std::string& name) : TButton(parent, name) {
  setIconSize(QSize(16, 16));
}

void TBitBtn::SetKind(TBitBtnKind kind) {
  kind_ = kind;
  setIcon(KindIcon(kind));
  if (kind == bkOK) {
    SetDefault(true);
    if (Caption().empty()) SetCaption("OK");
  } else if (kind == bkCancel) {
    SetCancel(true);
    if (Caption().empty()) SetCaption("Cancel");
  }
}

TButton* FindDefaultButton(QWidget* form) {
  return FindButton(form, [](TButton* b) { return b->Default(); });
}

TButton* FindCancelButton(QWidget* form) {
  return FindButton(form, [](TButton* b) { return b->Cancel(); });
}

}  // namespace vcl
