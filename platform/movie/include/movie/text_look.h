#pragma once
// How a text field that a script made (createTextField) looks: what a DefineEditText would
// say of it, set from the script's TextFormat and field properties.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "movie/types.h"

namespace movie {

// One stretch of a field's text in one format (both script engines' fields): the spans run
// back to back over the text, each up to the UTF-16 index `end`.
struct TextSpan {
  std::uint32_t end = 0;
  double height = 240;  // twips
  Rgba color{0, 0, 0, 255};
  std::string font;          // device font name; empty: the sans-serif one
  std::uint16_t fontId = 0;  // an embedded font to draw with instead (0: the device font)
  bool bold = false, italic = false, underline = false;
  int align = 0;  // of the paragraph the span begins: 0 left, 1 right, 2 centre, 3 justify
  // Of the paragraph the span begins too (twips); unset: the look's own.
  std::optional<double> leftMargin, rightMargin, indent, leading;
  std::string url, target;  // a link: kept, not followed
  bool operator==(const TextSpan&) const = default;
};

struct TextLook {
  Rect bounds;          // the field's box, twips
  double height = 240;  // font size, twips
  Rgba color{0, 0, 0, 255};
  int align = 0;                                                    // 0 left, 1 right, 2 centre, 3 justify
  double leftMargin = 0, rightMargin = 0, indent = 0, leading = 0;  // twips
  std::string font;  // device font name; empty: the sans-serif one
  bool bold = false, italic = false, underline = false;
  bool html = false, wordWrap = false, multiline = false, password = false;
  bool border = false, background = false;
  Rgba borderColor{0, 0, 0, 255}, backgroundColor{255, 255, 255, 255};
  std::uint64_t revision = 0;  // new for every change: the renderer's cache key
  // ActionScript 3 fields: the formats of the text's stretches (empty: all of it in the
  // look's own format), and the embedded font of the look's own format (0: a device font).
  std::vector<TextSpan> spans;
  std::uint16_t fontId = 0;
};

// What a script changed of a text field the timeline placed: drawn over its definition's look,
// each unset part as the definition has it.
struct TextRestyle {
  std::optional<Rgba> color;
  std::optional<bool> border, background;
  Rgba borderColor{0, 0, 0, 255}, backgroundColor{255, 255, 255, 255};
  std::uint64_t revision = 0;  // new for every change: the renderer's cache key
};

}  // namespace movie
