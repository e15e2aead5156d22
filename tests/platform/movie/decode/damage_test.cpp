// Damaged, truncated and hostile files: the decoder keeps what is sound, refuses what would
// cost unbounded memory, and says what went wrong where.
#include <gtest/gtest.h>

#include <zlib.h>

#include "movie/decode/decoder.h"
#include "movie/decode/tag_codes.h"
#include "swfgen/swfgen.h"

namespace {

using movie::DecodeStatus;
using swfgen::Compression;

// Four frames, each with a couple of tags, and a sprite.
swfgen::Movie smallMovie() {
  swfgen::Movie m(8, 200, 100, 24);
  swfgen::Shape s;
  s.rectangle(0, 0, 200, 200, s.solidFill({0, 128, 255, 255}));
  const auto shape = m.defineShape(s);
  swfgen::Sprite clip;
  clip.place(1, shape).showFrame().remove(1).showFrame();
  const auto sprite = m.defineSprite(clip);
  m.place(1, sprite, swfgen::at(swfgen::translate(5, 5), "a"));
  for (int i = 0; i < 4; ++i) {
    m.move(1, swfgen::at(swfgen::translate(5 + i, 5)));
    m.doAction(swfgen::Actions().push("x").push(i).setVariable());
    m.frameLabel("f" + std::to_string(i));
    m.showFrame();
  }
  return m;
}

// Offsets just past each top-level ShowFrame of an uncompressed movie.
std::vector<std::size_t> frameEnds(const movie::Definition& def) {
  std::vector<std::size_t> ends;
  for (const auto& t : def.topLevelTags())
    if (t.code == movie::tag::ShowFrame) ends.push_back(t.offset + t.body.size());
  return ends;
}

TEST(Truncation, EveryCutKeepsTheFramesBeforeIt) {
  for (auto c : {Compression::None, Compression::Zlib, Compression::Lzma}) {
    SCOPED_TRACE(static_cast<int>(c));
    const auto full = smallMovie().bytes(c);
    const auto whole = movie::decode(full);
    ASSERT_TRUE(whole.ok());
    const auto ends = frameEnds(*whole.movie);
    ASSERT_EQ(ends.size(), 4u);
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
      const std::vector<std::uint8_t> part(full.begin(), full.begin() + cut);
      const auto r = movie::decode(part);
      if (!r.movie) {
        EXPECT_TRUE(r.issue.fatal()) << "cut " << cut;
        continue;
      }
      // The decoded bytes available decide how many frames survive. (A compressed file cut
      // inside its checksum or end marker can still yield every byte.)
      const std::size_t have = r.movie->bytes.size();
      if (have < whole.movie->bytes.size()) {
        EXPECT_FALSE(r.issue.ok()) << "cut " << cut;
      }
      std::size_t expected = 0;
      for (auto e : ends) expected += e <= have ? 1 : 0;
      EXPECT_EQ(r.movie->root.frameCount(), std::max<std::size_t>(expected, 1)) << "cut " << cut;
      EXPECT_EQ(r.movie->root.labels.size(), expected) << "cut " << cut;
      if (c == Compression::None) {
        EXPECT_EQ(have, cut);
      }
    }
  }
}

TEST(Truncation, MissingEndTagIsReportedButAllFramesPlay) {
  auto m = smallMovie();
  m.omitEnd();
  const auto r = movie::decode(m.bytes());
  ASSERT_TRUE(r.movie);
  EXPECT_EQ(r.issue.status, DecodeStatus::TagStreamTruncated);
  EXPECT_EQ(r.movie->root.frameCount(), 4u);
}

std::vector<std::uint8_t> withFileLength(std::vector<std::uint8_t> b, std::uint32_t len) {
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(len >> (8 * i));
  return b;
}

