// Decoding of bitmaps, damaged characters, hit tests, quality levels, the frame cache, the
// "ShowAll" mapping, edit texts, and real movies written by others.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSet>
#include <fstream>
#include <random>

#include "bitmap.h"
#include "edit_text.h"
#include "harness.h"
#include "swfgen/bit_writer.h"

using movie::Rgba;
using movie::render::Renderer;

namespace {

// compressBound gives the largest size the output can need, so the buffer fits before compress
// runs. compress then puts the size really written into n, and the resize cuts off the unused
// tail.
std::vector<std::uint8_t> zlibOf(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(raw.size())));
  uLongf n = static_cast<uLongf>(out.size());
  compress(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(n);
  return out;
}

struct Tag {
  std::uint16_t code;
  std::vector<std::uint8_t> body;
  movie::TagRef ref() const { return {code, 0, body}; }
};

// Builds a bitmap tag body by hand: id 1, the format, width and height as 16-bit numbers, then the
// zlib stream of raw. Only format 3 has the extra palette byte, which holds the entry count less
// one, so a tableSize of 2 is written as 1. The raw bytes go in unchanged, so callers supply any
// row padding themselves.
Tag lossless(std::uint16_t code, std::uint8_t format, int w, int h, const std::vector<std::uint8_t>& raw,
             int tableSize = 0) {
  swfgen::BitWriter b;
  b.u16(1);
  b.u8(format);
  b.u16(static_cast<std::uint32_t>(w));
  b.u16(static_cast<std::uint32_t>(h));
  if (format == 3) b.u8(static_cast<std::uint32_t>(tableSize - 1));
  auto z = zlibOf(raw);
  b.bytes(z);
  return {code, b.take()};
}

// Paints one frame into a new image. The default stage of 2000 by 2000 twips on 100 by 100 pixels
// makes one pixel 20 twips, which the coordinates in the tests below count on. The image starts
// black while the background passed in is white, so a background left unpainted would show up as
// ink. State kept between frames lives in the Renderer, so pass the same one again to test reuse
// and a new one to avoid it.
QImage draw(const movie::CharacterLibrary& lib, const movie::DisplayNode& root, Renderer* r, int w = 100,
            int h = 100, movie::Rect stage = {0, 2000, 0, 2000}) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::black);
  QPainter p(&img);
  r->draw(p, root, stage, {255, 255, 255, 255}, img.rect());
  (void)lib;
  return img;
}

// Tells flat painting from blended painting: hard edges and unsmoothed bitmaps leave only the
// colours of the scene, while antialiasing or smoothing adds mixed ones. The tests compare the
// count with the number of flat colours.
int distinctColours(const QImage& img) {
  QSet<QRgb> set;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) set.insert(img.pixel(x, y));
  }
  return static_cast<int>(set.size());
}

// QRect's bottom() and right() are the last row and column inside the area, hence the <= in both
// loops. The area must lie within the image.
int inkedPixels(const QImage& img, QRect area, QRgb background = qRgb(255, 255, 255)) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) n += img.pixel(x, y) != background;
  }
  return n;
}

}  // namespace

// Every lossless layout: palette rows padded to 4 bytes, big-endian 15-bit pixels, 24-bit
// pixels with a pad byte, premultiplied ARGB, palettes with alpha.
TEST(Bitmaps, LosslessFormats) {
  struct Case {
    const char* name;
    Tag tag;
    int x, y;
    // QImage::pixel returns the stored value of a premultiplied image without converting it back,
    // so the colour channels here are already scaled by alpha.
    QRgb expected;  // premultiplied
  };
  // In the padded palette case a row is 3 indices and one filler byte, 9, which lies outside the
  // two-entry palette. Pixel (1,1) is index byte 4 + 1 = 5, which holds 1 and so gives the second
  // entry, 200,100,0. The 15-bit rows are padded too: a single pixel takes 2 bytes, so the second
  // row starts at byte 4. In the 24-bit case the second pixel is bytes 4 to 7, with the pad byte
  // first.
  const Case cases[] = {
      {"palette rgb, padded rows",
       lossless(20, 3, 3, 2, {10, 20, 30, 200, 100, 0, /*rows*/ 0, 1, 0, 9, 1, 1, 0, 9}, 2), 1, 1,
       qRgb(200, 100, 0)},
      {"palette rgb, first row", lossless(20, 3, 3, 2, {10, 20, 30, 200, 100, 0, 0, 1, 0, 9, 1, 1, 0, 9}, 2),
       2, 0, qRgb(10, 20, 30)},
      {"pix15 red", lossless(20, 4, 1, 2, {0x7C, 0x00, 0, 0, 0x03, 0xE0, 0, 0}), 0, 0, qRgb(255, 0, 0)},
      {"pix15 green, second row", lossless(20, 4, 1, 2, {0x7C, 0x00, 0, 0, 0x03, 0xE0, 0, 0}), 0, 1,
       qRgb(0, 255, 0)},
      {"pix24", lossless(20, 5, 2, 1, {0, 1, 2, 3, 0, 40, 50, 60}), 1, 0, qRgb(40, 50, 60)},
      {"argb premultiplied", lossless(36, 5, 1, 1, {128, 64, 32, 0}), 0, 0, qRgba(64, 32, 0, 128)},
      {"palette rgba", lossless(36, 3, 1, 1, {0, 0, 0, 0, 50, 40, 30, 100, 1, 0, 0, 0}, 2), 0, 0,
       qRgba(50, 40, 30, 100)},
  };
  for (const Case& c : cases) {
    QImage img = movie::render::decodeBitmap(c.tag.ref(), {});
    // Stops the test here on a null image, as the pixel checks after it need a real one.
    ASSERT_FALSE(img.isNull()) << c.name;
    EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied) << c.name;
    EXPECT_EQ(img.pixel(c.x, c.y), c.expected) << c.name << std::hex << " got " << img.pixel(c.x, c.y);
  }
}

