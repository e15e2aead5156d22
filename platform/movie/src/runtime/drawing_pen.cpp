#include "drawing_pen.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace movie::rt {

namespace {

std::atomic<std::uint64_t> drawingRevisions{0};

void include(DrawingLayer& d, double x, double y, double halfWidth) {
  const Rect r{static_cast<Twips>(x - halfWidth), static_cast<Twips>(x + halfWidth),
               static_cast<Twips>(y - halfWidth), static_cast<Twips>(y + halfWidth)};
  if (!d.bounds) {
    d.bounds = r;
    return;
  }
  d.bounds->xmin = std::min(d.bounds->xmin, r.xmin);
  d.bounds->xmax = std::max(d.bounds->xmax, r.xmax);
  d.bounds->ymin = std::min(d.bounds->ymin, r.ymin);
  d.bounds->ymax = std::max(d.bounds->ymax, r.ymax);
}

// Where along a quadratic (a, c, b) one coordinate turns back; 0 when it never does.
double curveExtreme(double a, double c, double b) {
  const double den = a - 2 * c + b;
  if (den == 0) return 0;
  const double t = (a - c) / den;
  return t > 0 && t < 1 ? t : 0;
}
double onCurve(double t, double a, double c, double b) {
  const double u = 1 - t;
  return u * u * a + 2 * u * t * c + t * t * b;
}

void line(DrawingLayer& d, double x, double y) { addSegment(d, {DrawingSegment::Kind::Line, 0, 0, x, y}); }
void curve(DrawingLayer& d, double cx, double cy, double x, double y) {
  addSegment(d, {DrawingSegment::Kind::Curve, cx, cy, x, y});
}

// A quarter of the ellipse centred at (cx, cy) from angle a0, in two quadratic pieces.
void quarter(DrawingLayer& d, double cx, double cy, double rx, double ry, double a0) {
  constexpr double step = std::numbers::pi / 4;
  const double k = 1 / std::cos(step / 2);
  for (int i = 0; i < 2; ++i) {
    const double a = a0 + step * i, mid = a + step / 2, end = a + step;
    curve(d, cx + rx * k * std::cos(mid), cy + ry * k * std::sin(mid), cx + rx * std::cos(end),
          cy + ry * std::sin(end));
  }
}

}  // namespace

void drawingChanged(DrawingLayer& d) {
  d.content.revision = ++drawingRevisions;
  const std::size_t now = d.segments * sizeof(DrawingSegment) + d.content.paths.size() * sizeof(DrawingPath);
  d.counted = now;
}

bool drawingRoom(const DrawingLayer& d, std::size_t more) { return d.segments + more <= kMaxDrawingSegments; }

void addSegment(DrawingLayer& d, const DrawingSegment& s) {
  const double half = d.line ? d.line->width / 2 : 0;
  if (s.kind != DrawingSegment::Kind::Move) {
    if (d.line && d.strokePath < 0) {
      DrawingPath p;
      p.line = d.line;
      p.segments.push_back({DrawingSegment::Kind::Move, 0, 0, d.penX, d.penY});
      d.content.paths.push_back(std::move(p));
      d.strokePath = static_cast<int>(d.content.paths.size()) - 1;
      ++d.segments;
    }
    include(d, d.penX, d.penY, half);
    if (s.kind == DrawingSegment::Kind::Curve) {
      // The curve's own extremes, not its control point, which lies off the curve.
      const double tx = curveExtreme(d.penX, s.cx, s.x), ty = curveExtreme(d.penY, s.cy, s.y);
      include(d, onCurve(tx, d.penX, s.cx, s.x), onCurve(tx, d.penY, s.cy, s.y), half);
      include(d, onCurve(ty, d.penX, s.cx, s.x), onCurve(ty, d.penY, s.cy, s.y), half);
    }
    include(d, s.x, s.y, half);
  }
  if (d.fillPath >= 0) {
    d.content.paths[static_cast<std::size_t>(d.fillPath)].segments.push_back(s);
    ++d.segments;
  }
  if (d.strokePath >= 0) {
    d.content.paths[static_cast<std::size_t>(d.strokePath)].segments.push_back(s);
    ++d.segments;
  }
  d.penX = s.x;
  d.penY = s.y;
}

void penMove(DrawingLayer& d, double x, double y) {
  d.fillStartX = x;
  d.fillStartY = y;
  addSegment(d, {DrawingSegment::Kind::Move, 0, 0, x, y});
}

