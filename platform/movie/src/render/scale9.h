#pragma once
// DefineScalingGrid: a sprite or button scaled with its corners kept, its edges stretched
// along one axis and its centre along both.
#include <QRectF>
#include <QTransform>
#include <optional>
#include <unordered_map>
#include <vector>

#include "movie/library.h"
#include "movie/types.h"

namespace movie::render {

class ScalingGrids {
 public:
  explicit ScalingGrids(const CharacterLibrary& lib) : lib_(lib) {}
  // The centre rectangle (local twips) of a character, when a DefineScalingGrid names it.
  const Rect* find(std::uint16_t id) const;

 private:
  const CharacterLibrary& lib_;
  mutable std::unordered_map<std::uint16_t, std::optional<Rect>> grids_;
};

struct GridCell {
  QRectF dest;     // in the parent's coordinates
  QTransform own;  // stands in for the node's matrix inside this cell
  bool open[4];    // left, top, right, bottom edge is the outside of the grid
};

// The nine cells for content with local bounds `local` (twips), centre rectangle `grid`, placed
// by an axis-aligned matrix `m` with positive scales. Corners keep their size; when the
// clip is scaled below its corners, they shrink together. Empty cells are left out.
std::vector<GridCell> gridCells(const QRectF& local, const Rect& grid, const Matrix& m);

}  // namespace movie::render
