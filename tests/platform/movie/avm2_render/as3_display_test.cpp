// What ActionScript 3 scripts draw and show: Graphics, Bitmap and BitmapData, masks,
// scrollRect, filters, hit areas. Programs compiled by haxe play with the renderer as the
// player's geometry, as the control plays them, and are drawn offscreen; expected values are
// the language reference's.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <functional>

#include "haxe_harness.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"
#include "need.h"

namespace {

#define REQUIRE_HAXE() VFP_NEED_TOOL(avm2test::haxeAvailable(), "haxe is not installed")

std::string program(const std::string& body, const std::string& classes = "") {
  return "import flash.display.*;\nimport flash.events.*;\nimport flash.geom.*;\n" + classes +
         "class Main {\n"
         "  static function t(v:Dynamic) { untyped __global__[\"trace\"](v); }\n"
         "  static function h(v:UInt):String { var f:Float = v; return untyped f.toString(16); }\n"
         "  static function main() {\n    var root = flash.Lib.current;\n" +
         body + "\n  }\n}\n";
}

struct Shown {
  QImage image;  // the stage, 400 x 300 on white
  std::vector<std::string> traces;
  bool hand = false;          // the pointer shows the hand after `input`
  std::vector<QImage> shots;  // what `input` took along the way
};

// `input` drives the pointer; its `snap` keeps a picture of the stage as it is then.
using Input = std::function<void(movie::Player&, const std::function<void()>& snap)>;

QImage drawStage(movie::render::Renderer& renderer, const movie::Player& player) {
  QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  renderer.draw(p, player.root(), player.stage(), player.background(), img.rect());
  return img;
}

// A haxe movie's code on a timeline of swfgen's, which may define characters for it.
using Timeline = std::function<std::vector<std::pair<std::uint16_t, std::string>>(swfgen::Movie&)>;

std::vector<unsigned char> aroundTimeline(const std::vector<unsigned char>& haxeSwf,
                                          const Timeline& timeline) {
  auto decoded = movie::decode(haxeSwf);
  if (!decoded.movie) return {};
  swfgen::Movie m(10, 400, 300, 24, movie::Rgba{255, 255, 255, 255});
  m.fileAttributes(0x08);
  const auto symbols = timeline(m);
  for (const movie::TagRef& t : decoded.movie->root.frames[0].tags)
    if (t.code == 82 || t.code == 76) m.tag(t.code, {t.body.begin(), t.body.end()});
  m.tag(76, swfgen::symbolClassBody(symbols));
  m.showFrame();
  return m.bytes();
}

Shown playAndDraw(const std::string& source, const Input& input = {}, const Timeline& timeline = {}) {
  Shown out;
  std::string error;
  auto bytes = avm2test::compileHaxe(source, error);
  EXPECT_FALSE(bytes.empty()) << error;
  if (timeline && !bytes.empty()) bytes = aroundTimeline(bytes, timeline);
  auto def = movie::decode(bytes).movie;
  if (!def) return out;
  movie::render::Renderer renderer(def->library);
  movie::Player player(def);
  movie::PlayerHooks hooks;
  hooks.trace = [&](const std::string& s) { out.traces.push_back(s); };
  player.setHooks(std::move(hooks));
  player.setGeometry(&renderer.geometry());
  player.start();
  player.advance();
  if (input) input(player, [&] { out.shots.push_back(drawStage(renderer, player)); });
  out.hand = player.overButton();
  out.image = drawStage(renderer, player);
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

struct Probe {
  int x, y;
  QRgb want;
  const char* what;
};

void expectPixels(const QImage& img, std::initializer_list<Probe> probes, int tolerance = 8) {
  ASSERT_FALSE(img.isNull());
  for (const Probe& p : probes) {
    const QColor c = img.pixelColor(p.x, p.y), w(p.want);
    const int d = std::max(
        {std::abs(c.red() - w.red()), std::abs(c.green() - w.green()), std::abs(c.blue() - w.blue())});
    EXPECT_LE(d, tolerance) << p.what << " at " << p.x << "," << p.y << ": " << c.name().toStdString();
  }
}

constexpr QRgb kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBlack = 0x000000,
               kYellow = 0xFFFF00;

TEST(As3Graphics, DrawsFillsStrokesAndFiguresWhereTheCallsSay) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(program(R"(
    var r = new Sprite(); root.addChild(r);
    r.graphics.beginFill(0xFF0000); r.graphics.drawRect(10, 10, 50, 30); r.graphics.endFill();
    var c = new Shape(); root.addChild(c); c.x = 150; c.y = 60;
    c.graphics.beginFill(0x0000FF); c.graphics.drawCircle(0, 0, 30); c.graphics.endFill();
    var l = new Shape(); root.addChild(l);
    l.graphics.lineStyle(6, 0x00FF00, 1, false, LineScaleMode.NORMAL, CapsStyle.NONE); l.graphics.moveTo(220, 20); l.graphics.lineTo(320, 20);
    var gr = new Shape(); root.addChild(gr);
    var m = new Matrix(); m.createGradientBox(100, 20, 0, 10, 100);
    gr.graphics.beginGradientFill(GradientType.LINEAR, [0xFF0000, 0x0000FF], [1, 1], [0, 255], m); gr.graphics.drawRect(10, 100, 100, 20);
    var rr = new Shape(); root.addChild(rr);
    rr.graphics.beginFill(0xFF00FF); rr.graphics.drawRoundRect(200, 100, 60, 40, 30); rr.graphics.endFill();
    var cu = new Shape(); root.addChild(cu);
    cu.graphics.beginFill(0x00FFFF); cu.graphics.moveTo(300, 150); var g11:Dynamic = cu.graphics; g11.cubicCurveTo(300, 250, 380, 250, 380, 150);  // a Flash 11 call cu.graphics.endFill();
    var gone = new Shape(); root.addChild(gone);
    gone.graphics.beginFill(0); gone.graphics.drawRect(200, 200, 50, 50); gone.graphics.clear();
    var twin = new Shape(); root.addChild(twin); twin.y = 150;
    var g11c:Dynamic = twin.graphics; g11c.copyFrom(r.graphics);  // newer than haxe's Flash 10 externs
    t(r.width + " " + r.height + " " + c.width + " " + gone.width);
    var b = c.getBounds(root); t(b.x + " " + b.y + " " + b.width + " " + b.height);
    t(c.hitTestPoint(150, 60, true) + " " + c.hitTestPoint(124, 34, true) + " " + c.hitTestPoint(124, 34, false));
  )"));
  EXPECT_EQ(joined(s.traces), "50 30 60 0\n120 30 60 60\ntrue false true\n");
  expectPixels(s.image, {
                            {30, 20, kRed, "the rectangle"},
                            {5, 5, kWhite, "outside it"},
                            {150, 60, kBlue, "the circle's centre"},
                            {124, 34, kWhite, "its box's corner"},
                            {270, 20, kGreen, "the line"},
                            {270, 26, kWhite, "beside the line"},
                            {222, 20, kGreen, "a flat cap's end"},
                            {201, 101, kWhite, "a round corner"},
                            {230, 120, 0xFF00FF, "the round rectangle"},
                            {340, 215, 0x00FFFF, "inside the cubic curve"},
                            {340, 232, kWhite, "below it"},
                            {225, 225, kWhite, "a cleared drawing"},
                            {30, 170, kRed, "a copied drawing"},
                        });
  const QColor left = s.image.pixelColor(12, 110), right = s.image.pixelColor(107, 110);
  EXPECT_GT(left.red(), 220);
  EXPECT_LT(left.blue(), 40);
  EXPECT_GT(right.blue(), 220);
  EXPECT_LT(right.red(), 40);
}

TEST(As3BitmapData, PixelsReadWriteCopyAndRefuseBadSizes) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(program(R"(
    var b = new BitmapData(4, 3, true, 0x80FF0000);
    t(b.width + " " + b.height + " " + b.transparent + " " + h(b.getPixel32(0, 0)) + " " + h(b.getPixel(3, 2)) + " " + b.getPixel32(9, 9));
    b.setPixel32(1, 1, 0xFF00FF00); b.setPixel(2, 1, 0x0000FF);
    t(h(b.getPixel32(1, 1)) + " " + h(b.getPixel32(2, 1)));
    var o = new BitmapData(2, 2, false, 0x00123456); o.setPixel32(1, 0, 0x00ABCDEF);
    t(h(o.getPixel32(0, 0)) + " " + h(o.getPixel32(1, 0)) + " " + o.transparent);
    b.fillRect(new Rectangle(2, 0, 10, 1), 0xFFFFFF00);
    t(h(b.getPixel32(3, 0)) + " " + h(b.getPixel32(3, 2)));
    var c = b.clone(); c.setPixel32(0, 0, 0);
    t(h(b.getPixel32(0, 0)) + " " + c.getPixel32(0, 0));
    var d = new BitmapData(4, 3, true, 0); d.copyPixels(b, new Rectangle(1, 1, 2, 1), new Point(0, 2));
    t(h(d.getPixel32(0, 2)) + " " + h(d.getPixel32(1, 2)) + " " + d.getPixel32(0, 0));
    d.copyPixels(b, new Rectangle(0, 0, 4, 3), new Point(-3, 2)); t(h(d.getPixel32(0, 2)));
    b.scroll(1, 0); t(h(b.getPixel32(2, 1)) + " " + h(b.getPixel32(0, 1)));
    var r = b.rect; t(r.x + " " + r.width + " " + r.height);
    b.colorTransform(b.rect, new ColorTransform(0, 1, 1, 1, 255, 0, 0, 0)); t(h(b.getPixel32(2, 1)));
    var bytes = b.getPixels(new Rectangle(1, 1, 2, 1)); bytes.position = 0;
    t(bytes.length + " " + h(bytes.readUnsignedInt()) + " " + h(bytes.readUnsignedInt()));
    bytes.position = 0; d.setPixels(new Rectangle(0, 0, 2, 1), bytes); t(h(d.getPixel32(1, 0)));
    bytes.position = 4; try { d.setPixels(new Rectangle(0, 0, 2, 1), bytes); } catch (e:Dynamic) t(e.errorID + " " + h(d.getPixel32(0, 0)));
    b.lock(); b.unlock(); b.dispose();
    for (f in [function() b.width, function() b.getPixel(0, 0), function() new BitmapData(0, 5),
               function() new BitmapData(8192, 1), function() new BitmapData(5000, 5000)])
      try { f(); t("no error"); } catch (e:Dynamic) t(e.errorID);
    t(new BitmapData(8191, 1).width);
  )"));
  EXPECT_EQ(joined(s.traces),
            "4 3 true 80ff0000 ff0000 0\n"
            "ff00ff00 800000ff\n"
            "ff123456 ffabcdef false\n"
            "ffffff00 80ff0000\n"
            "80ff0000 0\n"
            "ff00ff00 800000ff 0\n"
            "ffffff00\n"
            "ff00ff00 80ff0000\n"
            "0 4 3\n"
            "ffffff00\n"
            "8 80ff0000 ffffff00\n"
            "ffffff00\n"
            "2030 ffffff00\n"
            "2015\n2015\n2015\n2015\n2015\n"
            "8191\n");
}

TEST(As3Bitmap, ShowsItsPixelsAndDrawPaintsDisplayObjects) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(program(R"(
    var bd = new BitmapData(20, 10, false, 0xFF0000);
    var bm = new Bitmap(bd); root.addChild(bm); bm.x = 10; bm.y = 10;
    bd.fillRect(new Rectangle(10, 0, 10, 10), 0xFF0000FF);
    t(bm.width + " " + bm.height + " " + (bm.bitmapData == bd) + " " + bm.hitTestPoint(15, 15, true));
    var src = new Sprite(); src.graphics.beginFill(0x00FF00); src.graphics.drawRect(0, 0, 5, 5);
    src.x = 300;  // draw leaves the source's own place out
    var canvas = new BitmapData(20, 20, true, 0);
    canvas.draw(src, new Matrix(1, 0, 0, 1, 10, 10));
    t(h(canvas.getPixel32(12, 12)) + " " + canvas.getPixel32(2, 2));
    canvas.draw(bd, null, null, null, new Rectangle(0, 0, 5, 5));
    t(h(canvas.getPixel32(2, 2)) + " " + canvas.getPixel32(7, 2));
    var shown = new Bitmap(canvas); root.addChild(shown); shown.x = 100; shown.y = 10;
    var tile = new BitmapData(2, 2, false, 0x00FF00); tile.setPixel(1, 1, 0);
    var f = new Shape(); root.addChild(f);
    f.graphics.beginBitmapFill(tile, new Matrix(5, 0, 0, 5, 200, 10)); f.graphics.drawRect(200, 10, 40, 40);
    var gone = new BitmapData(10, 10, false, 0); var g = new Bitmap(gone); root.addChild(g); g.y = 200; gone.dispose();
  )"));
  EXPECT_EQ(joined(s.traces), "20 10 true true\nff00ff00 0\nffff0000 0\n");
  expectPixels(s.image, {
                            {14, 14, kRed, "the bitmap's left half"},
                            {25, 14, kBlue, "filled after it was shown"},
                            {35, 14, kWhite, "beside the bitmap"},
                            {112, 22, kGreen, "the drawn sprite"},
                            {102, 12, kRed, "the drawn bitmap"},
                            {108, 12, kWhite, "outside the draw's clip"},
                            {202, 12, kGreen, "the fill's first pixel, 5 px wide"},
                            {207, 17, kBlack, "its second"},
                            {212, 12, kGreen, "the fill repeats"},
                            {5, 205, kWhite, "a disposed bitmap"},
                        });
}

TEST(As3Bitmap, EmbeddedBitmapClassHasTheMoviesPixels) {
  REQUIRE_HAXE();
  QTemporaryDir dir;
  QImage png(3, 2, QImage::Format_ARGB32);
  png.fill(QColor(0, 0, 255));
  png.setPixelColor(2, 1, QColor(255, 0, 0));
  const QString path = dir.filePath(QStringLiteral("pic.png"));
  ASSERT_TRUE(png.save(path));
  const Shown s = playAndDraw(
      program(R"(
    var p = new Pic(0, 0);
    t(p.width + " " + p.height + " " + h(p.getPixel(0, 0)) + " " + h(p.getPixel(2, 1)));
    var b = new Bitmap(p); b.scaleX = b.scaleY = 10; root.addChild(b);
  )",
              "@:bitmap(\"" + path.toStdString() + "\") class Pic extends flash.display.BitmapData {}\n"));
  EXPECT_EQ(joined(s.traces), "3 2 ff ff0000\n");
  expectPixels(s.image,
               {{5, 5, kBlue, "the first pixel"}, {25, 15, kRed, "the last"}, {35, 5, kWhite, "beside"}});
}

TEST(As3Bitmap, BitmapClassBoundToALibraryBitmapShowsIt) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(program(R"(
    var p = new Pic(); p.x = 50; p.y = 50; root.addChild(p);
    t(p.width + " " + p.height + " " + h(p.bitmapData.getPixel32(1, 0)));
  )",
                                      "class Pic extends flash.display.Bitmap {}\n"),
                              {}, [](swfgen::Movie& m) {
                                const movie::Rgba g{0, 255, 0, 255}, r{255, 0, 0, 255};
                                const std::uint16_t id = m.defineBitmap(2, 1, {g, r});
                                return std::vector<std::pair<std::uint16_t, std::string>>{{id, "Pic"}};
                              });
  EXPECT_EQ(joined(s.traces), "2 1 ffff0000\n");
  expectPixels(
      s.image,
      {{50, 50, kGreen, "its first pixel"}, {51, 50, kRed, "its second"}, {52, 50, kWhite, "beside"}});
}

