// Movies built to exhaust the decoder and the renderer: each one is decoded, played and drawn
// frame by frame in a child process under the watchdog, which must see it finish in time and
// within its memory.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "movie/sound/sound_player.h"
#include "swfgen/bit_writer.h"
#include "swfgen/movie.h"

using namespace std::chrono_literals;

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// The style records and edges of a shape that goes back and forth between (0,0) and (0,1)
// `edges` times with fill style 1 on its right. Every edge starts at one of two points, which is
// what makes a contour linker that searches among the edges of a point quadratic.
void zigzagRecords(swfgen::BitWriter& w, unsigned fillBits, std::size_t edges) {
  w.ub(1, 0);
  w.ub(5, 0x05);  // FillStyle1, MoveTo
  w.ub(5, 1);
  w.sb(1, 0);
  w.sb(1, 0);
  w.ub(fillBits, 1);
  for (std::size_t i = 0; i < edges; ++i) {
    w.ub(2, 3);  // edge, straight
    w.ub(4, 0);  // 2-bit deltas
    w.ub(2, 1);  // vertical
    w.sb(2, i % 2 == 0 ? 1 : -1);
  }
  w.ub(6, 0);  // EndShapeRecord
  w.align();
}

// DefineShape3 of `edges` zigzag edges, one red fill.
std::vector<std::uint8_t> zigzagShape(std::size_t edges) {
  swfgen::BitWriter w;
  w.rect({0, 200, 0, 200});
  w.u8(1);  // one fill style
  w.u8(0x00);
  w.rgba({255, 0, 0, 255});
  w.u8(0);  // no line styles
  w.ub(4, 1);
  w.ub(4, 0);
  zigzagRecords(w, 1, edges);
  return w.take();
}

// Two overlapping stars of 30,000 points, each its own fill, as the clip layer over a box:
// clipping needs the union of the two fills.
std::vector<std::uint8_t> starsAsClipLayer() {
  swfgen::Movie m(8, 100, 100, 12);
  swfgen::Shape stars;
  for (int k = 0; k < 2; ++k) {
    std::vector<std::pair<std::int32_t, std::int32_t>> points;
    constexpr int kPoints = 30'000;
    for (int i = 0; i < kPoints; ++i) {
      const double t = 2 * 3.14159265358979 * i / kPoints, r = 800 + (i % 2) * 300;
      points.emplace_back(1000 + k * 150 + static_cast<std::int32_t>(r * std::cos(t)),
                          1000 + static_cast<std::int32_t>(r * std::sin(t)));
    }
    stars.polygon(points, stars.solidFill({0, 0, 0, 255}));
  }
  const auto mask = m.defineShape(stars, 3);
  swfgen::Shape box;
  box.rectangle(0, 0, 2000, 2000, box.solidFill({0, 0, 255, 255}));
  const auto boxId = m.defineShape(box, 3);
  m.place(1, mask, swfgen::Place().withClipDepth(3));
  m.place(2, boxId);
  m.showFrame();
  return m.bytes(swfgen::Compression::Zlib);
}

std::vector<std::uint8_t> millionEdgeShape() {
  swfgen::Movie m(8, 100, 100, 12);
  const auto id = m.defineRaw(32, zigzagShape(1'000'000));
  m.place(1, id, swfgen::at(swfgen::translate(10, 10)));
  m.showFrame();
  return m.bytes(swfgen::Compression::Zlib);
}

// A DefineBitsLossless2 body after the id: w x h pixels of one colour, zlib-compressed.
std::vector<std::uint8_t> flatBitmap(int w, int h) {
  std::vector<movie::Rgba> pixels(std::size_t(w) * std::size_t(h), movie::Rgba{10, 200, 30, 255});
  swfgen::Movie scratch;
  scratch.defineBitmap(w, h, pixels, 1);
  const auto& tags = scratch.tagBytes();
  // The only tag: its header (long: the code and 0x3f, then a 32-bit length), the id, the body.
  const std::size_t header = (tags[0] & 0x3f) == 0x3f ? 6 : 2;
  return {tags.begin() + static_cast<std::ptrdiff_t>(header + 2), tags.end()};
}

