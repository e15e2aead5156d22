#pragma once
// DefineEditText as a typed record: every field the body holds, in the body's order.
#include <cstdint>
#include <optional>
#include <string>

#include "movie/library.h"
#include "movie/types.h"

namespace movie {

struct EditTextRecord {
  std::uint16_t id = 0;
  Rect bounds;
  bool hasText = false, wordWrap = false, multiline = false, password = false, readOnly = false;
  bool hasColor = false, hasMaxLength = false, hasFont = false;
  bool hasFontClass = false, autoSize = false, hasLayout = false, noSelect = false;
  bool border = false, wasStatic = false, html = false, useOutlines = false;
  std::uint16_t fontId = 0;      // with hasFont
  std::string fontClass;         // with hasFontClass: an ActionScript 3 font class name
  std::uint16_t fontHeight = 0;  // twips; stored with hasFont or hasFontClass
  Rgba color{0, 0, 0, 255};      // with hasColor
  std::uint16_t maxLength = 0;   // with hasMaxLength
  std::uint8_t align = 0;        // with hasLayout: 0 left, 1 right, 2 centre, 3 justify
  std::uint16_t leftMargin = 0, rightMargin = 0;
  std::int16_t indent = 0, leading = 0;
  std::string variable;     // bytes as stored
  std::string initialText;  // with hasText, bytes as stored
  // False when the body ends before the variable name: the fields read before that are kept.
  bool complete = true;
};

// Null when the tag is not a DefineEditText.
std::optional<EditTextRecord> readEditText(const TagRef& tag);

}  // namespace movie
