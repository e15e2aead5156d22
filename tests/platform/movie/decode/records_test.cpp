// Typed records of character and control tags, read from writer-made movies: the fields in the
// body's order, and bodies cut short anywhere.
#include <gtest/gtest.h>

#include "movie/decode/bitmap_records.h"
#include "movie/decode/button.h"
#include "movie/decode/character.h"
#include "movie/decode/control_records.h"
#include "movie/decode/decoder.h"
#include "movie/decode/edit_text.h"
#include "movie/decode/shape_records.h"
#include "movie/decode/sound_records.h"
#include "movie/decode/tag_codes.h"
#include "movie/decode/text_records.h"
#include "swfgen/swfgen.h"

namespace {

// EXPECT records a failed decode but still returns, as ASSERT cannot be used in a function with a
// return value. Callers therefore test the pointer themselves.
std::shared_ptr<const movie::Definition> decoded(const swfgen::Movie& m) {
  auto r = movie::decode(m.bytes());
  EXPECT_TRUE(r.ok()) << r.issue.detail;
  return r.movie;
}

TEST(Records, EditTextHeightFollowsFontIdOrFontClass) {
  struct Case {
    std::optional<std::uint16_t> fontId;
    std::optional<std::string> fontClass;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {7, std::nullopt}, {std::nullopt, "Serif"}, {7, "Serif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "font id " << c.fontId.has_value() << ", class "
                                    << c.fontClass.has_value());
    swfgen::Movie m(10);
    swfgen::EditText e;
    e.bounds = {-20, 2000, 40, 400};
    e.fontId = c.fontId;
    e.fontClass = c.fontClass;
    // Asked for in all four cases, although the first expects 0 back: without a font id or class
    // the record has no height. A reader that took two bytes for it there would shift the colour
    // and what follows.
    e.fontHeight = 300;
    e.color = movie::Rgba{1, 2, 3, 4};
    e.maxLength = 9;
    // Align, left margin, right margin, indent and leading, in that order. The values all differ,
    // so two swapped fields would show, and the negative leading needs a signed read.
    e.layout = swfgen::EditText::Layout{2, 10, 20, 30, -5};
    e.readOnly = true;
    e.variable = "v";
    e.text = "hi";
    const auto id = m.defineEditText(e);
    const auto def = decoded(m);
    ASSERT_TRUE(def);
    const auto rec = movie::readEditText(*def->library.find(id));
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->complete);
    EXPECT_EQ(rec->id, id);
    EXPECT_EQ(rec->bounds, (movie::Rect{-20, 2000, 40, 400}));
    EXPECT_EQ(rec->hasFont, c.fontId.has_value());
    EXPECT_EQ(rec->fontId, c.fontId.value_or(0));
    EXPECT_EQ(rec->hasFontClass, c.fontClass.has_value());
    EXPECT_EQ(rec->fontClass, c.fontClass.value_or(""));
    EXPECT_EQ(rec->fontHeight, c.fontId || c.fontClass ? 300 : 0);
    EXPECT_EQ(rec->color, (movie::Rgba{1, 2, 3, 4}));
    EXPECT_EQ(rec->maxLength, 9);
    EXPECT_EQ(rec->align, 2);
    EXPECT_EQ(rec->leftMargin, 10);
    EXPECT_EQ(rec->rightMargin, 20);
    EXPECT_EQ(rec->indent, 30);
    EXPECT_EQ(rec->leading, -5);
    EXPECT_TRUE(rec->readOnly);
    EXPECT_EQ(rec->variable, "v");
    EXPECT_EQ(rec->initialText, "hi");
  }
}