// Eight 4096 x 4096 bitmaps (64 MB each decoded, 64 KB each in the file), one a frame.
std::vector<std::uint8_t> manyBigBitmaps() {
  swfgen::Movie m(8, 200, 200, 12);
  const auto body = flatBitmap(4096, 4096);
  for (int i = 0; i < 8; ++i) {
    const auto bitmap = m.defineRaw(36, body);
    swfgen::Shape s;
    s.rectangle(0, 0, 4000, 4000, s.bitmapFill(bitmap, {20, 0, 0, 20, 0, 0}));
    const auto shape = m.defineShape(s, 3);
    if (i == 0) {
      m.place(1, shape);
    } else {
      m.replace(1, shape);
    }
    m.showFrame();
  }
  return m.bytes(swfgen::Compression::Zlib);
}

// Glyph records: `edges` zigzag edges, no style arrays (a glyph's shape).
std::vector<std::uint8_t> glyphBytes(std::size_t edges) {
  swfgen::BitWriter w;
  w.ub(4, 1);
  w.ub(4, 0);
  zigzagRecords(w, 1, edges);
  return w.take();
}

// DefineFont2 of `glyphs` glyphs whose offsets overlap: every other glyph claims the whole glyph
// area, so a decoder that trusts the offsets reads it thousands of times.
std::vector<std::uint8_t> overlappingFont2(std::uint16_t glyphs) {
  const auto area = glyphBytes(20'000);
  swfgen::BitWriter w;
  w.u8(0x08);  // wide offsets
  w.u8(1);
  w.u8(0);  // no name
  w.u16(glyphs);
  const std::uint32_t table = 4u * (glyphs + 1u);
  const auto end = static_cast<std::uint32_t>(table + area.size());
  for (std::uint16_t i = 0; i < glyphs; ++i) w.u32(i % 2 == 0 ? table : end);
  w.u32(end);  // code table offset
  w.bytes(area);
  for (std::uint16_t i = 0; i < glyphs; ++i) w.u8(0x41);
  return w.take();
}

// DefineFont (version 1) with the same overlap: its offset table ends where the first offset says.
std::vector<std::uint8_t> overlappingFont1(std::uint16_t glyphs) {
  const auto area = glyphBytes(20'000);
  swfgen::BitWriter w;
  const std::uint32_t table = 2u * glyphs;
  const auto end = static_cast<std::uint32_t>(table + area.size());
  for (std::uint16_t i = 0; i < glyphs; ++i) w.u16(i % 2 == 0 ? table : end);
  w.bytes(area);
  return w.take();
}

// A DefineText2 of `count` glyphs, all glyph 0 of the font, at 12 px.
std::vector<std::uint8_t> textOf(std::uint16_t fontId, std::size_t count) {
  swfgen::BitWriter w;
  w.rect({0, 2000, 0, 400});
  w.matrix({});
  w.u8(1);  // glyph bits
  w.u8(1);  // advance bits
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min<std::size_t>(255, count - done);
    w.u8(0x8E);  // font, colour, y
    w.u16(fontId);
    w.rgba({0, 0, 0, 255});
    w.s16(300);
    w.u16(240);
    w.u8(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      w.ub(1, 0);
      w.sb(1, 0);
    }
    w.align();
    done += n;
  }
  w.u8(0);
  return w.take();
}

std::vector<std::uint8_t> fontMovie(std::uint16_t fontCode, std::vector<std::uint8_t> font) {
  swfgen::Movie m(8, 100, 100, 12);
  const auto fontId = m.defineRaw(fontCode, font);
  const auto text = m.defineRaw(33, textOf(fontId, 200));
  m.place(1, text);
  m.showFrame();
  return m.bytes(swfgen::Compression::Zlib);
}

// One glyph of 20,000 edges, drawn 65535 times by one text.
std::vector<std::uint8_t> textRepeatingAComplexGlyph() {
  swfgen::Movie m(8, 100, 100, 12);
  const auto area = glyphBytes(20'000);
  swfgen::BitWriter font;
  font.u8(0x08);
  font.u8(1);
  font.u8(0);
  font.u16(1);
  font.u32(8);
  font.u32(static_cast<std::uint32_t>(8 + area.size()));
  font.bytes(area);
  font.u8(0x41);
  const auto fontId = m.defineRaw(48, font.take());
  const auto text = m.defineRaw(33, textOf(fontId, 65535));
  m.place(1, text);
  m.showFrame();
  return m.bytes(swfgen::Compression::Zlib);
}

// Eight MP3 sounds that claim the longest sound there is (2^32 - 1 samples) over a few bytes.
std::vector<std::uint8_t> lyingSounds() {
  swfgen::Movie m(8, 100, 100, 12);
  for (int i = 0; i < 8; ++i) {
    swfgen::Sound s;
    s.format = 2;
    s.rate = 3;
    s.stereo = true;
    s.sampleCount = 0xFFFFFFFFu;
    s.data = {0, 0, 0xFF, 0xFB, 0x90, 0x64, 1, 2, 3, 4, 5, 6, 7, 8};
    m.startSound(m.defineSound(s));
  }
  m.showFrame();
  return m.bytes(swfgen::Compression::Zlib);
}

// Decodes the movie, plays every frame once and draws each one, with sounds going to a mixer
// that nobody listens to.
int playAndDraw(const std::vector<std::uint8_t>& file) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "movie_hostile";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  auto result = movie::decode(file);
  if (!result.movie) return 2;
  movie::sound::SoundPlayer sound(movie::sound::SoundPlayer::Output::Manual);
  movie::Player player(result.movie);
  player.setSoundSink(&sound);
  movie::render::Renderer renderer(result.movie->library);
  QImage picture(400, 300, QImage::Format_ARGB32_Premultiplied);
  player.start();
  for (int frame = 0; frame < player.frameCount(); ++frame) {
    QPainter painter(&picture);
    renderer.draw(painter, player.root(), player.stage(), player.background(), picture.rect());
    painter.end();
    player.advance();
  }
  sound.finishDecoding();
  sound.reset();
  return 0;
}

struct Case {
  const char* name;
  std::function<std::vector<std::uint8_t>()> movie;
  hostile::Limits limits;
  std::size_t maxGrowthBytes;  // how far the child's peak may rise above an idle child's
};

// AddressSanitizer's shadow memory and quarantine make peak memory say nothing about the code.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMeansSomething = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeakMeansSomething = false;
#else
constexpr bool kPeakMeansSomething = true;
#endif
#else
constexpr bool kPeakMeansSomething = true;
#endif

}  // namespace

