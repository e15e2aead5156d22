// Hostile scripts: each movie runs in a child process under a time and memory watchdog and
// must end its frames with the answer it leaves in r, however it tries to crash, hang or
// exhaust the player.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

using namespace std::chrono_literals;
using swfgen::Actions;
using swfgen::Register;

namespace {

// body, repeated `n` times; register 1 counts from 0.
Actions times(int n, const Actions& body) {
  Actions a;
  a.push(0).storeRegister(1).pop().label("top");
  a.raw(body.bytes(false));
  a.push(Register{1}).increment().storeRegister(1).pop();
  a.push(Register{1}).push(n).less2().ifTrue("top");
  return a;
}

Actions endlessly(const Actions& body) {
  Actions a;
  a.label("top").raw(body.bytes(false));
  a.jump("top");
  return a;
}

// obj.method(args pushed last first by `args`, count n), result dropped.
Actions callMethod(const char* obj, const char* method, const Actions& args, int n) {
  Actions a;
  a.raw(args.bytes(false));
  a.push(n).push(obj).getVariable().push(method).callMethod().pop();
  return a;
}

// A movie of one script frame and a frame that ends it: r = <done>, stop.
swfgen::Movie twoFrames(const Actions& script, const Actions& done) {
  swfgen::Movie m;
  m.doAction(script).showFrame();
  Actions end;
  end.push("r").raw(done.bytes(false)).setVariable().stop();
  m.doAction(end).showFrame();
  return m;
}

Actions text(const char* s) { return Actions().push(s); }

// "prefix" + <value of expression>
Actions joined(const char* prefix, const Actions& expression) {
  Actions a;
  a.push(prefix).raw(expression.bytes(false)).add2();
  return a;
}

Actions member(const char* obj, const char* name) {
  return Actions().push(obj).getVariable().push(name).getMember();
}

Actions setVar(const char* name, const Actions& value) {
  Actions a;
  a.push(name).raw(value.bytes(false)).setVariable();
  return a;
}

struct Case {
  const char* name;
  std::function<swfgen::Movie()> movie;
  int frames;  // advances after the start
  hostile::Limits limits;
  const char* want;                // r at the end
  std::size_t maxGrowthBytes = 0;  // if set: heap growth allowed between frame 100 and the end
};

// Runs the case in this process (the child): 0 when r came out as wanted.
int runCase(const Case& c) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  const auto bytes = c.movie().bytes();
  auto res = movie::decode(bytes);
  if (!res.movie) return 10;
  movie::Player p(res.movie);
  p.start();
  std::size_t before = 0;
  for (int i = 0; i < c.frames; ++i) {
    if (i == 100) before = mallinfo2().uordblks;
    p.advance();
  }
  if (c.maxGrowthBytes) {
    const std::size_t after = mallinfo2().uordblks;
    if (after > before && after - before > c.maxGrowthBytes) {
      std::fprintf(stderr, "heap grew by %zu bytes\n", after - before);
      return 11;
    }
  }
  const std::string r = p.variable("r");
  if (r != c.want) {
    std::fprintf(stderr, "r = \"%s\", wanted \"%s\"\n", r.substr(0, 80).c_str(), c.want);
    return 12;
  }
  return 0;
}

const hostile::Limits kQuick{10s, std::size_t{1} << 30};

}  // namespace