TEST(Records, CharacterKindAndDeclaredBounds) {
  using K = movie::CharacterKind;
  namespace tag = movie::tag;
  // PlaceObject2 is a control tag, DefineFontInfo adds to a font defined elsewhere and 500 is an
  // unknown code: having an id does not make a tag a character.
  const std::pair<std::uint16_t, K> kinds[] = {
      {tag::DefineShape, K::Shape},
      {tag::DefineShape4, K::Shape},
      {tag::DefineMorphShape2, K::MorphShape},
      {tag::DefineText, K::StaticText},
      {tag::DefineEditText, K::EditText},
      {tag::DefineFont3, K::Font},
      {tag::DefineBits, K::Bitmap},
      {tag::DefineBitsLossless2, K::Bitmap},
      {tag::DefineButton, K::Button},
      {tag::DefineSprite, K::Sprite},
      {tag::DefineSound, K::Sound},
      {tag::DefineVideoStream, K::VideoStream},
      {tag::DefineBinaryData, K::BinaryData},
      {tag::PlaceObject2, K::Other},
      {tag::DefineFontInfo, K::Other},
      {500, K::Other},
  };
  for (const auto& [code, kind] : kinds) EXPECT_EQ(movie::characterKind(code), kind) << code;
  EXPECT_EQ(movie::characterKind(nullptr), K::None);

  // 0x50 starts with the bits 01010, so each of the four RECT fields takes 10 bits: 5 + 40 = 45
  // bits, six bytes in all. The body holds one of them, and the result has to be empty rather than
  // a rectangle built from missing bits.
  const std::uint8_t shortBody[] = {1, 0, 0x50};  // id, then a RECT cut after its first byte
  EXPECT_FALSE(movie::declaredBounds({tag::DefineShape, 0, shortBody}));
  swfgen::Movie m;
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 200, s.solidFill({1, 2, 3, 255}));
  const auto id = m.defineShape(s);
  const auto def = decoded(m);
  ASSERT_TRUE(def);
  const auto* t = def->library.find(id);
  EXPECT_EQ(movie::declaredBounds(*t), s.bounds());
  // The same bytes under a sprite's code: the code decides whether a rectangle is looked for, so a
  // body that happens to hold a readable RECT gives no bounds here.
  EXPECT_FALSE(movie::declaredBounds({tag::DefineSprite, 0, t->body}));
}

// DefineButton2 condition actions: a size that ends inside the action record's own header is
// damage, never a span reaching outside the body.
TEST(Records, ButtonActionSizesStayInsideTheBody) {
  // The size counts its own two bytes, the two of conditions and the actions. Size 6 is 2 + 2 + 2
  // and ends exactly at the body's end; 0 marks the last record, whose actions run to that end.
  // Sizes 1 to 3 stop inside the four-byte header, so they yield no action.
  const std::pair<std::uint8_t, std::size_t> cases[] = {{0, 1}, {6, 1}, {1, 0}, {2, 0}, {3, 0}};
  for (const auto& [size, actions] : cases) {
    SCOPED_TRACE(testing::Message() << "action size " << int(size));
    swfgen::Movie m;
    // flags, ActionOffset (10), one record (all states, character 1, depth 1, empty matrix and
    // colour transform), the records' end, then one BUTTONCONDACTION: size, conditions, actions.
    const std::vector<std::uint8_t> body = {0, 10, 0,    0x0F, 1,    0, 1,    0,   0,
                                            0, 0,  size, 0,    0x08, 0, 0x07, 0x00};
    // ActionOffset is counted from its own field at byte 1, so 10 leads to byte 11, where the size
    // begins. The action bytes are 15 and 16, the last of the 17.
    const auto id = m.defineRaw(movie::tag::DefineButton2, body);
    const auto def = decoded(m);
    ASSERT_TRUE(def);
    const movie::TagRef& t = *def->library.find(id);
    const movie::ButtonDef b = movie::readButton(t, def->library);
    EXPECT_EQ(b.records.size(), 1u);
    ASSERT_EQ(b.actions.size(), actions);
    for (const auto& a : b.actions) {
      EXPECT_GE(a.actions.data(), t.body.data());
      EXPECT_LE(a.actions.data() + a.actions.size(), t.body.data() + t.body.size());
      EXPECT_EQ(a.actions.size(), 2u);
    }
  }
}

