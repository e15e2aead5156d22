// The player marks what changes its display tree, and the renderer trusts those marks: a
// marked tree must give, frame by frame, the same picture as the same tree compared by value,
// and a frame that changed nothing must not be read at all.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>
#include <string>

#include "harness.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/as2_mini.h"
#include "swfgen/swfgen.h"

namespace {

using movie::DisplayNode;

// The player's tree without its revision: the renderer compares it by value.
struct ByValue : DisplayNode {
  explicit ByValue(const DisplayNode& node) : n(node) {}
  const DisplayNode& n;
  std::uint16_t characterId() const override { return n.characterId(); }
  std::uint16_t depth() const override { return n.depth(); }
  const movie::Matrix& matrix() const override { return n.matrix(); }
  const movie::ColorTransform& colorTransform() const override { return n.colorTransform(); }
  std::uint16_t ratio() const override { return n.ratio(); }
  std::uint16_t clipDepth() const override { return n.clipDepth(); }
  bool visible() const override { return n.visible(); }
  std::size_t childCount() const override { return n.childCount(); }
  const DisplayNode* child(std::size_t i) const override { return n.child(i); }
  const std::string* editText() const override { return n.editText(); }
  const movie::FilterList* filters() const override { return n.filters(); }
  movie::BlendMode blendMode() const override { return n.blendMode(); }
  bool cacheAsBitmap() const override { return n.cacheAsBitmap(); }
  movie::VideoSource* videoSource() const override { return n.videoSource(); }
  const movie::CharacterLibrary* library() const override { return n.library(); }
  const movie::Drawing* drawing() const override { return n.drawing(); }
  const movie::Rect* scale9Grid() const override { return n.scale9Grid(); }
  const movie::TextLook* textLook() const override { return n.textLook(); }
  const movie::TextRestyle* textRestyle() const override { return n.textRestyle(); }
  const movie::BitmapPixels* bitmapPixels() const override { return n.bitmapPixels(); }
  const DisplayNode* mask(movie::Matrix& toParent) const override { return n.mask(toParent); }
};

struct Played {
  int frames = 0, unread = 0, changed = 0;  // renders, those that read no tree, those that changed
};

// Plays `m` for `steps` steps (`step` does what one step does; by default an advance),
// rendering each with a renderer on the marked tree and one on the tree by value.
Played play(const swfgen::Movie& m, int steps, const std::function<void(movie::Player&, int)>& step = {}) {
  Played run;
  auto bytes = m.bytes();
  auto def = movie::decode(bytes).movie;
  EXPECT_TRUE(def);
  if (!def) return run;
  movie::Player player(def);
  movie::render::Renderer marked(def->library), byValue(def->library);
  player.setGeometry(&marked.geometry());
  player.start();
  const QRect target(0, 0, 100, 100);
  for (int i = 0; i <= steps; ++i) {
    if (i > 0) step ? step(player, i) : player.advance();
    const auto& stats = marked.render(player.root(), player.stage(), player.background(), target, 1);
    ++run.frames;
    run.unread += !stats.treeWalked;
    run.changed += !stats.changed.isEmpty();
    ByValue plain(player.root());
    byValue.render(plain, player.stage(), player.background(), target, 1);
    if (marked.picture() != byValue.picture()) {
      ADD_FAILURE() << "step " << i << ": the marked tree shows a stale picture";
      rtest::keep("marks-step" + std::to_string(i), marked.picture(), byValue.picture(), "");
      return run;
    }
  }
  return run;
}

std::uint16_t square(swfgen::Movie& m, movie::Rgba colour, int px = 20) {
  swfgen::Shape s;
  s.rectangle(0, 0, px * 20, px * 20, s.solidFill(colour));
  return m.defineShape(s);
}

}  // namespace

TEST(ChangeMarks, TimelineChangesShowAndHeldFramesAreNotRead) {
  swfgen::Movie m(8, 100, 100, 12);
  const auto red = square(m, {220, 30, 30, 255}), blue = square(m, {30, 30, 220, 255});
  m.place(1, red).showFrame();
  m.showFrame(2);  // held
  m.move(1, swfgen::at(swfgen::translate(30, 10))).showFrame();
  m.move(1, swfgen::Place().withCxform(swfgen::tint(1, 1, 1, 0.5))).showFrame();
  m.showFrame();
  m.place(2, blue, swfgen::at(swfgen::translate(50, 50), "b")).showFrame();
  m.remove(1).showFrame();
  m.replace(2, red).showFrame();
  m.move(2, swfgen::Place().withRatio(3).withClipDepth(0).withBlendMode(2)).showFrame();
  m.showFrame(3);
  const Played run = play(m, 30);  // wraps round twice
  EXPECT_GE(run.unread, 8) << "held frames and the frame after start read the tree again";
}

