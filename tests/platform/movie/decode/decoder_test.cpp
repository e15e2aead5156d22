// Decoding movies written by swfgen: header fields, the three containers, where each kind of
// tag ends up, frames, labels, scenes and sprites.
#include <gtest/gtest.h>

#include <algorithm>

#include "movie/decode/decoder.h"
#include "movie/decode/tag_codes.h"
#include "swfgen/swfgen.h"

namespace {

using movie::DecodeStatus;
using swfgen::Compression;

// A failed status is reported with EXPECT, since ASSERT cannot be used in a function that returns
// a value. The result can therefore be null, and callers must ASSERT it before use. The tag spans
// they read point into bytes owned by this object, so it has to outlive them.
std::shared_ptr<const movie::Definition> decodeOk(const std::vector<std::uint8_t>& bytes) {
  auto r = movie::decode(bytes);
  EXPECT_TRUE(r.ok()) << movie::describe(r.issue.status) << " at " << r.issue.offset << ": "
                      << r.issue.detail;
  return r.movie;
}

// Reduces tags to their codes, in order and with duplicates kept, so a whole list can be compared
// in one EXPECT_EQ.
std::vector<std::uint16_t> codes(const std::vector<movie::TagRef>& tags) {
  std::vector<std::uint16_t> out;
  for (const auto& t : tags) out.push_back(t.code);
  return out;
}

// A small movie with a bit of everything the timeline cares about.
swfgen::Movie sampleMovie() {
  // The size is given in pixels and stored in twips, 20 to the pixel, so the header test expects
  // 320 * 20 = 6400 and 240 * 20 = 4800.
  swfgen::Movie m(8, 320, 240, 12.5, movie::Rgba{10, 20, 30, 255});
  swfgen::Shape box;
  box.rectangle(0, 0, 400, 400, box.solidFill({200, 0, 0, 255}));
  // Ids are handed out in order of definition: this shape gets 1 and the sprite below gets 2. The
  // library checks look the sprite up by that number, so a definition added before it would break
  // them.
  const auto shape = m.defineShape(box);
  swfgen::Sprite s;
  s.place(1, shape).showFrame();
  // One showFrame has already passed, so this label belongs to the sprite's frame 1, counting from
  // 0.
  s.frameLabel("spin").move(1, swfgen::at(swfgen::transform(0, 0, 1, 1, 45))).showFrame();
  const auto sprite = m.defineSprite(s);
  m.scene("One");
  m.frameLabel("start");
  m.place(1, sprite, swfgen::at(swfgen::translate(10, 10), "clip"));
  m.showFrame();
  // The script comes before the label within frame 1, and the test expects the two tags in this
  // same order.
  m.doAction(swfgen::Actions().stop());
  m.frameLabel("anchor", true);
  m.showFrame();
  // Two frames are finished by now, so this scene starts at frame 2.
  m.scene("Two");
  m.remove(1);
  m.showFrame();
  return m;
}

class Containers : public ::testing::TestWithParam<Compression> {};

TEST_P(Containers, HeaderTimelinesAndLibraryAgreeForEveryCompression) {
  const auto bytes = sampleMovie().bytes(GetParam());
  auto def = decodeOk(bytes);
  ASSERT_TRUE(def);
  const auto& h = def->header;
  EXPECT_EQ(static_cast<int>(h.compression), static_cast<int>(GetParam()));
  EXPECT_EQ(h.version, 8);
  // The fields run left, right, top, bottom, in twips.
  EXPECT_EQ(h.frameSize, (movie::Rect{0, 6400, 0, 4800}));
  EXPECT_DOUBLE_EQ(h.frameRate, 12.5);
  EXPECT_EQ(h.frameCount, 3);
  // This holds for the compressed containers too: the owned bytes are the unpacked movie, whose
  // size is the length the header states, while the first three bytes still carry the signature
  // read from the file.
  EXPECT_EQ(h.fileLength, def->bytes.size());
  EXPECT_EQ(std::string(def->bytes.begin(), def->bytes.begin() + 3),
            std::string(h.signature.begin(), h.signature.end()));

  EXPECT_EQ(def->root.frameCount(), 3u);
  EXPECT_EQ(def->background, (movie::Rgba{10, 20, 30, 255}));
  EXPECT_TRUE(def->hasBackground);
  ASSERT_EQ(def->scenes.size(), 2u);
  EXPECT_EQ(def->scenes[0].name, "One");
  EXPECT_EQ(def->scenes[1].name, "Two");
  EXPECT_EQ(def->scenes[1].firstFrame, 2u);

  ASSERT_EQ(def->root.labels.size(), 2u);
  EXPECT_EQ(def->root.labels[0].name, "start");
  EXPECT_EQ(def->root.labels[0].frame, 0u);
  EXPECT_FALSE(def->root.labels[0].namedAnchor);
  EXPECT_EQ(def->root.labels[1].frame, 1u);
  EXPECT_TRUE(def->root.labels[1].namedAnchor);
  // Label lookup ignores case, and a name that is not there gives null instead of a default frame.
  ASSERT_NE(def->root.findLabel("START"), nullptr);
  EXPECT_EQ(def->root.findLabel("START")->frame, 0u);
  EXPECT_EQ(def->root.findLabel("missing"), nullptr);

  // The shape and sprite definitions were written before the first ShowFrame but are absent here:
  // they go to the library. ShowFrame itself only closes the frame and is not listed either.
  EXPECT_EQ(codes(def->root.frames[0].tags),
            (std::vector<std::uint16_t>{movie::tag::SetBackgroundColor, movie::tag::FrameLabel,
                                        movie::tag::PlaceObject2}));
  EXPECT_EQ(codes(def->root.frames[1].tags),
            (std::vector<std::uint16_t>{movie::tag::DoAction, movie::tag::FrameLabel}));
  ASSERT_EQ(def->root.frames[1].actions.size(), 1u);
  EXPECT_EQ(def->root.frames[1].actions[0].body.size(), 2u);  // Stop, end
  EXPECT_EQ(def->root.frames[1].actions[0].body[0], 0x07);

  // Just the shape and the sprite count as characters; the timeline tags add nothing to the
  // library.
  ASSERT_EQ(def->library.characters.size(), 2u);
  const movie::TagRef* sprite = def->library.find(2);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->code, movie::tag::DefineSprite);
  const movie::Timeline* inner = def->timeline(2);
  ASSERT_NE(inner, nullptr);
  // The declared count comes from the sprite's own header and the other from the frames found in
  // its body. They are separate values that happen to agree here.
  EXPECT_EQ(inner->declaredFrameCount, 2);
  EXPECT_EQ(inner->frameCount(), 2u);
  ASSERT_EQ(inner->labels.size(), 1u);
  EXPECT_EQ(inner->labels[0].frame, 1u);
  // Id 0 stands for the main timeline, and an id with no sprite behind it gives null.
  EXPECT_EQ(def->timeline(0), &def->root);
  EXPECT_EQ(def->timeline(99), nullptr);

