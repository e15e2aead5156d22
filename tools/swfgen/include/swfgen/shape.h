#pragma once
// Shapes for DefineShape 1-4 (and glyph outlines): style arrays and a path drawn with absolute
// twip coordinates. The builder turns it into style-change and edge records; bounds are
// computed from the points (plus half the widest line).
//
//   swfgen::Shape s;
//   int red = s.solidFill({255, 0, 0});
//   s.rectangle(0, 0, 2000, 1000, red);            // a 100 x 50 px red box
//   int blue = s.lineStyle(40, {0, 0, 255});
//   s.circle(1000, 500, 400, 0, blue);             // an unfilled blue ring
#include <cstdint>
#include <optional>
#include <vector>

#include "movie/types.h"

namespace swfgen {

struct GradientStop {
  std::uint8_t ratio;  // 0..255
  movie::Rgba color;
};

struct FillStyle {
  enum Type : std::uint8_t {
    Solid = 0x00,
    Linear = 0x10,
    Radial = 0x12,
    Focal = 0x13,
    BitmapRepeat = 0x40,
    BitmapClip = 0x41,
    BitmapRepeatHard = 0x42,
    BitmapClipHard = 0x43,
  };
  Type type = Solid;
  movie::Rgba color;                // Solid
  movie::Matrix matrix;             // gradients: gradient square -> shape; bitmaps: pixels -> twips
  std::vector<GradientStop> stops;  // gradients
  std::uint8_t spread = 0;          // 0 pad, 1 reflect, 2 repeat (Shape4)
  std::uint8_t interpolation = 0;   // 0 RGB, 1 linear RGB (Shape4)
  double focalPoint = 0;            // Focal
  std::uint16_t bitmapId = 0;       // bitmaps
};

struct LineStyle {
  std::uint16_t width = 20;  // twips
  movie::Rgba color;
  // DefineShape4 only (LINESTYLE2):
  std::uint8_t startCap = 0, endCap = 0;  // 0 round, 1 none, 2 square
  std::uint8_t join = 0;                  // 0 round, 1 bevel, 2 miter
  double miterLimit = 3;
  bool noHScale = false, noVScale = false, pixelHinting = false, noClose = false;
  std::optional<FillStyle> fill;  // stroke painted with a fill
};

class Shape {
 public:
  // Styles of the current style group; the index returned is what setFill/setLine take (1-based;
  // 0 = none).
  int fill(const FillStyle& f);
  int solidFill(movie::Rgba c);
  int linearGradient(const movie::Matrix& m, std::vector<GradientStop> stops);
  int radialGradient(const movie::Matrix& m, std::vector<GradientStop> stops);
  int bitmapFill(std::uint16_t bitmapId, const movie::Matrix& m, bool repeat = true, bool smooth = true);
  int lineStyle(std::uint16_t width, movie::Rgba c);
  int lineStyle(const LineStyle& l);
  // Starts a new style group (StateNewStyles, Shape2 and later): later styles and paths use it.
  void newStyles();

  // Path, absolute twips. setFill0: fill left of the edges; setFill1: right of them.
  Shape& setFill0(int index);
  Shape& setFill1(int index);
  Shape& setLine(int index);
  Shape& moveTo(std::int32_t x, std::int32_t y);
  Shape& lineTo(std::int32_t x, std::int32_t y);
  Shape& curveTo(std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y);

  // Closed figures drawn clockwise on screen (y down) with `fill` as FillStyle1 ... and a line.
  Shape& rectangle(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, int fill, int line = 0);
  Shape& circle(std::int32_t cx, std::int32_t cy, std::int32_t r, int fill, int line = 0);
  Shape& ellipse(std::int32_t cx, std::int32_t cy, std::int32_t rx, std::int32_t ry, int fill, int line = 0);
  // A closed polygon through the points.
  Shape& polygon(const std::vector<std::pair<std::int32_t, std::int32_t>>& points, int fill, int line = 0);

  movie::Rect bounds() const;  // of the points, widened by half the widest line
  // The SHAPEWITHSTYLE record for DefineShape `version` (1-4): style arrays, then records.
  std::vector<std::uint8_t> shapeWithStyle(int version) const;
  // The SHAPE record (glyphs): no style arrays; fill index 1 = the text colour.
  std::vector<std::uint8_t> shapeOnly() const;
  // A SHAPE record with the given index widths; without styles only moves and edges are kept
  // (the end shape of a morph).
  std::vector<std::uint8_t> edges(unsigned fillBits, unsigned lineBits, bool withStyles) const;

  struct Op {
    enum Kind : std::uint8_t { Move, Line, Curve, Fill0, Fill1, Line_, NewStyles } kind;
    std::int32_t a = 0, b = 0, c = 0, d = 0;
  };
  struct Group {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
  };

 private:
  std::vector<Group> groups_{Group{}};
  std::vector<Op> ops_;
};

}  // namespace swfgen
