#pragma once
// Shapes, morph shapes and glyph outlines as typed records: fill and line styles, and the shape
// records with their edges in absolute coordinates (twips, or EM units for glyphs). Turning them
// into paths is the renderer's business.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "movie/bitmap_pixels.h"
#include "movie/library.h"
#include "movie/reader.h"
#include "movie/types.h"

namespace movie {

struct GradientStop {
  double ratio = 0;  // 0..255; double so that morph shapes can interpolate it
  Rgba color;
};

struct Gradient {
  int spread = 0;         // 0 pad, 1 reflect, 2 repeat
  int interpolation = 0;  // 0 RGB, 1 linear RGB
  double focal = 0;       // -1..1, focal gradients only
  std::vector<GradientStop> stops;
};

struct FillStyle {
  enum class Kind { Solid, Linear, Radial, Focal, Bitmap };
  Kind kind = Kind::Solid;
  Rgba color;
  Matrix matrix;  // gradient square or bitmap pixels -> shape twips
  Gradient gradient;
  std::uint16_t bitmapId = 0;
  std::shared_ptr<const BitmapPixels> pixels;  // a script's bitmap instead of bitmapId
  bool repeat = true;
  bool smooth = true;
};

struct LineStyle {
  double width = 0;  // twips
  Rgba color;
  bool hasFill = false;
  FillStyle fill;
  int startCap = 0;  // 0 round, 1 none, 2 square
  int endCap = 0;
  int join = 0;  // 0 round, 1 bevel, 2 miter
  double miterLimit = 3;
  bool noHScale = false, noVScale = false, noClose = false;
};

struct StyleSet {
  std::vector<FillStyle> fills;
  std::vector<LineStyle> lines;
};

// shapeVersion: 1..4 for DefineShape..DefineShape4 (colour and count formats depend on it).
FillStyle readFillStyle(Reader& r, int shapeVersion);
StyleSet readStyleArrays(Reader& r, int shapeVersion);

// Morph shapes: every style comes as a start/end pair.
struct MorphStyles {
  std::vector<std::pair<FillStyle, FillStyle>> fills;
  std::vector<std::pair<LineStyle, LineStyle>> lines;
};
MorphStyles readMorphStyles(Reader& r, int morphVersion);  // 1 or 2

// One record of a shape, with absolute coordinates.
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

// Records (edges and style changes) per shape or glyph: a compressed tag of a few kilobytes can
// hold millions of tiny edges, which would cost hundreds of megabytes of paths. Authored shapes
// stay far below this; the records after it are left out.
inline constexpr std::size_t kMaxShapeRecords = 250'000;

// Reads ShapeRecords up to EndShapeRecord, kMaxShapeRecords at most (ok is false beyond). With
// shapeVersion 0 the records are a glyph or morph edge list: NewStyles is not allowed to carry
// arrays.
void readShapeRecords(Reader& r, int shapeVersion, unsigned fillBits, unsigned lineBits, ParsedShape& out);

// A SHAPE without styles (a glyph): its fill and line bit counts, then its records.
ParsedShape readGlyphShape(std::span<const std::uint8_t> shape);

// DefineShape 1..4. A damaged tail keeps what was read before it (ok is then false).
struct ShapeRecord {
  std::uint16_t id = 0;
  int version = 0;  // 1..4
  Rect bounds;
  bool windingFill = false;  // DefineShape4's UsesFillWindingRule
  ParsedShape shape;
};
std::optional<ShapeRecord> readShape(const TagRef& tag);

// DefineMorphShape 1 and 2: the start shape's style changes and edges, the end shape's edges.
struct MorphRecord {
  std::uint16_t id = 0;
  int version = 0;  // 1 or 2
  Rect startBounds, endBounds;
  MorphStyles styles;
  ParsedShape start;            // style changes and edges; its one style set is empty
  std::vector<ShapeEvent> end;  // edges only (moves folded into their start points)
};
std::optional<MorphRecord> readMorph(const TagRef& tag);

// DefineScalingGrid: the centre rectangle, when it is sound (positive width and height).
std::optional<Rect> readScalingGrid(const TagRef& tag);

}  // namespace movie