TEST(As3Effects, MaskScrollRectAndFiltersCutAndColourWhatIsDrawn) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(program(R"(
    var sq = new Shape(); sq.graphics.beginFill(0xFF0000); sq.graphics.drawRect(0, 0, 100, 100);
    root.addChild(sq); sq.x = 10; sq.y = 10;
    var mk = new Shape(); mk.graphics.beginFill(0); mk.graphics.drawCircle(60, 60, 20); root.addChild(mk);
    sq.mask = mk;
    var wide = new Sprite(); root.addChild(wide); wide.x = 150; wide.y = 10;
    wide.graphics.beginFill(0xFF0000); wide.graphics.drawRect(0, 0, 100, 50);
    wide.graphics.beginFill(0x0000FF); wide.graphics.drawRect(100, 0, 100, 50);
    wide.scrollRect = new Rectangle(100, 0, 50, 50);
    var glow = new Shape(); glow.graphics.beginFill(0); glow.graphics.drawRect(0, 0, 40, 40);
    root.addChild(glow); glow.x = 250; glow.y = 150;
    var given:Array<Dynamic> = [new flash.filters.GlowFilter(0x00FF00, 1, 10, 10, 4, 2), "no filter"];
    glow.filters = cast given;
    glow.cacheAsBitmap = true;
    var f:Array<Dynamic> = cast glow.filters;
    t((sq.mask == mk) + " " + wide.scrollRect.x + " " + wide.scrollRect.width + " " + f.length + " " +
      Std.is(f[0], flash.filters.GlowFilter) + " " + f[0].blurX + " " + h(f[0].color) + " " + glow.cacheAsBitmap);
    var copy = f[0].clone(); t(Std.is(copy, flash.filters.GlowFilter) + " " + copy.strength);
    t(wide.width + " " + wide.height + " " + wide.hitTestPoint(160, 20, true) + " " + wide.hitTestPoint(210, 20, true));
    var b = new Sprite(); b.graphics.beginFill(0x0000FF); b.graphics.drawRect(0, 0, 20, 20); root.addChild(b); b.y = 200;
    b.filters = [new flash.filters.BlurFilter(8, 8, 1)];
    b.filters = [];
  )"));
  EXPECT_EQ(joined(s.traces), "true 100 50 1 true 10 ff00 true\ntrue 4\n50 50 true false\n");
  expectPixels(s.image,
               {
                   {70, 70, kRed, "inside the mask"},
                   {15, 15, kWhite, "the square outside the mask"},
                   {100, 100, kWhite, "its far corner"},
                   {60, 60, kRed, "the mask itself is not drawn"},
                   {160, 20, kBlue, "the scrolled-to half"},
                   {210, 20, kWhite, "beyond the scroll box"},
                   {160, 65, kWhite, "below it"},
                   {270, 170, kBlack, "the glowing square"},
                   {10, 210, kBlue, "filters taken off again"},
               },
               12);
  const QColor halo = s.image.pixelColor(246, 170);
  EXPECT_GT(halo.green() - halo.red(), 80) << "the glow beside the square";
}