  // Every span points into the owned bytes, at the offset it claims.
  for (const auto& t : def->topLevelTags()) {
    EXPECT_EQ(t.body.data(), def->bytes.data() + t.offset);
  }
  EXPECT_EQ(def->topLevelTags().back().code, movie::tag::End);

  // The probe works on a prefix of the packed file and must give the same header as the full
  // decode. The min is needed because span::first must not ask for more bytes than the span holds,
  // and a small movie may be shorter than the probe size.
  auto header = movie::readHeader(std::span(bytes).first(std::min(bytes.size(), movie::kHeaderProbeBytes)));
  ASSERT_TRUE(header.header) << header.issue.detail;
  EXPECT_EQ(header.header->frameSize, h.frameSize);
  EXPECT_EQ(header.header->frameCount, h.frameCount);
  EXPECT_DOUBLE_EQ(header.header->frameRate, h.frameRate);
  EXPECT_EQ(header.header->tagsOffset, h.tagsOffset);
}

TEST(Header, ReadFromTheFirstBytesOfALargeCompressedMovie) {
  swfgen::Movie m(13, 800, 600, 30);
  swfgen::Shape s;
  s.rectangle(0, 0, 100, 100, s.solidFill({1, 2, 3, 255}));
  m.place(1, m.defineShape(s));
  for (int i = 0; i < 3000; ++i) {
    // The two periods share no factor, so a position pair repeats only after 97 * 89 = 8633
    // frames, well beyond the 3000 written. That keeps the moves varied and the compressed file
    // from shrinking too far.
    m.move(1, swfgen::at(swfgen::translate(i % 97, i % 89)));
    m.showFrame();
  }
  for (auto c : {Compression::Zlib, Compression::Lzma}) {
    const auto bytes = m.bytes(c);
    // Makes sure the 1024 bytes taken below are really a part of the file, so that the header has
    // to come from an incomplete compressed stream.
    ASSERT_GT(bytes.size(), 2000u);
    const auto h = movie::readHeader(std::span(bytes).first(1024));
    ASSERT_TRUE(h.header) << static_cast<int>(c) << ": " << h.issue.detail;
    EXPECT_EQ(h.header->frameCount, 3000);
    EXPECT_EQ(h.header->frameSize, (movie::Rect{0, 16000, 0, 12000}));
    EXPECT_DOUBLE_EQ(h.header->frameRate, 30);
    EXPECT_EQ(h.header->version, 13);
  }
}

