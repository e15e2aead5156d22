#pragma once
// Fonts (DefineFont 1..3 with their DefineFontInfo) and static texts (DefineText 1 and 2) as
// typed records. Glyph outlines stay spans of the body, read with readGlyphShape where they are
// drawn; a static text's records are read one at a time, so a text costs no memory for glyphs
// it never draws.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "movie/library.h"
#include "movie/reader.h"
#include "movie/types.h"

namespace movie {

struct FontRecord {
  std::uint16_t id = 0;
  // Each glyph's SHAPE, in EM units. Empty for a glyph whose offsets overlap, run backwards or
  // point outside the glyph area: no byte is read as two glyphs, so decoding a font costs no
  // more than its length.
  std::vector<std::span<const std::uint8_t>> glyphs;
  std::vector<std::uint16_t> codes;    // character code of each glyph (may be shorter)
  std::vector<std::int16_t> advances;  // EM units, when hasLayout
  double em = 1024;                    // 20480 for DefineFont3
  double ascent = 0, descent = 0, leading = 0;
  bool hasLayout = false;
  bool bold = false, italic = false;
  std::string name;  // bytes as stored
};

// Null when the tag is not DefineFont, DefineFont2 or DefineFont3. `attachments` are the tags
// filed under the font's id (DefineFontInfo and DefineFontInfo2 give a DefineFont its codes).
std::optional<FontRecord> readFont(const TagRef& tag, const std::vector<TagRef>* attachments);

// One TEXTRECORD of a static text.
struct TextRecordRun {
  bool hasFont = false, hasColor = false;
  std::uint16_t fontId = 0;
  std::uint16_t fontHeight = 0;  // twips, with hasFont
  Rgba color;                    // with hasColor
  std::optional<std::int16_t> xOffset, yOffset;
  struct Glyph {
    std::uint32_t index = 0;
    std::int32_t advance = 0;
  };
  std::vector<Glyph> glyphs;  // at most 255
};

class StaticTextReader {
 public:
  // `valid()` is false when the tag is not DefineText or DefineText2.
  explicit StaticTextReader(const TagRef& tag);
  bool valid() const { return valid_; }
  std::uint16_t id() const { return id_; }
  const Rect& bounds() const { return bounds_; }
  const Matrix& matrix() const { return matrix_; }
  // The next record; false at the end record or where the body is damaged. A record cut short
  // comes with the glyphs read before the damage, and is the last.
  bool next(TextRecordRun& out);

 private:
  Reader r_;
  bool valid_ = false, rgba_ = false;
  std::uint16_t id_ = 0;
  Rect bounds_;
  Matrix matrix_;
  unsigned glyphBits_ = 0, advanceBits_ = 0;
};

}  // namespace movie
