#pragma once
// Filters and blend modes as PlaceObject3 and BUTTONRECORD carry them (and as scripts set
// them): typed records the decoder fills and the renderer draws.
#include <cstdint>
#include <vector>

#include "movie/types.h"

namespace movie {

// Values as stored; 0 reads as Normal.
enum class BlendMode : std::uint8_t {
  Normal = 1,
  Layer,
  Multiply,
  Screen,
  Lighten,
  Darken,
  Difference,
  Add,
  Subtract,
  Invert,
  Alpha,
  Erase,
  Overlay,
  Hardlight,
};

struct Filter {
  enum class Kind : std::uint8_t {
    DropShadow = 0,
    Blur,
    Glow,
    Bevel,
    GradientGlow,
    Convolution,
    ColorMatrix,
    GradientBevel,
  };
  Kind kind = Kind::Blur;
  Rgba color{0, 0, 0, 255};            // drop shadow, glow; a bevel's shadow colour
  Rgba highlight{255, 255, 255, 255};  // bevel
  std::vector<Rgba> colors;            // gradient glow / bevel stops
  std::vector<std::uint8_t> ratios;
  double blurX = 0, blurY = 0;  // stage pixels: the width of one box blur pass
  double angle = 0;             // radians, clockwise from the x axis (y points down)
  double distance = 0;          // stage pixels
  double strength = 1;
  bool inner = false, knockout = false, compositeSource = true, onTop = false;
  int passes = 1;
  // Convolution: matrixX × matrixY row-major; colour matrix: 20 values, 4 rows of 5.
  int matrixX = 0, matrixY = 0;
  std::vector<float> matrix;
  double divisor = 1, bias = 0;
  Rgba defaultColor{0, 0, 0, 0};
  bool clamp = true, preserveAlpha = true;
  bool operator==(const Filter&) const = default;
};

using FilterList = std::vector<Filter>;

}  // namespace movie