INSTANTIATE_TEST_SUITE_P(AllContainers, Containers,
                         ::testing::Values(Compression::None, Compression::Zlib, Compression::Lzma));

// Where each tag goes. The bodies only need their leading id where one is expected.
enum class Goes { Character, Attachment, Frame, Nowhere };
// One row per tag code with its single expected destination. Nowhere means that neither the
// library nor a frame lists the tag.
struct TagCase {
  std::uint16_t code;
  Goes goes;
};

TEST(TagIndex, EveryKindOfTagLandsInItsPlace) {
  // The bare numbers at the end are codes the index must pass over without failing the decode;
  // 1023 is the largest that fits the ten-bit code field of a tag header.
  const TagCase cases[] = {
      {movie::tag::DefineShape, Goes::Character},
      {movie::tag::DefineBits, Goes::Character},
      {movie::tag::DefineButton, Goes::Character},
      {movie::tag::DefineFont, Goes::Character},
      {movie::tag::DefineText, Goes::Character},
      {movie::tag::DefineSound, Goes::Character},
      {movie::tag::DefineBitsLossless, Goes::Character},
      {movie::tag::DefineBitsJPEG2, Goes::Character},
      {movie::tag::DefineShape2, Goes::Character},
      {movie::tag::DefineShape3, Goes::Character},
      {movie::tag::DefineText2, Goes::Character},
      {movie::tag::DefineButton2, Goes::Character},
      {movie::tag::DefineBitsJPEG3, Goes::Character},
      {movie::tag::DefineBitsLossless2, Goes::Character},
      {movie::tag::DefineEditText, Goes::Character},
      {movie::tag::DefineMorphShape, Goes::Character},
      {movie::tag::DefineFont2, Goes::Character},
      {movie::tag::DefineVideoStream, Goes::Character},
      {movie::tag::DefineFont3, Goes::Character},
      {movie::tag::DefineShape4, Goes::Character},
      {movie::tag::DefineMorphShape2, Goes::Character},
      {movie::tag::DefineBinaryData, Goes::Character},
      {movie::tag::DefineBitsJPEG4, Goes::Character},
      {movie::tag::DefineFont4, Goes::Character},
      {movie::tag::DefineFontInfo, Goes::Attachment},
      {movie::tag::DefineFontInfo2, Goes::Attachment},
      {movie::tag::DefineFontName, Goes::Attachment},
      {movie::tag::DefineFontAlignZones, Goes::Attachment},
      {movie::tag::CSMTextSettings, Goes::Attachment},
      {movie::tag::DefineButtonCxform, Goes::Attachment},
      {movie::tag::DefineButtonSound, Goes::Attachment},
      {movie::tag::DefineScalingGrid, Goes::Attachment},
      {movie::tag::PlaceObject, Goes::Frame},
      {movie::tag::RemoveObject, Goes::Frame},
      {movie::tag::StartSound, Goes::Frame},
      {movie::tag::SoundStreamHead, Goes::Frame},
      {movie::tag::SoundStreamBlock, Goes::Frame},
      {movie::tag::SoundStreamHead2, Goes::Frame},
      {movie::tag::PlaceObject3, Goes::Frame},
      {movie::tag::RemoveObject2, Goes::Frame},
      {movie::tag::ExportAssets, Goes::Frame},
      {movie::tag::ImportAssets, Goes::Frame},
      {movie::tag::ImportAssets2, Goes::Frame},
      {movie::tag::VideoFrame, Goes::Frame},
      {movie::tag::SetTabIndex, Goes::Frame},
      {movie::tag::SymbolClass, Goes::Frame},
      {movie::tag::StartSound2, Goes::Frame},
      {movie::tag::DoInitAction, Goes::Frame},
      {movie::tag::Protect, Goes::Nowhere},
      {movie::tag::EnableDebugger, Goes::Nowhere},
      {movie::tag::EnableDebugger2, Goes::Nowhere},
      {movie::tag::DebugID, Goes::Nowhere},
      {movie::tag::ProductInfo, Goes::Nowhere},
      {movie::tag::EnableTelemetry, Goes::Nowhere},
      {movie::tag::ScriptLimits, Goes::Nowhere},
      {3, Goes::Nowhere},
      {16, Goes::Nowhere},
      {42, Goes::Nowhere},
      {200, Goes::Nowhere},
      {1023, Goes::Nowhere},
  };
  for (const auto& c : cases) {
    // decodeOk reports its failures from a shared line, so the trace is what tells which row went
    // wrong.
    SCOPED_TRACE("tag " + std::to_string(c.code));
    // No background colour is written, because its tag would land in the frame and upset both the
    // count of frame tags and the exact top-level list below.
    swfgen::Movie m(6, 100, 100, 12, std::nullopt);
    m.tag(c.code, {0x07, 0x00, 0x01, 0x00, 0x00, 0x00});  // "id" 7, then filler
    m.showFrame();
    auto def = decodeOk(m.bytes());
    ASSERT_TRUE(def);
    ASSERT_EQ(def->root.frameCount(), 1u);
    const auto& frame = def->root.frames[0];
    // The next three checks run for each row, so a tag must be in its expected place and also
    // missing from the other two. For Nowhere they come to false, 0 and 0.
    EXPECT_EQ(def->library.find(7) != nullptr, c.goes == Goes::Character);
    EXPECT_EQ(def->library.attachments.count(7), c.goes == Goes::Attachment ? 1u : 0u);
    EXPECT_EQ(frame.tags.size(), c.goes == Goes::Frame ? 1u : 0u);
    // The top-level scan reads the file itself, so it still shows tags that the index left out.
    EXPECT_EQ(codes(def->topLevelTags()),
              (std::vector<std::uint16_t>{c.code, movie::tag::ShowFrame, movie::tag::End}));
  }
}

