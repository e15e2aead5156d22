#pragma once
// The names scripts give the stage's fitting: Stage.scaleMode and Stage.align as both script
// engines read and write them.
#include <optional>
#include <string>
#include <string_view>

#include "movie/types.h"

namespace movie::rt {

// "showAll", "noBorder", "exactFit" or "noScale" in any case; nullopt for any other text.
std::optional<ScaleMode> scaleModeNamed(std::string_view name);
const char* scaleModeName(ScaleMode mode);
// The letters T, B, L and R in any order and case; other characters are ignored, so a text
// without them centres the stage.
std::uint8_t alignNamed(std::string_view text);
// The edges as the StageAlign constants spell them: top or bottom first ("TL", "B", "").
std::string alignName(std::uint8_t align);

}  // namespace movie::rt
