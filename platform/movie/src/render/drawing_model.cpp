#include "drawing_model.h"

#include <algorithm>

namespace movie::render {
namespace {

FillStyle fillStyleOf(const DrawingFill& f) {
  FillStyle s;
  s.color = f.color;
  s.matrix = f.matrix;
  s.bitmapId = f.bitmapId;
  s.pixels = f.pixels;
  s.repeat = f.repeat;
  s.smooth = f.smooth;
  s.gradient.spread = f.spread;
  s.gradient.interpolation = f.interpolation;
  s.gradient.focal = f.focal;
  for (const auto& [ratio, color] : f.stops) s.gradient.stops.push_back({double(ratio), color});
  switch (f.kind) {
    case DrawingFill::Kind::Solid:
      s.kind = FillStyle::Kind::Solid;
      break;
    case DrawingFill::Kind::Linear:
      s.kind = FillStyle::Kind::Linear;
      break;
    case DrawingFill::Kind::Radial:
      s.kind = FillStyle::Kind::Radial;
      break;
    case DrawingFill::Kind::Focal:
      s.kind = FillStyle::Kind::Focal;
      break;
    case DrawingFill::Kind::Bitmap:
      s.kind = FillStyle::Kind::Bitmap;
      break;
  }
  return s;
}

LineStyle lineStyleOf(const DrawingLine& l) {
  LineStyle s;
  s.width = l.width;
  s.color = l.color;
  s.startCap = s.endCap = l.caps;
  s.join = l.join;
  s.miterLimit = l.miterLimit;
  s.noHScale = l.noHScale;
  s.noVScale = l.noVScale;
  return s;
}

QPainterPath pathOf(const DrawingPath& p) {
  QPainterPath out;
  for (const DrawingSegment& s : p.segments) {
    switch (s.kind) {
      case DrawingSegment::Kind::Move:
        out.moveTo(s.x, s.y);
        break;
      case DrawingSegment::Kind::Line:
        out.lineTo(s.x, s.y);
        break;
      case DrawingSegment::Kind::Curve:
        out.quadTo(s.cx, s.cy, s.x, s.y);
        break;
    }
  }
  return out;
}

}  // namespace

ShapeModel drawingModel(const Drawing& drawing) {
  ShapeModel m;
  m.fillRule = Qt::OddEvenFill;
  // One layer a path keeps the order they were drawn in: a fill under the lines drawn after it.
  for (const DrawingPath& p : drawing.paths) {
    QPainterPath path = pathOf(p);
    path.setFillRule(Qt::OddEvenFill);
    ShapeLayer layer;
    if (p.fill) {
      m.extent |= path.boundingRect();
      layer.fills.emplace_back(fillStyleOf(*p.fill), path);
    } else if (p.line) {
      const double h = std::max(p.line->width, 20.0) / 2;
      m.extent |= path.boundingRect().adjusted(-h, -h, h, h);
      m.maxStroke = std::max(m.maxStroke, p.line->width);
      layer.strokes.emplace_back(lineStyleOf(*p.line), path);
    }
    m.layers.push_back(std::move(layer));
  }
  const QRect r = m.extent.toAlignedRect();
  m.bounds = Rect{r.left(), r.right() + 1, r.top(), r.bottom() + 1};
  return m;
}

const ShapeModel& DrawingCache::model(const Drawing& drawing) {
  auto it = models_.find(&drawing);
  // The address may belong to a drawing made since in the place of a freed one: the revision,
  // unique in the process, tells.
  if (it != models_.end() && it->second.revision == drawing.revision) return it->second.model;
  std::size_t elements = 0;
  for (const DrawingPath& p : drawing.paths) elements += p.segments.size();
  if (it != models_.end()) {
    elements_ -= it->second.elements;
    models_.erase(it);
  }
  if (models_.size() >= kMaxModels || elements_ + elements > kMaxElements) {
    models_.clear();
    elements_ = 0;
  }
  elements_ += elements;
  Entry& e = models_[&drawing];
  e.revision = drawing.revision;
  e.elements = elements;
  e.model = drawingModel(drawing);
  return e.model;
}

}  // namespace movie::render