// PNG inside DefineBitsJPEG2 (told apart by its signature), JPEG4 with its deblocking field
// and alpha plane.
TEST(Bitmaps, CompressedFormats) {
  QImage src(4, 3, QImage::Format_ARGB32);
  src.fill(qRgba(10, 200, 30, 255));
  // One translucent pixel shows whether alpha survives the decoding; the rest of the picture is
  // opaque.
  src.setPixel(1, 1, qRgba(200, 0, 0, 128));
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  src.save(&buf, "PNG");
  // The tag body is the 16-bit id, low byte first, followed directly by the image file.
  Tag pngTag{21, {1, 0}};
  pngTag.body.insert(pngTag.body.end(), png.begin(), png.end());
  QImage fromPng = movie::render::decodeBitmap(pngTag.ref(), {});
  ASSERT_FALSE(fromPng.isNull());
  // PNG stores straight alpha and the decoder returns premultiplied pixels, so red 200 at alpha
  // 128 should come out as about 100.
  EXPECT_EQ(fromPng.pixel(1, 1), qPremultiply(qRgba(200, 0, 0, 128)));

  QImage grey(4, 3, QImage::Format_RGB32);
  grey.fill(qRgb(200, 200, 200));
  QByteArray jpeg;
  QBuffer jb(&jpeg);
  jb.open(QIODevice::WriteOnly);
  grey.save(&jb, "JPEG", 100);
  // The 32-bit length counts the JPEG bytes alone, not the deblocking field that sits between it
  // and them. The alpha plane starts where that many JPEG bytes end.
  swfgen::BitWriter w;
  w.u16(1);
  w.u32(static_cast<std::uint32_t>(jpeg.size()));
  w.u16(0x1000);  // deblocking strength
  w.bytes(std::string_view(jpeg.constData(), static_cast<std::size_t>(jpeg.size())));
  // One alpha byte for each of the 4 x 3 = 12 pixels, compressed on its own.
  w.bytes(zlibOf(std::vector<std::uint8_t>(12, 0x40)));
  Tag j4{90, w.take()};
  QImage fromJpeg4 = movie::render::decodeBitmap(j4.ref(), {});
  ASSERT_FALSE(fromJpeg4.isNull());
  QRgb p = fromJpeg4.pixel(2, 2);
  EXPECT_EQ(qAlpha(p), 0x40);
  // The grey 200 must be scaled by the separate alpha plane: 200 * 64 / 255 is 50 in whole
  // numbers. The margin of 3 allows for JPEG loss and rounding.
  EXPECT_NEAR(qRed(p), 200 * 0x40 / 255, 3);
}

