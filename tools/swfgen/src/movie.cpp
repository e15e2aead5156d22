/*
 * Builds SWF files in memory: calls on a timeline append finished tags to its byte list, and a
 * movie adds the header and picks the compression on output. Bodies are assembled in a BitWriter
 * and go through Timeline::tag, so the order of calls is the order in the file, and a character
 * has to be defined before it is placed. frames_ counts the frames shown and dates labels and
 * scenes. Saving runs from save through bytes and fileBody to container. Background, metadata and
 * scene data are held back until fileBody, which writes them ahead of the collected tags.
 */
#include "swfgen/movie.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "movie/decode/tag_codes.h"
#include "swfgen/bit_writer.h"

namespace tag = movie::tag;

namespace swfgen {

// Matrices hold twips, 20 to the pixel, rounded to whole ones: 0.8 px becomes 16.
movie::Matrix translate(double xPx, double yPx) {
  movie::Matrix m;
  m.tx = std::round(xPx * 20);
  m.ty = std::round(yPx * 20);
  return m;
}

movie::Matrix transform(double xPx, double yPx, double scaleX, double scaleY, double rotationDeg) {
  const double r = rotationDeg * 3.14159265358979323846 / 180;
  movie::Matrix m;
  // Scales first, then rotates. With y growing downwards a positive angle turns clockwise: 90
  // degrees at scale 1 gives a = 0, b = 1, c = -1, d = 0.
  m.a = scaleX * std::cos(r);
  m.b = scaleX * std::sin(r);
  m.c = -scaleY * std::sin(r);
  m.d = scaleY * std::cos(r);
  // Keep values exactly representable in 16.16 so that what is written is what is read.
  for (double* v : {&m.a, &m.b, &m.c, &m.d}) *v = std::round(*v * 65536) / 65536;
  m.tx = std::round(xPx * 20);
  m.ty = std::round(yPx * 20);
  return m;
}

movie::ColorTransform tint(double rMul, double gMul, double bMul, double aMul, int rAdd, int gAdd, int bAdd,
                           int aAdd) {
  // Multipliers are 8.8 fixed point: 1 becomes 256 and 0.3 becomes 77. They have to stay below 128
  // to fit 16 bits. The added terms are plain colour steps.
  auto m = [](double v) { return static_cast<std::int16_t>(std::lround(v * 256)); };
  auto a = [](int v) { return static_cast<std::int16_t>(v); };
  return {m(rMul), m(gMul), m(bMul), m(aMul), a(rAdd), a(gAdd), a(bAdd), a(aAdd)};
}

namespace {

// Event masks are 32 bits wide from version 6 on and 16 before, so version has to be that of the
// file. The list opens with the union of the handlers' events and closes with an empty mask.
void writeClipActions(BitWriter& w, const std::vector<ClipAction>& actions, std::uint8_t version) {
  const bool wide = version >= 6;
  std::uint32_t all = 0;
  for (const auto& c : actions) all |= c.events;
  w.u16(0);
  wide ? w.u32(all) : w.u16(all);
  for (const auto& c : actions) {
    wide ? w.u32(c.events) : w.u16(c.events);
    const auto code = c.actions.bytes();
    const bool key = (c.events & 0x20000) != 0;
    // A key handler has its key code in front of the code, and the length includes it: 10 bytes of
    // code give 11.
    w.u32(static_cast<std::uint32_t>(code.size() + (key ? 1 : 0)));
    if (key) w.u8(c.keyCode);
    w.bytes(code);
  }
  wide ? w.u32(0) : w.u16(0);
}

std::vector<std::uint8_t> placeBody(std::uint16_t depth, std::optional<std::uint16_t> id, bool move,
                                    const Place& p, std::uint8_t version, bool& three) {
  // These properties exist only in PlaceObject3, which has a second flag byte. The caller learns
  // through three which tag code fits the body.
  three = p.blendMode || p.cacheAsBitmap || !p.filterList.empty() || p.className;
  BitWriter w;
  // Records which optional fields follow. A new character with matrix and name gives 0x26. The
  // fields below stand in the format's own order, which does not follow the bit order throughout.
  std::uint8_t f1 = 0;
  if (!p.clipActions.empty()) f1 |= 0x80;
  if (p.clipDepth) f1 |= 0x40;
  if (p.name) f1 |= 0x20;
  if (p.ratio) f1 |= 0x10;
  if (p.cxform) f1 |= 0x08;
  if (p.matrix) f1 |= 0x04;
  if (id) f1 |= 0x02;
  if (move) f1 |= 0x01;
  w.u8(f1);
  if (three) {
    std::uint8_t f2 = 0;
    if (p.className) f2 |= 0x08;
    if (p.cacheAsBitmap) f2 |= 0x04;
    if (p.blendMode) f2 |= 0x02;
    if (!p.filterList.empty()) f2 |= 0x01;
    w.u8(f2);
  }
  w.u16(depth);
  if (three && p.className) w.cstring(*p.className);
  if (id) w.u16(*id);
  if (p.matrix) w.matrix(*p.matrix);
  if (p.cxform) w.cxform(*p.cxform, true);
  if (p.ratio) w.u16(*p.ratio);
  if (p.name) w.cstring(*p.name);
  if (p.clipDepth) w.u16(*p.clipDepth);
  if (three) {
    // Already serialised, count byte included, so it is copied as it is.
    if (!p.filterList.empty()) w.bytes(p.filterList);
    if (p.blendMode) w.u8(*p.blendMode);
    if (p.cacheAsBitmap) w.u8(*p.cacheAsBitmap ? 1 : 0);
  }
  if (!p.clipActions.empty()) writeClipActions(w, p.clipActions, version);
  return w.take();
}

std::vector<std::uint8_t> idBody(std::uint16_t id, const std::vector<std::uint8_t>& rest) {
  BitWriter w;
  w.u16(id);
  w.bytes(rest);
  return w.take();
}

}  // namespace

// tagRecord sets the header by the body's length; forceLong asks for the 32-bit length even for a
// short body.
Timeline& Timeline::tag(std::uint16_t code, const std::vector<std::uint8_t>& body, bool forceLong) {
  auto rec = tagRecord(code, body, forceLong);
  tags_.insert(tags_.end(), rec.begin(), rec.end());
  return *this;
}

Timeline& Timeline::place(std::uint16_t depth, std::uint16_t characterId, const Place& p) {
  bool three = false;
  auto body = placeBody(depth, characterId, false, p, version_, three);
  return tag(three ? tag::PlaceObject3 : tag::PlaceObject2, body);
}

// The move flag without a character id changes what already sits at the depth. Properties missing
// from p keep their current value.
Timeline& Timeline::move(std::uint16_t depth, const Place& p) {
  bool three = false;
  auto body = placeBody(depth, std::nullopt, true, p, version_, three);
  return tag(three ? tag::PlaceObject3 : tag::PlaceObject2, body);
}

// Id and move flag together put another character at an occupied depth.
Timeline& Timeline::replace(std::uint16_t depth, std::uint16_t characterId, const Place& p) {
  bool three = false;
  auto body = placeBody(depth, characterId, true, p, version_, three);
  return tag(three ? tag::PlaceObject3 : tag::PlaceObject2, body);
}

// The old tag has the id before the depth and no flags. A reader can tell that a colour transform
// is there only from the bytes left in the tag, and it has no alpha terms.
Timeline& Timeline::placeObject1(std::uint16_t depth, std::uint16_t characterId, const movie::Matrix& m,
                                 const std::optional<movie::ColorTransform>& cx) {
  BitWriter w;
  w.u16(characterId);
  w.u16(depth);
  w.matrix(m);
  if (cx) w.cxform(*cx, false);
  return tag(tag::PlaceObject, w.take());
}

Timeline& Timeline::remove(std::uint16_t depth) {
  BitWriter w;
  w.u16(depth);
  return tag(tag::RemoveObject2, w.take());
}

Timeline& Timeline::remove1(std::uint16_t depth, std::uint16_t characterId) {
  BitWriter w;
  w.u16(characterId);
  w.u16(depth);
  return tag(tag::RemoveObject, w.take());
}

Timeline& Timeline::frameLabel(std::string_view name, bool namedAnchor) {
  BitWriter w;
  w.cstring(name);
  if (namedAnchor) w.u8(1);
  // Also kept with the number of the frame being built, for the scene table in fileBody. The call
  // therefore belongs before that frame's showFrame.
  labels_.emplace_back(std::string(name), frames_);
  return tag(tag::FrameLabel, w.take());
}

Timeline& Timeline::doAction(const Actions& a) { return tag(tag::DoAction, a.bytes()); }

Timeline& Timeline::doInitAction(std::uint16_t spriteId, const Actions& a) {
  return tag(tag::DoInitAction, idBody(spriteId, a.bytes()));
}

Timeline& Timeline::startSound(std::uint16_t soundId, const SoundInfo& info) {
  BitWriter w;
  w.u16(soundId);
  // The optional fields follow from the lowest bit upwards: in point, out point, loops, envelope.
  std::uint8_t flags = 0;
  if (info.stop) flags |= 0x20;
  if (info.noMultiple) flags |= 0x10;
  if (!info.envelope.empty()) flags |= 0x08;
  if (info.loops) flags |= 0x04;
  if (info.outPoint) flags |= 0x02;
  if (info.inPoint) flags |= 0x01;
  w.u8(flags);
  if (info.inPoint) w.u32(*info.inPoint);
  if (info.outPoint) w.u32(*info.outPoint);
  if (info.loops) w.u16(*info.loops);
  if (!info.envelope.empty()) {
    w.u8(static_cast<std::uint32_t>(info.envelope.size()));
    for (const auto& e : info.envelope) {
      w.u32(e.pos44);
      w.u16(e.left);
      w.u16(e.right);
    }
  }
  return tag(tag::StartSound, w.take());
}

Timeline& Timeline::soundStreamHead(std::uint8_t format, std::uint8_t rate, bool is16Bit, bool stereo,
                                    std::uint16_t samplesPerFrame, std::int16_t latencySeek) {
  BitWriter w;
  // Four reserved bits, then the advised playback settings, then those of the stream itself. Both
  // sets get the same values, and the 16 bits end on a byte boundary.
  w.ub(4, 0);
  w.ub(2, rate);
  w.ub(1, is16Bit);
  w.ub(1, stereo);
  w.ub(4, format);
  w.ub(2, rate);
  w.ub(1, is16Bit);
  w.ub(1, stereo);
  w.u16(samplesPerFrame);
  // Only MP3, format 2, has this field.
  if (format == 2) w.s16(latencySeek);
  return tag(tag::SoundStreamHead2, w.take());
}

Timeline& Timeline::soundStreamBlock(const std::vector<std::uint8_t>& data) {
  return tag(tag::SoundStreamBlock, data, true);
}

Timeline& Timeline::showFrame(int count) {
  for (int i = 0; i < count; ++i) {
    // Ends the current frame, so frames_ is the index of the one now being built. A count of 0
    // adds nothing.
    tag(tag::ShowFrame, {});
    ++frames_;
  }
  return *this;
}

// The stage is stored in twips in the order xmin, xmax, ymin, ymax: 550 by 400 pixels become 11000
// by 8000.
Movie::Movie(std::uint8_t version, int widthPx, int heightPx, double fps,
             std::optional<movie::Rgba> background)
    : Timeline(version), stage_{0, widthPx * 20, 0, heightPx * 20}, fps_(fps), background_(background) {}

std::uint16_t Movie::defineShape(const Shape& s, int version, std::uint16_t id) {
  // As in the other define methods, id 0 asks for the next free number.
  if (!id) id = nextId();
  // The clamp also keeps the index into codes between 0 and 3.
  version = std::clamp(version, 1, 4);
  BitWriter w;
  w.u16(id);
  const movie::Rect b = s.bounds();
  w.rect(b);
  // DefineShape4 has a second rectangle for the edges without their strokes and a flag byte. The
  // full bounds serve for both.
  if (version == 4) {
    w.rect(b);
    w.u8(0);
  }
  w.bytes(s.shapeWithStyle(version));
  static constexpr std::uint16_t codes[] = {tag::DefineShape, tag::DefineShape2, tag::DefineShape3,
                                            tag::DefineShape4};
  tag(codes[version - 1], w.take());
  return id;
}

std::uint16_t Movie::defineSprite(const Sprite& s, std::uint16_t id) {
  if (!id) id = nextId();
  BitWriter w;
  w.u16(id);
  w.u16(static_cast<std::uint32_t>(s.frames()));
  // Copies the tags collected so far, so frames added to the sprite afterwards do not reach the
  // file. The End tag closes the nested list and is not part of the sprite's own bytes.
  w.bytes(s.tagBytes());
  w.u16(tag::End);
  tag(tag::DefineSprite, w.take());
  return id;
}

namespace {
void buttonRecords(BitWriter& w, const Button& b, bool two) {
  for (std::size_t i = 0; i < b.records.size(); ++i) {
    const ButtonRecord& r = b.records[i];
    // Lets the reference below bind to an empty list when recordFilters is shorter than records.
    static const std::vector<std::uint8_t> kNone;
    const std::vector<std::uint8_t>& filters = i < b.recordFilters.size() ? b.recordFilters[i] : kNone;
    std::uint8_t flags = r.states & 0x0F;
    if (two && r.blendMode) flags |= 0x20;
    if (two && !filters.empty()) flags |= 0x10;
    w.u8(flags);
    w.u16(r.characterId);
    w.u16(r.depth);
    w.matrix(r.matrix);
    if (two) {
      w.cxform(r.cxform, true);
      if (!filters.empty()) w.bytes(filters);
      if (r.blendMode) w.u8(*r.blendMode);
    }
  }
  // A zero byte ends the list. A record whose flags come out as 0 would be read as that end, so
  // each needs a state.
  w.u8(0);
}
}  // namespace

std::uint16_t Movie::defineButton2(const Button& b, std::uint16_t id) {
  if (!id) id = nextId();
  BitWriter recs;
  buttonRecords(recs, b, true);
  auto records = recs.take();
  BitWriter w;
  w.u16(id);
  w.u8(b.trackAsMenu ? 1 : 0);
  // The distance to the actions counts from this field itself, hence the 2 for its own bytes: 20
  // bytes of records give 22. Without actions it is 0.
  w.u16(b.actions.empty() ? 0 : static_cast<std::uint32_t>(2 + records.size()));
  w.bytes(records);
  for (std::size_t i = 0; i < b.actions.size(); ++i) {
    const auto code = b.actions[i].actions.bytes();
    const bool last = i + 1 == b.actions.size();
    // The step to the next action covers this field and the conditions, 4 bytes, plus the code.
    // The last action has 0 here.
    w.u16(last ? 0 : static_cast<std::uint32_t>(4 + code.size()));
    w.u16(b.actions[i].conditions);
    w.bytes(code);
  }
  tag(tag::DefineButton2, w.take());
  return id;
}

// The older tag has room for a single action list, so b.actions is not written. Its records go
// without colour transform, filters and blend mode.
std::uint16_t Movie::defineButton(const Button& b, const Actions& onRelease, std::uint16_t id) {
  if (!id) id = nextId();
  BitWriter w;
  w.u16(id);
  buttonRecords(w, b, false);
  w.bytes(onRelease.bytes());
  tag(tag::DefineButton, w.take());
  return id;
}

std::uint16_t Movie::defineEditText(const EditText& e, std::uint16_t id) {
  if (!id) id = nextId();
  BitWriter w;
  w.u16(id);
  w.rect(e.bounds);
  std::uint8_t f1 = 0, f2 = 0;
  if (e.text) f1 |= 0x80;
  if (e.wordWrap) f1 |= 0x40;
  if (e.multiline) f1 |= 0x20;
  if (e.password) f1 |= 0x10;
  if (e.readOnly) f1 |= 0x08;
  if (e.color) f1 |= 0x04;
  if (e.maxLength) f1 |= 0x02;
  if (e.fontId) f1 |= 0x01;
  if (e.fontClass) f2 |= 0x80;
  if (e.autoSize) f2 |= 0x40;
  if (e.layout) f2 |= 0x20;
  if (e.noSelect) f2 |= 0x10;
  if (e.border) f2 |= 0x08;
  if (e.wasStatic) f2 |= 0x04;
  if (e.html) f2 |= 0x02;
  if (e.useOutlines) f2 |= 0x01;
  w.u8(f1);
  w.u8(f2);
  if (e.fontId) w.u16(*e.fontId);
  if (e.fontClass) w.cstring(*e.fontClass);
  // A single height follows whichever kind of font reference is present.
  if (e.fontId || e.fontClass) w.u16(e.fontHeight);
  if (e.color) w.rgba(*e.color);
  if (e.maxLength) w.u16(*e.maxLength);
  if (e.layout) {
    w.u8(e.layout->align);
    w.u16(e.layout->leftMargin);
    w.u16(e.layout->rightMargin);
    w.u16(e.layout->indent);
    w.s16(e.layout->leading);
  }
  // The variable name has no flag, so an empty one still needs its terminating zero.
  w.cstring(e.variable);
  if (e.text) w.cstring(*e.text);
  tag(tag::DefineEditText, w.take());
  return id;
}

Movie& Movie::defineScalingGrid(std::uint16_t characterId, const movie::Rect& centre) {
  BitWriter w;
  w.u16(characterId);
  w.rect(centre);
  tag(tag::DefineScalingGrid, w.take());
  return *this;
}

std::uint16_t Movie::defineFont(const Font& f, std::uint16_t id) {
  if (!id) id = nextId();
  std::vector<std::vector<std::uint8_t>> shapes;
  std::size_t total = 0;
  for (const auto& g : f.glyphs) {
    shapes.push_back(g.outline.shapeOnly());
    total += shapes.back().size();
  }
  const std::size_t n = f.glyphs.size();
  // The largest offset is the one to the code table, after n + 1 entries and all shapes. If it
  // does not fit 16 bits, the whole table uses 32. With 100 glyphs the shapes may take 65333 bytes
  // before that happens.
  const bool wide = (n + 1) * 2 + total > 0xFFFF;
  const std::size_t entry = wide ? 4 : 2;
  BitWriter w;
  w.u16(id);
  std::uint8_t flags = 0x04;  // wide codes
  if (f.layout) flags |= 0x80;
  if (f.smallText) flags |= 0x20;
  if (wide) flags |= 0x08;
  if (f.italic) flags |= 0x02;
  if (f.bold) flags |= 0x01;
  w.u8(flags);
  w.u8(f.language);
  w.u8(static_cast<std::uint32_t>(std::min<std::size_t>(f.name.size(), 255)));
  w.bytes(std::string_view(f.name).substr(0, 255));
  w.u16(static_cast<std::uint32_t>(n));
  // Offsets count from the start of the table. Three glyphs of 10, 12 and 9 bytes with short
  // entries give 8, 18 and 30, then 39 for the code table.
  std::size_t offset = (n + 1) * entry;
  for (const auto& s : shapes) {
    wide ? w.u32(static_cast<std::uint32_t>(offset)) : w.u16(static_cast<std::uint32_t>(offset));
    offset += s.size();
  }
  wide ? w.u32(static_cast<std::uint32_t>(offset)) : w.u16(static_cast<std::uint32_t>(offset));
  for (const auto& s : shapes) w.bytes(s);
  // Shapes, codes, advances and bounds are separate arrays tied together by position, so all of
  // them follow the order of f.glyphs.
  for (const auto& g : f.glyphs) w.u16(g.code);
  if (f.layout) {
    w.u16(f.ascent);
    w.u16(f.descent);
    w.s16(f.leading);
    for (const auto& g : f.glyphs) w.s16(g.advance);
    for (const auto& g : f.glyphs) w.rect(g.bounds);
    w.u16(0);  // no kerning
  }
  tag(f.defineFont3 ? tag::DefineFont3 : tag::DefineFont2, w.take());
  return id;
}

std::uint16_t Movie::defineText(const Text& t, std::uint16_t id) {
  if (!id) id = nextId();
  // One pair of widths holds for the whole tag, so the records are scanned before anything is
  // written. A highest glyph index of 37 needs 6 bits, an advance of 500 needs 10.
  unsigned glyphBits = 1, advanceBits = 1;
  for (const auto& r : t.records)
    for (const auto& [g, a] : r.glyphs) {
      glyphBits = std::max(glyphBits, BitWriter::bitsUnsigned(g));
      advanceBits = std::max(advanceBits, BitWriter::bitsSigned(a));
    }
  BitWriter w;
  w.u16(id);
  w.rect(t.bounds);
  w.matrix(t.matrix);
  w.u8(glyphBits);
  w.u8(advanceBits);
  for (const auto& r : t.records) {
    std::uint8_t flags = 0x80;
    if (r.fontId) flags |= 0x08;
    if (r.color) flags |= 0x04;
    if (r.y) flags |= 0x02;
    if (r.x) flags |= 0x01;
    w.u8(flags);
    if (r.fontId) w.u16(*r.fontId);
    if (r.color) t.rgba ? w.rgba(*r.color) : w.rgb(*r.color);
    // x comes before y although its flag is the lower bit, and the height follows both, away from
    // the font id it belongs to.
    if (r.x) w.s16(*r.x);
    if (r.y) w.s16(*r.y);
    if (r.fontId) w.u16(r.height);
    w.u8(static_cast<std::uint32_t>(std::min<std::size_t>(r.glyphs.size(), 255)));
    // Stops at 255 to agree with the count byte just written.
    for (std::size_t i = 0; i < r.glyphs.size() && i < 255; ++i) {
      w.ub(glyphBits, r.glyphs[i].first);
      w.sb(advanceBits, r.glyphs[i].second);
    }
    w.align();
  }
  w.u8(0);
  tag(t.rgba ? tag::DefineText2 : tag::DefineText, w.take());
  return id;
}

std::uint16_t Movie::defineSound(const Sound& s, std::uint16_t id) {
  if (!id) id = nextId();
  BitWriter w;
  w.u16(id);
  // These four fields fill exactly one byte, so the sample count follows without padding.
  w.ub(4, s.format);
  w.ub(2, s.rate);
  w.ub(1, s.is16Bit);
  w.ub(1, s.stereo);
  w.u32(s.sampleCount);
  w.bytes(s.data);
  tag(tag::DefineSound, w.take(), true);
  return id;
}

namespace {
// The type comes from the start style alone, so both styles have to be of the same kind. Gradient
// stops are written in pairs, start then end, up to the shorter list and at most 8.
void morphFill(BitWriter& w, const FillStyle& a, const FillStyle& b) {
  w.u8(a.type);
  switch (a.type) {
    case FillStyle::Solid:
      w.rgba(a.color);
      w.rgba(b.color);
      break;
    case FillStyle::Linear:
    case FillStyle::Radial:
    case FillStyle::Focal: {
      w.matrix(a.matrix);
      w.matrix(b.matrix);
      const std::size_t n = std::min<std::size_t>({a.stops.size(), b.stops.size(), 8});
      w.u8(static_cast<std::uint32_t>(n));
      for (std::size_t i = 0; i < n; ++i) {
        w.u8(a.stops[i].ratio);
        w.rgba(a.stops[i].color);
        w.u8(b.stops[i].ratio);
        w.rgba(b.stops[i].color);
      }
      break;
    }
    default:
      w.u16(a.bitmapId);
      w.matrix(a.matrix);
      w.matrix(b.matrix);
      break;
  }
}

void styleCount(BitWriter& w, std::size_t n) {
  // 0xFF announces a 16-bit count, so 254 takes one byte and 255 becomes FF FF 00.
  if (n >= 0xFF) {
    w.u8(0xFF);
    w.u16(static_cast<std::uint32_t>(n));
  } else {
    w.u8(static_cast<std::uint32_t>(n));
  }
}
}  // namespace

std::uint16_t Movie::defineMorphShape(const MorphShape& m, std::uint16_t id) {
  if (!id) id = nextId();
  // Style numbers start at 1, with 0 for none, so the highest number equals the count: three fills
  // need 2 bits.
  const unsigned fillBits = BitWriter::bitsUnsigned(static_cast<std::uint32_t>(m.fills.size()));
  const unsigned lineBits = BitWriter::bitsUnsigned(static_cast<std::uint32_t>(m.lines.size()));
  BitWriter styles;
  styleCount(styles, m.fills.size());
  for (const auto& [a, b] : m.fills) morphFill(styles, a, b);
  styleCount(styles, m.lines.size());
  for (const auto& [a, b] : m.lines) {
    styles.u16(a.width);
    styles.u16(b.width);
    styles.rgba(a.color);
    styles.rgba(b.color);
  }
  const auto startEdges = m.start.edges(fillBits, lineBits, true);
  // The end outline carries no styles of its own. It takes them from the start edge by edge, so
  // both outlines need matching edges.
  const auto endEdges = m.end.edges(0, 0, false);
  const auto styleBytes = styles.take();
  BitWriter w;
  w.u16(id);
  w.rect(m.start.bounds());
  w.rect(m.end.bounds());
  // Counts from just behind this field to the end edges, so a reader can jump over styles and
  // start edges.
  w.u32(static_cast<std::uint32_t>(styleBytes.size() + startEdges.size()));
  w.bytes(styleBytes);
  w.bytes(startEdges);
  w.bytes(endEdges);
  tag(tag::DefineMorphShape, w.take());
  return id;
}

Movie& Movie::defineButtonSound(std::uint16_t buttonId, const std::array<std::uint16_t, 4>& sounds) {
  BitWriter w;
  w.u16(buttonId);
  for (auto id : sounds) {
    // An id of 0 stands alone; sound options follow only a real sound.
    w.u16(id);
    if (id) w.u8(0);  // SOUNDINFO without options
  }
  tag(tag::DefineButtonSound, w.take());
  return *this;
}

std::uint16_t Movie::defineBitmap(int width, int height, const std::vector<movie::Rgba>& pixels,
                                  std::uint16_t id) {
  if (!id) id = nextId();
  std::vector<std::uint8_t> argb;
  argb.reserve(pixels.size() * 4);
  for (const auto& p : pixels) {
    // Colours are stored multiplied by alpha, rounded to the nearest step: 200 at alpha 128
    // becomes 100.
    auto pre = [&](std::uint8_t c) { return static_cast<std::uint8_t>((c * p.a + 127) / 255); };
    argb.insert(argb.end(), {p.a, pre(p.r), pre(p.g), pre(p.b)});
  }
  // size goes in as the room available and comes back as the length used, so the buffer is cut
  // afterwards.
  uLongf size = compressBound(static_cast<uLong>(argb.size()));
  std::vector<std::uint8_t> z(size);
  compress2(z.data(), &size, argb.data(), static_cast<uLong>(argb.size()), 9);
  z.resize(size);
  BitWriter w;
  w.u16(id);
  // Format 5 is 32 bits per pixel, which matches the ARGB order built above.
  w.u8(5);
  w.u16(static_cast<std::uint32_t>(width));
  w.u16(static_cast<std::uint32_t>(height));
  w.bytes(z);
  tag(tag::DefineBitsLossless2, w.take(), true);
  return id;
}

std::uint16_t Movie::defineJpeg2(const std::vector<std::uint8_t>& imageData, std::uint16_t id) {
  if (!id) id = nextId();
  tag(tag::DefineBitsJPEG2, idBody(id, imageData), true);
  return id;
}

std::uint16_t Movie::defineRaw(std::uint16_t code, const std::vector<std::uint8_t>& bodyAfterId,
                               std::uint16_t id) {
  if (!id) id = nextId();
  tag(code, idBody(id, bodyAfterId));
  return id;
}

Movie& Movie::scene(std::string_view name) {
  // The scene starts at the frame now being built, so the call comes before its showFrame.
  scenes_.emplace_back(std::string(name), static_cast<std::uint32_t>(frames_));
  return *this;
}

Movie& Movie::exportAsset(std::uint16_t id, std::string_view name) {
  BitWriter w;
  w.u16(1);
  w.u16(id);
  w.cstring(name);
  tag(tag::ExportAssets, w.take());
  return *this;
}

Movie& Movie::metadata(std::string_view xml) {
  metadata_ = std::string(xml);
  return *this;
}

std::vector<std::uint8_t> Movie::fileBody() const {
  BitWriter w;
  w.rect(stage_);
  // 8.8 fixed point: 24 fps becomes 0x1800.
  w.u16(static_cast<std::uint32_t>(std::lround(fps_ * 256)) & 0xFFFF);
  w.u16(declaredFrames_ ? *declaredFrames_ : static_cast<std::uint32_t>(frames_));
  auto put = [&](std::uint16_t code, const std::vector<std::uint8_t>& body) {
    w.bytes(tagRecord(code, body));
  };
  // FileAttributes has to be the first tag after the header, so it goes ahead of the others.
  if (fileAttributes_ || version_ >= 8) {
    std::uint32_t flags = fileAttributes_.value_or(0);
    // This bit tells readers that a Metadata tag is present, so it follows metadata_ even if the
    // caller's flags lack it.
    if (!metadata_.empty()) flags |= 0x10;
    BitWriter a;
    a.u32(flags);
    put(tag::FileAttributes, a.take());
  }
  if (!metadata_.empty()) {
    BitWriter m;
    m.cstring(metadata_);
    put(tag::Metadata, m.take());
  }
  if (background_) {
    BitWriter b;
    b.rgb(*background_);
    put(tag::SetBackgroundColor, b.take());
  }
  // Written at output time because by then scenes and labels are complete. Without a scene the
  // labels appear only as their own FrameLabel tags.
  if (!scenes_.empty()) {
    BitWriter s;
    s.encodedU32(static_cast<std::uint32_t>(scenes_.size()));
    for (const auto& [name, frame] : scenes_) {
      s.encodedU32(frame);
      s.cstring(name);
    }
    s.encodedU32(static_cast<std::uint32_t>(labels_.size()));
    for (const auto& [name, frame] : labels_) {
      s.encodedU32(static_cast<std::uint32_t>(frame));
      s.cstring(name);
    }
    put(tag::DefineSceneAndFrameLabelData, s.take());
  }
  w.bytes(tags_);
  if (!omitEnd_) w.u16(tag::End);
  return w.take();
}

std::vector<std::uint8_t> Movie::bytes(Compression c) const { return container(version_, fileBody(), c); }

std::vector<std::uint8_t> container(std::uint8_t version, std::span<const std::uint8_t> body, Compression c) {
  // The length is that of the uncompressed file, its 8 header bytes included, whichever
  // compression is used.
  const std::uint32_t fileLength = static_cast<std::uint32_t>(body.size() + 8);
  BitWriter out;
  const char first = c == Compression::None ? 'F' : c == Compression::Zlib ? 'C' : 'Z';
  out.u8(static_cast<std::uint8_t>(first));
  out.u8('W');
  out.u8('S');
  out.u8(version);
  out.u32(fileLength);
  if (c == Compression::None) {
    out.bytes(body);
  } else if (c == Compression::Zlib) {
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::vector<std::uint8_t> z(size);
    compress2(z.data(), &size, body.data(), static_cast<uLong>(body.size()), 9);
    z.resize(size);
    out.bytes(z);
  } else {
    lzma_options_lzma options;
    // SWF stores a bare LZMA1 stream, so the raw encoder is used and the five property bytes a
    // decoder needs are encoded separately.
    lzma_lzma_preset(&options, 6);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::uint8_t props[5] = {};
    lzma_properties_encode(&filters[0], props);
    lzma_stream ls = LZMA_STREAM_INIT;
    std::vector<std::uint8_t> z(body.size() + body.size() / 2 + 1024);
    if (lzma_raw_encoder(&ls, filters) == LZMA_OK) {
      ls.next_in = body.data();
      ls.avail_in = body.size();
      ls.next_out = z.data();
      ls.avail_out = z.size();
      // Input and output are handed over whole, so the loop only calls on until the encoder
      // reports the end of the stream or an error.
      while (lzma_code(&ls, LZMA_FINISH) == LZMA_OK) {
      }
      z.resize(ls.total_out);
      lzma_end(&ls);
    } else {
      z.clear();
    }
    // The compressed length leaves out the five property bytes. It is 0 if the encoder could not
    // be set up.
    out.u32(static_cast<std::uint32_t>(z.size()));
    out.bytes(std::span<const std::uint8_t>(props, 5));
    out.bytes(z);
  }
  return out.take();
}

bool Movie::save(const std::string& path, Compression c) const {
  const auto data = bytes(c);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A file that could not be opened leaves the stream in a failed state; the write then does
  // nothing and the result is false.
  return static_cast<bool>(f);
}

}  // namespace swfgen
