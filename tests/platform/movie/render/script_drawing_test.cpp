// What a script draws with the MovieClip drawing API, drawn by the renderer: fills, lines,
// gradients, the drawing under the clip's children, clear(), and a drawing used as a mask.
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

const Rgba kWhite{255, 255, 255, 255};

int distance(const QImage& img, int x, int y, Rgba want) {
  const QColor c = img.pixelColor(x, y);
  return std::max({std::abs(c.red() - want.r), std::abs(c.green() - want.g), std::abs(c.blue() - want.b)});
}

struct Scene {
  std::shared_ptr<const movie::Definition> def;
  std::unique_ptr<movie::Player> player;
  QImage draw() { return rtest::drawOurs(*def, player->root()); }
};

// A 200 x 100 px movie whose frames run the scripts given, one a frame.
Scene scene(const std::vector<const char*>& frames) {
  swfgen::Movie m(8, 200, 100, 12, kWhite);
  for (const char* s : frames) m.doAction(swfgen::as2mini::compile(s)).showFrame();
  Scene out;
  auto bytes = m.bytes();
  out.def = movie::decode(bytes).movie;
  EXPECT_TRUE(out.def);
  if (!out.def) return out;
  out.player = std::make_unique<movie::Player>(out.def);
  out.player->setLoop(false);
  out.player->start();
  return out;
}

}  // namespace

TEST(ScriptDrawing, FillsLinesAndGradientsAreDrawn) {
  Scene s = scene({
      "_root.createEmptyMovieClip('d', 1);"
      "d.beginFill(0xFF0000); d.moveTo(10, 10); d.lineTo(50, 10); d.lineTo(50, 50); d.lineTo(10, 50); "
      "d.endFill();"
      "d.lineStyle(4, 0x0000FF, 100); d.moveTo(60, 10); d.lineTo(60, 50); d.lineStyle();"
      "d.beginGradientFill('linear', [0x000000, 0xFFFFFF], [100, 100], [0, 255],"
      "  {matrixType: 'box', x: 70, y: 10, w: 100, h: 40, r: 0});"
      "d.moveTo(70, 10); d.lineTo(170, 10); d.lineTo(170, 50); d.lineTo(70, 50); d.endFill();"
      // A triangle closed by endFill, at half alpha, moved by the clip's own place.
      "_root.createEmptyMovieClip('t', 2); t._y = 50;"
      "t.beginFill(0x00FF00, 50); t.moveTo(10, 10); t.lineTo(50, 10); t.lineTo(10, 45);",
  });
  ASSERT_TRUE(s.player);
  QImage img = s.draw();
  ASSERT_FALSE(img.isNull());
  EXPECT_LE(distance(img, 30, 30, {255, 0, 0, 255}), 2);
  EXPECT_LE(distance(img, 5, 5, kWhite), 2);
  EXPECT_LE(distance(img, 60, 30, {0, 0, 255, 255}), 2);
  EXPECT_LE(distance(img, 65, 30, kWhite), 2) << "the line is 4 px wide";
  EXPECT_LT(img.pixelColor(75, 30).red(), 40) << "the gradient starts black";
  EXPECT_GT(img.pixelColor(165, 30).red(), 215) << "and ends white";
  EXPECT_LE(distance(img, 15, 65, {128, 255, 128, 255}), 3) << "half-alpha green, filled without endFill";
  EXPECT_LE(distance(img, 45, 90, kWhite), 2) << "outside the triangle";
}

