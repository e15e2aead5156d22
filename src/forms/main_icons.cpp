/*
 * Paints the main window's pictures with QPainter. Pixmap makes a clear 16 x 16 canvas and passes
 * its painter to Draw, which picks the shapes for one icon and builds them from helpers that
 * several icons share. The helpers set their own pen and brush and do not restore them, so
 * whatever is drawn afterwards must choose its own.
 */
#include "forms/main_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace main_icons {
namespace {

const QColor kInk(0x20, 0x2a, 0x44);
const QColor kGreen(0x2e, 0x9b, 0x3c);
const QColor kBlue(0x2f, 0x62, 0xc2);
const QColor kRed(0xc8, 0x32, 0x2a);
const QColor kYellow(0xf2, 0xc4, 0x3c);

// The tip lies at y 8, halfway between 2.5 and 13.5. `left` stays the smaller x in both
// directions; `pointsRight` only decides which side carries the tip.
void Triangle(QPainter& p, qreal left, qreal right, bool pointsRight, QColor fill) {
  QPolygonF t;
  if (pointsRight) {
    t << QPointF(left, 2.5) << QPointF(right, 8) << QPointF(left, 13.5);
  } else {
    t << QPointF(right, 2.5) << QPointF(left, 8) << QPointF(right, 13.5);
  }
  p.setPen(QPen(fill.darker(150), 1));
  p.setBrush(fill);
  p.drawPolygon(t);
}

// A pen of width 1 centred on y 2.5 fills exactly one pixel row, which keeps the top and bottom
// edges sharp under antialiasing. The bar ends at 13.5, level with the triangles.
void Bar(QPainter& p, qreal left, qreal width, QColor fill) {
  p.setPen(QPen(fill.darker(150), 1));
  p.setBrush(fill);
  p.drawRect(QRectF(left, 2.5, width, 11));
}

void Folder(QPainter& p) {
  QPainterPath back;
  back.moveTo(1.5, 3.5);
  back.lineTo(6, 3.5);
  back.lineTo(7.5, 5);
  back.lineTo(13.5, 5);
  back.lineTo(13.5, 13.5);
  back.lineTo(1.5, 13.5);
  back.closeSubpath();
  p.setPen(QPen(QColor(0x8a, 0x64, 0x12), 1));
  p.setBrush(QColor(0xd9, 0xa8, 0x30));
  p.drawPath(back);
  // Painted second so that the slanted front covers the lower part of the back; the pen set above
  // outlines both.
  QPolygonF front;
  front << QPointF(3.5, 7.5) << QPointF(15, 7.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
  p.setBrush(kYellow);
  p.drawPolygon(front);
}

void Globe(QPainter& p, QRectF r) {
  p.setPen(QPen(kBlue.darker(140), 1));
  p.setBrush(QColor(0x7f, 0xb4, 0xf0));
  p.drawEllipse(r);
  p.setBrush(Qt::NoBrush);
  // Taking 30% off each side leaves the middle 40%: a globe 11 wide starting at 2.5 gets an inner
  // ellipse from 5.8 to 10.2.
  p.drawEllipse(r.adjusted(r.width() * 0.3, 0, -r.width() * 0.3, 0));
  p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

void Sheet(QPainter& p) {
  QPolygonF s;
  s << QPointF(3.5, 1.5) << QPointF(10, 1.5) << QPointF(13.5, 5) << QPointF(13.5, 14.5) << QPointF(3.5, 14.5);
  p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
  p.setBrush(Qt::white);
  p.drawPolygon(s);
}

void Draw(QPainter& p, Icon which) {
  switch (which) {
    case Stop:
      p.setPen(QPen(kRed.darker(150), 1));
      p.setBrush(kRed);
      p.drawRect(QRectF(3.5, 3.5, 9, 9));
      break;
    case Play:
      Triangle(p, 4, 13, true, kGreen);
      break;
    case Pause:
      Bar(p, 4, 3, kBlue);
      Bar(p, 9, 3, kBlue);
      break;
    case ToEnd:
      Triangle(p, 2.5, 11, true, kBlue);
      Bar(p, 11.5, 2, kInk);
      break;
    case ToStart:
      // Mirror image of ToEnd about x 8: its bar from 11.5 to 13.5 becomes 2.5 to 4.5 here.
      Bar(p, 2.5, 2, kInk);
      Triangle(p, 5, 13.5, false, kBlue);
      break;
    case Exit: {
      p.setPen(QPen(QColor(0x6b, 0x4a, 0x2a), 1));
      p.setBrush(QColor(0xb7, 0x86, 0x4f));
      p.drawRect(QRectF(2.5, 1.5, 7, 13));  // door
      // Round caps let the three strokes that meet at (14, 8) merge into one tip.
      p.setPen(QPen(kRed, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 8), QPointF(14, 8));
      p.drawLine(QPointF(11.5, 5.5), QPointF(14, 8));
      p.drawLine(QPointF(11.5, 10.5), QPointF(14, 8));
      break;
    }
    case About: {
      p.setPen(QPen(kBlue.darker(140), 1));
      p.setBrush(kBlue);
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7, 7, 2, 5));
      p.drawEllipse(QRectF(7, 4, 2, 2));
      break;
    }
    case OpenFile:
      Folder(p);
      break;
    case OpenUrl:
      Globe(p, QRectF(2.5, 2.5, 11, 11));
      break;
    case Playlist: {
      Sheet(p);
      p.setPen(QPen(kInk, 1));
      // Gives y 5, 7, 9 and 11, so four lines; the added 0.5 centres each on a pixel row.
      for (int y = 5; y <= 12; y += 2) {
        p.drawLine(QPointF(5.5, y + 0.5), QPointF(11.5, y + 0.5));
      }
      break;
    }
    case ExportHtml: {
      Sheet(p);
      Globe(p, QRectF(6.5, 7.5, 7, 7));
      break;
    }
    case IconCount:
      break;
  }
}

}  // namespace

QPixmap Pixmap(Icon which) {
  QPixmap pm(16, 16);
  // A new pixmap's contents are undefined, so it is cleared before painting; for IconCount this
  // clear picture is the result.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  Draw(p, which);
  return pm;
}

}  // namespace main_icons