TEST(HostileSizes, AbsurdClaimsAreRefusedOrClampedWithoutAllocating) {
  const auto fws = smallMovie().bytes();
  const auto cws = smallMovie().bytes(Compression::Zlib);
  const auto zws = smallMovie().bytes(Compression::Lzma);

  // A compressed body claiming 4 GiB: refused up front.
  for (const auto* file : {&cws, &zws}) {
    const auto r = movie::decode(withFileLength(*file, 0xFFFFFFFF));
    EXPECT_FALSE(r.movie);
    EXPECT_EQ(r.issue.status, DecodeStatus::TooLarge);
    EXPECT_EQ(r.issue.offset, 4u);
  }
  // A claim under the cap but far beyond the data: what is there decodes, nothing more.
  {
    const auto r = movie::decode(withFileLength(cws, 200u << 20));
    ASSERT_TRUE(r.movie);
    EXPECT_EQ(r.movie->root.frameCount(), 4u);
    EXPECT_LT(r.movie->bytes.capacity(), std::size_t{1} << 20);
  }
  // The FWS file length is only a hint.
  {
    const auto r = movie::decode(withFileLength(fws, 0xFFFFFFFF));
    EXPECT_TRUE(r.ok());
  }
  // The ZWS compressed-length field is not relied on: wrong values change nothing.
  for (std::uint32_t claim : {0u, 1u, 0xFFFFFFFFu}) {
    auto z = zws;
    for (int i = 0; i < 4; ++i) z[8 + i] = static_cast<std::uint8_t>(claim >> (8 * i));
    EXPECT_TRUE(movie::decode(z).ok()) << claim;
  }
  // An LZMA dictionary of 4 GiB in the properties does not make the decoder reserve it.
  {
    auto z = zws;
    for (int i = 0; i < 4; ++i) z[13 + i] = 0xFF;
    const auto r = movie::decode(z);
    EXPECT_TRUE(r.ok()) << r.issue.detail;
  }
  // A tag claiming 4 GiB in the middle: the frames before it survive.
  {
    swfgen::Movie m(8, 100, 100, 12);
    m.showFrame().showFrame();
    auto b = m.bytes();
    b.resize(b.size() - 2);  // drop End
    for (std::uint8_t x : {0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02}) b.push_back(x);
    const auto r = movie::decode(b);
    ASSERT_TRUE(r.movie);
    EXPECT_EQ(r.issue.status, DecodeStatus::TagStreamTruncated);
    EXPECT_EQ(r.issue.offset, b.size() - 8);
    EXPECT_EQ(r.movie->root.frameCount(), 2u);
  }
}

TEST(HostileSizes, LimitsAreNamedAndEnforced) {
  const auto bytes = smallMovie().bytes(Compression::Zlib);
  struct Case {
    movie::DecodeLimits limits;
    DecodeStatus status;
    bool movie;
  };
  movie::DecodeLimits tinyBytes;
  tinyBytes.maxDecodedBytes = 64;
  movie::DecodeLimits fewTags;
  fewTags.maxTags = 5;
  movie::DecodeLimits fewFrames;
  fewFrames.maxFrames = 2;
  const Case cases[] = {
      {tinyBytes, DecodeStatus::TooLarge, false},
      {fewTags, DecodeStatus::TooManyTags, true},
      {fewFrames, DecodeStatus::TooManyFrames, true},
  };
  for (const auto& c : cases) {
    const auto r = movie::decode(bytes, c.limits);
    EXPECT_EQ(r.issue.status, c.status) << r.issue.detail;
    EXPECT_EQ(static_cast<bool>(r.movie), c.movie);
    EXPECT_FALSE(r.issue.detail.empty());
  }
  const auto r = movie::decode(bytes, fewFrames);
  ASSERT_TRUE(r.movie);
  EXPECT_EQ(r.movie->root.frameCount(), 2u);
}

