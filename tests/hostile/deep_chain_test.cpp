// Scripts that build a very long chain of objects (each holding the next) and then let go of
// it, or leave it to the player's end. Freeing the chain must not recurse link by link, which
// would run off the machine stack long before the heap cap is reached.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "haxe_harness.h"
#include "need.h"
#include "swfgen/script.h"
#include "swfgen/swfgen.h"

namespace {

// Deep enough to overflow an 8 MiB stack when freed recursively, small enough to stay under
// the scripts' 256 MiB heap cap. Built over a few frames, as the per-frame budget requires;
// a frame stopped short (a slow machine, a sanitizer build) only means more frames.
constexpr int kDepth = 300000;
constexpr int kPerFrame = 30000;
constexpr int kMaxFrames = 400;

struct Shape {
  const char* name;
  const char* setup;   // run once
  const char* link;    // makes `o` a new link that holds the old `o`
  int depth = kDepth;  // links: fewer where each link is two objects
};

// Runs the movie in a guarded child: it builds the chain, then drops it (and builds nothing
// more) or keeps it until the player goes. The child's exit code says how far it got.
template <class MakePlayer, class Check>
void runCase(const char* name, bool drop, MakePlayer make, Check built) {
  SCOPED_TRACE(std::string(name) + (drop ? ", dropped" : ", kept to the end"));
  const auto r = hostile::runGuarded(
      [&] {
        {
          auto p = make();
          if (!p) return 4;
          p->start();
          for (int i = 0; i < kMaxFrames && !built(*p); ++i) p->advance();
          if (!built(*p)) return 5;
        }  // the player ends here, with the chain still alive when it was kept
        return 0;
      },
      hostile::Limits{std::chrono::milliseconds(60000)});
  EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
  EXPECT_EQ(r.exitCode, 0) << r.describe();
}

// `rounds` chains, one after the other, each dropped before the next: more than the heap cap
// holds at once, so the cap must have given back what the freed ones held. A link the cap
// refused reads as undefined and is counted in `refused`.
std::string as2Movie(const Shape& s, bool drop, int rounds = 1) {
  return std::string("var o = null; var n = 0; var done = 0; var round = 1; var refused = 0;") + s.setup +
         "onEnterFrame = function() {"
         "  if (n >= " +
         std::to_string(s.depth) + " && round < " + std::to_string(rounds) +
         ") { o = null; n = 0; round += 1; }"
         "  if (n >= " +
         std::to_string(s.depth) + ") { " + (drop ? "o = null; " : "") +
         "done = 1; return; }"
         "  var i = 0; while (i < " +
         std::to_string(kPerFrame) + " && n < " + std::to_string(s.depth) +
         ") {"
         "    " +
         s.link +
         " if (o == undefined) refused += 1; i += 1; n += 1; }"
         "};";
}

TEST(HostileDeepChain, As2ChainsFreeWithoutRecursion) {
  const Shape shapes[] = {
      {"objects", "", "o = {next: o};"},
      {"arrays in arrays", "", "o = [o];"},
      {"prototype chain", "", "var p = {}; p.__proto__ = o; o = p;"},
      {"closures' scope chains", "function mk(g) { return function() { return g; }; }", "o = mk(o);",
       kDepth / 2},
  };
  for (const Shape& s : shapes)
    for (bool drop : {true, false}) {
      swfgen::Movie m(8);
      m.doAction(swfgen::compileScript(as2Movie(s, drop))).showFrame();
      const auto bytes = m.bytes();
      runCase(
          s.name, drop,
          [&] {
            auto res = movie::decode(bytes);
            return res.movie ? std::make_unique<movie::Player>(res.movie) : nullptr;
          },
          [&](movie::Player& p) {
            return p.variable("done") == "1" && p.variable("n") == std::to_string(s.depth);
          });
    }
}

TEST(HostileDeepChain, As2HeapCapGivesBackFreedChains) {
  const Shape objects{"objects", "", "o = {next: o};"};
  swfgen::Movie m(8);
  m.doAction(swfgen::compileScript(as2Movie(objects, true, 4))).showFrame();
  const auto bytes = m.bytes();
  runCase(
      "four chains in turn", true,
      [&] {
        auto res = movie::decode(bytes);
        return res.movie ? std::make_unique<movie::Player>(res.movie) : nullptr;
      },
      [](movie::Player& p) {
        return p.variable("done") == "1" && p.variable("round") == "4" && p.variable("refused") == "0";
      });
}

using avm2test::compileHaxe;

// The movie puts a sprite on the stage once the chain is whole (and dropped, when it drops
// it): the test reads that from the display tree.
// With `rounds`, as in the ActionScript 2 case; a link past the cap throws a MemoryError,
// which ends the frame's loop before `n` counts it, so the chain is never whole.
std::string as3Movie(const Shape& s, bool drop, int rounds = 1) {
  return std::string(
             "import flash.display.*;\nimport flash.events.*;\n"
             "class Link { public var next:Link; public function new(n:Link) { next = n; } }\n"
             "class Main {\n"
             "  static function mk(g:Dynamic):Dynamic { return function() { return g; }; }\n"
             "  static function main() {\n"
             "    var root = flash.Lib.current; var o:Dynamic = null; var n = 0; var round = 1;\n") +
         s.setup +
         "    root.addEventListener(Event.ENTER_FRAME, function(e) {\n"
         "      if (n >= " +
         std::to_string(s.depth) + " && round < " + std::to_string(rounds) +
         ") { o = null; n = 0; round++; }\n"
         "      if (n >= " +
         std::to_string(s.depth) + ") { if (root.numChildren == 0) { " + (drop ? "o = null; " : "") +
         "root.addChild(new Sprite()); } return; }\n"
         "      for (i in 0..." +
         std::to_string(kPerFrame) + ") { if (n >= " + std::to_string(s.depth) + ") break; " + s.link +
         " n++; }\n"
         "    });\n  }\n}\n";
}

TEST(HostileDeepChain, As3ChainsFreeWithoutRecursion) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable("haxe").isEmpty(), "haxe is not installed");
  const Shape shapes[] = {
      {"objects", "", "o = {next: o};"},
      {"arrays in arrays", "", "var a:Array<Dynamic> = [o]; o = a;"},
      {"class instances", "", "o = new Link(o);"},
      {"dictionaries", "", "var d = new flash.utils.Dictionary(); untyped d[\"next\"] = o; o = d;"},
      {"vectors", "", "var v = new flash.Vector<Dynamic>(); v.push(o); o = v;"},
      {"closures' scope chains", "", "o = mk(o);", kDepth / 5},
  };
  for (const Shape& s : shapes)
    for (bool drop : {true, false}) {
      std::string error;
      const auto bytes = compileHaxe(as3Movie(s, drop), error);
      ASSERT_FALSE(bytes.empty()) << s.name << ": " << error;
      runCase(
          s.name, drop,
          [&] {
            auto res = movie::decode(bytes);
            return res.movie ? std::make_unique<movie::Player>(res.movie) : nullptr;
          },
          [](movie::Player& p) { return p.root().childCount() > 0 && p.root().child(0)->childCount() > 0; });
    }
}

TEST(HostileDeepChain, As3HeapCapGivesBackFreedChains) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable("haxe").isEmpty(), "haxe is not installed");
  const Shape objects{"objects", "", "o = {next: o};"};
  std::string error;
  const auto bytes = compileHaxe(as3Movie(objects, true, 4), error);
  ASSERT_FALSE(bytes.empty()) << error;
  runCase(
      "four chains in turn", true,
      [&] {
        auto res = movie::decode(bytes);
        return res.movie ? std::make_unique<movie::Player>(res.movie) : nullptr;
      },
      [](movie::Player& p) { return p.root().childCount() > 0 && p.root().child(0)->childCount() > 0; });
}

}  // namespace
