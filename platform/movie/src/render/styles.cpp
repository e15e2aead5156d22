#include "styles.h"

#include <algorithm>
#include <cmath>

namespace movie::render {
namespace {

Rgba readColor(Reader& r, int shapeVersion) { return shapeVersion >= 3 ? r.rgba() : r.rgb(); }

std::size_t readCount(Reader& r, bool extended) {
  std::size_t n = r.u8();
  if (n == 0xFF && extended) n = r.u16();
  return n;
}

Gradient readGradient(Reader& r, int shapeVersion, bool focal) {
  Gradient g;
  r.align();
  g.spread = static_cast<int>(r.ub(2));
  g.interpolation = static_cast<int>(r.ub(2));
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
  f.repeat = type == 0x40 || type == 0x42;
  f.smooth = type == 0x40 || type == 0x41;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

std::uint8_t lerp8(std::uint8_t a, std::uint8_t b, double t) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(lerp(a, b, t)), 0L, 255L));
}

Rgba lerp(Rgba a, Rgba b, double t) {
  return {lerp8(a.r, b.r, t), lerp8(a.g, b.g, t), lerp8(a.b, b.b, t), lerp8(a.a, b.a, t)};
}

Matrix lerp(const Matrix& a, const Matrix& b, double t) {
  return {lerp(a.a, b.a, t), lerp(a.b, b.b, t), lerp(a.c, b.c, t),
          lerp(a.d, b.d, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
}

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
  r.ub(5);
  l.noClose = r.ub(1) != 0;
  l.endCap = static_cast<int>(r.ub(2));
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
  for (std::size_t i = 0; i < nf && !r.failed(); ++i) s.fills.push_back(readFillStyle(r, shapeVersion));
  std::size_t nl = readCount(r, shapeVersion >= 2);
  for (std::size_t i = 0; i < nl && !r.failed(); ++i) {
    LineStyle l;
    l.width = r.u16();
    if (shapeVersion >= 4) {
      readLineFlags(r, l, l.hasFill);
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
