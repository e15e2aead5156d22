#pragma once
// What a script drew into a clip with the drawing API (moveTo, lineTo, beginFill, ...): fill
// and stroke paths in the clip's twips, in the order they are drawn. The runtime builds it, the
// renderer draws it as it draws shapes.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "movie/bitmap_pixels.h"
#include "movie/types.h"

namespace movie {

struct DrawingFill {
  enum class Kind : std::uint8_t { Solid, Linear, Radial, Focal, Bitmap };
  Kind kind = Kind::Solid;
  Rgba color{0, 0, 0, 255};
  Matrix matrix;  // the gradient square (±16384) or the bitmap's pixels -> the clip's twips
  std::vector<std::pair<std::uint8_t, Rgba>> stops;  // ratio 0..255, colour
  int spread = 0;                                    // 0 pad, 1 reflect, 2 repeat
  int interpolation = 0;                             // 0 RGB, 1 linear RGB
  double focal = 0;                                  // -1..1
  std::uint16_t bitmapId = 0;
  std::shared_ptr<const BitmapPixels> pixels;  // a script's bitmap, drawn instead of bitmapId
  bool repeat = true, smooth = false;
};

struct DrawingLine {
  double width = 0;  // twips; 0 a hairline
  Rgba color{0, 0, 0, 255};
  int caps = 0;  // 0 round, 1 none, 2 square
  int join = 0;  // 0 round, 1 bevel, 2 miter
  double miterLimit = 3;
  bool noHScale = false, noVScale = false;
};

struct DrawingSegment {
  enum class Kind : std::uint8_t { Move, Line, Curve };
  Kind kind = Kind::Move;
  double cx = 0, cy = 0;  // the control point of a curve
  double x = 0, y = 0;    // where the segment ends
};

// A fill path (its subpaths close by themselves) or a stroke path.
struct DrawingPath {
  std::optional<DrawingFill> fill;
  std::optional<DrawingLine> line;
  std::vector<DrawingSegment> segments;
};

struct Drawing {
  std::vector<DrawingPath> paths;
  // New for every change of any drawing in the process: the renderer's cache key.
  std::uint64_t revision = 0;
};

}  // namespace movie
