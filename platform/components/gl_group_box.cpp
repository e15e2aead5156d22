/*
 * Paints a group box by hand and folds it down to its caption strip. CaptionBoxRect() is the
 * shared geometry: paintEvent() fills it and mousePressEvent() hit-tests against it, so the
 * clickable area is the painted one. Its height follows the font and also sets the collapsed
 * height. SetCollapsed() changes the state, and Toggle(), Collapse() and Expand() go through it.
 */
#include "components/gl_group_box.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "vcl/form.h"
#include "vcl/guard.h"

namespace {
constexpr int kCaptionLeft = 8;     // the caption box starts this far from the left edge
constexpr int kCaptionPad = 4;      // text inset inside the caption box
constexpr int kMinCaptionBox = 15;  // the designs' caption box height for 8 pt text
}  // namespace

TglGroupBox::TglGroupBox(QWidget* parent, const std::string& name) : QGroupBox(vcl::ClientParent(parent)) {
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  InitControl(name);
}

void TglGroupBox::SetCaption(const std::string& c) {
  caption_ = c;
  setTitle(vcl::ToQ(c));
  UpdateAccessibleName();
  update();
}

// A font height of 13 gives 13 + 2 = 15, the minimum; a height of 20 gives 22, so the box
// collapses to 23.
int TglGroupBox::CaptionBoxHeight() const {
  return std::max(kMinCaptionBox, QFontMetrics(font()).height() + 2);
}

QRect TglGroupBox::CaptionBoxRect() const {
  const QFontMetrics fm(font());
  // Without a caption the width is 0: the rectangle contains no point, so no click can toggle the
  // box, and paintEvent() skips the caption.
  const int w = caption_.empty() ? 0 : fm.horizontalAdvance(title()) + 2 * kCaptionPad;
  return {kCaptionLeft, 0, w, CaptionBoxHeight()};
}

void TglGroupBox::SetCollapsed(bool on) {
  if (on == collapsed_) return;
  const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  if (on) {
    // Height and focus must be noted before the children are hidden and the box shrinks, as both
    // are lost then.
    fullHeight_ = height();
    QWidget* f = QApplication::focusWidget();
    if (f && isAncestorOf(f)) focusChild_ = f;
    collapsed_ = true;
    for (QWidget* c : children)
      if (!c->isWindow()) c->hide();
    resize(width(), CaptionBoxHeight() + 1);
  } else {
    collapsed_ = false;
    resize(width(), fullHeight_);
    for (QWidget* c : children)
      if (!c->isWindow()) c->show();
    // The QPointer is null if the child was deleted while the box was collapsed.
    if (focusChild_ && focusChild_->isVisible() && focusChild_->isEnabled())
      focusChild_->setFocus(Qt::OtherFocusReason);
  }
  update();
  vcl::RequestAutoSize(this);
  vcl::Fire(OnCollapseChange, this);
}

void TglGroupBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Button));
  const QRect box = CaptionBoxRect();
  // Frame: an etched line round the body, starting level with the middle of the caption box.
  const int top = box.height() / 2;
  const QRect frame = rect().adjusted(0, top, -1, -1);
  if (frame.height() > 1) {
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    // The light rectangle lies one pixel right of and below the dark one, which gives the etched
    // look: at width 100 the dark verticals are columns 0 and 98, the light ones 1 and 99.
    p.setPen(pal.color(QPalette::Light));
    p.drawRect(frame.adjusted(1, 1, 0, 0));
  }
  if (box.width() > 0) {
    p.fillRect(box, pal.color(QPalette::Dark));
    p.setPen(pal.color(QPalette::HighlightedText));
    p.setFont(font());
    p.drawText(box.adjusted(kCaptionPad, 0, -kCaptionPad, 0), Qt::AlignLeft | Qt::AlignVCenter, title());
  }
}

void TglGroupBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && collapsible_ && CaptionBoxRect().contains(e->position().toPoint())) {
    vcl::Guard([this] { Toggle(); });
    e->accept();
    return;
  }
  QGroupBox::mousePressEvent(e);
}

void TglGroupBox::changeEvent(QEvent* e) {
  QGroupBox::changeEvent(e);
  if (e->type() == QEvent::FontChange) update();
}