TEST(ChangeMarks, ScriptChangesShow) {
  // One change a frame, each through another mutation path of the scripts.
  const char* const frames[] = {
      ("_root.createEmptyMovieClip('c', 1); c.beginFill(0xFF0000); c.moveTo(0, 0); c.lineTo(30, 0);"
       "c.lineTo(30, 30); c.lineTo(0, 30); c.endFill();"
       "_root.createTextField('t', 2, 0, 60, 90, 30); t.text = 'A';"
       "b = new flash.display.BitmapData(10, 10, false, 0x00FF00); _root.createEmptyMovieClip('h', 3);"
       "h.attachBitmap(b, 1); h._x = 70;"),
      "c._x = 20;",
      "c._alpha = 40;",
      "t.text = 'BB';",
      "b.setPixel(2, 2, 0x0000FF); b.fillRect(new flash.geom.Rectangle(5, 5, 4, 4), 0xFF00FF);",
      "c.clear(); c.beginFill(0x0000FF); c.moveTo(0, 0); c.lineTo(10, 0); c.lineTo(10, 50); c.endFill();",
      "c.filters = [new flash.filters.BlurFilter(4, 4, 1)];",
      "c._visible = false;",
      "c._visible = true; c._rotation = 30; c._xscale = 150;",
      "new Color(c).setRGB(0x00FFFF);",
      "c.swapDepths(4);",
      "c.duplicateMovieClip('d', 6); d._y = 40;",
      ("_root.createEmptyMovieClip('m', 7); m.beginFill(0); m.moveTo(0, 0); m.lineTo(50, 0);"
       "m.lineTo(50, 50); m.lineTo(0, 50); m.endFill(); c.setMask(m);"),
      "m._x = 25;",
      "c.setMask(null); d.removeMovieClip();",
      "t.background = true; t.backgroundColor = 0xFFFF00;",
      "_root.attachMovie('box', 'x', 9); x._x = 40;",
      "stop();",
  };
  swfgen::Movie m(8, 100, 100, 12);
  const auto box = square(m, {10, 120, 10, 255}, 15);
  swfgen::Sprite exported;
  exported.place(1, box).showFrame();
  m.exportAsset(m.defineSprite(exported), "box");
  for (const char* script : frames) m.doAction(swfgen::as2mini::compile(script)).showFrame();
  const Played run = play(m, static_cast<int>(std::size(frames)) + 3);
  EXPECT_GE(run.changed, 18) << "a script changed nothing: the case tests less than it says";
}

TEST(ChangeMarks, ClipsIntervalsAndInputOfAHaltedRootShow) {
  swfgen::Movie m(8, 100, 100, 12);
  const auto red = square(m, {220, 30, 30, 255}), green = square(m, {30, 200, 30, 255});
  // A clip that plays on under the halted root, with a held frame of its own.
  swfgen::Sprite clip;
  clip.place(1, red).showFrame();
  clip.move(1, swfgen::at(swfgen::translate(10, 0))).showFrame(2);
  m.place(1, m.defineSprite(clip), swfgen::at(swfgen::translate(0, 40)));
  // A button that shows green while the pointer is over it.
  swfgen::Button b;
  b.records = {swfgen::ButtonRecord::of(swfgen::ButtonRecord::Up | swfgen::ButtonRecord::Hit, red),
               swfgen::ButtonRecord::of(swfgen::ButtonRecord::Over | swfgen::ButtonRecord::Down, green)};
  m.place(2, m.defineButton2(b), swfgen::at(swfgen::translate(60, 60)));
  m.doAction(swfgen::as2mini::compile(
      "_root.createEmptyMovieClip('c', 5); c.beginFill(0x0000FF); c.moveTo(0, 0); c.lineTo(10, 0);"
      "c.lineTo(10, 10); c.endFill();"
      "function f() { c._x = c._x + 3; } setInterval(f, 150); stop();"));
  m.showFrame();
  play(m, 24, [](movie::Player& p, int i) {
    switch (i % 6) {
      case 1:
        p.mouseMove(70 * 20, 70 * 20);
        break;  // over the button
      case 2:
        p.mouseDown();
        break;
      case 3:
        p.mouseUp();
        break;
      case 4:
        p.mouseMove(5 * 20, 5 * 20);
        break;  // off it
      default:
        p.advance();
        break;
    }
  });
}
