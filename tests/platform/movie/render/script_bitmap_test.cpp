// Bitmaps a script makes with BitmapData, drawn by attachBitmap and beginBitmapFill, changes
// after attaching included.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "harness.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/as2_mini.h"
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
