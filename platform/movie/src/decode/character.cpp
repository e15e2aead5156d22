/*
 * Sorts tag codes into kinds of character and reads the bounds that some of them declare. The
 * decoder relies on the same sorting to tell definitions from other tags.
 */
#include "movie/decode/character.h"

#include "movie/decode/tag_codes.h"
#include "movie/reader.h"

namespace movie {

// Adding a code here changes decoding too: any kind but Other makes the decoder take the first two
// body bytes as an id and file the tag in the library as a character.
CharacterKind characterKind(std::uint16_t code) {
  switch (code) {
    case tag::DefineShape:
    case tag::DefineShape2:
    case tag::DefineShape3:
    case tag::DefineShape4:
      return CharacterKind::Shape;
    case tag::DefineMorphShape:
    case tag::DefineMorphShape2:
      return CharacterKind::MorphShape;
    case tag::DefineText:
    case tag::DefineText2:
      return CharacterKind::StaticText;
    case tag::DefineEditText:
      return CharacterKind::EditText;
    case tag::DefineFont:
    case tag::DefineFont2:
    case tag::DefineFont3:
    case tag::DefineFont4:
      return CharacterKind::Font;
    case tag::DefineBits:
    case tag::DefineBitsJPEG2:
    case tag::DefineBitsJPEG3:
    case tag::DefineBitsJPEG4:
    case tag::DefineBitsLossless:
    case tag::DefineBitsLossless2:
      return CharacterKind::Bitmap;
    case tag::DefineButton:
    case tag::DefineButton2:
      return CharacterKind::Button;
    case tag::DefineSprite:
      return CharacterKind::Sprite;
    case tag::DefineSound:
      return CharacterKind::Sound;
    case tag::DefineVideoStream:
      return CharacterKind::VideoStream;
    case tag::DefineBinaryData:
      return CharacterKind::BinaryData;
    default:
      return CharacterKind::Other;
  }
}

// These four kinds share a layout of id, then rectangle, so one read serves them all. For a morph
// shape this is the start shape's bounds; its end bounds are not read.
std::optional<Rect> declaredBounds(const TagRef& tag) {
  switch (characterKind(tag.code)) {
    case CharacterKind::Shape:
    case CharacterKind::MorphShape:
    case CharacterKind::StaticText:
    case CharacterKind::EditText: {
      Reader r(tag.body);
      r.u16();
      const Rect rc = r.rect();
      if (r.failed()) return std::nullopt;
      return rc;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace movie
