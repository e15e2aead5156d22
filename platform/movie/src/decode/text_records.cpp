/*
 * Splits font and static text tags into records without interpreting the glyph outlines. A font is
 * read by following its offset tables: each glyph becomes a byte range handed out by GlyphArea,
 * then character codes and metrics are matched to the glyphs by index. Static text is read in
 * steps: the constructor takes the header, and each call of next() continues from there with one
 * run. Damaged input keeps what could be read where possible, so a returned font may lack glyphs,
 * codes or layout.
 */
#include "movie/decode/text_records.h"

#include <algorithm>

#include "movie/decode/tag_codes.h"

namespace movie {
namespace {

// Hands out glyph ranges of the glyph area [areaStart, areaEnd) of a body, each after the one
// before it; ranges that overlap, run backwards or leave the area come out empty.
class GlyphArea {
 public:
  GlyphArea(std::span<const std::uint8_t> body, std::size_t areaStart, std::size_t areaEnd)
      : body_(body), next_(areaStart), end_(std::min(areaEnd, body.size())) {}
  std::span<const std::uint8_t> take(std::size_t start, std::size_t end) {
    // A refused range leaves next_ alone, so one bad offset does not cost the glyphs after it. In
    // an area 10 to 50, after 10-20 the range 15-30 comes out empty and 20-30 is still given.
    if (start < next_ || start >= end || end > end_) return {};
    next_ = end;
    return body_.subspan(start, end - start);
  }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t next_, end_;
};

// Must run after the glyphs are filled in, since their number decides how many codes are read.
// Codes from an earlier info tag are replaced.
void applyFontInfo(FontRecord& f, const TagRef& info) {
  Reader r(info.body);
  r.u16();
  const std::size_t len = r.u8();
  const auto name = r.bytes(len);
  f.name.assign(name.begin(), name.end());
  const std::uint8_t flags = r.u8();
  f.italic = flags & 0x04;
  f.bold = flags & 0x02;
  bool wide = flags & 0x01;
  if (info.code == tag::DefineFontInfo2) {
    // This byte exists only in the second tag version and must be passed over, or every code after
    // it would be read one byte off.
    r.u8();  // language
    wide = true;
  }
  f.codes.clear();
  for (std::size_t i = 0; i < f.glyphs.size() && !r.failed(); ++i) f.codes.push_back(wide ? r.u16() : r.u8());
  // The read that failed still pushed a code of 0, so the last entry is not real and is dropped.
  if (r.failed() && !f.codes.empty()) f.codes.pop_back();
}

}  // namespace

std::optional<FontRecord> readFont(const TagRef& tag, const std::vector<TagRef>* attachments) {
  if (tag.code != tag::DefineFont && tag.code != tag::DefineFont2 && tag.code != tag::DefineFont3)
    return std::nullopt;
  FontRecord f;
  Reader r(tag.body);
  f.id = r.u16();
  if (tag.code == tag::DefineFont) {
    const std::size_t tableStart = r.pos();
    const std::size_t first = r.u16();
    // The table has no count. Its first offset points just past the table, and each entry takes
    // two bytes, so a first offset of 6 means 3 glyphs. That entry is already read, which is why
    // the loop starts at 1.
    const std::size_t n = first / 2;
    std::vector<std::size_t> offsets{first};
    for (std::size_t i = 1; i < n && !r.failed(); ++i) offsets.push_back(r.u16());
    if (r.failed()) return f;
    GlyphArea area(tag.body, r.pos(), tag.body.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      // Offsets count from the start of the table, not of the tag, so the two id bytes must be
      // added back.
      const std::size_t s = tableStart + offsets[i];
      const std::size_t e = i + 1 < offsets.size() ? tableStart + offsets[i + 1] : tag.body.size();
      f.glyphs.push_back(area.take(s, e));
    }
    if (attachments) {
      for (const TagRef& a : *attachments) {
        if (a.code == tag::DefineFontInfo || a.code == tag::DefineFontInfo2) applyFontInfo(f, a);
      }
    }
    return f;
  }
  // This tag stores glyphs in units 20 times finer: 20480 is 1024 * 20.
  if (tag.code == tag::DefineFont3) f.em = 20480;
  const std::uint8_t flags = r.u8();
  f.hasLayout = flags & 0x80;
  const bool wideOffsets = flags & 0x08;
  const bool wideCodes = flags & 0x04;
  f.italic = flags & 0x02;
  f.bold = flags & 0x01;
  r.u8();  // language
  const std::size_t len = r.u8();
  const auto name = r.bytes(len);
  f.name.assign(name.begin(), name.end());
  const std::size_t n = r.u16();
  const std::size_t tableStart = r.pos();
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < n && !r.failed(); ++i) offsets.push_back(wideOffsets ? r.u32() : r.u16());
  // A font without glyphs may end right here with no code offset. Reading one anyway would mark
  // the reader as failed.
  const std::size_t codeOffset = n == 0 && r.atEnd() ? 0 : (wideOffsets ? r.u32() : r.u16());
  if (r.failed()) return f;  // a device font described by name only
  // The glyphs lie between the offset table and the code table (or the tag's end, when the
  // code offset points outside it).
  GlyphArea area(tag.body, r.pos(),
                 tableStart + codeOffset <= tag.body.size() ? tableStart + codeOffset : tag.body.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::size_t s = tableStart + offsets[i];
    const std::size_t e = tableStart + (i + 1 < offsets.size() ? offsets[i + 1] : codeOffset);
    f.glyphs.push_back(area.take(s, e));
  }
  // An offset past the end makes the reader fail, so the loops below read no codes and no layout,
  // while the glyphs already taken are kept.
  r.seek(tableStart + codeOffset);
  for (std::size_t i = 0; i < n && !r.failed(); ++i) f.codes.push_back(wideCodes ? r.u16() : r.u8());
  if (f.hasLayout && !r.failed()) {
    f.ascent = r.u16();
    f.descent = r.u16();
    f.leading = r.s16();
    for (std::size_t i = 0; i < n && !r.failed(); ++i) f.advances.push_back(r.s16());
    // Layout cut short is switched off as a whole, because the advances would not cover every
    // glyph.
    if (r.failed()) f.hasLayout = false;
  }
  if (r.failed()) f.codes.resize(std::min(f.codes.size(), f.glyphs.size()));
  return f;
}

