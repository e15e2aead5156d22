#pragma once
// Shape records turned into drawable layers: closed fill paths per fill style and stroke
// paths per line style, one layer per style array (NewStyles starts a new layer).
#include <QPainterPath>
#include <optional>
#include <vector>

#include "movie/library.h"
#include "movie/reader.h"
#include "styles.h"

namespace movie::render {

// One record of a shape, with absolute coordinates (twips).
struct ShapeEvent {
  bool isEdge = false;
  // Style change
  bool hasMove = false;
  double mx = 0, my = 0;
  bool setFill0 = false, setFill1 = false, setLine = false;
  std::uint32_t fill0 = 0, fill1 = 0, line = 0;
  int newStyles = -1;  // index into ParsedShape::styleSets
  // Edge
  bool curve = false;
  double x0 = 0, y0 = 0, cx = 0, cy = 0, x1 = 0, y1 = 0;
};

struct ParsedShape {
  std::vector<StyleSet> styleSets;  // [0] is the initial set
  std::vector<ShapeEvent> events;
  bool ok = true;
};

inline constexpr std::size_t kMaxShapeRecords = 250'000;

// Reads ShapeRecords up to EndShapeRecord, kMaxShapeRecords at most (ok is false beyond). With shapeVersion 0 the records are a glyph or
// morph edge list: NewStyles is not allowed to carry arrays.
void readShapeRecords(Reader& r, int shapeVersion, unsigned fillBits, unsigned lineBits,
                      ParsedShape& out);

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

// The union of two outlines (clip layers). Qt's exact union costs far more than quadratic time in
// the elements, so beyond kMaxExactUnion elements in all the paths are joined as they are under
// the winding rule: a shape's fill contours keep the fill on one side, so for the contours of
// sound shapes that is the same area.
inline constexpr int kMaxExactUnion = 4096;
QPainterPath unite(const QPainterPath& a, const QPainterPath& b);

// Glyph or any style-less SHAPE: one path of all its edges, odd-even.
QPainterPath glyphPath(Reader& r);

}  // namespace movie::render
