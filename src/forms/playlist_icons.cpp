/*
 * Paints the playlist window's tool bar pictures and its window icon. Both kinds start from Blank
 * and share DrawSheet, which takes its rectangle from the caller and so fits either layout. Tool
 * pictures are laid out directly in pixels, while the window picture uses a 32 x 32 grid that the
 * painter scales to the wanted size.
 */
#include "forms/playlist_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace playlist_icons {
namespace {

QPixmap Blank(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  return pm;
}

// A sheet of paper with a folded corner, in a 16 x 16 grid.
void DrawSheet(QPainter& p, QRectF r) {
  // The fold follows the sheet's width: 3.85 for a sheet 11 wide, 7.7 for one 22 wide.
  const qreal fold = r.width() * 0.35;
  QPainterPath sheet;
  sheet.moveTo(r.left(), r.top());
  sheet.lineTo(r.right() - fold, r.top());
  sheet.lineTo(r.right(), r.top() + fold);
  sheet.lineTo(r.right(), r.bottom());
  sheet.lineTo(r.left(), r.bottom());
  sheet.closeSubpath();
  p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  // Left open on purpose of the outline: filling closes the shape by itself, and its diagonal is
  // already stroked as the sheet's edge.
  QPainterPath corner;
  corner.moveTo(r.right() - fold, r.top());
  corner.lineTo(r.right() - fold, r.top() + fold);
  corner.lineTo(r.right(), r.top() + fold);
  p.setBrush(QColor(0xd8, 0xd8, 0xd8));
  p.drawPath(corner);
}

void DrawSign(QPainter& p, QPointF centre, bool plus, QColor fill) {
  p.setPen(QPen(fill.darker(140), 1));
  p.setBrush(fill);
  p.drawEllipse(centre, 4.5, 4.5);
  // Flat caps end the strokes exactly 2.5 from the centre, inside the disc of radius 4.5.
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(centre.x() - 2.5, centre.y()), QPointF(centre.x() + 2.5, centre.y()));
  if (plus) {
    p.drawLine(QPointF(centre.x(), centre.y() - 2.5), QPointF(centre.x(), centre.y() + 2.5));
  }
}

void DrawFloppy(QPainter& p) {
  p.setPen(QPen(QColor(0x1f, 0x3a, 0x73), 1));
  p.setBrush(QColor(0x3d, 0x6c, 0xc4));
  p.drawRect(QRectF(1.5, 1.5, 13, 13));
  // Without this the parts below would each get the body's dark outline.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(4, 2, 8, 5));  // label
  p.setBrush(QColor(0xc0, 0xc0, 0xc0));
  p.drawRect(QRectF(4, 10, 8, 4.5));  // shutter
  p.setBrush(QColor(0x1f, 0x3a, 0x73));
  p.drawRect(QRectF(9.5, 10.5, 1.5, 3));
}

void DrawFolder(QPainter& p) {
  p.setPen(QPen(QColor(0x9a, 0x6b, 0x00), 1));
  p.setBrush(QColor(0xf0, 0xc0, 0x40));
  QPainterPath back;
  back.moveTo(1.5, 3.5);
  back.lineTo(6, 3.5);
  back.lineTo(7.5, 5);
  back.lineTo(13.5, 5);
  back.lineTo(13.5, 13.5);
  back.lineTo(1.5, 13.5);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(QColor(0xff, 0xdc, 0x70));
  QPolygonF front;
  front << QPointF(3.5, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
  p.drawPolygon(front);
}

}  // namespace

QPixmap ToolPixmap(ToolIcon which) {
  QPixmap pm = Blank(16);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  switch (which) {
    case Save:
      DrawFloppy(p);
      break;
    case Open:
      DrawFolder(p);
      break;
    case New:
      DrawSheet(p, QRectF(2.5, 1.5, 11, 13));
      break;
    case Add:
      // This sheet is smaller and higher than the one for New, leaving room for the sign, which is
      // drawn afterwards over its lower right corner.
      DrawSheet(p, QRectF(1.5, 0.5, 10, 12));
      DrawSign(p, QPointF(11, 11), true, QColor(0x2e, 0x9e, 0x3a));
      break;
    case Remove:
      DrawSheet(p, QRectF(1.5, 0.5, 10, 12));
      DrawSign(p, QPointF(11, 11), false, QColor(0xc8, 0x2a, 0x2a));
      break;
    case ToolIconCount:
      break;
  }
  return pm;
}

QPixmap WindowPixmap(int size) {
  QPixmap pm = Blank(size);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The divisor must be floating point: 16 / 32 in whole numbers would be 0, whereas here it is
  // 0.5. Pen widths scale along with the shapes.
  p.scale(size / 32.0, size / 32.0);
  // A list sheet ...
  DrawSheet(p, QRectF(3.5, 1.5, 22, 28));
  p.setPen(QPen(QColor(0x70, 0x70, 0x70), 2, Qt::SolidLine, Qt::FlatCap));
  for (int row = 0; row < 4; ++row) {
    // The rows fall at y 10, 14.5, 19 and 23.5. The first stops at x 17, just left of the fold,
    // which begins at 17.8; the button drawn later covers the right ends of the lower two.
    const qreal y = 10 + row * 4.5;
    p.drawLine(QPointF(7, y), QPointF(row == 0 ? 17 : 21, y));
  }
  // ... with a play button over its lower right corner.
  p.setPen(QPen(QColor(0x12, 0x4a, 0x9c), 1));
  p.setBrush(QColor(0x2f, 0x7d, 0xe0));
  p.drawEllipse(QPointF(23, 23), 7.5, 7.5);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  QPolygonF play;
  play << QPointF(20.5, 18.5) << QPointF(27.5, 23) << QPointF(20.5, 27.5);
  p.drawPolygon(play);
  return pm;
}

QIcon WindowIcon() {
  QIcon icon;
  // Each size is painted afresh from the shapes rather than resampled from one bitmap, so edges
  // are antialiased for the size shown.
  for (int size : {16, 24, 32, 48, 64, 128}) {
    icon.addPixmap(WindowPixmap(size));
  }
  return icon;
}

}  // namespace playlist_icons