// A movie with one tag of each record kind, so that every reader sees its own bodies.
swfgen::Movie everyRecord() {
  swfgen::Movie m(10);
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill({200, 0, 0, 255}));
  const auto shape = m.defineShape(s, 4);
  swfgen::MorphShape morph;
  swfgen::FillStyle from, to;
  from.color = {0, 0, 0, 255};
  to.color = {255, 0, 0, 255};
  morph.fills.push_back({from, to});
  // Both outlines name fill 1, the pair pushed above; fill numbers start at 1, as 0 means no fill.
  morph.start.rectangle(0, 0, 100, 100, 1);
  morph.end.rectangle(0, 0, 300, 300, 1);
  m.defineMorphShape(morph);
  swfgen::Font f;
  swfgen::Glyph g;
  g.code = 'A';
  g.outline.rectangle(0, 0, 500, 700, 1);
  g.advance = 600;
  f.glyphs = {g, g};
  const auto font = m.defineFont(f);
  swfgen::Text text;
  text.bounds = {0, 2000, 0, 400};
  text.records.push_back({font, 240, movie::Rgba{0, 0, 255, 255}, 10, 300, {{0, 200}, {1, 200}}});
  // A run that leaves out font and colour. It has one glyph and the run before it two, which makes
  // the total of 3 that the prefix test counts.
  text.records.push_back({std::nullopt, 240, std::nullopt, std::nullopt, 600, {{1, 100}}});
  m.defineText(text);
  swfgen::EditText e;
  e.fontClass = "Serif";
  e.variable = "v";
  e.text = "hi";
  m.defineEditText(e);
  swfgen::Button b;
  b.records.push_back(swfgen::ButtonRecord::of(swfgen::ButtonRecord::Up | swfgen::ButtonRecord::Hit, shape));
  const auto button = m.defineButton2(b);
  m.defineBitmap(2, 2, std::vector<movie::Rgba>(4, movie::Rgba{1, 2, 3, 4}));
  m.defineScalingGrid(shape, {10, 20, 10, 20});
  swfgen::Sound mp3;
  mp3.format = 2;
  mp3.sampleCount = 1152;
  // The first two bytes are little-endian, 0x0010 = 16 samples, and the four after them are the
  // frame data whose length the test checks.
  mp3.data = {0x10, 0x00, 0xFF, 0xFB, 0x90, 0x00};  // SeekSamples, then the start of a frame
  const auto sound = m.defineSound(mp3);
  m.defineButtonSound(button, {0, sound, 0, 0});
  swfgen::SoundInfo info;
  info.loops = 3;
  info.envelope = {{0, 0, 32768}, {441, 32768, 0}};
  m.startSound(sound, info);
  m.soundStreamHead(2, 3, true, false, 1152, 529);
  m.place(1, shape, swfgen::at(movie::Matrix{2, 0, 0, 2, 40, 60}, "box")).showFrame();
  m.remove(1).showFrame();
  return m;
}