TEST(As3Effects, AChangedScrollBoxIsDrawnAgain) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(program(R"(
    var wide = new Sprite(); root.addChild(wide); wide.x = 150; wide.y = 10;
    wide.graphics.beginFill(0xFF0000); wide.graphics.drawRect(0, 0, 100, 50);
    wide.graphics.beginFill(0x0000FF); wide.graphics.drawRect(100, 0, 100, 50);
    wide.scrollRect = new Rectangle(100, 0, 50, 50);
    root.stage.addEventListener(MouseEvent.MOUSE_DOWN, function(e) wide.scrollRect = new Rectangle(100, 0, 100, 50));
  )"),
                              [](movie::Player& p, const std::function<void()>& snap) {
                                snap();
                                p.mouseMove(5 * 20, 290 * 20);
                                p.mouseDown();
                              });
  ASSERT_EQ(s.shots.size(), 1u);
  expectPixels(s.shots[0], {{160, 20, kBlue, "the box"}, {210, 20, kWhite, "beyond it"}});
  expectPixels(s.image, {{160, 20, kBlue, "the box"}, {210, 20, kBlue, "the grown box"}});
}

TEST(As3Effects, HitAreaButtonModeAndExactShapeHits) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(program(R"(
    var btn = new Sprite(); btn.graphics.beginFill(0xCCCCCC); btn.graphics.drawRect(0, 0, 10, 10);
    root.addChild(btn); btn.x = 300; btn.y = 250;
    var area = new Sprite(); area.graphics.beginFill(0); area.graphics.drawRect(0, 0, 60, 40);
    area.visible = false; area.mouseEnabled = false; root.addChild(area); area.x = 300; area.y = 250;
    btn.hitArea = area; btn.buttonMode = true;
    btn.addEventListener(MouseEvent.CLICK, function(e) t("button"));
    var round = new Sprite(); round.graphics.beginFill(0xFF0000); round.graphics.drawCircle(50, 50, 30); root.addChild(round);
    round.addEventListener(MouseEvent.CLICK, function(e) t("circle " + e.localX));
    t((btn.hitArea == area) + " " + btn.buttonMode + " " + btn.useHandCursor);
  )"),
                              [](movie::Player& p, const std::function<void()>&) {
                                auto click = [&](double x, double y) {
                                  p.mouseMove(x * 20, y * 20);
                                  p.mouseDown();
                                  p.mouseUp();
                                };
                                click(50, 50);    // the circle's centre
                                click(24, 24);    // inside its box, outside the circle
                                click(305, 255);  // the button's own square, inside its hit area too
                                click(350, 280);  // only the hit area
                                p.mouseMove(340 * 20, 270 * 20);
                              });
  EXPECT_EQ(joined(s.traces), "true true true\ncircle 50\nbutton\nbutton\n");
  EXPECT_TRUE(s.hand) << "a sprite in button mode shows the hand";
}