// Claims larger than the caps are refused before any allocation; short or corrupt data gives
// no image; a broken bitmap fill draws nothing.
TEST(Bitmaps, RefusesHugeAndBrokenData) {
  std::vector<std::uint8_t> jpegHuge{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xEA, 0x60, 0xEA, 0x60, 0x03,
                                     0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
  Tag j{21, {1, 0}};
  j.body.insert(j.body.end(), jpegHuge.begin(), jpegHuge.end());
  // Each entry must give a null image. At four bytes a pixel, 60000 x 60000 would need 14.4
  // billion bytes and 9000 x 10 would need 360,000, while the streams hold four bytes. The two
  // entries with 16 zero bytes do have enough data for 2 x 2, so it is their format that must be
  // turned down.
  const Tag cases[] = {
      lossless(20, 5, 60000, 60000, {0, 1, 2, 3}),
      lossless(36, 5, 9000, 10, {0, 1, 2, 3}),
      lossless(20, 5, 4, 4, {0, 1, 2, 3}),                   // data too short for 4x4
      lossless(36, 4, 2, 2, std::vector<std::uint8_t>(16)),  // 15-bit has no alpha form
      lossless(20, 7, 2, 2, std::vector<std::uint8_t>(16)),  // unknown format
      {20, {1, 0, 5, 2, 0, 2, 0, 0x78, 0x9C, 0xFF, 0xFF}},   // corrupt zlib
      j,
      {21, {1, 0, 0xFF, 0xD8, 0x12, 0x34}},
      {35, {1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xD8}},  // alpha offset beyond the tag
  };
  for (const Tag& t : cases) EXPECT_TRUE(movie::render::decodeBitmap(t.ref(), {}).isNull()) << t.code;
}

// FF D8 starts a JPEG and FF D9 ends it. The first case drops an end marker ahead of the start and
// a doubled start. The second removes an end and start pair from the middle, so that 01 and 02
// join into one stream. The third is well formed and must come back unchanged.
TEST(Bitmaps, JpegCleanupRemovesStrayMarkers) {
  using V = std::vector<std::uint8_t>;
  const std::pair<V, V> cases[] = {
      {{0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8, 0xAA, 0xFF, 0xD9}, {0xFF, 0xD8, 0xAA, 0xFF, 0xD9}},
      {{0xFF, 0xD8, 0x01, 0xFF, 0xD9, 0xFF, 0xD8, 0x02, 0xFF, 0xD9}, {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9}},
      {{0xFF, 0xD8, 0x01, 0xFF, 0xD9}, {0xFF, 0xD8, 0x01, 0xFF, 0xD9}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(movie::render::cleanJpeg(in), out);
}

namespace {

// Define all characters on movie first, then call decode(). Until then def is null, and it
// reflects the movie as it stood at that call.
struct SmallMovie {
  swfgen::Movie movie{8, 100, 100, 12, Rgba{255, 255, 255, 255}};
  std::shared_ptr<const movie::Definition> def;
  void decode() { def = rtest::decodeMovie(movie); }
};

}  // namespace

// Damaged characters: every truncation of valid tags of each drawable kind, bit flips in
// them, and random bytes under every drawable tag code draw without crashing (the sanitizer
// build checks the memory side).
TEST(Robustness, DamagedCharactersNeverCrash) {
  SmallMovie m;
  swfgen::Shape s;
  swfgen::FillStyle g;
  g.type = swfgen::FillStyle::Focal;
  g.focalPoint = 0.5;
  g.stops = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}};
  swfgen::LineStyle l;
  l.join = 2;
  l.fill = g;
  // Puts many parts of the shape format into one tag: a focal gradient used as fill and as line
  // fill, a second set of styles after newStyles, and a bitmap fill. Truncation and bit flips then
  // reach each of them.
  s.circle(1000, 1000, 800, s.fill(g), s.lineStyle(l));
  s.newStyles();
  s.rectangle(100, 100, 500, 500, s.bitmapFill(1, {20, 0, 0, 20, 0, 0}));
  // This is the first character defined, and it is the id 1 that the bitmap fill above and the
  // lookup loop below refer to.
  m.movie.defineBitmap(2, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}, 1);
  std::uint16_t shape = m.movie.defineShape(s, 4);
  swfgen::Font f;
  swfgen::Glyph glyph;
  glyph.code = 'a';
  glyph.outline.rectangle(0, -500, 400, 500, 1);
  f.glyphs.push_back(glyph);
  std::uint16_t font = m.movie.defineFont(f);
  swfgen::Text t;
  swfgen::TextRecord r;
  r.fontId = font;
  r.color = Rgba{0, 0, 0, 255};
  r.glyphs = {{0, 300}, {0, 300}};
  t.records = {r};
  std::uint16_t text = m.movie.defineText(t);
  swfgen::EditText e;
  e.bounds = {0, 2000, 0, 400};
  e.fontId = font;
  e.useOutlines = true;
  e.html = true;
  e.text = "<p>a<br>a</p>";
  e.layout = swfgen::EditText::Layout{2, 10, 10, 10, 5};
  std::uint16_t edit = m.movie.defineEditText(e);
  m.decode();
  ASSERT_TRUE(m.def);
  std::vector<Tag> valid;
  // Takes the encoded tags back out of the decoded movie and copies their bytes, so each can be
  // cut or altered without touching the definition.
  for (std::uint16_t id : {std::uint16_t(1), shape, font, text, edit}) {
    const movie::TagRef* tag = m.def->library.find(id);
    ASSERT_NE(tag, nullptr) << id;
    valid.push_back({tag->code, {tag->body.begin(), tag->body.end()}});
  }
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  // Draws one damaged tag among the intact ones. A tag with code 48 takes the font's id, because a
  // font is only reached through the text that uses it; other codes go under id 7, which is placed
  // directly. The damaged tag is inserted first, and emplace leaves an existing key alone, so the
  // valid font cannot replace a broken one. The valid tags get their ids from their first two body
  // bytes, low byte first.
  auto drawAll = [&](const Tag& broken) {
    movie::CharacterLibrary lib;
    lib.characters[broken.code == 48 ? font : 7] = broken.ref();
    // The other valid characters stay, so texts find their font and fills their bitmap.
    for (const Tag& v : valid) lib.characters.emplace(v.body[0] | (v.body[1] << 8), v.ref());
    rtest::Node root;
    root.add(7, 1).text = std::string("aaa");
    root.add(text, 2);
    // A new renderer for each damaged tag keeps results cached for an earlier one from hiding a
    // failure.
    Renderer rd(lib);
    draw(lib, root, &rd, 20, 20);
    // Hit tests and bounds are asked for directly as well, so these calls also meet the damaged
    // data.
    rd.geometry().hitTest(7, 10, 10);
    rd.geometry().bounds(7);
  };
  for (const Tag& v : valid) {
    // Starts at 2 to keep the id bytes and stops one byte short of the full tag, so each shorter
    // length is tried once.
    for (std::size_t n = 2; n < v.body.size(); ++n)
      drawAll({v.code, {v.body.begin(), v.body.begin() + static_cast<long>(n)}});
    // Each round flips three random bits in a new copy. The index is 2 plus a remainder below size
    // - 2, so it stays inside the body and leaves the id alone.
    for (int i = 0; i < 40; ++i) {
      Tag flipped = v;
      for (int k = 0; k < 3; ++k)
        flipped.body[2 + rng() % (flipped.body.size() - 2)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      drawAll(flipped);
    }
  }
  const std::uint16_t codes[] = {2, 22, 32, 83, 46, 84, 10, 48, 75, 11, 33, 37, 6, 21, 35, 90, 20, 36};
  for (std::uint16_t code : codes) {
    for (int i = 0; i < 20; ++i) {
      // Between 2 and 121 bytes. The id bytes are random as well, which does not matter here,
      // since drawAll files the tag under an id of its own choosing.
      Tag random{code, std::vector<std::uint8_t>(2 + rng() % 120)};
      for (auto& b : random.body) b = static_cast<std::uint8_t>(rng());
      drawAll(random);
    }
  }
}

namespace {

// A square from 0 to 2000 with a second one from 500 to 1500 inside it, and a separate vertical
// line at x = 3000. The line is 100 wide, so it covers x from 2950 to 3050.
swfgen::Shape ringShape() {
  swfgen::Shape s;
  int f = s.solidFill({200, 0, 0, 255});
  s.rectangle(0, 0, 2000, 2000, f);
  s.rectangle(500, 500, 1000, 1000, f);  // hole under the odd-even rule
  int l = s.lineStyle(100, {0, 0, 0, 255});
  // Fill 0 switches filling off, so the line is a bare stroke and a hit on it can only come from
  // the stroke.
  s.setFill1(0).setLine(l).moveTo(3000, 0).lineTo(3000, 2000);
  return s;
}

}  // namespace

// Hit tests follow the fill geometry exactly: holes miss, strokes hit, morphs follow the ratio.
TEST(Geometry, HitTestsAndBounds) {
  SmallMovie m;
  std::uint16_t ring = m.movie.defineShape(ringShape(), 3);
  swfgen::Shape start, end;
  start.rectangle(0, 0, 100, 100, 1);
  end.rectangle(1000, 1000, 100, 100, 1);
  // The morph body is written by hand: start bounds, end bounds, an offset, the styles, the start
  // outline and the end outline. Bounds are given as xmin, xmax, ymin, ymax.
  swfgen::BitWriter w;
  w.rect({0, 100, 0, 100});
  w.rect({1000, 1100, 1000, 1100});
  std::vector<std::uint8_t> st{1, 0x00, 255, 0, 0, 255, 0, 0, 255, 255, 0};
  auto se = start.shapeOnly(), ee = end.shapeOnly();
  // The offset leads from just after this field to the end outline, so it covers both the styles
  // and the start outline. It must be updated if anything is added between them.
  w.u32(static_cast<std::uint32_t>(st.size() + se.size()));
  w.bytes(st);
  w.bytes(se);
  w.bytes(ee);
  std::uint16_t morph = m.movie.defineRaw(46, w.take());
  swfgen::Font font;
  swfgen::Glyph bar;
  bar.code = 'l';
  // The bar is 256 by 1024 font units and stands on the baseline. At height 400 it scales by 400 /
  // 1024 to 100 by 400 twips, and with the baseline at y = 400 it fills y from 0 to 400.
  bar.outline.rectangle(0, -1024, 256, 1024, 1);
  font.glyphs.push_back(bar);
  swfgen::Text t;
  swfgen::TextRecord rec;
  rec.fontId = m.movie.defineFont(font);
  rec.height = 400;
  rec.x = 0;
  rec.y = 400;
  rec.glyphs = {{0, 200}, {0, 200}};  // bars 100 twips wide at x 0 and 200
  t.records = {rec};
  std::uint16_t text = m.movie.defineText(t);
  m.decode();
  Renderer r(m.def->library);
  const movie::ShapeGeometry& g = r.geometry();
  struct Case {
    std::uint16_t id;
    double x, y;
    std::uint16_t ratio;
    bool hit;
  };
  // Ring: 1000 lies in the hole, 2500 between square and line, and 3030 within the stroke. Morph:
  // ratio 32768 is about halfway, which puts the square near 500 to 600, so 550 hits. Text: the
  // bars cover x 0 to 100 and 200 to 300, so 150 falls between them. No character has id 999, so
  // it must miss.
  const Case cases[] = {
      {ring, 100, 100, 0, true},     {ring, 1000, 1000, 0, false},     {ring, 2500, 1000, 0, false},
      {ring, 3030, 1000, 0, true},   {ring, 1900, 1900, 0, true},      {morph, 50, 50, 0, true},
      {morph, 50, 50, 65535, false}, {morph, 1050, 1050, 65535, true}, {morph, 550, 550, 32768, true},
      {text, 50, 200, 0, true},      {text, 150, 200, 0, false},       {text, 250, 200, 0, true},
      {999, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.hitTest(c.id, c.x, c.y, c.ratio), c.hit) << c.id << " at " << c.x << "," << c.y;
  }
  auto b = g.bounds(ring);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->xmin, -50);  // shape bounds include half the line width
  EXPECT_FALSE(g.bounds(999));
  auto mb = g.bounds(morph);
  ASSERT_TRUE(mb);
  // bounds() is asked without a ratio and must hold the whole morph: 0 to 100 joined with 1000 to
  // 1100 gives 0 to 1100 on both axes.
  EXPECT_EQ(*mb, (movie::Rect{0, 1100, 0, 1100}));
}

