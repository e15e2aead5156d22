// ActionScript 3 that tries to exhaust the player: each frame it piles up objects, huge arrays
// or ever longer strings and keeps them. The engine's caps must hold it to a bounded heap and
// bounded time, and the movie must go on playing.
#include <gtest/gtest.h>

#include <functional>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

namespace {

using swfgen::Abc;
using swfgen::Code;

// A two-frame movie whose document class keeps an array `a` and runs `frameBody` (local 1 is
// the array) on entering each frame.
std::vector<std::uint8_t> bombMovie(const std::function<void(Abc&, Code&)>& frameBody) {
  Abc abc;
  const auto a = abc.publicName("a");
  const auto push = abc.publicName("push");
  const auto addFrameScript = abc.publicName("addFrameScript");
  Code fn;
  fn.op(0xD0).op(0x66, a).op(0xD5);  // local1 = this.a
  const std::size_t loop = fn.size();
  fn.op(0x09).op(0xD1);  // label; push onto the array what frameBody leaves
  frameBody(abc, fn);
  fn.op(0x4F, push, 1).branch(0x10, loop);
  const auto frame = abc.method(fn, 0, 3, 8, 2);
  Code ctor;
  ctor.op(0xD0).op(0x30).op(0xD0).op(0x49, 0);
  ctor.op(0xD0).op(0x56, 0).op(0x61, a);
  ctor.op(0xD0).op(0x24).u8(0).op(0x40, frame).op(0x24).u8(1).op(0x40, frame).op(0x4F, addFrameScript, 4);
  ctor.returnVoid();
  const auto clip = abc.packageName("flash.display", "MovieClip");
  const auto doc = abc.publicName("Doc");
  abc.klass(doc, clip, abc.method(ctor, 0, 1), abc.method(Code().returnVoid()), {}, {}, 0x00);  // dynamic
  Code init;
  init.op(0xD0).op(0x30).op(0x65).u8(0).op(0x60, clip).op(0x58, 0).op(0x68, doc).returnVoid();
  abc.script(abc.method(init), {{doc, 4, 0}});
  swfgen::Movie m(10);
  m.fileAttributes(0x08);
  m.tag(82, swfgen::doAbcBody(abc.bytes(), "bomb"));
  m.tag(76, swfgen::symbolClassBody({{0, "Doc"}}));
  m.showFrame(2);
  return m.bytes();
}

TEST(HostileAvm2, MemoryBombsAreHeldToTheHeapCap) {
  struct Case {
    const char* name;
    std::function<void(Abc&, Code&)> body;
  };
  const Case cases[] = {
      {"objects", [](Abc&, Code& c) { c.op(0x55, 0); }},  // newobject {}
      {"arrays",
       [](Abc& abc, Code& c) {  // new Array(4000000)
         c.op(0x60, abc.publicName("Array")).op(0x2D, abc.integer(4000000)).op(0x42, 1);
       }},
      {"strings",
       [](Abc& abc, Code& c) {  // s = s + s + "x"
         c.op(0xD2).op(0x2A).op(0xA0).op(0x2C, abc.string("x")).op(0xA0).op(0x2A).op(0xD6);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto bytes = bombMovie(k.body);
    const hostile::Limits limits;  // 10 s, 1 GiB of address space
    const auto r = hostile::runGuarded(
        [&] {
          auto def = movie::decode(bytes).movie;
          movie::Player p(def);
          p.start();
          for (int i = 0; i < 12; ++i) p.advance();
          return p.currentFrame() == 0 || p.currentFrame() == 1 ? 0 : 1;
        },
        limits);
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    std::printf("  %s: %s\n", k.name, r.describe().c_str());
  }
}

}  // namespace