TEST(TagIndex, FirstDefinitionOfAnIdWinsAndLongHeadersAreAccepted) {
  swfgen::Movie m(8, 100, 100, 12);
  // The long header form spells out the length in a separate 32-bit field, here for a body of only
  // 3 bytes. The body must still start at the id, which the size check below confirms.
  m.tag(movie::tag::DefineShape, {0x05, 0x00, 0xAA}, /*forceLong=*/true);
  m.tag(movie::tag::DefineShape3, {0x05, 0x00, 0xBB});
  // These tables have no id of their own, so they are kept beside the characters, with all four
  // bytes as the body.
  m.tag(movie::tag::JPEGTables, {0xFF, 0xD8, 0xFF, 0xD9});
  m.showFrame();
  auto def = decodeOk(m.bytes());
  ASSERT_TRUE(def);
  const auto* shape = def->library.find(5);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->code, movie::tag::DefineShape);
  ASSERT_EQ(shape->body.size(), 3u);
  // 0xAA is the first definition's payload, after two id bytes; 0xBB here would mean the later
  // DefineShape3 had replaced it.
  EXPECT_EQ(shape->body[2], 0xAA);
  EXPECT_EQ(def->library.jpegTables.size(), 4u);
}

// Video writers free a bitmap id and define it again in every frame, filling a shape defined
// once. Each new definition must become a character of its own, named from its frame on, and a
// shape filled with it must be copied to name it; without a free the first definition stays.
TEST(TagIndex, AFreedIdDefinedAgainBecomesANewCharacterFromItsFrameOn) {
  using movie::tag::DefineBitsJPEG2;
  swfgen::Movie m(3, 100, 100, 12);
  // The raw definition is the id followed by the payload, which is why the picture byte is read
  // back as body[2].
  const std::uint16_t bitmap = m.defineRaw(DefineBitsJPEG2, {0xA1});
  swfgen::Shape s;
  s.rectangle(0, 0, 200, 200, s.bitmapFill(bitmap, movie::Matrix{}));
  const std::uint16_t shape = m.defineShape(s, 1);
  m.place(1, shape).showFrame();
  m.remove1(1, shape);
  // The body is just the id, low byte first.
  m.tag(movie::tag::FreeCharacter, {std::uint8_t(bitmap), std::uint8_t(bitmap >> 8)});
  m.defineRaw(DefineBitsJPEG2, {0xB2}, bitmap);
  m.place(1, shape).showFrame();
  m.defineRaw(DefineBitsJPEG2, {0xC3}, bitmap);  // no free before it
  // Ids made up by the decoder must avoid this one even though it is defined after the point where
  // they are needed, hence the checks against 65535 below.
  m.defineRaw(DefineBitsJPEG2, {0xD4}, 65535);   // the file's own use of the top id, later on
  m.showFrame();
  auto def = decodeOk(m.bytes());
  ASSERT_TRUE(def);
  ASSERT_EQ(def->root.frameCount(), 3u);

  // Returns the character id of the first PlaceObject2 in a frame, or 0 if there is none. The body
  // is a flags byte, a two-byte depth and then the id, so the id sits at bytes 3 and 4, low byte
  // first.
  const auto placed = [&](std::size_t frame) {
    for (const auto& t : def->root.frames[frame].tags) {
      if (t.code == movie::tag::PlaceObject2 && t.body.size() >= 5)
        return std::uint16_t(t.body[3] | t.body[4] << 8);
    }
    return std::uint16_t(0);
  };
  const auto& lib = def->library;
  EXPECT_EQ(placed(0), shape);
  // The old id keeps its first picture, so frame 0 is still drawn from the original shape and
  // bitmap.
  EXPECT_EQ(lib.find(bitmap)->body[2], 0xA1);
  // The file places the same shape id in both frames, so a different id here shows that the place
  // tag was rewritten to name the copy.
  const std::uint16_t shapeCopy = placed(1);
  EXPECT_NE(shapeCopy, shape);
  EXPECT_NE(shapeCopy, 65535);
  const movie::TagRef* copy = lib.find(shapeCopy);
  const movie::TagRef* original = lib.find(shape);
  ASSERT_TRUE(copy && original);
  ASSERT_EQ(copy->code, original->code);
  ASSERT_EQ(copy->body.size(), original->body.size());
  // The copy differs only in the id its bitmap fill names: a new bitmap with the new picture.
  const std::vector<std::uint8_t> was(original->body.begin(), original->body.end());
  std::vector<std::uint8_t> now(copy->body.begin(), copy->body.end());
  // The three-argument mismatch needs the second range to be at least as long as the first, which
  // the size check above ensures. The bodies are compared from their leading id, so the copy is
  // expected to keep the original's id there and be known by its new one only in the library.
  const auto differs = std::mismatch(was.begin(), was.end(), now.begin());
  ASSERT_NE(differs.first, was.end());
  std::size_t at = std::size_t(differs.first - was.begin());
  // If the old and new ids share their low byte, the first difference is the high byte. For
  // example, 1 and 257 are 01 00 and 01 01, so the position has to move back by one to reach the
  // start of the id.
  if (at > 0 && (was[at - 1] | was[at] << 8) == bitmap) --at;
  ASSERT_LT(at + 1, was.size());
  EXPECT_EQ(was[at] | was[at + 1] << 8, bitmap);
  const std::uint16_t newBitmap = std::uint16_t(now[at] | now[at + 1] << 8);
  // With the two id bytes put back the bodies must match completely, which proves nothing else in
  // the copy changed.
  now[at] = was[at];
  now[at + 1] = was[at + 1];
  EXPECT_EQ(now, was);
  EXPECT_NE(newBitmap, 65535);
  ASSERT_NE(lib.find(newBitmap), nullptr);
  EXPECT_EQ(lib.find(newBitmap)->body[2], 0xB2);

  EXPECT_EQ(lib.find(65535)->body[2], 0xD4);
  // The five are the first bitmap, the shape, the new bitmap, the shape's copy and the bitmap with
  // id 65535.
  EXPECT_EQ(lib.characters.size(), 5u);  // the definition without a free left no trace
}

