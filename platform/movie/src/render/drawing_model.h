#pragma once
// A clip's script drawing as a shape model, so that it is drawn, bounded and used as a mask
// the way shapes are. Kept per drawing revision.
#include <cstdint>
#include <map>

#include "movie/drawing.h"
#include "shape.h"

namespace movie::render {

ShapeModel drawingModel(const Drawing& drawing);

// The models of the drawings lately drawn, by revision; a drawing that changes gets a new one.
class DrawingCache {
 public:
  const ShapeModel& model(const Drawing& drawing);

 private:
  static constexpr std::size_t kMaxModels = 256;
  std::map<std::uint64_t, ShapeModel> models_;
};

}  // namespace movie::render
