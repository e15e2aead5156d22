#include "shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace movie::render {
namespace {

struct Edge {
  double x0, y0, cx, cy, x1, y1;
  bool curve;
  Edge reversed() const { return {x1, y1, cx, cy, x0, y0, curve}; }
};

void addEdge(QPainterPath& p, const Edge& e) {
  if (e.curve) {
    p.quadTo(e.cx, e.cy, e.x1, e.y1);
  } else {
    p.lineTo(e.x1, e.y1);
  }
}

// Joins the edges of one fill into closed contours: each contour goes on with an unused edge
// that starts where the last one ended. The edges are sorted by start point once, and each group
// of edges sharing a start keeps a cursor past its used ones, so linking costs O(n log n) however
// the edges meet (a hash of points could be flooded with collisions, a scan per point is
// quadratic when many edges share a point).
QPainterPath linkContours(const std::vector<Edge>& edges, Qt::FillRule rule) {
  QPainterPath path;
  path.setFillRule(rule);
  const std::size_t n = edges.size();
  auto before = [](double ax, double ay, double bx, double by) { return ax < bx || (ax == bx && ay < by); };
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return before(edges[a].x0, edges[a].y0, edges[b].x0, edges[b].y0);
  });
  // cursor[g]: for the group that starts at sorted position g, the first entry not yet known used.
  std::vector<std::size_t> cursor(n);
  std::iota(cursor.begin(), cursor.end(), std::size_t{0});
  std::vector<bool> used(n, false);
  auto startingAt = [&](double x, double y) -> std::size_t {
    auto it = std::lower_bound(order.begin(), order.end(), 0,
                               [&](std::size_t e, int) { return before(edges[e].x0, edges[e].y0, x, y); });
    if (it == order.end() || edges[*it].x0 != x || edges[*it].y0 != y) return n;
    const auto group = static_cast<std::size_t>(it - order.begin());
    std::size_t& c = cursor[group];
    while (c < n && edges[order[c]].x0 == x && edges[order[c]].y0 == y && used[order[c]]) ++c;
    if (c == n || edges[order[c]].x0 != x || edges[order[c]].y0 != y) return n;
    return order[c];
  };
  for (std::size_t first = 0; first < n; ++first) {
    if (used[first]) continue;
    used[first] = true;
    const Edge& e0 = edges[first];
    path.moveTo(e0.x0, e0.y0);
    addEdge(path, e0);
    double x = e0.x1, y = e0.y1;
    while (!(x == e0.x0 && y == e0.y0)) {
      const std::size_t next = startingAt(x, y);
      if (next == n) break;  // open contour: closed by the fill anyway
      used[next] = true;
      addEdge(path, edges[next]);
      x = edges[next].x1;
      y = edges[next].y1;
    }
    path.closeSubpath();
  }
  return path;
}

struct StrokeBuilder {
  QPainterPath path;
  bool open = false;
  double sx = 0, sy = 0, ex = 0, ey = 0;
  bool closeLoops = true;
  void finishSubpath() {
    int last = path.elementCount() - 1;
    if (open && sx == ex && sy == ey && last > 0) {
      if (closeLoops) {
        path.closeSubpath();
      } else {
        // Qt joins a subpath that ends where it starts; NoClose wants caps there, so the end
        // stops a hundredth of a twip short.
        QPointF end = path.elementAt(last), prev = path.elementAt(last - 1);
        QPointF d = end - prev;
        double len = std::hypot(d.x(), d.y());
        if (len > 0)
          path.setElementPositionAt(last, end.x() - d.x() / len * 0.01, end.y() - d.y() / len * 0.01);
      }
    }
    open = false;
  }
  void add(const Edge& e) {
    if (!open || e.x0 != ex || e.y0 != ey) {
      finishSubpath();
      path.moveTo(e.x0, e.y0);
      sx = e.x0;
      sy = e.y0;
      open = true;
    }
    addEdge(path, e);
    ex = e.x1;
    ey = e.y1;
  }
};

void flushLayer(const StyleSet& styles, std::vector<std::vector<Edge>>& fillEdges,
                std::vector<StrokeBuilder>& strokes, Qt::FillRule rule, std::vector<ShapeLayer>& layers) {
  ShapeLayer layer;
  for (std::size_t i = 0; i < fillEdges.size(); ++i) {
    if (fillEdges[i].empty() || i >= styles.fills.size()) continue;
    layer.fills.emplace_back(styles.fills[i], linkContours(fillEdges[i], rule));
  }
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (strokes[i].path.isEmpty() || i >= styles.lines.size()) continue;
    strokes[i].finishSubpath();
    layer.strokes.emplace_back(styles.lines[i], strokes[i].path);
  }
  if (!layer.fills.empty() || !layer.strokes.empty()) layers.push_back(std::move(layer));
  fillEdges.clear();
  strokes.clear();
}

}  // namespace

