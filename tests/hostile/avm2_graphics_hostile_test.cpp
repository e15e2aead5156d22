// ActionScript 3 drawing, bitmaps and effects pushed past sense (compiled by haxe): endless
// drawing, bitmaps beyond the memory cap, absurd scales, masks, hit areas and button states
// that point at each other. Played and drawn with the renderer as the player's geometry; the
// player must stay within time and memory and the movie go on.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "haxe_harness.h"
#include "need.h"

namespace {

std::vector<unsigned char> compile(const std::string& body, std::string& error) {
  const std::string program =
      "import flash.display.*;\nimport flash.events.*;\nimport flash.geom.*;\nclass Main {\n"
      "  static function main() {\n    var root = flash.Lib.current;\n" +
      body + "\n  }\n}\n";
  return avm2test::compileHaxe(program, error);
}

TEST(HostileAvm2Graphics, DrawingBitmapsAndEffectsStayBounded) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable("haxe").isEmpty(), "haxe is not installed");
  struct Case {
    const char* name;
    const char* body;
  } cases[] = {
      {"endless lines into one drawing",
       "var s = new Shape(); root.addChild(s); s.graphics.lineStyle(1, 0);"
       " root.addEventListener(Event.ENTER_FRAME, function(e) { var i = 0; while (true) { "
       "s.graphics.lineTo(i % 400, (i * 7) % 300); i++; } });"},
      {"drawings in thousands of shapes",
       "root.addEventListener(Event.ENTER_FRAME, function(e) { while (true) { var s = new Shape(); "
       "root.addChild(s);"
       " s.graphics.beginFill(0xFF0000); for (j in 0...1000) s.graphics.drawCircle(j % 400, j % 300, 20); } "
       "});"},
      {"bitmaps past the memory cap",
       "var keep = []; for (i in 0...1000) keep.push(new BitmapData(4000, 4000, true, 0xFF00FF00));"},
      {"absurd scales and coordinates",
       "var s = new Sprite(); root.addChild(s); s.graphics.beginFill(0xFF); s.graphics.drawCircle(1e300, "
       "-1e300, 1e300);"
       " s.graphics.drawRoundRect(-1e9, -1e9, 2e9, 2e9, 1e9); s.scaleX = 1e6; s.filters = [new "
       "flash.filters.BlurFilter(255, 255, 15)];"
       " s.cacheAsBitmap = true; s.scrollRect = new Rectangle(-1e12, -1e12, 1e13, 1e13);"
       " var b = new BitmapData(8191, 2048, true, 0); b.draw(s, new Matrix(1e9, 0, 0, 1e9, -1e9, 1e9));"
       " var f = new Shape(); f.graphics.beginBitmapFill(b, new Matrix(1e-9, 0, 0, 1e-9)); "
       "f.graphics.drawRect(0, 0, 400, 300); root.addChild(f);"},
      {"masks, hit areas and states that point at each other",
       "var a = new Sprite(); var b = new Sprite(); root.addChild(a); a.addChild(b);"
       " a.graphics.beginFill(0); a.graphics.drawRect(0, 0, 50, 50); b.graphics.beginFill(0); "
       "b.graphics.drawRect(0, 0, 10, 10);"
       " a.mask = b; b.mask = a; a.mask = a; a.hitArea = b; b.hitArea = a;"
       " var btn = new SimpleButton(); btn.upState = btn; btn.overState = root; btn.downState = a; "
       "root.addChild(btn);"
       " var d = new BitmapData(100, 100); d.draw(root); d.draw(d); d.copyPixels(d, d.rect, new Point(-50, "
       "50), null, null, true);"
       " d.scroll(1000000, -1000000); d.fillRect(new Rectangle(-1e9, -1e9, 2e9, 2e9), 0);"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string error;
    const auto bytes = compile(k.body, error);
    ASSERT_FALSE(bytes.empty()) << error;
    const auto r = hostile::runGuarded([&] {
      auto def = movie::decode(bytes).movie;
      movie::render::Renderer renderer(def->library);
      movie::Player p(def);
      p.setGeometry(&renderer.geometry());
      p.start();
      QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
      for (int i = 0; i < 2; ++i) {
        p.advance();
        p.mouseMove(20 * 20, 20 * 20);
        p.mouseDown();
        p.mouseUp();
        QPainter painter(&img);
        renderer.draw(painter, p.root(), p.stage(), p.background(), img.rect());
      }
      return 0;
    });
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    std::printf("  %s: %s\n", k.name, r.describe().c_str());
  }
}

}  // namespace