TEST(As3Effects, ScriptButtonShowsTheStateThePointerPutsItIn) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(program(R"(
    function square(c:Int, size:Int) { var q = new Shape(); q.graphics.beginFill(c); q.graphics.drawRect(0, 0, size, size); return q; }
    var b = new SimpleButton(square(0xFF0000, 20), square(0x00FF00, 20), square(0x0000FF, 20), square(0, 40));
    root.addChild(b); b.x = 100; b.y = 100;
    b.addEventListener(MouseEvent.CLICK, function(e) t("click"));
    t((b.upState != null) + " " + (b.hitTestState.width) + " " + b.useHandCursor);
  )"),
                              [](movie::Player& p, const std::function<void()>& snap) {
                                p.mouseMove(135 * 20, 135 * 20);  // inside the hit state only
                                snap();
                                p.mouseDown();
                                snap();
                                p.mouseUp();
                                p.mouseMove(300 * 20, 300 * 20);
                              });
  EXPECT_EQ(joined(s.traces), "true 40 true\nclick\n");
  ASSERT_EQ(s.shots.size(), 2u);
  expectPixels(s.shots[0], {{110, 110, kGreen, "over"}, {135, 135, kWhite, "the hit state is not drawn"}});
  expectPixels(s.shots[1], {{110, 110, kBlue, "down"}});
  expectPixels(s.image, {{110, 110, kRed, "up again once the pointer left"}});
}