namespace {

// Two pictures in which smoothing can be counted: a black triangle with slanted sides for edges,
// and a 2 x 2 bitmap for scaling. The constructor decodes the movie, so both ids are ready to use.
struct QualityScene {
  SmallMovie m;
  std::uint16_t tri = 0, pic = 0;
  QualityScene() {
    swfgen::Shape t;
    t.polygon({{100, 100}, {1900, 300}, {300, 1900}}, t.solidFill({0, 0, 0, 255}));
    tri = m.movie.defineShape(t);
    std::vector<Rgba> px{{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 255, 0, 255}};
    std::uint16_t bmp = m.movie.defineBitmap(2, 2, px);
    swfgen::Shape b;
    // Each bitmap pixel is stretched to 1000 twips, or 50 screen pixels, and the four fill the
    // whole stage. Without smoothing exactly four colours are visible and no background.
    b.rectangle(0, 0, 2000, 2000, b.bitmapFill(bmp, {1000, 0, 0, 1000, 0, 0}, false, true));
    pic = m.movie.defineShape(b);
    m.decode();
  }
};

}  // namespace

// Low: no antialiasing; Medium: smooth edges, rough bitmaps; High: bitmaps smoothed when the
// scene holds still; Best: smoothed also while it moves.
TEST(Quality, LevelsAndTheirEffect) {
  QualityScene s;
  Renderer r(s.m.def->library);
  EXPECT_EQ(r.quality(), movie::Quality::High);
  rtest::Node shape, bitmap;
  shape.add(s.tri, 1);
  bitmap.add(s.pic, 1);
  struct Case {
    movie::Quality q;
    bool smoothEdges;
    bool smoothBitmapStill;
  };
  const Case cases[] = {{movie::Quality::Low, false, false},
                        {movie::Quality::Medium, true, false},
                        {movie::Quality::High, true, true},
                        {movie::Quality::Best, true, true}};
  for (const Case& c : cases) {
    r.setQuality(c.q);
    // Black and white alone mean hard edges; a third colour can only come from antialiasing.
    EXPECT_EQ(distinctColours(draw(s.m.def->library, shape, &r)) > 2, c.smoothEdges) << int(c.q);
    draw(s.m.def->library, bitmap, &r);                 // first sight of the scene: it moved
    QImage still = draw(s.m.def->library, bitmap, &r);  // unchanged: High smooths it now
    EXPECT_EQ(distinctColours(still) > 4, c.smoothBitmapStill) << int(c.q);
  }
  // Under animation High draws bitmaps rough, Best smooth.
  for (auto [q, smooth] : {std::pair{movie::Quality::High, false}, std::pair{movie::Quality::Best, true}}) {
    r.setQuality(q);
    rtest::Node moving;
    moving.add(s.pic, 1);
    QImage last;
    for (int i = 0; i < 3; ++i) {
      // Moves by 20 twips, one whole pixel, each frame, so no two frames have the same tree.
      moving.kids[0]->m.tx = i * 20;
      last = draw(s.m.def->library, moving, &r);
    }
    // The limit is 6, not 4, because the shifted bitmap uncovers a white strip at the left: four
    // colours and the background make five, with one to spare.
    EXPECT_EQ(distinctColours(last) > 6, smooth) << int(q);
  }
  // High: a bitmap drawn rough while it moved turns smooth once everything holds still, even
  // when the last frames before that only repainted something else.
  r.setQuality(movie::Quality::High);
  rtest::Node scene;
  // At half size the bitmap covers 50 x 50 pixels in the top left corner. The triangle, at a tenth
  // of its size, stays near the bottom right in both of its positions, so repainting it does not
  // touch the bitmap.
  scene.add(s.pic, 1, {0.5, 0, 0, 0.5, 0, 0});
  rtest::Node& other = scene.add(s.tri, 2, {0.1, 0, 0, 0.1, 1800, 1800});
  draw(s.m.def->library, scene, &r);
  scene.kids[0]->m.tx = 40;
  draw(s.m.def->library, scene, &r);  // the bitmap moved: rough
  other.m.tx = 1700;
  draw(s.m.def->library, scene, &r);  // only the small triangle moved
  QImage settled = draw(s.m.def->library, scene, &r);
  // The cut-out lies wholly inside the bitmap, which now starts at pixel 2, so without smoothing
  // it could hold four colours at most.
  EXPECT_GT(distinctColours(settled.copy(5, 5, 40, 40)), 6);
}

