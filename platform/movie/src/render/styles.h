#pragma once
// Fill and line styles of shapes and morph shapes, as read from their records.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "movie/bitmap_pixels.h"
#include "movie/reader.h"
#include "movie/types.h"

namespace movie::render {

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
  int join = 0;      // 0 round, 1 bevel, 2 miter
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
StyleSet interpolate(const MorphStyles& styles, double t);
FillStyle interpolate(const FillStyle& a, const FillStyle& b, double t);

}  // namespace movie::render
