#pragma once
// Brushes and pens of SWF styles under a colour transform.
#include <QBrush>
#include <QPen>
#include <QTransform>

#include "styles.h"

namespace movie::render {

inline QTransform toQt(const Matrix& m) { return QTransform(m.a, m.b, m.c, m.d, m.tx, m.ty); }
inline QColor toQColor(Rgba c) { return QColor(c.r, c.g, c.b, c.a); }

// Solid and gradient fills (bitmap fills are drawn by the renderer itself).
QBrush gradientBrush(const FillStyle& fill, const ColorTransform& cx);

}  // namespace movie::render
