// What bounds the renderer's work on hostile characters: contours linked whatever order the
// edges come in, the bitmap cache's byte budget, glyph offsets checked against the font tag.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "character_cache.h"
#include "shape.h"
#include "swfgen/bit_writer.h"
#include "text.h"

using namespace movie::render;

namespace {

ShapeEvent edge(double x0, double y0, double x1, double y1) {
  ShapeEvent e;
  e.isEdge = true;
  e.x0 = x0;
  e.y0 = y0;
  e.x1 = x1;
  e.y1 = y1;
  e.cx = (x0 + x1) / 2;
  e.cy = (y0 + y1) / 2;
  return e;
}

}  // namespace

// A checkerboard: every inner corner is shared by the squares that meet there, so each contour
// has to pick among several edges at its points. With the edges in any order the fill is
// exactly the black squares (odd-even), and every edge is used once.
TEST(ContourLinking, SharedCornersInAnyOrderGiveTheSameFill) {
  constexpr int kCells = 12, kSize = 100;
  std::vector<ShapeEvent> edges;
  for (int row = 0; row < kCells; ++row) {
    for (int col = (row % 2); col < kCells; col += 2) {
      const double x = col * kSize, y = row * kSize;
      edges.push_back(edge(x, y, x + kSize, y));
      edges.push_back(edge(x + kSize, y, x + kSize, y + kSize));
      edges.push_back(edge(x + kSize, y + kSize, x, y + kSize));
      edges.push_back(edge(x, y + kSize, x, y));
    }
  }
  std::mt19937 rng(7);
  for (int shuffle = 0; shuffle < 4; ++shuffle) {
    std::shuffle(edges.begin(), edges.end(), rng);
    ParsedShape parsed;
    StyleSet styles;
    styles.fills.push_back(FillStyle{});
    parsed.styleSets.push_back(styles);
    ShapeEvent select;
    select.setFill1 = true;
    select.fill1 = 1;
    parsed.events.push_back(select);
    parsed.events.insert(parsed.events.end(), edges.begin(), edges.end());
    const ShapeModel m = buildShape(parsed, Qt::OddEvenFill);
    ASSERT_EQ(m.layers.size(), 1u);
    ASSERT_EQ(m.layers[0].fills.size(), 1u);
    const QPainterPath& path = m.layers[0].fills[0].second;
    int lines = 0;
    for (int i = 0; i < path.elementCount(); ++i) lines += path.elementAt(i).isLineTo();
    EXPECT_EQ(lines, static_cast<int>(edges.size()));
    for (int row = 0; row < kCells; ++row) {
      for (int col = 0; col < kCells; ++col) {
        const QPointF centre(col * kSize + kSize / 2.0, row * kSize + kSize / 2.0);
        EXPECT_EQ(path.contains(centre), (row + col) % 2 == 0) << row << "," << col;
      }
    }
  }
}

namespace {

// A polygon of n points round a circle, as edge events: clockwise on screen (y down) or not.
void circle(std::vector<ShapeEvent>& out, double cx, double cy, double r, int n, bool clockwise) {
  auto at = [&](int i) {
    const double t = 2 * 3.14159265358979 * (clockwise ? i : -i) / n;
    return QPointF(std::round(cx + r * std::cos(t)), std::round(cy + r * std::sin(t)));
  };
  for (int i = 0; i < n; ++i) out.push_back(edge(at(i).x(), at(i).y(), at(i + 1).x(), at(i + 1).y()));
}

ShapeEvent select(std::uint32_t fill0, std::uint32_t fill1) {
  ShapeEvent e;
  e.setFill0 = e.setFill1 = true;
  e.fill0 = fill0;
  e.fill1 = fill1;
  return e;
}

}  // namespace

// Outlines too large for Qt's exact union are joined under the winding rule. For a shape's own
// fills that covers the same area: a ring (its hole drawn the other way round) and a disc whose
// fill is on the left of its edges, overlapping, 4,300 edges in all.
TEST(ContourLinking, LargeOutlinesCoverWhatTheExactUnionCovers) {
  ParsedShape parsed;
  StyleSet styles;
  styles.fills = {FillStyle{}, FillStyle{}};
  parsed.styleSets.push_back(styles);
  parsed.events.push_back(select(0, 1));
  circle(parsed.events, 1000, 1000, 900, 1100, true);
  circle(parsed.events, 1000, 1000, 400, 1100, false);
  parsed.events.push_back(select(2, 0));
  circle(parsed.events, 1800, 1000, 500, 2100, false);
  const ShapeModel m = buildShape(parsed, Qt::OddEvenFill);
  ASSERT_EQ(m.layers.size(), 1u);
  ASSERT_EQ(m.layers[0].fills.size(), 2u);
  const QPainterPath& ring = m.layers[0].fills[0].second;
  const QPainterPath& disc = m.layers[0].fills[1].second;
  ASSERT_GT(ring.elementCount() + disc.elementCount(), kMaxExactUnion);
  const QPainterPath exact = ring.united(disc);
  const QPainterPath joined = m.outline();
  int differ = 0, inside = 0;
  for (double y = 3.3; y < 2000; y += 23.7) {
    for (double x = 3.7; x < 2400; x += 23.3) {
      const bool want = exact.contains(QPointF(x, y));
      inside += want;
      differ += want != joined.contains(QPointF(x, y));
    }
  }
  EXPECT_GT(inside, 2000);
  EXPECT_LE(differ, 2) << "of " << inside << " points inside";
  EXPECT_FALSE(joined.contains(QPointF(1000, 1000))) << "the hole stays open";
  EXPECT_TRUE(joined.contains(QPointF(1800, 1000)));
}