StaticTextReader::StaticTextReader(const TagRef& tag) : r_(tag.body) {
  if (tag.code != tag::DefineText && tag.code != tag::DefineText2) return;
  // Set for the two text tags only; next() returns false without it.
  valid_ = true;
  rgba_ = tag.code == tag::DefineText2;
  id_ = r_.u16();
  bounds_ = r_.rect();
  matrix_ = r_.matrix();
  glyphBits_ = r_.u8();
  advanceBits_ = r_.u8();
}

// Gives one run per call and false at the zero byte that ends the list or when the data runs out.
// Fields absent from a record are reset to their defaults, so carrying font, colour or position
// over from the previous run is left to the caller.
bool StaticTextReader::next(TextRecordRun& out) {
  if (!valid_ || r_.failed()) return false;
  const std::uint8_t head = r_.u8();
  if (head == 0 || r_.failed()) return false;
  out = {};
  out.hasFont = head & 0x08;
  out.hasColor = head & 0x04;
  if (out.hasFont) out.fontId = r_.u16();
  if (out.hasColor) out.color = rgba_ ? r_.rgba() : r_.rgb();
  if (head & 0x01) out.xOffset = r_.s16();
  if (head & 0x02) out.yOffset = r_.s16();
  // The height belongs to the font flag but is stored after the colour and offsets, so it cannot
  // be read together with the font id.
  if (out.hasFont) out.fontHeight = r_.u16();
  const unsigned count = r_.u8();
  out.glyphs.reserve(count);
  // A glyph whose bits run out is kept as read (zeros); the record after it is not read.
  for (unsigned i = 0; i < count && !r_.failed(); ++i) {
    TextRecordRun::Glyph g;
    g.index = r_.ub(glyphBits_);
    g.advance = r_.sb(advanceBits_);
    out.glyphs.push_back(g);
  }
  // Glyph entries are packed bits: 3 glyphs of 5 + 6 bits take 33 bits, so 7 bits of the fifth
  // byte are dropped before the next record.
  r_.align();
  return true;
}

}  // namespace movie
