#pragma once
// Pixels a script made or changed (flash.display.BitmapData): the runtime keeps them, the
// renderer draws them where a clip shows the bitmap.
#include <cstdint>
#include <vector>

namespace movie {

struct BitmapPixels {
  int width = 0, height = 0;
  bool transparent = true;
  std::vector<std::uint32_t> argb;  // row by row, 0xAARRGGBB, not premultiplied
  std::uint64_t revision = 0;       // new for every change: the renderer's cache key
};

}  // namespace movie