namespace {

struct OwnedTag {
  std::uint16_t code;
  std::vector<std::uint8_t> body;
  movie::TagRef ref() const { return {code, 0, body}; }
};

// DefineBitsLossless2 (format 5) of w x h opaque pixels.
OwnedTag bitmapTag(std::uint16_t id, int w, int h) {
  std::vector<std::uint8_t> raw(std::size_t(w) * std::size_t(h) * 4, 0xFF);
  std::vector<std::uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
  uLongf n = static_cast<uLongf>(z.size());
  compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
  z.resize(n);
  swfgen::BitWriter b;
  b.u16(id);
  b.u8(5);
  b.u16(static_cast<std::uint32_t>(w));
  b.u16(static_cast<std::uint32_t>(h));
  b.bytes(z);
  return {36, b.take()};
}

}  // namespace

// Decoded bitmaps share one budget of bytes, tinted copies included; the least recently used
// leave first, and sizes come from the headers without decoding anything.
TEST(BitmapCache, EvictsLeastRecentlyUsedWithinItsBudget) {
  const OwnedTag tags[] = {bitmapTag(1, 100, 100), bitmapTag(2, 100, 100), bitmapTag(3, 100, 100)};
  movie::CharacterLibrary lib;
  for (const auto& t : tags) lib.characters[t.body[0]] = t.ref();
  const std::size_t image = 100 * 100 * 4;
  CharacterCache cache(lib, 2 * image + 2 * 1024);  // room for two images

  EXPECT_EQ(cache.bitmapSize(3), QSize(100, 100));
  EXPECT_EQ(cache.bounds(2)->xmax, 2000);
  EXPECT_EQ(cache.bitmapBytes(), 0u) << "sizes and bounds decode nothing";

  const QImage* first = cache.bitmap(1);
  ASSERT_NE(first, nullptr);
  cache.bitmap(2);
  cache.bitmap(1);  // 1 is now the most recent: 3 pushes out 2
  cache.bitmap(3);
  EXPECT_LE(cache.bitmapBytes(), 2 * image + 2 * 1024);
  EXPECT_EQ(cache.bitmap(1), first) << "the recently used one stayed";
  // A tinted copy costs as much as any image: it pushes out the least recent (3), not 1.
  movie::ColorTransform red;
  red.gm = red.bm = 0;
  const QImage* tinted = cache.bitmap(1, red);
  ASSERT_NE(tinted, nullptr);
  EXPECT_EQ(qGreen(tinted->pixel(0, 0)), 0);
  EXPECT_LE(cache.bitmapBytes(), 2 * image + 2 * 1024);
  EXPECT_EQ(cache.bitmap(1), first);
  // What was evicted decodes again, the same.
  const QImage* again = cache.bitmap(2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->size(), QSize(100, 100));
  EXPECT_EQ(again->pixel(50, 50), qRgba(255, 255, 255, 255));
}

namespace {

// Glyph records of one closed square (EM units), ending with EndShapeRecord.
std::vector<std::uint8_t> squareGlyph() {
  swfgen::BitWriter w;
  w.ub(4, 1);  // fill bits
  w.ub(4, 0);  // line bits
  w.ub(1, 0);
  w.ub(5, 0x05);  // FillStyle1, MoveTo
  w.ub(5, 12);
  w.sb(12, 0);
  w.sb(12, -500);
  w.ub(1, 1);
  const int deltas[4][2] = {{500, 0}, {0, 500}, {-500, 0}, {0, -500}};
  for (const auto& d : deltas) {
    w.ub(2, 3);          // edge, straight
    w.ub(4, 10);         // 12-bit deltas
    w.ub(1, 0);          // not general
    w.ub(1, d[0] == 0);  // vertical
    w.sb(12, d[0] == 0 ? d[1] : d[0]);
  }
  w.ub(6, 0);
  w.align();
  return w.take();
}

// DefineFont2 (wide offsets) of three glyphs: the same square three times, then three codes.
// `offsets` replaces the offset table (relative to its start) and `codeOffset` the code table's.
OwnedTag font2(std::vector<std::uint32_t> offsets, std::uint32_t codeOffset) {
  const auto glyph = squareGlyph();
  swfgen::BitWriter w;
  w.u16(9);
  w.u8(0x08);
  w.u8(1);
  w.u8(0);
  w.u16(static_cast<std::uint32_t>(offsets.size()));
  for (auto o : offsets) w.u32(o);
  w.u32(codeOffset);
  for (int i = 0; i < 3; ++i) w.bytes(glyph);
  for (std::size_t i = 0; i < offsets.size(); ++i) w.u8(static_cast<std::uint32_t>('a' + i));
  return {48, w.take()};
}

}  // namespace

