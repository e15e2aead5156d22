#pragma once
// What a dictionary entry is, from the code of the tag that defines it, and the bounds that
// the kinds with a RECT after their id declare.
#include <cstdint>
#include <optional>

#include "movie/library.h"
#include "movie/types.h"

namespace movie {

enum class CharacterKind : std::uint8_t {
  None,         // no character (unknown id)
  Shape,        // DefineShape 1..4
  MorphShape,   // DefineMorphShape 1 and 2
  StaticText,   // DefineText 1 and 2
  EditText,     // DefineEditText
  Font,         // DefineFont 1..4
  Bitmap,       // DefineBits, DefineBitsJPEG2..4, DefineBitsLossless 1 and 2
  Button,       // DefineButton 1 and 2
  Sprite,       // DefineSprite
  Sound,        // DefineSound
  VideoStream,  // DefineVideoStream
  BinaryData,   // DefineBinaryData
  Other,        // a code the dictionary keeps but nothing draws or plays
};

CharacterKind characterKind(std::uint16_t code);
inline CharacterKind characterKind(const TagRef* tag) {
  return tag ? characterKind(tag->code) : CharacterKind::None;
}

// Shapes, morph shapes (their start bounds), static and edit texts: the RECT their body states
// after the id. Null for other kinds and for a body too short for it.
std::optional<Rect> declaredBounds(const TagRef& tag);

}  // namespace movie
