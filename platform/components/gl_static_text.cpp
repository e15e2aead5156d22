/*
 * Makes a label act as a link by tracking the mouse over it. ApplyLook() turns caption, font and
 * hot_ into colour and size, and each handler that changes one of them ends by calling it. A click
 * is put together from a press and a release, with pressed_ carrying the state between them.
 */
#include "components/gl_static_text.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>

#include "vcl/form.h"
#include "vcl/guard.h"

TglStaticText::TglStaticText(QWidget* parent, const std::string& name) : QLabel(vcl::ClientParent(parent)) {
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover, true);
  QFont f;
  f.setBold(true);
  f.setUnderline(true);
  setFont(f);
  InitControl(name);
  ApplyLook();
}

void TglStaticText::SetCaption(const std::string& c) {
  caption_ = c;
  setText(vcl::ToQ(c));
  setAccessibleDescription(vcl::ToQ(c));
  UpdateAccessibleName();
  ApplyLook();
}

QColor TglStaticText::TextColor() const { return hot_ ? QColor(Qt::red) : QColor(Qt::blue); }

void TglStaticText::ApplyLook() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, TextColor());
  setPalette(p);
  const QFontMetrics fm(font());
  // An empty caption gives width 0 but keeps one line's height.
  resize(caption_.empty() ? 0 : fm.horizontalAdvance(text()), fm.height());
  vcl::RequestAutoSize(this);
}

void TglStaticText::enterEvent(QEnterEvent* e) {
  QLabel::enterEvent(e);
  hot_ = true;
  ApplyLook();
}

void TglStaticText::leaveEvent(QEvent* e) {
  QLabel::leaveEvent(e);
  hot_ = false;
  ApplyLook();
}

void TglStaticText::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pressed_ = true;
  QLabel::mousePressEvent(e);
}

void TglStaticText::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  // Releasing outside the label cancels the click. pressed_ is read here and cleared before
  // OnClick runs.
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  if (click) vcl::FireGuarded(OnClick, this);
}

void TglStaticText::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  // ApplyLook() sets palette and size but not the font, so it does not come back here.
  if (e->type() == QEvent::FontChange) ApplyLook();
}
