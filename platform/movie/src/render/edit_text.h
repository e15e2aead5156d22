#pragma once
// DefineEditText: the field's definition and the layout of its current text, with glyphs
// from the embedded font or, without outlines, from a device font.
#include <QFont>
#include <optional>
#include <string>

#include "movie/text_look.h"
#include "text.h"

namespace movie::render {

struct EditTextDef {
  Rect bounds;
  bool hasText = false, wordWrap = false, multiline = false, password = false;
  bool border = false, html = false, useOutlines = false;
  std::uint16_t fontId = 0;
  bool hasFont = false;
  double height = 240;  // twips
  Rgba color{0, 0, 0, 255};
  int align = 0;  // 0 left, 1 right, 2 centre, 3 justify (drawn as left)
  double leftMargin = 0, rightMargin = 0, indent = 0, leading = 0;
  std::string variable;
  std::string initialText;  // as stored
  // A script's TextFormat, for the device font when there is no embedded one.
  std::string deviceName;
  bool deviceBold = false, deviceItalic = false, underline = false;
};

std::optional<EditTextDef> decodeEditText(const TagRef& tag);

struct EditTextLayout {
  std::vector<TextRun> runs;             // character coordinates, one run per colour
  double textWidth = 0, textHeight = 0;  // twips: the widest line, and the lines together
};

// `text` is UTF-8 (HTML markup when the field is HTML). `font` is the embedded font, or null.
// `spans`, when given and not empty, format the text stretch by stretch (their embedded fonts
// through `fonts`) instead of the definition's one format. Without `glyphs` only the sizes
// are worked out.
EditTextLayout layoutEditText(const EditTextDef& def, const std::string& text, const Font* font,
                              const std::vector<TextSpan>* spans = nullptr, const FontLookup* fonts = nullptr,
                              bool glyphs = true);

// Text of the HTML subset fields use: tags dropped, line breaks kept, entities decoded, and
// the colour of each character from <font color="#RRGGBB"> (the field's colour elsewhere).
struct StyledText {
  QString text;
  std::vector<Rgba> colors;  // one per UTF-16 unit of text
};
StyledText parseHtml(const std::string& html, Rgba base);
std::string htmlToPlain(const std::string& html);

// Device font for a font name: the three generic names map to Qt's generic families.
QFont deviceFont(const std::string& name, double pixelHeight, bool bold, bool italic);

}  // namespace movie::render