TEST(HostileScripts, EachEndsItsFramesWithinTheWatchdog) {
  const Case cases[] = {
      {"sort comparator empties and refills the array it sorts",
       [] {
         Actions s = setVar("arr", Actions().push(0).initArray());
         s.raw(times(40, callMethod("arr", "push", Actions().push(Register{1}), 1)).bytes(false));
         Actions cmp;
         cmp.push("arr").getVariable().push("length").push(0).setMember();
         cmp.push("arr").getVariable().push("length").push(1000).setMember();
         cmp.push("b").getVariable().push("a").getVariable().subtract().returnValue();
         s.defineFunction("", {"a", "b"}, cmp)
             .push(1)
             .push("arr")
             .getVariable()
             .push("sort")
             .callMethod()
             .pop();
         // A comparator that answers at random is no order at all.
         s.raw(setVar("rnd", Actions().push(0).initArray()).bytes(false));
         s.raw(times(300, callMethod("rnd", "push", Actions().push(Register{1}), 1)).bytes(false));
         Actions coin;
         coin.push(0)
             .push("Math")
             .getVariable()
             .push("random")
             .callMethod()
             .push(0.5)
             .subtract()
             .returnValue();
         s.defineFunction("", {"a", "b"}, coin)
             .push(1)
             .push("rnd")
             .getVariable()
             .push("sort")
             .callMethod()
             .pop();
         Actions done = joined("", Actions().push("arr").getVariable().push("0").getMember());
         done.push(":").add2().raw(member("arr", "length").bytes(false)).add2();
         done.push(":").add2().raw(member("rnd", "length").bytes(false)).add2();
         return twoFrames(s, done);
       },
       2, kQuick, "39:40:300"},
      {"an array that holds itself and values whose __value__ go round",
       [] {
         Actions s = setVar("a", Actions().push(0).initArray());
         s.push("a").getVariable().push("0").push("a").getVariable().setMember();
         s.raw(setVar("o", Actions().push(0).initObject()).bytes(false));
         s.raw(setVar("p", Actions().push(0).initObject()).bytes(false));
         s.push("o").getVariable().push("__value__").push("p").getVariable().setMember();
         s.push("p").getVariable().push("__value__").push("o").getVariable().setMember();
         s.raw(setVar("t", joined("", Actions().push("a").getVariable())).bytes(false));
         s.raw(setVar("n", Actions().push("o").getVariable().push(1).multiply()).bytes(false));
         s.raw(setVar("u", Actions().push("o").getVariable().push(1).add2()).bytes(false));
         s.raw(callMethod("a", "join", Actions(), 0).bytes(false));
         Actions done = joined("done", Actions().push("t").getVariable());
         done.push(":").add2().push("n").getVariable().add2();
         return twoFrames(s, done);
       },
       2, kQuick, "done:NaN"},
      {"a prototype chain that loops",
       [] {
         Actions s = setVar("a", Actions().push("x").push(1).push(1).initObject());
         s.raw(setVar("b", Actions().push("y").push(2).push(1).initObject()).bytes(false));
         s.push("a").getVariable().push("__proto__").push("b").getVariable().setMember();
         s.push("b").getVariable().push("__proto__").push("a").getVariable().setMember();
         s.raw(setVar("m", member("a", "missing")).bytes(false));
         s.push("a").getVariable().with(setVar("w", Actions().push("nowhere").getVariable()));
         // for (k in a) n++
         s.raw(setVar("n", Actions().push(0)).bytes(false));
         s.push("a").getVariable().enumerate2().label("next");
         s.pushDuplicate().push(swfgen::PushValue(swfgen::Null{})).strictEquals().ifTrue("end");
         s.pop().raw(setVar("n", Actions().push("n").getVariable().increment()).bytes(false)).jump("next");
         s.label("end").pop();
         s.raw(setVar("i", Actions().push("a").getVariable().push("Object").getVariable().instanceOf())
                   .bytes(false));
         return twoFrames(s, joined("done:", Actions().push("n").getVariable()));
       },
       2, kQuick, "done:2"},
      {"a string doubled in a loop",
       [] {
         Actions s = setVar("s", Actions().push("ab"));
         s.raw(times(40, setVar("s", Actions().push("s").getVariable().push("s").getVariable().add2()))
                   .bytes(false));
         return twoFrames(s, joined("done:", member("s", "length")));
       },
       2, kQuick, "done:0"},
      {"a 16 MiB string compared with itself, again and again",
       [] {
         Actions s = setVar("s", Actions().push("ab"));
         s.raw(times(23, setVar("s", Actions().push("s").getVariable().push("s").getVariable().add2()))
                   .bytes(false));
         s.raw(endlessly(Actions().push("s").getVariable().push("s").getVariable().equals2().pop())
                   .bytes(false));
         return twoFrames(s, joined("done:", member("s", "length")));
       },
       2, kQuick, "done:16777216"},
      {"searches for a needle that almost matches everywhere",
       [] {
         // s = 2^20 a's; n = 2^19 a's and a b: a naive search compares about 2^38 times.
         Actions s = setVar("s", Actions().push("a"));
         s.raw(times(20, setVar("s", Actions().push("s").getVariable().push("s").getVariable().add2()))
                   .bytes(false));
         s.raw(setVar("n", Actions().push("a")).bytes(false));
         s.raw(times(19, setVar("n", Actions().push("n").getVariable().push("n").getVariable().add2()))
                   .bytes(false));
         s.raw(setVar("n", Actions().push("n").getVariable().push("b").add2()).bytes(false));
         auto search = [](const char* method) {
           return Actions().push("n").getVariable().push(1).push("s").getVariable().push(method).callMethod();
         };
         s.raw(setVar("i", search("indexOf")).bytes(false));
         s.raw(setVar("l", search("lastIndexOf")).bytes(false));
         s.raw(setVar("p", search("split")).bytes(false));
         Actions done = joined("done:", Actions().push("i").getVariable());
         done.push(":")
             .add2()
             .push("l")
             .getVariable()
             .add2()
             .push(":")
             .add2()
             .raw(member("p", "length").bytes(false))
             .add2();
         return twoFrames(s, done);
       },
       2, kQuick, "done:-1:-1:1"},
      {"Push records of 16000 values, again and again",
       [] {
         return twoFrames(endlessly(Actions().record(0x96, std::vector<std::uint8_t>(16000, 0x02))),
                          text("done"));
       },
       2, kQuick, "done"},
      {"new Array(16777215), again and again",
       [] {
         Actions mk = setVar("a", Actions().push(16777215).push(1).push("Array").newObject());
         return twoFrames(times(200, mk), joined("done:", member("a", "length")));
       },
       2, kQuick, "done:0"},
      {"a call with 65535 arguments, again and again",
       [] {
         Actions s;
         s.defineFunction("f", {}, Actions());
         s.raw(endlessly(Actions().push(65535).push("f").callFunction().pop()).bytes(false));
         return twoFrames(s, text("done"));
       },
       2,
       {5s, std::size_t{1} << 30},
       "done"},
      {"createEmptyMovieClip 30000 times, a variable read each time",
       [] {
         Actions body;
         body.push(Register{1}).push("c").push(Register{1}).add2().push(2).push("this").getVariable();
         body.push("createEmptyMovieClip").callMethod().pop();
         body.push("nothing").getVariable().pop();
         return twoFrames(times(30000, body), joined("done:", member("c29999", "_name")));
       },
       2,
       {5s, std::size_t{1} << 30},
       "done:c29999"},
      {"arrays of 100000 elements kept without end",
       [] {
         Actions keep = Actions().push(100000).push(1).push("Array").newObject();
         Actions s;
         s.push("a").getVariable().typeOf().push("object").stringEquals().ifTrue("have");
         s.raw(setVar("a", Actions().push(0).initArray()).bytes(false));
         s.label("have").raw(endlessly(callMethod("a", "push", keep, 1)).bytes(false));
         swfgen::Movie m;
         m.doAction(s).showFrame();
         m.doAction(setVar("r", text("done"))).showFrame();
         return m;
       },
       14, kQuick, "done"},
      {"changed copies of a long string kept without end",
       [] {
         Actions s;
         s.push("a").getVariable().typeOf().push("object").stringEquals().ifTrue("have");
         s.raw(setVar("a", Actions().push(0).initArray()).bytes(false));
         s.raw(setVar("s", Actions().push("ab")).bytes(false));
         s.raw(times(19, setVar("s", Actions().push("s").getVariable().push("s").getVariable().add2()))
                   .bytes(false));
         Actions upper = Actions().push(0).push("s").getVariable().push("toUpperCase").callMethod();
         s.label("have").raw(endlessly(callMethod("a", "push", upper, 1)).bytes(false));
         swfgen::Movie m;
         m.doAction(s).showFrame();
         m.doAction(setVar("r", text("done"))).showFrame();
         return m;
       },
       10, kQuick, "done"},
      {"functions and closures defined every frame",
       [] {
         Actions inner;
         inner.push("h")
             .defineFunction("", {}, Actions().push("h").getVariable().returnValue())
             .defineLocal();
         Actions body;
         body.raw(setVar("f", Actions().defineFunction("", {}, inner)).bytes(false));
         body.push(0).push("f").callFunction().pop();
         swfgen::Movie m;
         m.doAction(times(200, body)).showFrame();
         m.doAction(setVar("r", text("done"))).showFrame();
         return m;
       },
       1100, kQuick, "done", std::size_t{16} << 20},
  };
  for (const Case& c : cases) {
    const auto res = hostile::runGuarded([&] { return runCase(c); }, c.limits);
    EXPECT_EQ(res.outcome, hostile::Outcome::Finished) << c.name << ": " << res.describe();
    EXPECT_EQ(res.exitCode, 0) << c.name << ": " << res.describe();
  }
}