TEST(Frames, ActionsLabelsAndTheTrailingFrame) {
  swfgen::Movie m(6, 100, 100, 12, std::nullopt);
  // The sprite id 3 leads the tag body and is checked below as body[0]; no such sprite is defined,
  // and the tag is still listed.
  m.doInitAction(3, swfgen::Actions().play());
  m.doAction(swfgen::Actions().stop());
  m.doAction(swfgen::Actions().play());
  m.showFrame();
  m.frameLabel("tail");  // after the last ShowFrame, before End: a frame of its own
  // Overrides the header's count only. The decoder must report 7 as declared and still build just
  // the two frames it finds.
  m.declaredFrameCount(7);
  auto def = decodeOk(m.bytes());
  ASSERT_TRUE(def);
  EXPECT_EQ(def->header.frameCount, 7);
  EXPECT_EQ(def->root.declaredFrameCount, 7);
  ASSERT_EQ(def->root.frameCount(), 2u);
  const auto& f0 = def->root.frames[0];
  EXPECT_EQ(f0.actions.size(), 2u);
  ASSERT_EQ(f0.initActions.size(), 1u);
  EXPECT_EQ(f0.initActions[0].body[0], 3);
  // The init action and both scripts also appear in the frame's full tag list: 1 + 2 = 3.
  EXPECT_EQ(f0.tags.size(), 3u);
  EXPECT_EQ(def->root.labels.at(0).frame, 1u);
  EXPECT_EQ(def->background, (movie::Rgba{255, 255, 255, 255}));  // none set: white
  EXPECT_FALSE(def->hasBackground);
}