void closeFill(DrawingLayer& d) {
  if (d.fillPath < 0) return;
  if (d.penX != d.fillStartX || d.penY != d.fillStartY)
    addSegment(d, {DrawingSegment::Kind::Line, 0, 0, d.fillStartX, d.fillStartY});
  d.fillPath = -1;
}

void openFill(DrawingLayer& d, std::optional<DrawingFill> fill) {
  closeFill(d);
  if (!fill) return;
  DrawingPath p;
  p.fill = std::move(fill);
  p.segments.push_back({DrawingSegment::Kind::Move, 0, 0, d.penX, d.penY});
  d.content.paths.push_back(std::move(p));
  d.fillPath = static_cast<int>(d.content.paths.size()) - 1;
  ++d.segments;
  d.fillStartX = d.penX;
  d.fillStartY = d.penY;
  // Strokes drawn from here on lie over this fill.
  d.strokePath = -1;
}

void setLineStyle(DrawingLayer& d, std::optional<DrawingLine> style) {
  d.strokePath = -1;
  d.line = std::move(style);
}

void penCubic(DrawingLayer& d, double c1x, double c1y, double c2x, double c2y, double x, double y) {
  // Four pieces of the curve, each a quadratic through its ends whose control point is the
  // one that best matches the piece's middle.
  const double p0x = d.penX, p0y = d.penY;
  auto at = [&](double t, double a, double b, double c, double e) {
    const double u = 1 - t;
    return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * e;
  };
  auto slope = [&](double t, double a, double b, double c, double e) {
    const double u = 1 - t;
    return 3 * (u * u * (b - a) + 2 * u * t * (c - b) + t * t * (e - c));
  };
  constexpr int kPieces = 4;
  for (int i = 0; i < kPieces; ++i) {
    const double t0 = double(i) / kPieces, t1 = double(i + 1) / kPieces, h = t1 - t0;
    const double ax = at(t0, p0x, c1x, c2x, x), ay = at(t0, p0y, c1y, c2y, y);
    const double bx = at(t1, p0x, c1x, c2x, x), by = at(t1, p0y, c1y, c2y, y);
    // The control point of a piece: where the end tangents meet, averaged from both ends.
    const double qx =
        (ax + slope(t0, p0x, c1x, c2x, x) * h / 2 + bx - slope(t1, p0x, c1x, c2x, x) * h / 2) / 2;
    const double qy =
        (ay + slope(t0, p0y, c1y, c2y, y) * h / 2 + by - slope(t1, p0y, c1y, c2y, y) * h / 2) / 2;
    curve(d, std::round(qx), std::round(qy), i + 1 == kPieces ? x : std::round(bx),
          i + 1 == kPieces ? y : std::round(by));
  }
}

void penRect(DrawingLayer& d, double x, double y, double w, double h) {
  penMove(d, x, y);
  line(d, x + w, y);
  line(d, x + w, y + h);
  line(d, x, y + h);
  line(d, x, y);
}

void penEllipse(DrawingLayer& d, double x, double y, double w, double h) {
  const double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
  penMove(d, cx + rx, cy);
  for (int q = 0; q < 4; ++q) quarter(d, cx, cy, rx, ry, q * std::numbers::pi / 2);
}

void penRoundRect(DrawingLayer& d, double x, double y, double w, double h, double ew, double eh) {
  const double rx = std::clamp(ew / 2, 0.0, std::abs(w) / 2) * (w < 0 ? -1 : 1);
  const double ry = std::clamp(eh / 2, 0.0, std::abs(h) / 2) * (h < 0 ? -1 : 1);
  if (rx == 0 || ry == 0) {
    penRect(d, x, y, w, h);
    return;
  }
  constexpr double pi = std::numbers::pi;
  penMove(d, x + w, y + h - ry);
  quarter(d, x + w - rx, y + h - ry, rx, ry, 0);
  line(d, x + rx, y + h);
  quarter(d, x + rx, y + h - ry, rx, ry, pi / 2);
  line(d, x, y + ry);
  quarter(d, x + rx, y + ry, rx, ry, pi);
  line(d, x + w - rx, y);
  quarter(d, x + w - rx, y + ry, rx, ry, 3 * pi / 2);
  line(d, x + w, y + h - ry);
}

}  // namespace movie::rt
