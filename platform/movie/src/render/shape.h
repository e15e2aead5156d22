#pragma once
// Shape records turned into drawable layers: closed fill paths per fill style and stroke
// paths per line style, one layer per style array (NewStyles starts a new layer).
#include <QPainterPath>
#include <optional>
#include <vector>

#include "movie/library.h"
#include "styles.h"

namespace movie::render {

using movie::kMaxShapeRecords;
using movie::ParsedShape;
using movie::readShapeRecords;
using movie::ShapeEvent;

struct ShapeLayer {
  std::vector<std::pair<FillStyle, QPainterPath>> fills;
  std::vector<std::pair<LineStyle, QPainterPath>> strokes;
};

struct ShapeModel {
  Rect bounds;
  std::vector<ShapeLayer> layers;
  Qt::FillRule fillRule = Qt::OddEvenFill;
  QRectF extent;         // what the paths cover, strokes at their width (shape twips)
  double maxStroke = 0;  // widest line (twips): strokes that do not scale reach this far too
  // Everything that fills (for clip layers and hit tests), in shape twips.
  QPainterPath outline() const;
};

ShapeModel buildShape(const ParsedShape& shape, Qt::FillRule rule);

// DefineShape 1..4 from its tag body (the id first). Null when the tag is not a shape.
std::optional<ShapeModel> decodeShape(const TagRef& tag);

// The edges of a style-less shape (a glyph) as one path, odd-even.
QPainterPath glyphPath(const ParsedShape& glyph);

// The union of two outlines (clip layers). Qt's exact union costs far more than quadratic time in
// the elements, so beyond kMaxExactUnion elements in all the paths are joined as they are under
// the winding rule: a shape's fill contours keep the fill on one side, so for the contours of
// sound shapes that is the same area.
inline constexpr int kMaxExactUnion = 4096;
QPainterPath unite(const QPainterPath& a, const QPainterPath& b);

}  // namespace movie::render