// A glyph is read only from its own bytes: inside the glyph area of the tag and after the glyph
// before it. Offsets that overlap, run backwards or point outside leave that glyph empty and the
// others as they are.
TEST(FontOffsets, GlyphsOutsideTheirOwnBytesStayEmpty) {
  const std::uint32_t table = 4 * 4;  // three offsets and the code offset
  const std::uint32_t g = static_cast<std::uint32_t>(squareGlyph().size());
  const std::uint32_t end = table + 3 * g;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> offsets;
    std::uint32_t codeOffset;
    std::vector<bool> drawn;  // which glyphs have an outline
  };
  const Case cases[] = {
      {"sound", {table, table + g, table + 2 * g}, end, {true, true, true}},
      {"third overlaps the first", {table, table + 2 * g, table + g}, end, {true, false, false}},
      {"all at one place: the last has them all", {table, table, table}, end, {false, false, true}},
      {"first runs backwards", {table + g, table, table + 2 * g}, end, {false, true, true}},
      {"first inside the offset table", {2, table + g, table + 2 * g}, end, {false, true, true}},
      {"second ends beyond the tag", {table, table + g, 100000}, 100004, {true, false, false}},
      {"code offset beyond the tag", {table, table + g, table + 2 * g}, 0xFFFFFFF0u, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnedTag tag = font2(c.offsets, c.codeOffset);
    const auto font = decodeFont(tag.ref(), nullptr);
    ASSERT_TRUE(font);
    ASSERT_EQ(font->glyphs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(!font->glyphs[i].isEmpty(), c.drawn[i]) << "glyph " << i;
  }
}

namespace {

// DefineMorphShape of `edges` zigzag edges (one solid fill), the end shape the same zigzag twice
// as tall.
OwnedTag zigzagMorph(std::uint16_t id, std::size_t edges) {
  auto records = [&](int height) {
    swfgen::BitWriter w;
    w.ub(4, 1);
    w.ub(4, 0);
    w.ub(1, 0);
    w.ub(5, 0x05);  // FillStyle1, MoveTo
    w.ub(5, 1);
    w.sb(1, 0);
    w.sb(1, 0);
    w.ub(1, 1);
    for (std::size_t i = 0; i < edges; ++i) {
      w.ub(2, 3);  // edge, straight
      w.ub(4, 1);  // 3-bit deltas
      w.ub(2, 1);  // vertical
      w.sb(3, i % 2 == 0 ? height : -height);
    }
    w.ub(6, 0);
    w.align();
    return w.take();
  };
  const auto start = records(1), end = records(2);
  swfgen::BitWriter w;
  w.u16(id);
  w.rect({0, 20, 0, 20});
  w.rect({0, 20, 0, 40});
  swfgen::BitWriter styles;
  styles.u8(1);
  styles.u8(0x00);
  styles.rgba({255, 0, 0, 255});
  styles.rgba({0, 0, 255, 255});
  styles.u8(0);
  const auto styleBytes = styles.take();
  w.u32(static_cast<std::uint32_t>(styleBytes.size() + start.size()));
  w.bytes(styleBytes);
  w.bytes(start);
  w.bytes(end);
  return {46, w.take()};
}

}  // namespace

// A tween of a huge morph shape: every ratio drawn is a new shape of 200,000 edges, and the cache
// of them starts over before it holds more than its element budget.
TEST(MorphCache, HugeMorphsAtManyRatiosStayWithinTheElementBudget) {
  const OwnedTag tag = zigzagMorph(5, 200'000);
  movie::CharacterLibrary lib;
  lib.characters[5] = tag.ref();
  CharacterCache cache(lib);
  for (int frame = 0; frame < 24; ++frame) {
    const ShapeModel* m = cache.morph(5, static_cast<std::uint16_t>(frame * 2000));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->layers.size(), 1u);
    EXPECT_GE(m->layers[0].fills[0].second.elementCount(), 200'000);
    EXPECT_LE(cache.morphElements(), kMaxCachedShapeElements) << "frame " << frame;
  }
  EXPECT_GT(cache.morphElements(), 0u);
}