// Each movie finishes with exit code 0 in its time and below its memory: none of them crashes,
// hangs or grows the player's memory with what it claims rather than what it holds.
TEST(MovieHostile, DecoderAndRendererStayBounded) {
  const Case cases[] = {
      {"shape with a million edges sharing two points", millionEdgeShape, {10s, 1024 * MiB}, 100 * MiB},
      {"two stars of 30,000 points as a clip layer", starsAsClipLayer, {10s, 1024 * MiB}, 100 * MiB},
      {"bitmaps that decode to 512 MB", manyBigBitmaps, {20s, 2048 * MiB}, 400 * MiB},
      {"DefineFont2 with overlapping glyph offsets",
       [] { return fontMovie(48, overlappingFont2(4000)); },
       {10s, 1024 * MiB},
       150 * MiB},
      {"DefineFont with overlapping glyph offsets",
       [] { return fontMovie(10, overlappingFont1(4000)); },
       {10s, 1024 * MiB},
       150 * MiB},
      {"text repeating a complex glyph", textRepeatingAComplexGlyph, {10s, 1024 * MiB}, 150 * MiB},
      {"MP3 sounds claiming 2^32 samples", lyingSounds, {10s, 1024 * MiB}, 100 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = c.movie();
    // The child starts with the test program's memory; what an idle one reaches is the baseline.
    const std::size_t idle = hostile::runGuarded([] { return 0; }).peakBytes;
    const auto r = hostile::runGuarded([&] { return playAndDraw(file); }, c.limits);
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    if (kPeakMeansSomething) {
      EXPECT_LE(r.peakBytes, idle + c.maxGrowthBytes)
          << r.describe() << ", idle child " << idle / 1024 << " KiB";
    }
    std::printf("[ hostile  ] %s: %s (idle child: %zu KiB)\n", c.name, r.describe().c_str(), idle / 1024);
  }
}
