// Bitmaps a script makes with BitmapData, drawn by attachBitmap and beginBitmapFill, changes
// after attaching included.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "harness.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/as2_mini.h"
#include "swfgen/script.h"
#include "swfgen/swfgen.h"

namespace {

using movie::Rgba;

int distance(const QImage& img, int x, int y, Rgba want) {
  const QColor c = img.pixelColor(x, y);
  return std::max({std::abs(c.red() - want.r), std::abs(c.green() - want.g), std::abs(c.blue() - want.b)});
}

QImage drawn(const char* script) {
  swfgen::Movie m(8, 200, 100, 12, Rgba{255, 255, 255, 255});
  m.doAction(swfgen::as2mini::compile(script)).showFrame();
  auto bytes = m.bytes();
  auto def = movie::decode(bytes).movie;
  EXPECT_TRUE(def);
  if (!def) return {};
  movie::Player player(def);
  player.setLoop(false);
  player.start();
  return rtest::drawOurs(*def, player.root());
}

}  // namespace

TEST(ScriptBitmap, AttachedAndFilledBitmapsShowTheirPixels) {
  const QImage img = drawn(
      "var b = new flash.display.BitmapData(20, 10, false, 0xFF0000);"
      "_root.createEmptyMovieClip('a', 1); a._x = 10; a._y = 10; a.attachBitmap(b, 1);"
      "b.fillRect(new flash.geom.Rectangle(10, 0, 10, 10), 0xFF0000FF);"  // after attaching
      "var t = new flash.display.BitmapData(2, 2, false, 0x00FF00); t.setPixel(1, 1, 0x000000);"
      "_root.createEmptyMovieClip('f', 2); f.beginBitmapFill(t, new flash.geom.Matrix(5, 0, 0, 5, 100, 10));"
      "f.moveTo(100, 10); f.lineTo(140, 10); f.lineTo(140, 50); f.lineTo(100, 50); f.endFill();");
  ASSERT_FALSE(img.isNull());
  EXPECT_LE(distance(img, 14, 14, {255, 0, 0, 255}), 2) << "the bitmap's left half";
  EXPECT_LE(distance(img, 25, 14, {0, 0, 255, 255}), 2) << "filled after it was attached";
  EXPECT_LE(distance(img, 35, 14, {255, 255, 255, 255}), 2) << "beside the bitmap";
  EXPECT_LE(distance(img, 102, 12, {0, 255, 0, 255}), 2) << "the fill's first pixel, 5 px wide";
  EXPECT_LE(distance(img, 107, 17, {0, 0, 0, 255}), 2) << "the fill's second";
  EXPECT_LE(distance(img, 112, 12, {0, 255, 0, 255}), 2) << "the fill repeats";
}

namespace {

// A movie with the library bitmap "pic" (4 x 2: red, green, blue, yellow over black, white,
// cyan, magenta) and the sprite "sq", a 10 x 10 px square of 0x3366CC; the script runs with
// the renderer's geometry and leaves its answer in r.
std::string answer(const std::string& script) {
  swfgen::Movie m(8, 200, 100, 12, Rgba{255, 255, 255, 255});
  const std::vector<Rgba> pixels{{255, 0, 0, 255},   {0, 255, 0, 255},  {0, 0, 255, 255},
                                 {255, 255, 0, 255}, {0, 0, 0, 255},    {255, 255, 255, 255},
                                 {0, 255, 255, 255}, {255, 0, 255, 255}};
  m.exportAsset(m.defineBitmap(4, 2, pixels), "pic");
  swfgen::Shape square;
  square.rectangle(0, 0, 200, 200, square.solidFill(Rgba{0x33, 0x66, 0xCC, 255}));
  swfgen::Sprite sq(8);
  sq.place(1, m.defineShape(square)).showFrame();
  m.exportAsset(m.defineSprite(sq), "sq");
  const std::string setup =
      "var B = flash.display.BitmapData; var d = new B(20, 20, false, 0xFFFFFF);"
      "_root.attachMovie('sq', 's', 1); s._x = 50; s._alpha = 50;";
  m.doAction(swfgen::compileScript(setup + script)).showFrame();
  auto bytes = m.bytes();
  auto def = movie::decode(bytes).movie;
  EXPECT_TRUE(def);
  if (!def) return {};
  movie::render::Renderer renderer(def->library);
  movie::Player player(def);
  player.setGeometry(&renderer.geometry());
  player.start();
  return player.variable("r");
}

}  // namespace

TEST(ScriptBitmap, LibraryBitmapsHoldTheirPixels) {
  const std::pair<const char*, const char*> cases[] = {
      {"var b = B.loadBitmap('pic'); r = b.width + ',' + b.getPixel(0, 0) + ',' + b.getPixel(1, 0) + ',' + "
       "b.getPixel(3, 1) + ',' + b.getPixel32(2, 1) + ',' + b.getPixel(4, 0);",
       "4,16711680,65280,16711935,4278255615,0"},
      // each load has pixels of its own to change
      {"var b = B.loadBitmap('pic'); b.setPixel(0, 0, 0x123456); r = b.getPixel(0, 0) + ',' + "
       "B.loadBitmap('pic').getPixel(0, 0) + ',' + b.clone().getPixel(0, 0);",
       "1193046,16711680,1193046"},
  };
  for (const auto& [script, want] : cases) EXPECT_EQ(answer(script), want) << script;
}

// draw paints the source without its own place and alpha, through the matrix, colour
// transform and clip rectangle given.
TEST(ScriptBitmap, DrawPaintsClipsAndBitmapsIntoPixels) {
  const std::pair<const char*, const char*> cases[] = {
      {"d.draw(s); r = d.getPixel(5, 5) + ',' + d.getPixel(15, 15);", "3368652,16777215"},
      {"d.draw(s, new flash.geom.Matrix(1, 0, 0, 1, 10, 10)); r = d.getPixel(5, 5) + ',' + d.getPixel(15, "
       "15);",
       "16777215,3368652"},
      {"d.draw(s, null, new flash.geom.ColorTransform(0, 0, 0, 1, 255, 0, 0, 0)); r = d.getPixel(5, 5);",
       "16711680"},
      {"d.draw(s, null, null, null, new flash.geom.Rectangle(0, 0, 3, 3)); r = d.getPixel(1, 1) + ',' + "
       "d.getPixel(5, 5);",
       "3368652,16777215"},
      {"d.draw(B.loadBitmap('pic'), new flash.geom.Matrix(2, 0, 0, 2, 0, 0)); r = d.getPixel(1, 1) + ',' + "
       "d.getPixel(2, 0) + ',' + d.getPixel(7, 3) + ',' + d.getPixel(8, 8);",
       "16711680,65280,16711935,16777215"},
      // a field draws its text: red ink on the white bitmap
      {"_root.createTextField('t', 2, 0, 0, 100, 30); t.text = 'HHHH'; t.setTextFormat(new TextFormat(null, "
       "20, "
       "0xFF0000)); var e = new B(100, 30, false, 0xFFFFFF); e.draw(t); var n = 0; var k = 0;"
       "while (k < 3000) { if (e.getPixel(k % 100, Math.floor(k / 100)) == 0xFF0000) n = n + 1; k = k + 1; }"
       "r = n > 20;",
       "true"},
      {"d.draw(d); d.draw(); d.draw(5); d.draw({}); B.loadBitmap('pic').draw(s); r = d.getPixel(5, 5);",
       "16777215"},
  };
  for (const auto& [script, want] : cases) EXPECT_EQ(answer(script), want) << script;
}