// An unchanged tree is a copy of the last picture; any change in the tree, the target or the
// quality paints again.
TEST(FrameCache, ReusesOnlyUnchangedFrames) {
  QualityScene s;
  Renderer r(s.m.def->library);
  rtest::Node root;
  rtest::Node& n = root.add(s.tri, 1);
  draw(s.m.def->library, root, &r);
  EXPECT_FALSE(r.lastStats().reusedFrame);
  // draw() makes a new image each time, so a reused frame still has to be copied into it in full.
  QImage first = draw(s.m.def->library, root, &r);
  EXPECT_TRUE(r.lastStats().reusedFrame);
  n.m.tx = 200;
  QImage moved = draw(s.m.def->library, root, &r);
  EXPECT_FALSE(r.lastStats().reusedFrame);
  EXPECT_NE(first, moved);
  // A shape does not show text, yet the change still counts: what is compared is the tree, not the
  // picture it would give.
  n.text = "x";
  draw(s.m.def->library, root, &r);
  EXPECT_FALSE(r.lastStats().reusedFrame);
  draw(s.m.def->library, root, &r, 120, 100);
  EXPECT_FALSE(r.lastStats().reusedFrame);
  r.setQuality(movie::Quality::Low);
  draw(s.m.def->library, root, &r, 120, 100);
  EXPECT_FALSE(r.lastStats().reusedFrame);
  // The first frame after a quality change is painted anew and then serves as the picture to
  // reuse.
  draw(s.m.def->library, root, &r, 120, 100);
  EXPECT_TRUE(r.lastStats().reusedFrame);
}