TEST(Frames, AMovieWithoutShowFrameStillHasOneFrame) {
  swfgen::Movie m(6, 100, 100, 12, std::nullopt);
  auto def = decodeOk(m.bytes());
  ASSERT_TRUE(def);
  EXPECT_EQ(def->root.frameCount(), 1u);
  // The header says 0 as written, while the timeline still offers one empty frame, so code that
  // reads frames[0] has something to read.
  EXPECT_EQ(def->header.frameCount, 0);
}

TEST(Sprites, DefinitionsInsideASpriteAreIgnoredAndAMissingEndIsFine) {
  swfgen::Movie m(8, 100, 100, 12);
  swfgen::Sprite s;
  s.tag(movie::tag::DefineShape, {0x09, 0x00});
  // A complete nested sprite: id 10, one frame, then a ShowFrame (0x40, 0x00) and an End (0x00,
  // 0x00). It is well formed, so it is dropped for where it stands and not for bad data.
  s.tag(movie::tag::DefineSprite, {0x0A, 0x00, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00});
  s.doAction(swfgen::Actions().stop()).showFrame();
  s.remove(1).showFrame();
  // A sprite body with no End tag: build it by hand.
  swfgen::BitWriter w;
  // The sprite body is its id, 4, then its frame count, 2, then the tags.
  w.u16(4);
  w.u16(2);
  w.bytes(s.tagBytes());
  m.tag(movie::tag::DefineSprite, w.take());
  m.showFrame();
  auto def = decodeOk(m.bytes());
  ASSERT_TRUE(def);
  // Neither nested id reaches the library, and the checks below show that the tags after them are
  // still read into the right frames.
  EXPECT_EQ(def->library.find(9), nullptr);
  EXPECT_EQ(def->library.find(10), nullptr);
  const auto* t = def->timeline(4);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->frameCount(), 2u);
  EXPECT_EQ(t->frames[0].actions.size(), 1u);
  EXPECT_EQ(codes(t->frames[1].tags), (std::vector<std::uint16_t>{movie::tag::RemoveObject2}));
}