ShapeModel buildShape(const ParsedShape& shape, Qt::FillRule rule) {
  ShapeModel m;
  m.fillRule = rule;
  static const StyleSet kNone;
  const StyleSet* styles = shape.styleSets.empty() ? &kNone : &shape.styleSets[0];
  std::vector<std::vector<Edge>> fillEdges;
  std::vector<StrokeBuilder> strokes;
  std::uint32_t fill0 = 0, fill1 = 0, line = 0;
  auto closeLoops = [&](std::uint32_t i) {
    return i == 0 || i > styles->lines.size() || !styles->lines[i - 1].noClose;
  };
  for (const ShapeEvent& ev : shape.events) {
    if (!ev.isEdge) {
      if (ev.newStyles >= 0) {
        flushLayer(*styles, fillEdges, strokes, rule, m.layers);
        styles = &shape.styleSets[static_cast<std::size_t>(ev.newStyles)];
        fill0 = fill1 = line = 0;
      }
      if (ev.setFill0) fill0 = ev.fill0;
      if (ev.setFill1) fill1 = ev.fill1;
      if (ev.setLine) line = ev.line;
      continue;
    }
    Edge e{ev.x0, ev.y0, ev.cx, ev.cy, ev.x1, ev.y1, ev.curve};
    if (fill1 != 0 && fill1 <= styles->fills.size()) {
      if (fillEdges.size() < fill1) fillEdges.resize(fill1);
      fillEdges[fill1 - 1].push_back(e);
    }
    if (fill0 != 0 && fill0 <= styles->fills.size()) {
      if (fillEdges.size() < fill0) fillEdges.resize(fill0);
      fillEdges[fill0 - 1].push_back(e.reversed());
    }
    if (line != 0 && line <= styles->lines.size()) {
      if (strokes.size() < line) strokes.resize(line);
      strokes[line - 1].closeLoops = closeLoops(line);
      strokes[line - 1].add(e);
    }
  }
  flushLayer(*styles, fillEdges, strokes, rule, m.layers);
  for (const auto& layer : m.layers) {
    for (const auto& [style, path] : layer.fills) m.extent |= path.boundingRect();
    for (const auto& [style, path] : layer.strokes) {
      double h = style.width / 2;
      m.extent |= path.boundingRect().adjusted(-h, -h, h, h);
      m.maxStroke = std::max(m.maxStroke, style.width);
    }
  }
  return m;
}

QPainterPath ShapeModel::outline() const {
  QPainterPath all;
  all.setFillRule(fillRule);
  for (const auto& layer : layers) {
    for (const auto& [style, path] : layer.fills) all = all.isEmpty() ? path : unite(all, path);
  }
  return all;
}

QPainterPath unite(const QPainterPath& a, const QPainterPath& b) {
  if (a.elementCount() + b.elementCount() <= kMaxExactUnion) return a.united(b);
  QPainterPath joined = a;
  joined.addPath(b);
  joined.setFillRule(Qt::WindingFill);
  return joined;
}

std::optional<ShapeModel> decodeShape(const TagRef& tag) {
  const std::optional<ShapeRecord> rec = readShape(tag);
  if (!rec) return std::nullopt;
  // A damaged tail keeps what was read before it: the player shows as much as is sound.
  ShapeModel m = buildShape(rec->shape, rec->windingFill ? Qt::WindingFill : Qt::OddEvenFill);
  m.bounds = rec->bounds;
  return m;
}

QPainterPath glyphPath(const ParsedShape& glyph) {
  QPainterPath p;
  p.setFillRule(Qt::OddEvenFill);
  bool open = false;
  double ex = 0, ey = 0;
  for (const ShapeEvent& ev : glyph.events) {
    if (!ev.isEdge) continue;
    if (!open || ev.x0 != ex || ev.y0 != ey) {
      if (open) p.closeSubpath();
      p.moveTo(ev.x0, ev.y0);
      open = true;
    }
    addEdge(p, Edge{ev.x0, ev.y0, ev.cx, ev.cy, ev.x1, ev.y1, ev.curve});
    ex = ev.x1;
    ey = ev.y1;
  }
  if (open) p.closeSubpath();
  return p;
}

}  // namespace movie::render