// "ShowAll": the stage keeps its aspect ratio, centred, margins in the background colour, and
// nothing drawn outside the stage shows in them.
TEST(ShowAll, FitsCentresAndFillsMargins) {
  // The smaller scale wins: 200 / 8000 = 0.025 against 300 / 6000 = 0.05. The stage then is 6000 *
  // 0.025 = 150 pixels high, which leaves (300 - 150) / 2 = 75 above and below.
  QTransform t = Renderer::stageTransform({0, 8000, 0, 6000}, QRect(0, 0, 200, 300));
  EXPECT_DOUBLE_EQ(t.m11(), 200.0 / 8000);
  EXPECT_DOUBLE_EQ(t.m22(), 200.0 / 8000);
  EXPECT_DOUBLE_EQ(t.dy(), 75);
  EXPECT_DOUBLE_EQ(t.dx(), 0);
  SmallMovie m;
  swfgen::Shape big;
  // Reaches from -4000 to 16000 on both axes, past the stage on all sides, so without clipping it
  // would colour the margins blue.
  big.rectangle(-4000, -4000, 20000, 20000, big.solidFill({0, 0, 255, 255}));
  m.movie.defineShape(big);
  m.decode();
  rtest::Node root;
  root.add(1, 1);
  Renderer r(m.def->library);
  // Left unfilled, so the colours checked below must come from the renderer, margins included.
  QImage img(200, 300, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  r.draw(p, root, {0, 8000, 0, 6000}, {10, 200, 10, 255}, img.rect());
  p.end();
  EXPECT_EQ(img.pixel(100, 10), qRgb(10, 200, 10));
  EXPECT_EQ(img.pixel(100, 290), qRgb(10, 200, 10));
  EXPECT_EQ(img.pixel(100, 150), qRgb(0, 0, 255));
  // The stage begins at row 75, so this pixel is just inside its top left corner and catches an
  // offset or a clip that is a little too large.
  EXPECT_EQ(img.pixel(1, 76), qRgb(0, 0, 255));
}

// Edit texts: the current text from the node replaces the initial one; device and embedded
// fonts both draw, alignment moves the ink, HTML markup is not drawn.
TEST(EditText, DrawsCurrentTextWithAlignment) {
  SmallMovie m;
  swfgen::EditText e;
  // 2000 by 600 twips is 100 by 30 pixels, which is why the areas measured below are 30 rows high
  // and split at column 50.
  e.bounds = {0, 2000, 0, 600};
  e.text = "Hello";
  e.fontHeight = 300;
  e.color = Rgba{0, 0, 0, 255};
  std::uint16_t left = m.movie.defineEditText(e);
  e.layout = swfgen::EditText::Layout{};
  e.layout->align = 1;
  std::uint16_t right = m.movie.defineEditText(e);
  swfgen::Font f;
  swfgen::Glyph g;
  g.code = 'A';
  g.advance = 600;
  g.outline.rectangle(50, -700, 500, 700, 1);
  f.glyphs.push_back(g);
  std::uint16_t font = m.movie.defineFont(f);
  // Drops the right alignment set for the field before, since the same object is used again for
  // the embedded font.
  e.layout.reset();
  e.fontId = font;
  e.useOutlines = true;
  e.text = "AAA";
  std::uint16_t embedded = m.movie.defineEditText(e);
  m.decode();
  Renderer r(m.def->library);
  // Counts the ink of one field drawn alone. With nullopt the field shows the text from its tag; a
  // string replaces it. The new renderer keeps the calls independent of each other.
  auto ink = [&](std::uint16_t id, std::optional<std::string> text, QRect area) {
    rtest::Node root;
    root.add(id, 1).text = text;
    Renderer fresh(m.def->library);
    return inkedPixels(draw(m.def->library, root, &fresh), area);
  };
  QRect leftHalf(0, 0, 50, 30), rightHalf(50, 0, 50, 30);
  EXPECT_GT(ink(left, std::nullopt, leftHalf), 20);
  EXPECT_EQ(ink(left, std::nullopt, rightHalf), 0);
  EXPECT_EQ(ink(left, std::string(""), leftHalf), 0);
  EXPECT_GT(ink(right, std::nullopt, rightHalf), 20);
  EXPECT_EQ(ink(right, std::nullopt, leftHalf), 0);
  // Embedded glyphs: three blocks of ink, then one when the text changes to one letter.
  int three = ink(embedded, std::nullopt, QRect(0, 0, 100, 30));
  // The block is 500 by 700 font units, so at height 300 it is about 7 by 10 pixels, or some 75
  // pixels of ink. That is why more than 40 is a fair lower limit.
  int one = ink(embedded, std::string("A"), QRect(0, 0, 100, 30));
  EXPECT_GT(one, 40);
  // Letters advance by about 8.8 pixels, so they do not overlap but start at different fractions
  // of a pixel. Their soft edges then count differently, hence the margin of a quarter letter.
  EXPECT_NEAR(three, 3 * one, one / 4);
  // The entity is decoded, the end of the first paragraph and the br each give a line break, and
  // the end of the last paragraph adds none.
  EXPECT_EQ(movie::render::htmlToPlain(
                "<p align=\"left\"><font color=\"#ff0000\">a&amp;b</font></p><p>c<br/>d</p>"),
            "a&b\nc\nd");
  // The inner font tag sets only a face, so z keeps the orange of y; after both tags close, w is
  // back to the default. The hex colour has no alpha, so 200 is taken from the default colour.
  auto styled =
      movie::render::parseHtml("x<font color=\"#FF8000\">y<font face=\"a\">z</font></font>w", {1, 2, 3, 200});
  ASSERT_EQ(styled.text, QString("xyzw"));
  const Rgba expected[] = {{1, 2, 3, 200}, {255, 128, 0, 200}, {255, 128, 0, 200}, {1, 2, 3, 200}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(styled.colors[static_cast<std::size_t>(i)], expected[i]) << i;
}

// Real movies written by other tools draw something besides their background.
TEST(RealMovies, ThirdPartyFilesDrawInk) {
  const char* src = std::getenv("VFP_SOURCE_DIR");
  std::string list = std::string(src ? src : ".") + "/build/assets/swf-list.txt";
  std::ifstream in(list);
  if (!in)
    GTEST_SKIP() << "no third-party SWF files: run scripts/fetch-test-assets.sh first (" << list << ")";
  std::string line;
  int tried = 0, inked = 0;
  while (std::getline(in, line)) {
    std::string path = line.front() == '/' ? line : std::string(src) + "/build/assets/" + line;
    QFile f(QString::fromStdString(path));
    // Files that cannot be opened or decoded, or that have no character of the listed kinds, are
    // passed over and not counted as tried.
    if (!f.open(QIODevice::ReadOnly)) continue;
    QByteArray data = f.readAll();
    auto result = movie::decode(std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                          static_cast<std::size_t>(data.size())));
    if (!result.movie) continue;
    const movie::Definition& def = *result.movie;
    // Every drawable character at the stage origin: what the first frames place is the
    // runtime's business; here each character must draw from its own bytes.
    rtest::Node root;
    // Gives each character a depth of its own. If it is still 1 after the loop, nothing was added.
    std::uint16_t depth = 1;
    for (const auto& [id, tag] : def.library.characters) {
      if (tag.code == 2 || tag.code == 22 || tag.code == 32 || tag.code == 83 || tag.code == 11 ||
          tag.code == 33)
        root.add(id, depth++);
    }
    if (depth == 1) continue;
    ++tried;
    movie::Rect stage = def.header.frameSize;
    QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    Renderer r(def.library);
    r.draw(p, root, stage, def.background, img.rect());
    p.end();
    QRgb bg = qRgb(def.background.r, def.background.g, def.background.b);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != bg;
    }
    std::printf("[third-party] %s: %d characters, %d pixels of ink\n", path.c_str(), depth - 1, n);
    if (n > 0) ++inked;
  }
  if (tried == 0) GTEST_SKIP() << "none of the fetched SWF files defines shapes";
  // One file with ink is enough, since a single movie may hold only characters that lie off the
  // stage or match the background.
  EXPECT_GT(inked, 0);
}