TEST(FileFlags, ScriptKindMetadataAndLimits) {
  // The rows show which inputs matter: 0x08 turns avm2 on, 0x10 turns metadata on, and 0x01 does
  // neither. A DoABC tag is enough for avm2 even when the attributes are 0.
  struct Case {
    std::uint8_t version;
    std::optional<std::uint32_t> attributes;
    bool doAbc;
    bool avm2;
    bool metadata;
  };
  const Case cases[] = {
      {6, std::nullopt, false, false, false}, {8, 0x01, false, false, false}, {9, 0x08, false, true, false},
      {9, 0x18, false, true, true},           {9, 0x00, true, true, false},   {9, 0x10, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " attributes "
                                    << c.attributes.value_or(0) << " doAbc " << c.doAbc);
    swfgen::Movie m(c.version, 100, 100, 12);
    if (c.attributes) m.fileAttributes(*c.attributes);
    if (c.doAbc) m.tag(movie::tag::DoABC, {1, 0, 0, 0, 0});
    // Two little-endian 16-bit values: 0x00, 0x01 is 256 for the recursion depth and 0x0A, 0x00 is
    // 10 seconds.
    m.tag(movie::tag::ScriptLimits, {0x00, 0x01, 0x0A, 0x00});
    m.showFrame();
    auto def = decodeOk(m.bytes());
    ASSERT_TRUE(def);
    EXPECT_EQ(def->avm2, c.avm2);
    EXPECT_EQ(def->hasMetadata, c.metadata);
    ASSERT_TRUE(def->scriptLimits);
    EXPECT_EQ(def->scriptLimits->maxRecursionDepth, 256);
    EXPECT_EQ(def->scriptLimits->timeoutSeconds, 10);
  }
  swfgen::Movie withXml(8, 100, 100, 12);
  // Id 1 is exported without being defined, and the name must still be recorded.
  withXml.metadata("<rdf:RDF/>").exportAsset(1, "Thing").showFrame();
  auto def = decodeOk(withXml.bytes());
  ASSERT_TRUE(def);
  EXPECT_TRUE(def->hasMetadata);
  EXPECT_EQ(def->metadata, "<rdf:RDF/>");
  EXPECT_EQ(def->exports.at("Thing"), 1);
}

TEST(Demo, TheDemoMovieDecodesWithItsScenesAndStopFrame) {
  for (auto c : {Compression::None, Compression::Zlib, Compression::Lzma}) {
    auto def = decodeOk(swfgen::demoMovie().bytes(c));
    ASSERT_TRUE(def);
    // The demo's declared count has to match the frames really present, unlike the movie above
    // that declares 7.
    EXPECT_EQ(def->root.frameCount(), def->header.frameCount);
    ASSERT_EQ(def->scenes.size(), 2u);
    const auto* waiting = def->root.findLabel("waiting");
    ASSERT_NE(waiting, nullptr);
    // The frame stored in a label can be used directly as an index into frames.
    EXPECT_EQ(def->root.frames[waiting->frame].actions.size(), 1u);
    EXPECT_EQ(def->root.findLabel("night")->frame, def->scenes[1].firstFrame);
    EXPECT_EQ(def->sprites.size(), 1u);
  }
}

}  // namespace