TEST(ScriptDrawing, DrawingLiesUnderChildrenAndClearRemovesIt) {
  Scene s = scene({
      "_root.beginFill(0x0000FF); _root.moveTo(0, 0); _root.lineTo(100, 0); _root.lineTo(100, 100);"
      "_root.lineTo(0, 100); _root.endFill();"
      "_root.createEmptyMovieClip('c', 1); c.beginFill(0xFF0000); c.moveTo(20, 20); c.lineTo(40, 20);"
      "c.lineTo(40, 40); c.lineTo(20, 40); c.endFill();"
      "r = c.getBounds(_root).xMin + ',' + c._width + ',' + c.hitTest(30, 30, true) + ',' + c.hitTest(60, "
      "60, true);",
      "_root.clear(); r = _root.getBounds(_root).xMin;",
  });
  ASSERT_TRUE(s.player);
  EXPECT_EQ(s.player->variable("r"), "20,20,true,false");
  QImage first = s.draw();
  EXPECT_LE(distance(first, 30, 30, {255, 0, 0, 255}), 2) << "the child over the parent's drawing";
  EXPECT_LE(distance(first, 70, 70, {0, 0, 255, 255}), 2);
  s.player->advance();
  EXPECT_EQ(s.player->variable("r"), "20");
  QImage second = s.draw();
  EXPECT_LE(distance(second, 70, 70, kWhite), 2) << "cleared";
  EXPECT_LE(distance(second, 30, 30, {255, 0, 0, 255}), 2) << "the child's own drawing stays";
}

// Bad arguments are skipped and stop nothing.
TEST(ScriptDrawing, BadArgumentsAreSkipped) {
  Scene s = scene({
      "_root.createEmptyMovieClip('d', 1); d.beginFill(0xFF0000); d.moveTo(10, 10); d.lineTo('x', 10);"
      "d.lineTo(); d.curveTo(1, 2); d.lineTo(1e300, 10); d.lineTo(10, 50); d.endFill();"
      "d.beginGradientFill('conic', [1], [100], [0], {}); d.beginGradientFill('linear', [1, 2], [100], [0, "
      "255]);"
      "d.beginBitmapFill(5); d.lineStyle(NaN); d.endFill(); d.endFill();"
      "r = 'ok';",
  });
  ASSERT_TRUE(s.player);
  EXPECT_EQ(s.player->variable("r"), "ok");
  QImage img = s.draw();
  EXPECT_FALSE(img.isNull());
}

// A scale-9 grid set by script keeps the frame of a stretched clip as thin as drawn.
TEST(ScriptDrawing, ScriptScaleGridKeepsTheCornersUnscaled) {
  const char* box =
      "_root.createEmptyMovieClip('g', 1); g.createEmptyMovieClip('in', 1);"
      "g.in.beginFill(0); g.in.moveTo(0, 0); g.in.lineTo(40, 0); g.in.lineTo(40, 40); g.in.lineTo(0, 40); "
      "g.in.endFill();"
      "g.in.beginFill(0xFF0000); g.in.moveTo(4, 4); g.in.lineTo(36, 4); g.in.lineTo(36, 36); g.in.lineTo(4, "
      "36); g.in.endFill();"
      "g._x = 10; g._y = 10; g._xscale = 300;";
  const std::string withGrid = std::string(box) + "g.scale9Grid = {x: 4, y: 4, width: 32, height: 32};";
  Scene plain = scene({box});
  Scene grid = scene({withGrid.c_str()});
  ASSERT_TRUE(plain.player && grid.player);
  QImage a = plain.draw(), b = grid.draw();
  EXPECT_LE(distance(a, 10 + 8, 30, {0, 0, 0, 255}), 2) << "stretched, the left edge is 12 px wide";
  EXPECT_LE(distance(b, 10 + 8, 30, {255, 0, 0, 255}), 2) << "with the grid it stays 4 px";
  EXPECT_LE(distance(b, 10 + 118, 30, {0, 0, 0, 255}), 2) << "the right edge ends where the clip does";
}