TEST(NotAMovie, FatalStatusesForFilesThatAreNotMovies) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    DecodeStatus status;
  };
  const Case cases[] = {
      {{}, DecodeStatus::Empty},
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, DecodeStatus::NotAMovie},
      {{'F', 'W', 'X', 8, 30, 0, 0, 0, 0}, DecodeStatus::NotAMovie},
      {{'F', 'W', 'S'}, DecodeStatus::HeaderTruncated},
      {{'F', 'W', 'S', 8, 30, 0, 0, 0}, DecodeStatus::HeaderTruncated},
      {{'F', 'W', 'S', 8, 30, 0, 0, 0, 0x78}, DecodeStatus::HeaderTruncated},  // inside the RECT
      {{'C', 'W', 'S', 8, 30, 0, 0, 0, 1, 2, 3, 4}, DecodeStatus::HeaderTruncated},
      {{'Z', 'W', 'S', 13, 30, 0, 0, 0}, DecodeStatus::HeaderTruncated},
  };
  for (const auto& c : cases) {
    const auto r = movie::decode(c.bytes);
    EXPECT_FALSE(r.movie);
    EXPECT_EQ(r.issue.status, c.status) << movie::describe(r.issue.status);
    EXPECT_TRUE(r.issue.fatal());
    const auto h = movie::readHeader(c.bytes);
    EXPECT_FALSE(h.header);
  }
}

TEST(CompressedDamage, GarbageInTheZlibBodyKeepsWhatInflatedBeforeIt) {
  // Frames of poorly compressible data, so that the damage sits well inside the stream.
  swfgen::Movie m(8, 100, 100, 12);
  std::uint32_t seed = 12345;
  for (int i = 0; i < 400; ++i) {
    std::string noise;
    for (int k = 0; k < 40; ++k) {
      seed = seed * 1103515245 + 12345;
      noise += static_cast<char>('A' + (seed >> 16) % 26);
    }
    m.doAction(swfgen::Actions().push("frame").push(noise).setVariable());
    m.showFrame();
  }
  auto b = m.bytes(Compression::Zlib);
  for (std::size_t i = b.size() / 2; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131);
  const auto r = movie::decode(b);
  ASSERT_TRUE(r.movie);
  EXPECT_TRUE(r.issue.status == DecodeStatus::CompressedDataDamaged ||
              r.issue.status == DecodeStatus::CompressedDataTruncated)
      << movie::describe(r.issue.status);
  EXPECT_GT(r.movie->root.frameCount(), 100u);
  EXPECT_LT(r.movie->root.frameCount(), 400u);
}

TEST(CompressedDamage, SpriteWhoseTagsRunPastItsEnd) {
  swfgen::Movie m(8, 100, 100, 12);
  swfgen::Sprite s;
  s.showFrame();
  swfgen::BitWriter w;
  w.u16(3);
  w.u16(2);
  w.bytes(s.tagBytes());
  w.u16((movie::tag::PlaceObject2 << 6) | 20);  // claims 20 bytes, has 2
  w.u16(0);
  m.tag(movie::tag::DefineSprite, w.take());
  m.showFrame();
  const auto r = movie::decode(m.bytes());
  ASSERT_TRUE(r.movie);
  EXPECT_EQ(r.issue.status, DecodeStatus::SpriteDamaged);
  ASSERT_NE(r.movie->timeline(3), nullptr);
  EXPECT_EQ(r.movie->timeline(3)->frameCount(), 1u);
  EXPECT_EQ(r.movie->root.frameCount(), 1u);  // the main timeline goes on past the sprite
}

TEST(CompressedDamage, ZlibBodyThatEndsEarlyButCleanlyIsFine) {
  // FileLength larger than what the stream holds: a hint, not a promise.
  auto b = withFileLength(smallMovie().bytes(Compression::Zlib), 100000);
  const auto r = movie::decode(b);
  ASSERT_TRUE(r.movie);
  EXPECT_TRUE(r.issue.ok()) << r.issue.detail;
  EXPECT_EQ(r.movie->root.frameCount(), 4u);
}

}  // namespace