// Every reader on every prefix of its own bodies: nothing is read outside the body, and the
// readers that can tell say whether the whole record was there.
TEST(Records, BodiesCutAnywhereReadSafely) {
  const auto def = decoded(everyRecord());
  ASSERT_TRUE(def);
  // The tags gathered here are views of bytes kept elsewhere, so def has to live as long as they
  // do. They come from three places: the definitions, the tags attached to a character, and the
  // root's frames.
  std::vector<movie::TagRef> tags;
  for (const auto& [id, t] : def->library.characters) tags.push_back(t);
  for (const auto& [id, list] : def->library.attachments) tags.insert(tags.end(), list.begin(), list.end());
  for (const auto& frame : def->root.frames)
    for (const movie::TagRef& t : frame.tags) tags.push_back(t);
  int kindsSeen = 0;
  for (const movie::TagRef& full : tags) {
    // Both the empty body and the full one are included; first(n) shortens the view and copies
    // nothing.
    for (std::size_t n = 0; n <= full.body.size(); ++n) {
      const movie::TagRef t{full.code, full.offset, full.body.first(n)};
      const bool whole = n == full.body.size();
      SCOPED_TRACE(testing::Message()
                   << "tag " << t.code << ", " << n << " of " << full.body.size() << " bytes");
      namespace tag = movie::tag;
      // The reader is tried on tags of other kinds too and must give nothing there. For a shape
      // that does come back, a body even one byte short has to clear ok.
      if (auto s = movie::readShape(t)) {
        EXPECT_EQ(s->shape.ok, whole);
      }
      movie::readMorph(t);
      movie::readScalingGrid(t);
      movie::readFont(t, nullptr);
      if (auto e = movie::readEditText(t)) {
        EXPECT_EQ(e->complete, whole);
      }
      if (auto b = movie::readBitmap(t)) {
        // Seven bytes hold the id (2), format (1), width (2) and height (2), so from n = 7 on the
        // header has to be accepted even though the pixels are cut.
        EXPECT_TRUE(b->headerOk || n < 7);
      }
      movie::StaticTextReader text(t);
      std::size_t glyphs = 0;
      for (movie::TextRecordRun run; text.next(run);) glyphs += run.glyphs.size();
      if (text.valid() && whole) {
        EXPECT_EQ(glyphs, 3u);
      }
      if (movie::characterKind(t.code) == movie::CharacterKind::Button) movie::readButton(t, def->library);
      if (t.code == tag::PlaceObject || t.code == tag::PlaceObject2 || t.code == tag::PlaceObject3) {
        movie::PlaceRecord place;
        const bool placed = movie::readPlace(t, place);
        if (whole) {
          EXPECT_TRUE(placed);
          EXPECT_EQ(place.name, "box");
          EXPECT_EQ(place.matrix, (movie::Matrix{2, 0, 0, 2, 40, 60}));
        }
      }
      if (auto d = movie::readRemoveDepth(t); whole && (t.code == tag::RemoveObject2)) {
        EXPECT_EQ(d, 1);
      }
      if (t.code == tag::DefineSound) {
        // This reader takes a bare body without the tag code, hence the code test around it. The
        // MP3 data is then split in a second step, which needs the first to have succeeded.
        const auto rec = movie::readDefineSound(t.body);
        const auto data = rec ? movie::readMp3SoundData(rec->data) : std::nullopt;
        if (whole) {
          ASSERT_TRUE(data);
          EXPECT_EQ(rec->sampleCount, 1152u);
          EXPECT_EQ(data->seekSamples, 16);
          EXPECT_EQ(data->frames.size(), 4u);
        }
      }
      if (t.code == tag::SoundStreamHead2) {
        const auto head = movie::readStreamHead(t.body);
        if (whole) {
          ASSERT_TRUE(head);
          EXPECT_EQ(head->samplesPerFrame, 1152);
          EXPECT_EQ(head->latencySeek, 529);
        }
      }
      if (auto s = movie::readStartSound(t); s && whole) {
        const auto parsed = movie::parseSoundInfo(s->info);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->loops, 3);
        EXPECT_EQ(parsed->envelope.size(), 2u);
      }
      // Counts tags, once each at full length, not distinct kinds. everyRecord writes 14 tags
      // besides its ShowFrames, which matches the limit below.
      if (whole) ++kindsSeen;
    }
  }
  EXPECT_GE(kindsSeen, 14);

  // The button's sounds: the second of the four, with the default SOUNDINFO of one byte.
  for (const auto& [id, t] : def->library.characters) {
    if (t.code != movie::tag::DefineButton2) continue;
    const movie::ButtonDef b = movie::readButton(t, def->library);
    // Slot 1 was given the sound's id and resolves to its DefineSound tag through the library;
    // slot 0 was given id 0, which means no sound.
    ASSERT_TRUE(b.sounds[1].sound);
    EXPECT_EQ(b.sounds[1].sound->code, movie::tag::DefineSound);
    EXPECT_EQ(b.sounds[1].info.size(), 1u);
    EXPECT_FALSE(b.sounds[0].sound);
  }
}

}  // namespace