// setMask: the clip shows only inside the mask's shapes, the mask is not drawn; null undoes it.
TEST(ScriptDrawing, SetMaskClipsToTheMaskAndHidesIt) {
  Scene s = scene({
      "_root.createEmptyMovieClip('c', 1); c.beginFill(0xFF0000); c.moveTo(0, 0); c.lineTo(100, 0);"
      "c.lineTo(100, 100); c.lineTo(0, 100); c.endFill();"
      "_root.createEmptyMovieClip('m', 2); m.beginFill(0x0000FF); m.moveTo(0, 0); m.lineTo(20, 0);"
      "m.lineTo(20, 20); m.lineTo(0, 20); m.endFill(); m._x = 20; m._y = 20; c.setMask(m);",
      "c.setMask(null);",
  });
  ASSERT_TRUE(s.player);
  QImage masked = s.draw();
  EXPECT_LE(distance(masked, 30, 30, {255, 0, 0, 255}), 2) << "inside the mask: the clip, not the mask";
  EXPECT_LE(distance(masked, 60, 60, kWhite), 2) << "outside the mask";
  s.player->advance();
  QImage plain = s.draw();
  EXPECT_LE(distance(plain, 60, 60, {255, 0, 0, 255}), 2);
  EXPECT_LE(distance(plain, 30, 30, {0, 0, 255, 255}), 2) << "the mask is drawn again";
}

// A library bitmap through BitmapData.loadBitmap: its size, attachBitmap and beginBitmapFill.
TEST(ScriptDrawing, LibraryBitmapsAttachedAndUsedAsFills) {
  swfgen::Movie m(8, 200, 100, 12, kWhite);
  const auto pic = m.defineBitmap(10, 10, std::vector<Rgba>(100, Rgba{255, 0, 0, 255}));
  m.exportAsset(pic, "pic");
  m.doAction(swfgen::as2mini::compile(
      "var b = flash.display.BitmapData.loadBitmap('pic');"
      "r = b.width + ',' + b.height + ',' + b.transparent + ',' + typeof "
      "flash.display.BitmapData.loadBitmap('none');"
      "r = r + ',' + new flash.display.BitmapData(20, 10).width + ',' + new flash.display.BitmapData(3000, "
      "10).width;"
      "_root.createEmptyMovieClip('h', 1); h._x = 50; h.attachBitmap(b, 2);"
      "_root.createEmptyMovieClip('f', 2); f.beginBitmapFill(b); f.moveTo(100, 0); f.lineTo(140, 0);"
      "f.lineTo(140, 40); f.lineTo(100, 40); f.endFill();"));
  m.showFrame();
  auto bytes = m.bytes();
  auto def = movie::decode(bytes).movie;
  ASSERT_TRUE(def);
  movie::Player player(def);
  player.start();
  EXPECT_EQ(player.variable("r"), "10,10,true,undefined,20,-1");
  QImage img = rtest::drawOurs(*def, player.root());
  EXPECT_LE(distance(img, 55, 5, {255, 0, 0, 255}), 2) << "the attached bitmap";
  EXPECT_LE(distance(img, 65, 5, kWhite), 2) << "which is 10 px wide";
  EXPECT_LE(distance(img, 135, 35, {255, 0, 0, 255}), 2) << "the bitmap fill repeats";
}

// createTextField with a TextFormat: the text in its colour over the field's background.
TEST(ScriptDrawing, ScriptTextFieldsAreDrawn) {
  Scene s = scene({
      "_root.createTextField('t', 1, 10, 10, 150, 40); t.text = 'HHHH'; t.background = true;"
      "t.backgroundColor = 0xFFFF00; t.setTextFormat(new TextFormat(null, 24, 0xFF0000));",
  });
  ASSERT_TRUE(s.player);
  QImage img = s.draw();
  EXPECT_LE(distance(img, 155, 45, {255, 255, 0, 255}), 2) << "the background";
  EXPECT_LE(distance(img, 5, 5, kWhite), 2) << "outside the field";
  int red = 0;
  for (int y = 10; y < 50; ++y)
    for (int x = 10; x < 160; ++x) red += distance(img, x, y, {255, 0, 0, 255}) < 40;
  EXPECT_GT(red, 40) << "the text is drawn in the format's colour";
}