TEST(As3Stage, ItsChildrenDrawAboveTheRootAndTakeTheClickFirst) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(program(R"(
    function box(c:Int, x:Int) { var q = new Sprite(); q.graphics.beginFill(c); q.graphics.drawRect(x, 0, 100, 50); return q; }
    root.addChild(box(0xFF0000, 0));
    var over = box(0x00FF00, 50); over.name = "over";
    root.stage.addChild(over);
    var late = box(0x0000FF, 120); late.name = "late";
    root.addChild(late);  // added after, but inside the root: still below the stage's child
    root.stage.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) { var d:Dynamic = e.target; t("click " + d.name); });
  )"),
                              [](movie::Player& p, const std::function<void()>&) {
                                p.mouseMove(130 * 20, 25 * 20);
                                p.mouseDown();
                                p.mouseUp();
                              });
  EXPECT_EQ(joined(s.traces), "click over\n");
  expectPixels(s.image, {{25, 25, kRed, "the root's own"},
                         {75, 25, kGreen, "the stage's child over the root's"},
                         {130, 25, kGreen, "over the root's later child too"},
                         {190, 25, kBlue, "the root's later child beside it"}});
}

TEST(As3Graphics, ATimelineShapeDrawsOverItsCharacterAndClearTakesItAway) {
  REQUIRE_HAXE();
  const Shown s =
      playAndDraw(program(R"(
    var kept:Dynamic = root.getChildByName("kept");
    var cleared:Dynamic = root.getChildByName("cleared");
    kept.graphics.beginFill(0x00FF00); kept.graphics.drawRect(50, 0, 100, 50);
    cleared.graphics.clear();
    cleared.graphics.beginFill(0x0000FF); cleared.graphics.drawRect(0, 0, 20, 20);
    t(Std.is(kept, Shape) + " " + kept.width + " " + cleared.width + " " +
      cleared.hitTestPoint(50, 125, true) + " " + cleared.hitTestPoint(10, 110, true));
  )"),
                  {}, [](swfgen::Movie& m) {
                    swfgen::Shape red;
                    red.rectangle(0, 0, 2000, 1000, red.solidFill({255, 0, 0}));
                    const auto id = m.defineShape(red, 3);
                    m.place(1, id, swfgen::Place().withName("kept"));
                    m.place(2, id, swfgen::Place().withMatrix(swfgen::translate(0, 100)).withName("cleared"));
                    return std::vector<std::pair<std::uint16_t, std::string>>{};
                  });
  EXPECT_EQ(joined(s.traces), "true 150 20 false true\n");
  expectPixels(s.image, {{25, 25, kRed, "the file's shape"},
                         {75, 25, kGreen, "the drawing over it"},
                         {125, 25, kGreen, "the drawing beyond it"},
                         {10, 110, kBlue, "the drawing after clear"},
                         {50, 125, kWhite, "no file shape after clear"}});
}

