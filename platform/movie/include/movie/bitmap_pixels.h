#pragma once
// Pixels a script made or changed (flash.display.BitmapData): the runtime keeps them, the
// renderer draws them where a clip shows the bitmap.
#include <atomic>
#include <cstdint>
#include <vector>

namespace movie {

struct BitmapPixels {
  int width = 0, height = 0;
  bool transparent = true;
  std::vector<std::uint32_t> argb;  // row by row, 0xAARRGGBB, not premultiplied
  std::uint64_t revision = 0;       // new for every change: the renderer's cache key
};

// A revision no other pixels in the process had: both script engines take theirs from here,
// so that the renderer's cache never mistakes one bitmap's pictures for another's.
inline std::uint64_t nextPixelRevision() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace movie
