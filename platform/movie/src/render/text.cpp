#include "text.h"

#include <QTransform>

#include <algorithm>

#include "edit_text.h"
#include "movie/decode/shape_records.h"
#include "movie/decode/text_records.h"
#include "shape.h"

namespace movie::render {
namespace {

// A text record can hold 255 glyphs and a tag many records; this bounds the paths we build,
// in glyphs and in path elements (one glyph may be drawn thousands of times).
constexpr std::size_t kMaxGlyphs = 65535;

}  // namespace

std::optional<Font> decodeFont(const TagRef& tag, const std::vector<TagRef>* attachments) {
  std::optional<FontRecord> rec = readFont(tag, attachments);
  if (!rec) return std::nullopt;
  Font f;
  f.glyphs.reserve(rec->glyphs.size());
  for (const auto& glyph : rec->glyphs) {
    if (glyph.empty()) {
      f.glyphs.emplace_back();
      continue;
    }
    f.glyphs.push_back(glyphPath(readGlyphShape(glyph)));
  }
  f.codes = std::move(rec->codes);
  f.advances.assign(rec->advances.begin(), rec->advances.end());
  f.em = rec->em;
  f.ascent = rec->ascent;
  f.descent = rec->descent;
  f.leading = rec->leading;
  f.hasLayout = rec->hasLayout;
  f.bold = rec->bold;
  f.italic = rec->italic;
  f.name = std::move(rec->name);
  f.hasOutlines =
      std::any_of(f.glyphs.begin(), f.glyphs.end(), [](const QPainterPath& g) { return !g.isEmpty(); });
  for (std::size_t i = 0; i < f.codes.size() && i < f.glyphs.size(); ++i)
    f.glyphOfCode.emplace(f.codes[i], i);
  return f;
}

std::optional<StaticText> decodeText(const TagRef& tag, const FontLookup& fonts) {
  StaticTextReader reader(tag);
  if (!reader.valid()) return std::nullopt;
  StaticText t;
  t.bounds = reader.bounds();
  const Matrix& m = reader.matrix();
  QTransform textMatrix(m.a, m.b, m.c, m.d, m.tx, m.ty);
  const Font* font = nullptr;
  Rgba color{0, 0, 0, 255};
  double height = 0, x = 0, y = 0;
  std::size_t total = 0, elements = 0;
  TextRecordRun rec;
  while (reader.next(rec)) {
    if (rec.hasFont) font = fonts(rec.fontId);
    if (rec.hasColor) color = rec.color;
    if (rec.xOffset) x = *rec.xOffset;
    if (rec.yOffset) y = *rec.yOffset;
    if (rec.hasFont) height = rec.fontHeight;
    QPainterPath run;
    run.setFillRule(Qt::OddEvenFill);
    for (const TextRecordRun::Glyph& glyph : rec.glyphs) {
      const std::uint32_t index = glyph.index;
      if (font && index < font->glyphs.size() && ++total <= kMaxGlyphs &&
          (elements += std::size_t(font->glyphs[index].elementCount())) <= kMaxTextElements) {
        if (font->hasOutlines) {
          double s = height / font->em;
          QTransform g(s, 0, 0, s, x, y);
          run.addPath(g.map(font->glyphs[index]));
        } else if (index < font->codes.size() && height > 0) {
          // A device font: the glyph's character in the system font of that name, at the
          // text height in twips (the path is in twips).
          QFont device = deviceFont(font->name, std::min(height, 65535.0), font->bold, font->italic);
          run.addText(QPointF(x, y), device, QString(QChar(char16_t(font->codes[index]))));
        }
      }
      x += glyph.advance;
    }
    if (!run.isEmpty()) {
      if (!t.runs.empty() && t.runs.back().color == color) {
        t.runs.back().path.addPath(textMatrix.map(run));
      } else {
        t.runs.push_back({color, textMatrix.map(run)});
      }
    }
  }
  return t;
}

}  // namespace movie::render
