// ActionScript 3 that abuses the display list (compiled by haxe): endless nesting built from
// the top or from the bottom, huge child lists, listeners that fight over a child. The player
// must stay within time and memory and the movie go on.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "haxe_harness.h"
#include "need.h"
#include "swfgen/swfgen.h"

namespace {

std::vector<unsigned char> compileHaxe(const std::string& body, std::string& error) {
  const std::string program =
      "import flash.display.*;\nimport flash.events.*;\nclass Main {\n"
      "  static function main() {\n    var root = flash.Lib.current;\n" +
      body + "\n  }\n}\n";
  return avm2test::compileHaxe(program, error);
}

TEST(HostileAvm2Display, AbusedListsStayBounded) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable("haxe").isEmpty(), "haxe is not installed");
  struct Case {
    const char* name;
    const char* body;
  } cases[] = {
      {"nesting from the top",
       "root.addEventListener(Event.ENTER_FRAME, function(e) { var p:DisplayObjectContainer = root;"
       " for (i in 0...100000) { var s = new Sprite(); p.addChild(s); p = s; } });"},
      {"nesting from the bottom, then put on the stage",
       "var s = new Sprite(); for (i in 0...100000) { var q = new Sprite(); q.addChild(s); s = q; }"
       " root.addChild(s);"},
      {"a million children",
       "root.addEventListener(Event.ENTER_FRAME, function(e) { for (i in 0...1000000) root.addChildAt(new "
       "Sprite(), 0); });"},
      {"listeners that move a child back and forth",
       "var a = new Sprite(); var b = new Sprite(); root.addChild(a); root.addChild(b);"
       " var c = new Sprite(); c.addEventListener(Event.ADDED, function(e) if (c.parent == a) b.addChild(c) "
       "else a.addChild(c));"
       " a.addChild(c);"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string error;
    const auto bytes = compileHaxe(k.body, error);
    ASSERT_FALSE(bytes.empty()) << error;
    const auto r = hostile::runGuarded([&] {
      auto def = movie::decode(bytes).movie;
      movie::Player p(def);
      p.start();
      for (int i = 0; i < 5; ++i) p.advance();
      return 0;
    });
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    std::printf("  %s: %s\n", k.name, r.describe().c_str());
  }
}

// Listeners of the timeline's removals that fight it: they put the child back, seek to and fro
// inside the removal, or empty the list. The timeline places three clips, takes them away on
// the next frame and loops.
TEST(HostileAvm2Display, ListenersOfTimelineRemovalsStayBounded) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable("haxe").isEmpty(), "haxe is not installed");
  const char* cases[][2] = {
      {"put back", "root.addEventListener(Event.REMOVED, function(e) root.addChild(e.target));"},
      {"seek inside the removal",
       "root.addEventListener(Event.REMOVED, function(e) { root.gotoAndStop(1); root.gotoAndPlay(2); });"},
      {"empty the list",
       "root.addEventListener(Event.REMOVED, function(e) while (root.numChildren > 0) "
       "root.removeChildAt(0));"},
      {"grow what leaves",
       "root.addEventListener(Event.REMOVED_FROM_STAGE, function(e) for (i in 0...1000) "
       "e.target.addChild(new Sprite()), true);"
       " root.addEventListener(Event.REMOVED, function(e) for (i in 0...1000) root.addChild(new Sprite()));"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k[0]);
    std::string error;
    const auto code = compileHaxe(k[1], error);
    ASSERT_FALSE(code.empty()) << error;
    auto decoded = movie::decode(code);
    ASSERT_TRUE(decoded.movie);
    swfgen::Movie m(10, 400, 300, 24);
    m.fileAttributes(0x08);
    swfgen::Sprite empty;
    empty.showFrame();
    m.defineSprite(empty, 1);
    for (std::uint16_t d = 1; d <= 3; ++d) m.place(d, 1, swfgen::Place().withName("c" + std::to_string(d)));
    for (const movie::TagRef& t : decoded.movie->root.frames[0].tags)
      if (t.code == 82 || t.code == 76) m.tag(t.code, {t.body.begin(), t.body.end()});
    m.showFrame();
    for (std::uint16_t d = 1; d <= 3; ++d) m.remove(d);
    m.showFrame();
    const auto bytes = m.bytes();
    const auto r = hostile::runGuarded([&] {
      movie::Player p(movie::decode(bytes).movie);
      p.start();
      for (int i = 0; i < 8; ++i) p.advance();
      return 0;
    });
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    std::printf("  %s: %s\n", k[0], r.describe().c_str());
  }
}

// A button from the file whose states are made to hold the button itself, listeners of the
// timeline's placements that fight it, and a Tab whose listeners empty the list. The pointer
// runs over the button and Tab is pressed between frames.
TEST(HostileAvm2Display, SelfHoldingButtonStatesAndFightingPlacementListenersStayBounded) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable("haxe").isEmpty(), "haxe is not installed");
  const char* cases[][2] = {
      {"states that hold their button",
       "var b:Dynamic = root.getChildByName(\"btn\"); var o:Sprite = b.overState; var h:Sprite = "
       "b.hitTestState;"
       " o.addChild(b); root.addChild(o); var k = new Sprite(); h.addChild(k); k.addChild(o); "
       "root.addChild(h);"
       " b.upState = b; b.downState = root;"},
      {"placements put back and sought",
       "root.addEventListener(Event.ADDED, function(e) { root.addChild(e.target); root.gotoAndPlay(1); });"
       " root.stage.addEventListener(Event.ADDED_TO_STAGE, function(e) root.stage.addChild(e.target), "
       "true);"},
      {"tab that empties the list",
       "root.stage.addEventListener(FocusEvent.KEY_FOCUS_CHANGE, function(e) while (root.numChildren > 0) "
       "root.removeChildAt(0), true);"
       " for (i in 0...1000) { var s = new Sprite(); s.buttonMode = true; root.stage.addChild(s); }"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k[0]);
    std::string error;
    const auto code = compileHaxe(k[1], error);
    ASSERT_FALSE(code.empty()) << error;
    auto decoded = movie::decode(code);
    ASSERT_TRUE(decoded.movie);
    swfgen::Movie m(10, 400, 300, 24);
    m.fileAttributes(0x08);
    swfgen::Shape box;
    box.rectangle(0, 0, 2000, 2000, box.solidFill({200, 0, 0}));
    m.defineShape(box, 3, 1);
    swfgen::Button button;
    button.records.push_back(swfgen::ButtonRecord::of(0xF, 1));
    m.defineButton2(button, 2);
    swfgen::Sprite holder;
    holder.place(1, 1);
    holder.showFrame();
    m.defineSprite(holder, 3);
    m.place(1, 2, swfgen::Place().withName("btn"));
    for (const movie::TagRef& t : decoded.movie->root.frames[0].tags)
      if (t.code == 82 || t.code == 76) m.tag(t.code, {t.body.begin(), t.body.end()});
    m.showFrame();
    m.place(2, 3, swfgen::Place().withName("placed"));
    m.showFrame();
    m.remove(2);
    m.showFrame();
    const auto bytes = m.bytes();
    const auto r = hostile::runGuarded([&] {
      movie::Player p(movie::decode(bytes).movie);
      p.start();
      for (int i = 0; i < 8; ++i) {
        p.advance();
        p.mouseMove(10 * 20 + i, 10 * 20);
        p.mouseDown();
        p.mouseUp();
        p.keyPress(18);
        p.keyRelease(18);
      }
      return 0;
    });
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    std::printf("  %s: %s\n", k[0], r.describe().c_str());
  }
}

}  // namespace
