/*
 * Decodes shapes, morph shapes and glyph outlines into style tables and a flat list of events with
 * absolute coordinates. Style arrays come first where there are any, then two 4-bit widths for the
 * fill and line indices, then bit-packed records. One reader is handed from function to function,
 * so each must stop exactly where the next begins. The shape version picks the color layout and
 * whether styles may change midway; 0 stands for glyphs and morphs, which have no inline styles.
 */
#include "movie/decode/shape_records.h"

#include <algorithm>

#include "movie/decode/tag_codes.h"

namespace movie {
namespace {

Rgba readColor(Reader& r, int shapeVersion) { return shapeVersion >= 3 ? r.rgba() : r.rgb(); }

// 255 announces a 16-bit count when `extended` is set; otherwise it is the count itself.
std::size_t readCount(Reader& r, bool extended) {
  std::size_t n = r.u8();
  if (n == 0xFF && extended) n = r.u16();
  return n;
}

Gradient readGradient(Reader& r, int shapeVersion, bool focal) {
  Gradient g;
  // The matrix before this is bit-packed and can end inside a byte.
  r.align();
  g.spread = static_cast<int>(r.ub(2));
  g.interpolation = static_cast<int>(r.ub(2));
  // Spread, interpolation and count share one byte: 0x43 is spread 1, interpolation 0 and three
  // stops.
  unsigned n = r.ub(4);
  for (unsigned i = 0; i < n && !r.failed(); ++i) {
    GradientStop s;
    s.ratio = r.u8();
    s.color = readColor(r, shapeVersion);
    g.stops.push_back(s);
  }
  if (focal) g.focal = std::clamp(r.fixed8(), -1.0, 1.0);
  return g;
}

void readBitmapKind(FillStyle& f, std::uint8_t type) {
  f.kind = FillStyle::Kind::Bitmap;
  // 0x40 repeats and smooths, 0x41 only smooths, 0x42 only repeats, and 0x43 does neither.
  f.repeat = type == 0x40 || type == 0x42;
  f.smooth = type == 0x40 || type == 0x41;
}

// Returns the start and end fills. One type byte serves both, so they share their kind, their
// number of gradient stops and their bitmap, and differ in colors, ratios and matrices.
std::pair<FillStyle, FillStyle> readMorphFill(Reader& r) {
  FillStyle a, b;
  std::uint8_t type = r.u8();
  switch (type) {
    case 0x00:
      a.color = r.rgba();
      b.color = r.rgba();
      break;
    case 0x10:
    case 0x12:
    case 0x13: {
      a.kind = b.kind = type == 0x10   ? FillStyle::Kind::Linear
                        : type == 0x12 ? FillStyle::Kind::Radial
                                       : FillStyle::Kind::Focal;
      a.matrix = r.matrix();
      b.matrix = r.matrix();
      // The count byte may carry spread/interpolation bits in newer files: keep the count only.
      unsigned n = r.u8() & 0x0F;
      for (unsigned i = 0; i < n && !r.failed(); ++i) {
        GradientStop s, e;
        s.ratio = r.u8();
        s.color = r.rgba();
        e.ratio = r.u8();
        e.color = r.rgba();
        a.gradient.stops.push_back(s);
        b.gradient.stops.push_back(e);
      }
      if (type == 0x13) a.gradient.focal = b.gradient.focal = std::clamp(r.fixed8(), -1.0, 1.0);
      break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      readBitmapKind(a, type);
      readBitmapKind(b, type);
      a.bitmapId = b.bitmapId = r.u16();
      a.matrix = r.matrix();
      b.matrix = r.matrix();
      break;
    default:
      // Unknown type: the rest of the record cannot be located.
      r.seek(r.size() + 1);
      break;
  }
  return {a, b};
}

void readLineFlags(Reader& r, LineStyle& l, bool& hasFill) {
  r.align();
  l.startCap = static_cast<int>(r.ub(2));
  l.join = static_cast<int>(r.ub(2));
  hasFill = r.ub(1) != 0;
  l.noHScale = r.ub(1) != 0;
  l.noVScale = r.ub(1) != 0;
  r.ub(1);  // pixel hinting: no effect at our resolution
  // Unused bits, but they must be consumed: the reads here add up to 16 bits, and the next field
  // starts after them.
  r.ub(5);
  l.noClose = r.ub(1) != 0;
  l.endCap = static_cast<int>(r.ub(2));
  // The miter limit is stored for join 2 alone.
  if (l.join == 2) l.miterLimit = r.fixed8();
}

}  // namespace

FillStyle readFillStyle(Reader& r, int shapeVersion) {
  FillStyle f;
  std::uint8_t type = r.u8();
  switch (type) {
    case 0x00:
      f.color = readColor(r, shapeVersion);
      break;
    case 0x10:
    case 0x12:
    case 0x13:
      f.kind = type == 0x10   ? FillStyle::Kind::Linear
               : type == 0x12 ? FillStyle::Kind::Radial
                              : FillStyle::Kind::Focal;
      f.matrix = r.matrix();
      f.gradient = readGradient(r, shapeVersion, type == 0x13);
      break;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      readBitmapKind(f, type);
      f.bitmapId = r.u16();
      f.matrix = r.matrix();
      break;
    default:
      r.seek(r.size() + 1);  // unknown fill type: the rest cannot be located
      break;
  }
  return f;
}

StyleSet readStyleArrays(Reader& r, int shapeVersion) {
  StyleSet s;
  std::size_t nf = readCount(r, shapeVersion >= 2);
  // Testing the reader each time stops a large claimed count, up to 65535, from adding empty
  // styles once the data has run out.
  for (std::size_t i = 0; i < nf && !r.failed(); ++i) s.fills.push_back(readFillStyle(r, shapeVersion));
  std::size_t nl = readCount(r, shapeVersion >= 2);
  for (std::size_t i = 0; i < nl && !r.failed(); ++i) {
    LineStyle l;
    l.width = r.u16();
    if (shapeVersion >= 4) {
      readLineFlags(r, l, l.hasFill);
      // A version 4 line stores either a fill or a color, so reading both would lose the position.
      if (l.hasFill) {
        l.fill = readFillStyle(r, shapeVersion);
      } else {
        l.color = r.rgba();
      }
    } else {
      l.color = readColor(r, shapeVersion);
    }
    s.lines.push_back(l);
  }
  return s;
}

MorphStyles readMorphStyles(Reader& r, int morphVersion) {
  MorphStyles m;
  std::size_t nf = readCount(r, true);
  for (std::size_t i = 0; i < nf && !r.failed(); ++i) m.fills.push_back(readMorphFill(r));
  std::size_t nl = readCount(r, true);
  for (std::size_t i = 0; i < nl && !r.failed(); ++i) {
    LineStyle a, b;
    a.width = r.u16();
    b.width = r.u16();
    if (morphVersion >= 2) {
      readLineFlags(r, a, a.hasFill);
      // The flags are stored once for both ends. The end style copies them, leaving width and
      // color or fill to differ.
      b.startCap = a.startCap;
      b.endCap = a.endCap;
      b.join = a.join;
      b.miterLimit = a.miterLimit;
      b.noHScale = a.noHScale;
      b.noVScale = a.noVScale;
      b.noClose = a.noClose;
      b.hasFill = a.hasFill;
      if (a.hasFill) {
        auto f = readMorphFill(r);
        a.fill = f.first;
        b.fill = f.second;
      } else {
        a.color = r.rgba();
        b.color = r.rgba();
      }
    } else {
      a.color = r.rgba();
      b.color = r.rgba();
    }
    m.lines.emplace_back(a, b);
  }
  return m;
}

// Turns relative records into absolute ones: `x` and `y` carry the pen from record to record. The
// bit widths are by value because a style change can replace them midway.
void readShapeRecords(Reader& r, int shapeVersion, unsigned fillBits, unsigned lineBits, ParsedShape& out) {
  double x = 0, y = 0;
  while (!r.failed()) {
    // Bounds the memory a shape can take. The reader is left in the middle of the records, and
    // `ok` tells the caller that the outline is incomplete.
    if (out.events.size() >= kMaxShapeRecords) {
      out.ok = false;
      return;
    }
    ShapeEvent ev;
    if (r.ub(1)) {
      ev.isEdge = true;
      bool straight = r.ub(1) != 0;
      // The stored width is two less than the real one, so 0 to 15 mean 2 to 17 bits.
      unsigned n = r.ub(4) + 2;
      ev.x0 = x;
      ev.y0 = y;
      if (straight) {
        bool general = r.ub(1) != 0;
        bool vertical = !general && r.ub(1) != 0;
        double dx = 0, dy = 0;
        if (general || !vertical) dx = r.sb(n);
        if (general || vertical) dy = r.sb(n);
        x += dx;
        y += dy;
        // The midpoint as control point makes a straight edge a valid quadratic curve too: (0,0)
        // to (100,40) gets (50,20).
        ev.cx = (ev.x0 + x) / 2;
        ev.cy = (ev.y0 + y) / 2;
      } else {
        ev.curve = true;
        // The control point is relative to the start, the end point to the control point. From
        // (10,10), deltas (5,0) and (5,10) give control (15,10) and end (20,20).
        ev.cx = x + r.sb(n);
        ev.cy = y + r.sb(n);
        x = ev.cx + r.sb(n);
        y = ev.cy + r.sb(n);
      }
      ev.x1 = x;
      ev.y1 = y;
      out.events.push_back(ev);
      continue;
    }
    unsigned flags = r.ub(5);
    if (flags == 0) break;  // EndShapeRecord
    bool newStyles = flags & 0x10;
    ev.setLine = flags & 0x08;
    ev.setFill1 = flags & 0x04;
    ev.setFill0 = flags & 0x02;
    ev.hasMove = flags & 0x01;
    if (ev.hasMove) {
      unsigned n = r.ub(5);
      // A move is measured from the shape's origin, not from the pen, hence assignment instead of
      // addition.
      x = ev.mx = r.sb(n);
      y = ev.my = r.sb(n);
    }
    // These indices use the old widths; widths read below apply from the next record on. Fill 0
    // comes before fill 1 although its flag is the lower bit.
    if (ev.setFill0) ev.fill0 = r.ub(fillBits);
    if (ev.setFill1) ev.fill1 = r.ub(fillBits);
    if (ev.setLine) ev.line = r.ub(lineBits);
    if (newStyles && shapeVersion >= 2) {
      out.styleSets.push_back(readStyleArrays(r, shapeVersion));
      // For a shape tag, set 0 holds the initial styles, so its first inline set gets index 1.
      ev.newStyles = static_cast<int>(out.styleSets.size() - 1);
      fillBits = r.ub(4);
      lineBits = r.ub(4);
    }
    out.events.push_back(ev);
  }
  // The loop also ends when the data runs out, which is told apart from a proper end record here.
  if (r.failed()) out.ok = false;
}

// A glyph has no style arrays: it starts directly with the two widths, and `styleSets` stays
// empty.
ParsedShape readGlyphShape(std::span<const std::uint8_t> shape) {
  Reader r(shape);
  const unsigned fillBits = r.ub(4);
  const unsigned lineBits = r.ub(4);
  ParsedShape parsed;
  readShapeRecords(r, 0, fillBits, lineBits, parsed);
  return parsed;
}

std::optional<ShapeRecord> readShape(const TagRef& tag) {
  const int version = tag.code == tag::DefineShape    ? 1
                      : tag.code == tag::DefineShape2 ? 2
                      : tag.code == tag::DefineShape3 ? 3
                      : tag.code == tag::DefineShape4 ? 4
                                                      : 0;
  if (version == 0) return std::nullopt;
  ShapeRecord s;
  s.version = version;
  Reader r(tag.body);
  s.id = r.u16();
  s.bounds = r.rect();
  if (version == 4) {
    // Not kept, but it must be read to reach the flags.
    r.rect();  // edge bounds
    const std::uint8_t flags = r.u8();
    s.windingFill = flags & 0x04;
  }
  s.shape.styleSets.push_back(readStyleArrays(r, version));
  const unsigned fillBits = r.ub(4);
  const unsigned lineBits = r.ub(4);
  if (!r.failed()) readShapeRecords(r, version, fillBits, lineBits, s.shape);
  // A damaged tag still returns a record, with what was read so far. Callers must check
  // `shape.ok`.
  if (r.failed()) s.shape.ok = false;
  return s;
}

std::optional<MorphRecord> readMorph(const TagRef& tag) {
  const int version = tag.code == tag::DefineMorphShape ? 1 : tag.code == tag::DefineMorphShape2 ? 2 : 0;
  if (version == 0) return std::nullopt;
  MorphRecord d;
  d.version = version;
  Reader r(tag.body);
  d.id = r.u16();
  d.startBounds = r.rect();
  d.endBounds = r.rect();
  if (version == 2) {
    r.rect();  // start edge bounds
    r.rect();  // end edge bounds
    r.u8();    // flags
  }
  const std::uint32_t offset = r.u32();
  // The offset counts from the end of its own field to the end outline: read up to position 40, an
  // offset of 200 points to 240.
  const std::size_t endPos = r.pos() + offset;
  d.styles = readMorphStyles(r, version);
  d.start.styleSets.emplace_back();  // the styles are the morph arrays, interpolated when drawn
  const unsigned fillBits = r.ub(4);
  const unsigned lineBits = r.ub(4);
  readShapeRecords(r, 0, fillBits, lineBits, d.start);
  // An offset of 0, or one outside the body, is ignored, and reading goes on where the start
  // outline stopped.
  if (offset != 0 && endPos < r.size()) r.seek(endPos);
  r.align();
  const unsigned ef = r.ub(4);
  const unsigned el = r.ub(4);
  ParsedShape end;
  readShapeRecords(r, 0, ef, el, end);
  // Moves and style changes of the end outline are dropped. Its edges already hold absolute
  // coordinates, so the effect of the moves is not lost.
  for (const ShapeEvent& ev : end.events) {
    if (ev.isEdge) d.end.push_back(ev);
  }
  return d;
}

std::optional<Rect> readScalingGrid(const TagRef& tag) {
  if (tag.code != tag::DefineScalingGrid) return std::nullopt;
  Reader r(tag.body);
  // The leading id is read just to get past it.
  r.u16();
  const Rect g = r.rect();
  // An empty or inverted rectangle counts as no grid.
  if (r.failed() || g.width() <= 0 || g.height() <= 0) return std::nullopt;
  return g;
}

}  // namespace movie
