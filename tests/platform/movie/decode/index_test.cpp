// The tag index: a few bytes a tag, every frame's tags read back as the file has them, and the
// tag cap far above what real movies hold.
#include <gtest/gtest.h>

#include "movie/decode/decoder.h"
#include "movie/decode/tag_codes.h"
#include "swfgen/swfgen.h"

namespace {

bool isControl(std::uint16_t code) {
  using namespace movie::tag;
  switch (code) {
    case PlaceObject:
    case RemoveObject:
    case SetBackgroundColor:
    case DoAction:
    case StartSound:
    case PlaceObject2:
    case RemoveObject2:
    case FrameLabel:
    case DoInitAction:
    case PlaceObject3:
      return true;
    default:
      return false;
  }
}

}  // namespace

TEST(CompactTagIndex, ManyTagsTakeAFewBytesEachAndReadBackAsTheFileHasThem) {
  // 20,000 frames of four moves, a script every tenth frame, labels, and a clip with its own.
  swfgen::Movie m(8, 550, 400, 24);
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill({200, 0, 0, 255}));
  const auto shape = m.defineShape(s);
  swfgen::Sprite inner;
  inner.place(1, shape).showFrame();
  inner.doAction(swfgen::Actions().stop()).move(1, swfgen::at(swfgen::translate(5, 5))).showFrame();
  const auto clip = m.defineSprite(inner);
  m.place(5, clip);
  for (int d = 1; d <= 4; ++d) m.place(static_cast<std::uint16_t>(d), shape);
  for (int f = 0; f < 20000; ++f) {
    for (int d = 1; d <= 4; ++d)
      m.move(static_cast<std::uint16_t>(d), swfgen::at(swfgen::translate(f % 500, d * 10 + f % 7)));
    if (f % 10 == 0) m.doAction(swfgen::Actions().push("f").push(f).setVariable());
    if (f % 1000 == 0) m.frameLabel("l" + std::to_string(f));
    m.showFrame();
  }
  for (const auto c : {swfgen::Compression::None, swfgen::Compression::Zlib}) {
    const auto bytes = m.bytes(c);
    auto r = movie::decode(bytes);
    ASSERT_TRUE(r.ok()) << r.issue.detail;
    const movie::Definition& def = *r.movie;
    const movie::FrameList& frames = def.root.frames;
    ASSERT_EQ(frames.size(), 20000u);

    // Frame by frame, the tags of the independent scan of the file, in order.
    std::vector<movie::TagRef> want;
    for (const movie::TagRef& t : def.topLevelTags())
      if (isControl(t.code)) want.push_back(t);
    std::size_t i = 0, actions = 0;
    for (const movie::Frame& frame : frames) {
      for (const movie::TagRef& t : frame.tags) {
        ASSERT_LT(i, want.size());
        ASSERT_EQ(t.code, want[i].code) << "tag " << i;
        ASSERT_EQ(t.offset, want[i].offset) << "tag " << i;
        ASSERT_EQ(t.body.data(), want[i].body.data()) << "tag " << i;
        ASSERT_EQ(t.body.size(), want[i].body.size()) << "tag " << i;
        ++i;
      }
      for (const movie::TagRef& t : frame.actions) {
        EXPECT_EQ(t.code, movie::tag::DoAction);
        ++actions;
      }
      EXPECT_TRUE(frame.initActions.empty());
    }
    EXPECT_EQ(i, want.size());
    EXPECT_EQ(actions, 2000u);
    EXPECT_EQ(frames[10].actions.size(), 1u);
    EXPECT_EQ(frames[10].actions[0].body[0], 0x96) << "a Push";
    EXPECT_EQ(frames[11].actions.size(), 0u);

    const movie::Timeline* t = def.timeline(clip);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->frames.size(), 2u);
    EXPECT_EQ(t->frames[1].tags.size(), 2u);
    ASSERT_EQ(t->frames[1].actions.size(), 1u);
    EXPECT_EQ(t->frames[1].actions[0].body[0], 0x07) << "Stop";

    // Four bytes a tag and four a frame, where the tags were 32 bytes each, and copied again
    // for the scripts, in three lists a frame.
    const double perTag = double(frames.indexBytes()) / double(frames.tagCount());
    EXPECT_LE(perTag, 6.0) << frames.tagCount() << " tags, " << frames.indexBytes() << " bytes";
  }
}

TEST(CompactTagIndex, MoviesOfMillionsOfTagsDecodeWhole) {
  // Five million empty tags of an unknown code in one frame: more than the cap used to allow.
  constexpr std::size_t kTags = 5u << 20;
  std::vector<std::uint8_t> file = {'F', 'W', 'S', 8, 0, 0, 0, 0, 0x00, 0x00, 24, 1, 0};
  file.reserve(file.size() + kTags * 2 + 4);
  for (std::size_t i = 0; i < kTags; ++i) {
    file.push_back(0xC0);  // code 255, length 0
    file.push_back(0x3F);
  }
  for (std::uint8_t b : {0x40, 0x00, 0x00, 0x00}) file.push_back(b);  // ShowFrame, End
  const auto size = static_cast<std::uint32_t>(file.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  auto r = movie::decode(file);
  ASSERT_TRUE(r.movie);
  EXPECT_TRUE(r.issue.ok()) << r.issue.detail;
  EXPECT_EQ(r.movie->root.frames.size(), 1u);
}
