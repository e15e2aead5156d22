/*
 * Records a vector shape as a list of drawing operations plus groups of fill and line styles, then
 * serialises both into SWF shape data. Drawing calls only append to ops_; nothing is encoded until
 * shapeWithStyle, edges or shapeOnly replays the list through writeRecords. Styles must be added
 * before they are selected, because adding one returns the index that the setters take. Starting a
 * new group restarts those indexes, and the replay switches groups at the same point in the list.
 */
#include "swfgen/shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "swfgen/bit_writer.h"

namespace swfgen {

// Returns a 1-based index into the current group: the first fill gives 1, the second 2. Index 0 is
// left free to mean no fill. groups_ must hold at least one group, since back() is called
// unconditionally.
int Shape::fill(const FillStyle& f) {
  groups_.back().fills.push_back(f);
  return static_cast<int>(groups_.back().fills.size());
}

int Shape::solidFill(movie::Rgba c) {
  FillStyle f;
  f.color = c;
  return fill(f);
}

int Shape::linearGradient(const movie::Matrix& m, std::vector<GradientStop> stops) {
  FillStyle f;
  f.type = FillStyle::Linear;
  f.matrix = m;
  f.stops = std::move(stops);
  return fill(f);
}

int Shape::radialGradient(const movie::Matrix& m, std::vector<GradientStop> stops) {
  FillStyle f;
  f.type = FillStyle::Radial;
  f.matrix = m;
  f.stops = std::move(stops);
  return fill(f);
}

int Shape::bitmapFill(std::uint16_t bitmapId, const movie::Matrix& m, bool repeat, bool smooth) {
  FillStyle f;
  f.type = repeat ? (smooth ? FillStyle::BitmapRepeat : FillStyle::BitmapRepeatHard)
                  : (smooth ? FillStyle::BitmapClip : FillStyle::BitmapClipHard);
  f.matrix = m;
  f.bitmapId = bitmapId;
  return fill(f);
}

int Shape::lineStyle(std::uint16_t width, movie::Rgba c) {
  LineStyle l;
  l.width = width;
  l.color = c;
  return lineStyle(l);
}

int Shape::lineStyle(const LineStyle& l) {
  groups_.back().lines.push_back(l);
  return static_cast<int>(groups_.back().lines.size());
}

// The group and its marker operation are added together so that the replay can pair the nth marker
// with group n. Indexes handed out earlier belong to the previous group and must not be selected
// after this call.
void Shape::newStyles() {
  groups_.emplace_back();
  ops_.push_back({Op::NewStyles});
}

Shape& Shape::setFill0(int index) {
  ops_.push_back({Op::Fill0, index});
  return *this;
}
Shape& Shape::setFill1(int index) {
  ops_.push_back({Op::Fill1, index});
  return *this;
}
Shape& Shape::setLine(int index) {
  ops_.push_back({Op::Line_, index});
  return *this;
}
Shape& Shape::moveTo(std::int32_t x, std::int32_t y) {
  ops_.push_back({Op::Move, x, y});
  return *this;
}
Shape& Shape::lineTo(std::int32_t x, std::int32_t y) {
  ops_.push_back({Op::Line, x, y});
  return *this;
}
Shape& Shape::curveTo(std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y) {
  ops_.push_back({Op::Curve, cx, cy, x, y});
  return *this;
}

Shape& Shape::rectangle(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, int f, int line) {
  // With positive w and h and y pointing down, the path runs clockwise, so the interior lies to
  // the right of each edge. That is the side fill1 paints, which is why fill0 is cleared.
  setFill0(0).setFill1(f).setLine(line).moveTo(x, y);
  return lineTo(x + w, y).lineTo(x + w, y + h).lineTo(x, y + h).lineTo(x, y);
}

Shape& Shape::circle(std::int32_t cx, std::int32_t cy, std::int32_t r, int f, int line) {
  return ellipse(cx, cy, r, r, f, line);
}

Shape& Shape::ellipse(std::int32_t cx, std::int32_t cy, std::int32_t rx, std::int32_t ry, int f, int line) {
  // Eight quadratic segments; the control point sits on the bisector at r / cos(22.5 deg).
  const double pi = 3.14159265358979323846;
  const double k = 1.0 / std::cos(pi / 8);
  setFill0(0).setFill1(f).setLine(line).moveTo(cx + rx, cy);
  // For a circle of radius 100 at the origin, the first segment has its control point at (100, 41)
  // and ends at (71, 71).
  for (int i = 1; i <= 8; ++i) {
    const double a = i * pi / 4;
    const double m = a - pi / 8;
    const auto px = static_cast<std::int32_t>(std::lround(cx + rx * std::cos(a)));
    const auto py = static_cast<std::int32_t>(std::lround(cy + ry * std::sin(a)));
    const auto qx = static_cast<std::int32_t>(std::lround(cx + rx * k * std::cos(m)));
    const auto qy = static_cast<std::int32_t>(std::lround(cy + ry * k * std::sin(m)));
    // The last segment reuses the exact starting coordinates, so the outline closes regardless of
    // floating-point rounding.
    curveTo(qx, qy, i == 8 ? cx + rx : px, i == 8 ? cy : py);
  }
  return *this;
}

// An empty list records nothing, not even the style selections. Repeating the first point at the
// end is harmless, as the zero-length closing line is dropped when encoded.
Shape& Shape::polygon(const std::vector<std::pair<std::int32_t, std::int32_t>>& points, int f, int line) {
  if (points.empty()) return *this;
  setFill0(0).setFill1(f).setLine(line).moveTo(points[0].first, points[0].second);
  for (std::size_t i = 1; i < points.size(); ++i) lineTo(points[i].first, points[i].second);
  return lineTo(points[0].first, points[0].second);
}

// Control points count as well as end points, so the box encloses every curve but may be larger
// than it. A 100 by 50 rectangle at the origin with a line width of 20 yields x from -10 to 110
// and y from -10 to 60.
movie::Rect Shape::bounds() const {
  std::int32_t x0 = std::numeric_limits<std::int32_t>::max(), y0 = x0;
  std::int32_t x1 = std::numeric_limits<std::int32_t>::min(), y1 = x1;
  bool any = false;
  auto add = [&](std::int32_t x, std::int32_t y) {
    any = true;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  };
  for (const auto& op : ops_) {
    if (op.kind == Op::Move || op.kind == Op::Line) add(op.a, op.b);
    if (op.kind == Op::Curve) {
      add(op.a, op.b);
      add(op.c, op.d);
    }
  }
  if (!any) return {};
  // The widest line of all groups pads the box, whether or not an operation selects it.
  int widest = 0;
  for (const auto& g : groups_)
    for (const auto& l : g.lines) widest = std::max<int>(widest, l.width);
  const int half = widest / 2;
  return {x0 - half, x1 + half, y0 - half, y1 + half};
}

namespace {

void writeFill(BitWriter& w, const FillStyle& f, int version) {
  w.u8(f.type);
  switch (f.type) {
    case FillStyle::Solid:
      version >= 3 ? w.rgba(f.color) : w.rgb(f.color);
      break;
    case FillStyle::Linear:
    case FillStyle::Radial:
    case FillStyle::Focal:
      w.matrix(f.matrix);
      w.ub(2, f.spread);
      w.ub(2, f.interpolation);
      // The count field has four bits, so stops past the fifteenth are dropped. The loop below
      // must use the same limit or the reader would lose its place.
      w.ub(4, static_cast<std::uint32_t>(std::min<std::size_t>(f.stops.size(), 15)));
      for (std::size_t i = 0; i < f.stops.size() && i < 15; ++i) {
        w.u8(f.stops[i].ratio);
        version >= 3 ? w.rgba(f.stops[i].color) : w.rgb(f.stops[i].color);
      }
      if (f.type == FillStyle::Focal) w.fixed8(f.focalPoint);
      break;
    default:
      w.u16(f.bitmapId);
      w.matrix(f.matrix);
      break;
  }
}

void writeLine(BitWriter& w, const LineStyle& l, int version) {
  w.u16(l.width);
  // Before version 4 a line is only a width and a colour; caps, joins and line fills are not
  // written.
  if (version < 4) {
    version >= 3 ? w.rgba(l.color) : w.rgb(l.color);
    return;
  }
  // These flags, up to the end cap, fill exactly two bytes, and their order is fixed by the
  // format. The has-fill bit tells the reader whether a fill style or a plain RGBA colour follows.
  w.ub(2, l.startCap);
  w.ub(2, l.join);
  w.ub(1, l.fill.has_value());
  w.ub(1, l.noHScale);
  w.ub(1, l.noVScale);
  w.ub(1, l.pixelHinting);
  w.ub(5, 0);
  w.ub(1, l.noClose);
  w.ub(2, l.endCap);
  if (l.join == 2) w.fixed8(l.miterLimit);
  if (l.fill) {
    writeFill(w, *l.fill, version);
  } else {
    w.rgba(l.color);
  }
}

void writeCount(BitWriter& w, std::size_t n, int version) {
  // 0xFF is the escape for a 16-bit count, so 255 itself needs the long form; 254 is the largest
  // count stored in one byte.
  if (n >= 0xFF && version >= 2) {
    w.u8(0xFF);
    w.u16(static_cast<std::uint32_t>(n));
  } else {
    w.u8(static_cast<std::uint32_t>(n));
  }
}

void writeArrays(BitWriter& w, const Shape::Group& g, int version) {
  writeCount(w, g.fills.size(), version);
  for (const auto& f : g.fills) writeFill(w, f, version);
  writeCount(w, g.lines.size(), version);
  for (const auto& l : g.lines) writeLine(w, l, version);
}

// Sized by the count rather than count - 1, because indexes run from 0 to count. Four fills need
// three bits to hold the value 4.
unsigned indexBits(std::size_t count) { return BitWriter::bitsUnsigned(static_cast<std::uint32_t>(count)); }

void straight(BitWriter& w, std::int32_t dx, std::int32_t dy) {
  // Edges hold at most 17-bit deltas; split longer ones.
  if (dx > 65535 || dx < -65535 || dy > 65535 || dy < -65535) {
    straight(w, dx / 2, dy / 2);
    // The second half takes the remainder, so odd lengths lose nothing: 100001 becomes 50000 and
    // 50001.
    straight(w, dx - dx / 2, dy - dy / 2);
    return;
  }
  if (dx == 0 && dy == 0) return;
  // The width is stored as n - 2 in four bits, hence the minimum of 2.
  unsigned n = std::max({2u, BitWriter::bitsSigned(dx), BitWriter::bitsSigned(dy)});
  w.ub(1, 1);
  w.ub(1, 1);
  w.ub(4, n - 2);
  // Sloping lines carry both deltas. Horizontal and vertical ones carry a flag, set for vertical,
  // and a single delta.
  if (dx != 0 && dy != 0) {
    w.ub(1, 1);
    w.sb(n, dx);
    w.sb(n, dy);
  } else {
    w.ub(1, 0);
    w.ub(1, dx == 0);
    w.sb(n, dx == 0 ? dy : dx);
  }
}

// The control point is relative to the pen, and the end point is relative to the control point,
// not to the pen.
void curved(BitWriter& w, std::int32_t cdx, std::int32_t cdy, std::int32_t adx, std::int32_t ady) {
  unsigned n = std::max({2u, BitWriter::bitsSigned(cdx), BitWriter::bitsSigned(cdy),
                         BitWriter::bitsSigned(adx), BitWriter::bitsSigned(ady)});
  n = std::min(n, 17u);
  w.ub(1, 1);
  w.ub(1, 0);
  w.ub(4, n - 2);
  w.sb(n, cdx);
  w.sb(n, cdy);
  w.sb(n, adx);
  w.sb(n, ady);
}

}  // namespace

// Writes the records of `ops` (style changes batched before each edge), then the end record.
static void writeRecords(BitWriter& w, const std::vector<Shape::Op>& ops,
                         const std::vector<Shape::Group>& groups, int version, unsigned fillBits,
                         unsigned lineBits, bool withStyles = true) {
  std::size_t group = 0;
  // Absolute pen position, needed because edges are stored as deltas. After a move to (10, 10), a
  // line to (110, 10) is written as dx 100, dy 0.
  std::int32_t px = 0, py = 0;
  // Holds changes until an edge needs them. Setting the same item twice before an edge keeps only
  // the last value, so two moves in a row produce one.
  struct Pending {
    std::optional<int> fill0, fill1, line;
    std::optional<std::pair<std::int32_t, std::int32_t>> move;
    bool any() const { return fill0 || fill1 || line || move; }
  } pending;
  auto flush = [&] {
    if (!pending.any()) return;
    w.ub(1, 0);
    w.ub(1, 0);  // NewStyles goes in a record of its own
    w.ub(1, pending.line.has_value());
    w.ub(1, pending.fill1.has_value());
    w.ub(1, pending.fill0.has_value());
    w.ub(1, pending.move.has_value());
    // Values must follow in this order, move, fill0, fill1, line, although the flags above run the
    // other way. The move is written as absolute coordinates, not as a delta from the pen.
    if (pending.move) {
      const auto [x, y] = *pending.move;
      const unsigned n = std::max(BitWriter::bitsSigned(x), BitWriter::bitsSigned(y));
      w.ub(5, n);
      w.sb(n, x);
      w.sb(n, y);
      px = x;
      py = y;
    }
    if (pending.fill0) w.ub(fillBits, static_cast<std::uint32_t>(*pending.fill0));
    if (pending.fill1) w.ub(fillBits, static_cast<std::uint32_t>(*pending.fill1));
    if (pending.line) w.ub(lineBits, static_cast<std::uint32_t>(*pending.line));
    pending = {};
  };
  for (const auto& op : ops) {
    switch (op.kind) {
      case Shape::Op::Fill0:
        // Without styles, selections are discarded while moves and edges are still written.
        if (withStyles) pending.fill0 = op.a;
        break;
      case Shape::Op::Fill1:
        if (withStyles) pending.fill1 = op.a;
        break;
      case Shape::Op::Line_:
        if (withStyles) pending.line = op.a;
        break;
      case Shape::Op::Move:
        pending.move = {{op.a, op.b}};
        break;
      case Shape::Op::Line:
        flush();
        straight(w, op.a - px, op.b - py);
        px = op.a;
        py = op.b;
        break;
      case Shape::Op::Curve:
        flush();
        curved(w, op.a - px, op.b - py, op.c - op.a, op.d - op.b);
        px = op.c;
        py = op.d;
        break;
      case Shape::Op::NewStyles: {
        // Waiting selections refer to the old group and its bit widths, so they must go out before
        // either changes.
        flush();
        if (!withStyles || version < 2 || group + 1 >= groups.size()) break;
        ++group;
        w.ub(1, 0);
        w.ub(1, 1);
        w.ub(4, 0);
        writeArrays(w, groups[group], version);
        // Later selections are encoded with these widths, which must match the two fields written
        // next.
        fillBits = indexBits(groups[group].fills.size());
        lineBits = indexBits(groups[group].lines.size());
        w.ub(4, fillBits);
        w.ub(4, lineBits);
        break;
      }
    }
  }
  // Writes changes that no edge followed, such as a trailing move.
  flush();
  w.ub(6, 0);  // EndShapeRecord
  w.align();
}

// Only the first group goes into the header; later ones are embedded among the records where
// newStyles was called.
std::vector<std::uint8_t> Shape::shapeWithStyle(int version) const {
  BitWriter w;
  writeArrays(w, groups_.front(), version);
  const unsigned fb = indexBits(groups_.front().fills.size());
  const unsigned lb = indexBits(groups_.front().lines.size());
  w.ub(4, fb);
  w.ub(4, lb);
  writeRecords(w, ops_, groups_, version, fb, lb);
  return w.take();
}

// Writes no leading style arrays, so the caller's widths must be large enough for every index
// selected.
std::vector<std::uint8_t> Shape::edges(unsigned fillBits, unsigned lineBits, bool withStyles) const {
  BitWriter w;
  w.ub(4, fillBits);
  w.ub(4, lineBits);
  writeRecords(w, ops_, groups_, 3, fillBits, lineBits, withStyles);
  return w.take();
}

std::vector<std::uint8_t> Shape::shapeOnly() const {
  BitWriter w;
  w.ub(4, 1);
  w.ub(4, 0);
  // Version 1 keeps style arrays out of the records. With one fill bit and no line bits, fill
  // selections must be 0 or 1 and line selections 0.
  writeRecords(w, ops_, groups_, 1, 1, 0);
  return w.take();
}

}  // namespace swfgen
