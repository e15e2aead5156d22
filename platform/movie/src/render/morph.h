#pragma once
// DefineMorphShape and DefineMorphShape2: start and end shapes read once, any ratio built
// from them on demand.
#include <optional>

#include "shape.h"

namespace movie::render {

using MorphDefinition = movie::MorphRecord;

std::optional<MorphDefinition> decodeMorph(const TagRef& tag);
ShapeModel morphAt(const MorphDefinition& def, std::uint16_t ratio);

}  // namespace movie::render
