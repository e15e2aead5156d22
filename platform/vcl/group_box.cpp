/*
 * Paints an etched frame and its caption directly with a painter, reading the caption back from
 * the QGroupBox title, which is its only store here.
 */
#include "vcl/group_box.h"

#include <QPainter>
#include <QStyleOptionFrame>

#include "vcl/form.h"

namespace vcl {

TGroupBox::TGroupBox(QWidget* parent, const std::string& name) : QGroupBox(ClientParent(parent)) {
  setFocusPolicy(Qt::NoFocus);
  InitControl(name);
}

std::string TGroupBox::Caption() const { return FromQ(title()); }

void TGroupBox::SetCaption(const std::string& c) {
  setTitle(ToQ(c));
  UpdateAccessibleName();
  update();
}

void TGroupBox::paintEvent(QPaintEvent*) {
  // The platform's plain group frame: an etched rectangle with the caption cut into its top.
  QPainter p(this);
  const QFontMetrics fm(font());
  const int top = fm.height() / 2;
  // With a 14 px font, top is 7, so the frame starts halfway down the caption. The -1 at right and
  // bottom leaves room for the light rectangle, drawn 1 px further in.
  const QRect frame = rect().adjusted(0, top, -1, -1);
  p.setPen(palette().color(QPalette::Dark));
  p.drawRect(frame.adjusted(0, 0, -1, -1));
  p.setPen(palette().color(QPalette::Light));
  p.drawRect(frame.adjusted(1, 1, 0, 0));
  if (!title().isEmpty()) {
    const QString t = title();
    const QRect textRect(8, 0, fm.horizontalAdvance(t) + 4, fm.height());
    p.fillRect(textRect, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(textRect, Qt::AlignCenter, t);
  }
}

}  // namespace vcl
