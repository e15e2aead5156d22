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

}  // namespace
