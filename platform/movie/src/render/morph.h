#pragma once
// DefineMorphShape and DefineMorphShape2: start and end shapes read once, any ratio built
// from them on demand.
#include <optional>

#include "shape.h"

namespace movie::render {

struct MorphDefinition {
  Rect startBounds, endBounds;
  MorphStyles styles;
  ParsedShape start;            // style changes and edges
  std::vector<ShapeEvent> end;  // edges only (moves folded into their start points)
};

std::optional<MorphDefinition> decodeMorph(const TagRef& tag);
ShapeModel morphAt(const MorphDefinition& def, std::uint16_t ratio);

}  // namespace movie::render
