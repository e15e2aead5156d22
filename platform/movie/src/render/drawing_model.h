#pragma once
// A clip's script drawing as a shape model, so that it is drawn, bounded and used as a mask
// the way shapes are. Kept per drawing revision.
#include <cstdint>
#include <map>

#include "movie/drawing.h"
#include "shape.h"

namespace movie::render {

ShapeModel drawingModel(const Drawing& drawing);

// One model for each drawing lately drawn, built again when its revision changes. At most
// kMaxModels drawings, and about kMaxElements path elements in all, are kept: past either
// the cache starts over.
class DrawingCache {
 public:
  const ShapeModel& model(const Drawing& drawing);

 private:
  static constexpr std::size_t kMaxModels = 256;
  static constexpr std::size_t kMaxElements = std::size_t{1} << 22;
  struct Entry {
    std::uint64_t revision = 0;
    std::size_t elements = 0;
    ShapeModel model;
  };
  std::map<const Drawing*, Entry> models_;
  std::size_t elements_ = 0;
};

}  // namespace movie::render
