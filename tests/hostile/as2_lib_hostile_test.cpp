// Hostile scripts against the library classes: self-feeding accessors, watchers and resolvers,
// class chains that loop, huge sorts and dates. Each must end its frame, leave the player
// answering, and come out as the script's last line says.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <chrono>
#include <cstdio>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/script.h"
#include "swfgen/swfgen.h"

using namespace std::chrono_literals;

namespace {

struct Case {
  const char* name;
  const char* script;  // sets r in the first frame
  const char* want;
};

int runCase(const Case& c) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  swfgen::Movie m(8);
  m.doAction(swfgen::compileScript(c.script)).showFrame();
  const auto bytes = m.bytes();
  auto res = movie::decode(bytes);
  if (!res.movie) return 10;
  movie::Player p(res.movie);
  p.start();
  p.advance();
  const std::string r = p.variable("r");
  if (r != c.want) {
    std::fprintf(stderr, "r = \"%s\", wanted \"%s\"\n", r.substr(0, 80).c_str(), c.want);
    return 12;
  }
  return 0;
}

}  // namespace

TEST(HostileLibrary, SelfFeedingScriptsEndAndTheMovieGoesOn) {
  const Case cases[] = {
      {"a getter that reads itself",
       "var o = {}; o.addProperty('x', function() { return this.x + 1; }, null); var v = o.x; r = 'done';",
       "done"},
      {"a setter that writes itself",
       "var o = {}; o.addProperty('x', function() { return 1; }, function(v) { this.x = v; }); o.x = 1; r = "
       "'done';",
       "done"},
      {"a watcher that assigns its own property",
       "var o = {x: 0}; o.watch('x', function(p, a, b) { o.x = b + 1; return b; }); o.x = 1; r = 'done';",
       "done"},
      {"__resolve that asks itself",
       "var o = {}; o.__resolve = function(n) { return this[n + 'x']; }; var v = o.a; r = 'done';", "done"},
      {"super in a class whose parent is itself",
       "function A() { super(); } A.prototype.m = function() { return super.m(); }; extends(A, A); var a = "
       "new A(); a.m(); r = 'done';",
       "done"},
      {"prototypes that loop under isPrototypeOf and instanceof",
       "var a = {}; var b = {}; a.__proto__ = b; b.__proto__ = a; function F() {} F.prototype = a; r = "
       "Object.prototype.isPrototypeOf.call(a, b) + ',' + (b instanceof F) + ',' + typeof a.isPrototypeOf;",
       "true,true,undefined"},
      {"interfaces that implement each other",
       "function I() {} function J() {} implementsOp(I, J); implementsOp(J, I); function C() {} "
       "implementsOp(C, I); function K() {} r = (new C() instanceof K) + ',' + (new C() instanceof J);",
       "false,true"},
      {"a sort whose comparator sorts again",
       "var a = []; var i = 0; while (i < 200) { a.push(i); i += 1; } a.sort(function(x, y) { a.sort(); "
       "return y - x; }); r = 'done';",
       "done"},
      {"apply with a huge argument list",
       "var a = new Array(100000); function f() { return arguments.length; } r = typeof f.apply(null, a);",
       "undefined"},
      {"dates at the ends of time",
       "var d = new Date(8.64e15); d.setUTCMilliseconds(1); var e = new Date(-1e308, 1e308); var f = new "
       "Date(0); f.setUTCHours(1e20); r = d.getTime() + ',' + e.getTime() + ',' + f.getTime() + ',' + "
       "Date.UTC(275760, 8, 13);",
       "NaN,NaN,NaN,8.64e+15"},
      {"geometry with NaN and infinities",
       "var m = new flash.geom.Matrix(1e308, 1e308, 1e308, 1e308, NaN, Infinity); m.invert(); var t = new "
       "flash.geom.Transform(_root); t.matrix = m;"
       "t.colorTransform = new flash.geom.ColorTransform(1e300, -1e300, NaN, 1, 1e300); new "
       "Color(_root).setRGB(-1); r = 'done';",
       "done"},
  };
  for (const Case& c : cases) {
    const auto res =
        hostile::runGuarded([&] { return runCase(c); }, hostile::Limits{10s, std::size_t{1} << 30});
    EXPECT_EQ(res.outcome, hostile::Outcome::Finished) << c.name << ": " << res.describe();
    EXPECT_EQ(res.exitCode, 0) << c.name << ": " << res.describe();
  }
}