TEST(As3Effects, AFileButtonsStatesAreObjectsThatCanBeReplaced) {
  REQUIRE_HAXE();
  const Shown s = playAndDraw(
      program(R"(
    var b:SimpleButton = cast root.getChildByName("btn");
    var up = b.upState, over = b.overState, hit = b.hitTestState;
    t(Std.is(up, DisplayObject) + " " + (up != over) + " " + up.width + " " + hit.width + " " + (b.upState == up));
    var yellow = new Shape(); yellow.graphics.beginFill(0xFFFF00); yellow.graphics.drawRect(0, 0, 40, 40);
    b.upState = yellow;
    var small = new Shape(); small.graphics.beginFill(0); small.graphics.drawRect(0, 0, 10, 10);
    b.hitTestState = small;
    t((b.upState == yellow) + " " + (b.hitTestState == small));
    b.addEventListener(MouseEvent.CLICK, function(e) t("click"));
  )"),
      [](movie::Player& p, const std::function<void()>& snap) {
        snap();
        auto click = [&](double x, double y) {
          p.mouseMove(x * 20, y * 20);
          p.mouseDown();
          p.mouseUp();
        };
        click(30, 30);  // in the file's hit state, outside the new one
        click(5, 5);
        p.mouseMove(5 * 20, 5 * 20);
        snap();
        p.mouseMove(300 * 20, 200 * 20);
      },
      [](swfgen::Movie& m) {
        auto square = [&](movie::Rgba c, int size) {
          swfgen::Shape q;
          q.rectangle(0, 0, size * 20, size * 20, q.solidFill(c));
          return m.defineShape(q, 3);
        };
        const auto red = square({255, 0, 0, 255}, 20), green = square({0, 255, 0, 255}, 20);
        const auto area = square({0, 0, 0, 255}, 60);
        swfgen::Button b;
        b.records.push_back(swfgen::ButtonRecord::of(swfgen::ButtonRecord::Up, red));
        b.records.push_back(
            swfgen::ButtonRecord::of(swfgen::ButtonRecord::Over | swfgen::ButtonRecord::Down, green));
        b.records.push_back(swfgen::ButtonRecord::of(swfgen::ButtonRecord::Hit, area));
        const auto id = m.defineButton2(b);
        m.place(1, id, swfgen::Place().withName("btn"));
        return std::vector<std::pair<std::uint16_t, std::string>>{};
      });
  EXPECT_EQ(joined(s.traces), "true true 20 60 true\ntrue true\nclick\n");
  ASSERT_EQ(s.shots.size(), 2u);
  expectPixels(s.shots[0], {{30, 30, kYellow, "the new up state"}, {10, 10, kYellow, "over the old one"}});
  expectPixels(s.shots[1], {{5, 5, kGreen, "over, from the file"}, {30, 30, kWhite, "only the over state"}});
  expectPixels(s.image, {{30, 30, kYellow, "up again"}});
}

}  // namespace