// Frames painted only where characters changed must equal frames painted whole: a random
// animation moves, tints, hides, restacks, adds and removes characters, masks and morphs.
TEST(FrameCache, PartialFramesMatchWholeFrames) {
  swfgen::Movie movie(8, 160, 120, 12, Rgba{250, 250, 250, 255});
  swfgen::Shape box, disc, ring;
  box.rectangle(0, 0, 600, 400, box.solidFill({200, 40, 40, 255}));
  swfgen::FillStyle g;
  g.type = swfgen::FillStyle::Radial;
  g.matrix = {0.02, 0, 0, 0.02, 0, 0};
  // The outer stop is translucent, so what lies beneath the disc has to be repainted correctly
  // too.
  g.stops = {{0, {255, 255, 0, 255}}, {255, {0, 80, 200, 180}}};
  disc.circle(0, 0, 500, disc.fill(g));
  ring.circle(0, 0, 300, 0, ring.lineStyle(60, {0, 0, 0, 255}));
  std::uint16_t boxId = movie.defineShape(box), discId = movie.defineShape(disc),
                ringId = movie.defineShape(ring);
  swfgen::Shape start, end;
  start.rectangle(0, 0, 300, 300, 1);
  end.rectangle(400, 200, 600, 100, 1);
  swfgen::BitWriter w;
  w.rect({0, 300, 0, 300});
  w.rect({400, 1000, 200, 300});
  std::vector<std::uint8_t> st{1, 0x00, 0, 150, 0, 255, 150, 0, 150, 255, 0};
  auto se = start.shapeOnly(), ee = end.shapeOnly();
  w.u32(static_cast<std::uint32_t>(st.size() + se.size()));
  w.bytes(st);
  w.bytes(se);
  w.bytes(ee);
  std::uint16_t morphId = movie.defineRaw(46, w.take());
  swfgen::EditText e;
  e.bounds = {0, 1600, 0, 400};
  e.text = "12:00";
  e.border = true;
  std::uint16_t textId = movie.defineEditText(e);
  std::uint16_t spriteId = movie.defineSprite(swfgen::Sprite());
  auto def = rtest::decodeMovie(movie);
  ASSERT_TRUE(def);
  const std::uint16_t leaves[] = {boxId, discId, ringId, morphId, textId};

  std::mt19937 rng(7);
  // Returns twips for a position below maxPx pixels: px(150) gives 0 to 2999.
  auto px = [&](int maxPx) { return double(rng() % static_cast<unsigned>(maxPx * 20)); };
  rtest::Node root;
  std::uint16_t nextDepth = 1;
  // Adds one of the five leaf characters at a random place. nextDepth only grows and is shared by
  // root and sprite, so a new child is given a depth not handed out before.
  auto addLeaf = [&](rtest::Node& parent) -> rtest::Node& {
    rtest::Node& n = parent.add(leaves[rng() % 5], nextDepth++, {1, 0, 0, 1, px(150), px(110)});
    if (n.id == textId) n.text = "t" + std::to_string(rng() % 100);
    return n;
  };
  for (int i = 0; i < 6; ++i) addLeaf(root);
  rtest::Node& sprite = root.add(spriteId, nextDepth++, {1, 0, 0, 1, px(100), px(80)});
  for (int i = 0; i < 3; ++i) addLeaf(sprite);
  rtest::Node& mask = root.add(discId, nextDepth++, {1.5, 0, 0, 1.5, px(150), px(110)});
  // nextDepth is already one past the mask, so adding 2 gives the depth of the last of the three
  // leaves added next, and the mask starts out covering all three.
  mask.clip = static_cast<std::uint16_t>(nextDepth + 2);
  for (int i = 0; i < 3; ++i) addLeaf(root);

  // This renderer lives through all the steps and so can build on its last frame. Both renderers
  // use Best, because at High the smoothing of bitmaps depends on earlier frames, which the fresh
  // one does not have.
  Renderer incremental(def->library);
  incremental.setQuality(movie::Quality::Best);
  int partialFrames = 0;
  for (int step = 0; step < 80; ++step) {
    // One to three changes per frame, about a third of them inside the sprite, so nested changes
    // must be tracked as well.
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
      rtest::Node& parent = rng() % 3 == 0 ? sprite : root;
      if (parent.kids.empty()) {
        addLeaf(parent);
        continue;
      }
      rtest::Node& pick = *parent.kids[rng() % parent.kids.size()];
      switch (rng() % 9) {
        case 0:
          pick.m.tx = px(150);
          pick.m.ty = px(110);
          break;
        case 1:
          // Scales x by 0.5 to 1.49 and shears by -0.3 to 0.29, so the area a character covers
          // grows, shrinks and leans.
          pick.m.a = 0.5 + (rng() % 100) / 100.0;
          pick.m.b = (rng() % 60) / 100.0 - 0.3;
          break;
        case 2:
          pick.cx = swfgen::tint(1, (rng() % 100) / 100.0, 1, (rng() % 100) / 100.0, 30, 0, 0, 0);
          break;
        case 3:
          pick.vis = !pick.vis;
          break;
        case 4:
          pick.rat = static_cast<std::uint16_t>(rng());
          break;
        case 5:
          // Applied to whatever was picked, so characters that show no text also get a changed
          // node.
          pick.text = std::to_string(step);
          break;
        case 6: {  // restack two neighbours
          // Depths and list positions are swapped together to keep the list in depth order: A at 3
          // and B at 4 become B at 3 and A at 4. Swapping only one of them would leave the order
          // and the depths at odds.
          std::size_t i = rng() % parent.kids.size();
          if (i + 1 < parent.kids.size())
            std::swap(parent.kids[i]->dep, parent.kids[i + 1]->dep),
                std::swap(parent.kids[i], parent.kids[i + 1]);
          break;
        }
        case 7:
          addLeaf(parent);
          break;
        case 8:
          if (&pick != &sprite && &pick != &mask)
            parent.kids.erase(parent.kids.begin() + static_cast<long>(rng() % parent.kids.size()));
          break;
      }
      // Now and then moves the end of the masked range to 1 to 4 depths above the mask, so
      // characters come under it or leave it without changing themselves.
      if (rng() % 10 == 0) mask.clip = static_cast<std::uint16_t>(mask.dep + 1 + rng() % 4);
    }
    std::sort(root.kids.begin(), root.kids.end(),
              [](const auto& a, const auto& b) { return a->dep < b->dep; });
    QImage a = draw(def->library, root, &incremental, 160, 120, def->header.frameSize);
    partialFrames += incremental.lastStats().partial;
    // With no earlier frame to build on, this renderer has to paint the whole picture, which makes
    // it the reference.
    Renderer fresh(def->library);
    fresh.setQuality(movie::Quality::Best);
    QImage b = draw(def->library, root, &fresh, 160, 120, def->header.frameSize);
    // Gradients are computed along each span from its start, so a span cut by the region may
    // round one unit differently.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
      }
    }
    if (worst > 2) {
      // Keeps both pictures under the number of the step. FAIL then leaves the test, so only the
      // first step that differs is reported.
      rtest::keep("partial-step" + std::to_string(step), a, b, "");
      FAIL() << "step " << step << ": the partial frame differs from the whole frame by " << worst;
    }
  }
  // Guards the comparison itself: if the renderer fell back to whole frames each time, the
  // pictures would match and prove nothing. More than 20 of the 80 steps must be partial.
  EXPECT_GT(partialFrames, 20) << "partial frames were hardly ever used";
}

