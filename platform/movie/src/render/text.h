#pragma once
// Fonts (DefineFont 1..3 with DefineFontInfo) and static texts (DefineText 1 and 2), turned
// into filled glyph paths in the text character's own coordinates.
#include <QPainterPath>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "movie/library.h"
#include "movie/types.h"

namespace movie::render {

struct Font {
  std::vector<QPainterPath> glyphs;  // EM units
  std::vector<std::uint16_t> codes;  // character code of each glyph (may be empty)
  std::vector<double> advances;      // EM units, when hasLayout
  double em = 1024;                  // 20480 for DefineFont3
  double ascent = 0, descent = 0, leading = 0;
  bool hasLayout = false;
  bool hasOutlines = false;  // false: a device font, drawn with the system's fonts
  bool bold = false, italic = false;
  std::string name;
  std::unordered_map<std::uint16_t, std::size_t> glyphOfCode;
};

// Path elements one text may hold (static texts, and each laid-out edit text): glyphs beyond
// them are left out, however often a movie repeats a complex glyph.
inline constexpr std::size_t kMaxTextElements = std::size_t{1} << 20;

std::optional<Font> decodeFont(const TagRef& tag, const std::vector<TagRef>* attachments);

struct TextRun {
  Rgba color;
  QPainterPath path;  // character coordinates (twips)
};

struct StaticText {
  Rect bounds;
  std::vector<TextRun> runs;
};

using FontLookup = std::function<const Font*(std::uint16_t fontId)>;
std::optional<StaticText> decodeText(const TagRef& tag, const FontLookup& fonts);

}  // namespace movie::render
