/*
 * Turns solid and gradient fills into Qt brushes. The colour transform is applied to the stops
 * first, then makeStops adds extra ones where Qt's own blending would differ, and the fill's
 * matrix finally places the gradient.
 */
#include "paint.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace movie::render {
namespace {

// The sRGB transfer curve, from 0..255 to linear light in 0..1; toSrgb is its inverse and clamps
// the result.
double toLinear(double c) {
  c /= 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double toSrgb(double c) {
  c = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return std::clamp(c * 255.0, 0.0, 255.0);
}

QGradientStops makeStops(const Gradient& g, const ColorTransform& cx) {
  QGradientStops stops;
  double last = -1;
  auto add = [&](double pos, QColor c) {
    pos = std::clamp(pos, 0.0, 1.0);
    // Positions must keep rising, so a stop at or before the last one moves just past it, which
    // preserves hard colour edges. Once 1.0 is taken, further stops are dropped.
    if (pos <= last) pos = std::min(1.0, last + 1e-6);
    if (pos <= last) return;
    stops.append({pos, c});
    last = pos;
  };
  for (std::size_t i = 0; i < g.stops.size(); ++i) {
    const GradientStop& s = g.stops[i];
    Rgba c = cx.apply(s.color);
    if (i > 0) {
      const GradientStop& p = g.stops[i - 1];
      Rgba pc = cx.apply(p.color);
      // Qt blends stops premultiplied and in sRGB. Colours blend unpremultiplied, and in linear
      // light for linear-RGB gradients: intermediate stops carry that between the two.
      bool linear = g.interpolation == 1;
      if (linear || pc.a != c.a) {
        constexpr int kSteps = 16;
        for (int k = 1; k < kSteps; ++k) {
          double t = double(k) / kSteps;
          auto mix = [&](std::uint8_t a, std::uint8_t b) {
            if (!linear) return static_cast<int>(std::lround(a + (b - a) * t));
            return static_cast<int>(std::lround(toSrgb(toLinear(a) + (toLinear(b) - toLinear(a)) * t)));
          };
          // Fifteen stops go between each such pair. From alpha 255 at ratio 0 to alpha 0 at ratio
          // 255, step 8 lands at 0.5 with alpha 128. Alpha is mixed evenly even when the colours
          // go through linear light.
          add((p.ratio + (s.ratio - p.ratio) * t) / 255.0,
              QColor(mix(pc.r, c.r), mix(pc.g, c.g), mix(pc.b, c.b),
                     static_cast<int>(std::lround(pc.a + (c.a - pc.a) * t))));
        }
      }
    }
    add(s.ratio / 255.0, toQColor(c));
  }
  return stops;
}

}  // namespace

QBrush gradientBrush(const FillStyle& fill, const ColorTransform& cx) {
  if (fill.kind == FillStyle::Kind::Solid) return QBrush(toQColor(cx.apply(fill.color)));
  if (fill.gradient.stops.empty()) return QBrush(Qt::NoBrush);
  QGradientStops stops = makeStops(fill.gradient, cx);
  const Matrix& m = fill.matrix;
  if (std::abs(m.a * m.d - m.b * m.c) < 1e-12 || stops.size() == 1) {
    return QBrush(stops.back().second);  // a gradient squeezed to nothing shows its last colour
  }
  QGradient::Spread spread = fill.gradient.spread == 1   ? QGradient::ReflectSpread
                             : fill.gradient.spread == 2 ? QGradient::RepeatSpread
                                                         : QGradient::PadSpread;
  QBrush brush;
  if (fill.kind == FillStyle::Kind::Linear) {
    // Gradients are defined on a square from -16384 to 16384, which the brush transform maps onto
    // the shape.
    QLinearGradient g(-16384, 0, 16384, 0);
    g.setStops(stops);
    g.setSpread(spread);
    brush = QBrush(g);
  } else {
    // Held just short of 1 so the focus stays inside the circle; other radial fills have it in the
    // centre.
    double focal = fill.kind == FillStyle::Kind::Focal ? std::clamp(fill.gradient.focal, -0.999, 0.999) : 0.0;
    QRadialGradient g(QPointF(0, 0), 16384, QPointF(focal * 16384, 0));
    g.setStops(stops);
    g.setSpread(spread);
    brush = QBrush(g);
  }
  brush.setTransform(toQt(m));
  return brush;
}

}  // namespace movie::render