// Linear-RGB gradients blend in linear light: halfway from black to white is sRGB 188, not 128.
TEST(Gradients, LinearRgbInterpolation) {
  for (auto [mode, expected] : {std::pair{0, 128}, std::pair{1, 188}}) {
    SmallMovie m;
    swfgen::Shape s;
    swfgen::FillStyle f;
    f.type = swfgen::FillStyle::Linear;
    f.interpolation = static_cast<std::uint8_t>(mode);
    // A gradient square is 32768 units wide and centred on 0. Scaled by 2000 / 32768 and moved by
    // 1000, it runs from 0 to 2000 twips, so pixel 50 of 100 lies at the midpoint.
    f.matrix = {2000 / 32768.0, 0, 0, 2000 / 32768.0, 1000, 1000};
    f.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    s.rectangle(0, 0, 2000, 2000, s.fill(f));
    m.movie.defineShape(s, 4);
    m.decode();
    rtest::Node root;
    root.add(1, 1);
    Renderer r(m.def->library);
    QImage img = draw(m.def->library, root, &r);
    // Half of full linear light becomes 1.055 * 0.5^(1/2.4) - 0.055, about 0.735, in sRGB, and
    // 0.735 * 255 is about 188. The margin of 6 is far smaller than the gap to 128, so the two
    // modes cannot be confused.
    EXPECT_NEAR(qGreen(img.pixel(50, 50)), expected, 6) << "interpolation mode " << mode;
  }
}
