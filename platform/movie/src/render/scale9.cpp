/*
 * Finds the scaling grid of a character and cuts its placed bounds into up to nine cells. Grid
 * lookups are cached per id, misses included. Each axis is split on its own, then the two splits
 * are crossed into cells.
 */
#include "scale9.h"

#include <algorithm>

#include "movie/decode/shape_records.h"

namespace movie::render {

const Rect* ScalingGrids::find(std::uint16_t id) const {
  auto it = grids_.find(id);
  if (it == grids_.end()) {
    std::optional<Rect> grid;
    auto at = lib_.attachments.find(id);
    if (at != lib_.attachments.end()) {
      for (const TagRef& t : at->second)
        if (auto g = readScalingGrid(t)) grid = g;
    }
    it = grids_.emplace(id, grid).first;
  }
  // Map nodes stay put on rehash, so the pointer outlives later lookups.
  return it->second ? &*it->second : nullptr;
}

std::vector<GridCell> gridCells(const QRectF& local, const Rect& grid, const Matrix& m) {
  std::vector<GridCell> out;
  // Written as negations so that a NaN scale is rejected too.
  if (!(m.a > 0) || !(m.d > 0) || local.isEmpty()) return out;
  auto axis = [](double lo, double hi, double g0, double g1, double scale, double shift, double(&src)[4],
                 double(&dst)[4]) {
    src[0] = lo;
    src[3] = hi;
    src[1] = std::clamp(g0, lo, hi);
    src[2] = std::clamp(g1, src[1], hi);
    dst[0] = lo * scale + shift;
    dst[3] = hi * scale + shift;
    double first = src[1] - src[0], last = src[3] - src[2], span = dst[3] - dst[0];
    // Margins keep their local length unless they overrun the span: 0..100 with grid 20..80 at
    // scale 0.2 spans 20, so both margins halve to 10 and the centre vanishes.
    if (first + last > span && first + last > 0) {
      const double f = span / (first + last);
      first *= f;
      last *= f;
    }
    dst[1] = dst[0] + first;
    dst[2] = dst[3] - last;
  };
  double sx[4], dx[4], sy[4], dy[4];
  axis(local.left(), local.right(), grid.xmin, grid.xmax, m.a, m.tx, sx, dx);
  axis(local.top(), local.bottom(), grid.ymin, grid.ymax, m.d, m.ty, sy, dy);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const double sw = sx[i + 1] - sx[i], sh = sy[j + 1] - sy[j];
      const double dw = dx[i + 1] - dx[i], dh = dy[j + 1] - dy[j];
      // Also keeps the divisions below from dividing by zero.
      if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
      const double a = dw / sw, d = dh / sh;
      GridCell c{QRectF(QPointF(dx[i], dy[j]), QPointF(dx[i + 1], dy[j + 1])),
                 QTransform(a, 0, 0, d, dx[i] - a * sx[i], dy[j] - d * sy[j]),
                 {i == 0, j == 0, i == 2, j == 2}};
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace movie::render
