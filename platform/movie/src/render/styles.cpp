#include "styles.h"

#include <algorithm>
#include <cmath>

namespace movie::render {
namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

std::uint8_t lerp8(std::uint8_t a, std::uint8_t b, double t) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(lerp(a, b, t)), 0L, 255L));
}

Rgba lerp(Rgba a, Rgba b, double t) {
  return {lerp8(a.r, b.r, t), lerp8(a.g, b.g, t), lerp8(a.b, b.b, t), lerp8(a.a, b.a, t)};
}

Matrix lerp(const Matrix& a, const Matrix& b, double t) {
  return {lerp(a.a, b.a, t), lerp(a.b, b.b, t),   lerp(a.c, b.c, t),
          lerp(a.d, b.d, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
}

}  // namespace

FillStyle interpolate(const FillStyle& a, const FillStyle& b, double t) {
  FillStyle f = a;
  f.color = lerp(a.color, b.color, t);
  f.matrix = lerp(a.matrix, b.matrix, t);
  std::size_t n = std::min(a.gradient.stops.size(), b.gradient.stops.size());
  f.gradient.stops.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    f.gradient.stops[i].ratio = lerp(a.gradient.stops[i].ratio, b.gradient.stops[i].ratio, t);
    f.gradient.stops[i].color = lerp(a.gradient.stops[i].color, b.gradient.stops[i].color, t);
  }
  return f;
}

StyleSet interpolate(const MorphStyles& m, double t) {
  StyleSet s;
  for (const auto& [a, b] : m.fills) s.fills.push_back(interpolate(a, b, t));
  for (const auto& [a, b] : m.lines) {
    LineStyle l = a;
    l.width = lerp(a.width, b.width, t);
    l.color = lerp(a.color, b.color, t);
    if (a.hasFill) l.fill = interpolate(a.fill, b.fill, t);
    s.lines.push_back(l);
  }
  return s;
}

}  // namespace movie::render
