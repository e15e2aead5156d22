#include "text.h"

#include <QTransform>

#include <algorithm>

#include "edit_text.h"
#include "movie/reader.h"
#include "shape.h"

namespace movie::render {
namespace {

// A text record can hold 255 glyphs and a tag many records; this bounds the paths we build,
// in glyphs and in path elements (one glyph may be drawn thousands of times).
constexpr std::size_t kMaxGlyphs = 65535;

// Reads glyph outlines from the ranges an offset table gives. A range must lie inside the
// glyph area [areaStart, areaEnd) of the body and after the previous glyph read: glyphs that
// overlap, run backwards or point outside the tag stay empty, so no byte is read as two glyphs
// and decoding a font costs no more than its length.
class GlyphArea {
 public:
  GlyphArea(std::span<const std::uint8_t> body, std::size_t areaStart, std::size_t areaEnd)
      : body_(body), next_(areaStart), end_(std::min(areaEnd, body.size())) {}
  QPainterPath read(std::size_t start, std::size_t end) {
    if (start < next_ || start >= end || end > end_) return {};
    next_ = end;
    Reader g(body_.subspan(start, end - start));
    return glyphPath(g);
  }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t next_, end_;
};

void buildCodeMap(Font& f) {
  f.hasOutlines = std::any_of(f.glyphs.begin(), f.glyphs.end(), [](const QPainterPath& g) { return !g.isEmpty(); });
  for (std::size_t i = 0; i < f.codes.size() && i < f.glyphs.size(); ++i) f.glyphOfCode.emplace(f.codes[i], i);
}

void applyFontInfo(Font& f, const TagRef& info) {
  Reader r(info.body);
  r.u16();
  std::size_t len = r.u8();
  auto name = r.bytes(len);
  f.name.assign(name.begin(), name.end());
  std::uint8_t flags = r.u8();
  f.italic = flags & 0x04;
  f.bold = flags & 0x02;
  bool wide = flags & 0x01;
  if (info.code == 62) {
    r.u8();  // language
    wide = true;
  }
  f.codes.clear();
  for (std::size_t i = 0; i < f.glyphs.size() && !r.failed(); ++i) f.codes.push_back(wide ? r.u16() : r.u8());
  if (r.failed() && !f.codes.empty()) f.codes.pop_back();
}

}  // namespace

bool isFontTag(std::uint16_t code) { return code == 10 || code == 48 || code == 75; }

std::optional<Font> decodeFont(const TagRef& tag, const std::vector<TagRef>* attachments) {
  if (!isFontTag(tag.code)) return std::nullopt;
  Font f;
  Reader r(tag.body);
  r.u16();
  if (tag.code == 10) {
    std::size_t tableStart = r.pos();
    std::size_t first = r.u16();
    std::size_t n = first / 2;
    std::vector<std::size_t> offsets{first};
    for (std::size_t i = 1; i < n && !r.failed(); ++i) offsets.push_back(r.u16());
    if (r.failed()) return f;
    GlyphArea area(tag.body, r.pos(), tag.body.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      std::size_t s = tableStart + offsets[i];
      std::size_t e = i + 1 < offsets.size() ? tableStart + offsets[i + 1] : tag.body.size();
      f.glyphs.push_back(area.read(s, e));
    }
    if (attachments) {
      for (const TagRef& a : *attachments) {
        if (a.code == 13 || a.code == 62) applyFontInfo(f, a);
      }
    }
    buildCodeMap(f);
    return f;
  }
  if (tag.code == 75) f.em = 20480;
  std::uint8_t flags = r.u8();
  f.hasLayout = flags & 0x80;
  bool wideOffsets = flags & 0x08;
  bool wideCodes = flags & 0x04;
  f.italic = flags & 0x02;
  f.bold = flags & 0x01;
  r.u8();  // language
  std::size_t len = r.u8();
  auto name = r.bytes(len);
  f.name.assign(name.begin(), name.end());
  std::size_t n = r.u16();
  std::size_t tableStart = r.pos();
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < n && !r.failed(); ++i) offsets.push_back(wideOffsets ? r.u32() : r.u16());
  std::size_t codeOffset = n == 0 && r.atEnd() ? 0 : (wideOffsets ? r.u32() : r.u16());
  if (r.failed()) return f;  // a device font described by name only
  // The glyphs lie between the offset table and the code table (or the tag's end, when the
  // code offset points outside it).
  GlyphArea area(tag.body, r.pos(), tableStart + codeOffset <= tag.body.size() ? tableStart + codeOffset : tag.body.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    std::size_t s = tableStart + offsets[i];
    std::size_t e = tableStart + (i + 1 < offsets.size() ? offsets[i + 1] : codeOffset);
    f.glyphs.push_back(area.read(s, e));
  }
  r.seek(tableStart + codeOffset);
  for (std::size_t i = 0; i < n && !r.failed(); ++i) f.codes.push_back(wideCodes ? r.u16() : r.u8());
  if (f.hasLayout && !r.failed()) {
    f.ascent = r.u16();
    f.descent = r.u16();
    f.leading = r.s16();
    for (std::size_t i = 0; i < n && !r.failed(); ++i) f.advances.push_back(r.s16());
    if (r.failed()) f.hasLayout = false;
  }
  if (r.failed()) f.codes.resize(std::min(f.codes.size(), f.glyphs.size()));
  buildCodeMap(f);
  return f;
}

std::optional<StaticText> decodeText(const TagRef& tag, const FontLookup& fonts) {
  if (tag.code != 11 && tag.code != 33) return std::nullopt;
  bool rgba = tag.code == 33;
  StaticText t;
  Reader r(tag.body);
  r.u16();
  t.bounds = r.rect();
  Matrix m = r.matrix();
  QTransform textMatrix(m.a, m.b, m.c, m.d, m.tx, m.ty);
  unsigned glyphBits = r.u8();
  unsigned advanceBits = r.u8();
  const Font* font = nullptr;
  Rgba color{0, 0, 0, 255};
  double height = 0, x = 0, y = 0;
  std::size_t total = 0, elements = 0;
  while (!r.failed()) {
    std::uint8_t head = r.u8();
    if (head == 0 || r.failed()) break;
    if (head & 0x08) {
      std::uint16_t id = r.u16();
      font = fonts(id);
    }
    if (head & 0x04) color = rgba ? r.rgba() : r.rgb();
    if (head & 0x01) x = r.s16();
    if (head & 0x02) y = r.s16();
    if (head & 0x08) height = r.u16();
    unsigned count = r.u8();
    QPainterPath run;
    run.setFillRule(Qt::OddEvenFill);
    for (unsigned i = 0; i < count && !r.failed(); ++i) {
      std::uint32_t index = r.ub(glyphBits);
      double advance = r.sb(advanceBits);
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
      x += advance;
    }
    r.align();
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
