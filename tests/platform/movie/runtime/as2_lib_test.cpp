// The ActionScript 2 library, script by script: each case sets r, and the answer is what the
// language reference gives for it.
#include <chrono>
#include <stdexcept>
#include <thread>

#include "fixture.h"
#include "movie/sound_sink.h"
#include "swfgen/script.h"

using namespace rtest;

namespace {

struct Case {
  std::uint8_t version;
  const char* script;
  const char* want;
};

// Wraps the script in a one-frame movie and reads r back as text. The script has to finish within
// start(), because advance() is not called here; a case that needs a second frame or a timer must
// build its own movie, as the interval test below does. When playerFor gives no player, the
// returned marker shows up as an ordinary mismatch instead of a null dereference.
std::string run(std::uint8_t version, const char* script, swfgen::ScriptOptions options = {}) {
  swfgen::Movie m(version);
  m.doAction(swfgen::compileScript(script, options)).showFrame();
  auto p = playerFor(m);
  if (!p) return "<no movie>";
  p->start();
  return p->variable("r");
}

// Builds a new movie and player for each row, so variables and prototype changes made by one
// script do not reach the next. EXPECT keeps the loop going after a mismatch. The version is cast
// to int for the message because a std::uint8_t would print as a character.
void check(const std::vector<Case>& cases, swfgen::ScriptOptions options = {}) {
  for (const Case& c : cases)
    EXPECT_EQ(run(c.version, c.script, options), c.want) << "SWF " << int(c.version) << ": " << c.script;
}

}  // namespace

// A leading zero selects octal in parseInt: '017' is 1*8+7 = 15, '-012' is -10, and '08' stops at
// the 8 and leaves 0. Number() reads the whole text instead, so '019', which is not octal, falls
// back to decimal 19, and '12abc' is NaN where parseInt('  42px') keeps the 42. A radix outside 2
// to 36 gives NaN, but a NaN radix counts as not given, so parseInt('12', NaN) is 12.
TEST(As2Lib, NumbersAndConversions) {
  check({
      {8,
       "r = (Number.MAX_VALUE > 1.79e308) + ',' + (Number.MAX_VALUE * 2) + ',' + (Number.MIN_VALUE > 0) + "
       "',' + (Number.MIN_VALUE / 2);",
       "true,Infinity,true,0"},
      {8, "r = Number.POSITIVE_INFINITY + ',' + Number.NEGATIVE_INFINITY;", "Infinity,-Infinity"},
      {8, "r = isNaN(Number.NaN) && isNaN(NaN) && Infinity == 1 / 0;", "true"},
      {8, "r = parseInt('0x1F') + ',' + parseInt('017') + ',' + parseInt('08') + ',' + parseInt('-012');",
       "31,15,0,-10"},
      {8,
       "r = parseInt('101', 2) + ',' + parseInt('z', 36) + ',' + parseInt('  42px') + ',' + parseInt('abc');",
       "5,35,42,NaN"},
      {8,
       "r = parseInt('12', 1) + ',' + parseInt('12', 37) + ',' + parseInt('12', 1e300) + ',' + "
       "parseInt('12', NaN);",
       "NaN,NaN,NaN,12"},
      {8, "r = Number('017') + ',' + Number('0x10') + ',' + Number('12abc') + ',' + Number('019');",
       "15,16,NaN,19"},
      {8, "r = (9).toString(2) + ',' + (255).toString(16) + ',' + (-255).toString(16);", "1001,ff,-ff"},
      {8, "var n = 5; r = n.toString() + typeof n.toString;", "5function"},
      {8, "r = true.toString() + 'abc'.length + new String('abcd').length;", "true34"},
      {8, "var s = new String('abc'); r = typeof s + s.toUpperCase() + s.charAt(1);", "objectABCb"},
      {6, "r = new Number(7) + 1;", "8"},
      {6, "r = number.max_value > 1e308;", "true"},  // names fold case before SWF 7
      {7, "r = typeof number.max_value;", "undefined"},
  });
}

// Case mapping has to work beyond ASCII: Cyrillic letters change case, and ß stays one letter when
// lowered. The split limit 0 means no pieces at all, not "no limit", while a limit of 9 on three
// pieces just gives the three.
TEST(As2Lib, Strings) {
  check({
      {8, "r = 'привет, Ёж'.toUpperCase();", "ПРИВЕТ, ЁЖ"},
      {8, "r = 'ПРИВЕТ Straße'.toLowerCase();", "привет straße"},
      {8, "r = 'a,b,c,d'.split(',', 2).join('|');", "a|b"},
      {8, "r = 'a,b,c'.split(',', 0).length + ',' + 'a,b,c'.split(',', 9).length;", "0,3"},
      {8, "r = 'a'.concat('b', 1, true);", "ab1true"},
      {6, "r = 'Abc'.concat();", "Abc"},
  });
}

// Without flags, sort compares elements as text, so 10 comes before 2. The flags are separate bits
// and can be added: NUMERIC + DESCENDING is 16 + 2. UNIQUESORT returns 0 and leaves the array
// alone when it meets duplicates. RETURNINDEXEDARRAY also leaves it alone and returns positions:
// for c,a,b that is 1,2,0. In sortOn the values 2, 10, 1 order as 1, 10, 2 by text (cab) and as 1,
// 2, 10 by number (cba); with two fields the second one breaks ties, giving x1, x2, y.
TEST(As2Lib, ArraysSortAndPrint) {
  check({
      {8, "r = [3, 1, 10, 2].sort().join();", "1,10,2,3"},
      {8, "r = [3, 1, 10, 2].sort(Array.NUMERIC).join();", "1,2,3,10"},
      {8, "r = [3, 1, 10, 2].sort(Array.NUMERIC + Array.DESCENDING).join();", "10,3,2,1"},
      {8, "r = ['b', 'a', 'C'].sort().join() + ' ' + ['b', 'a', 'C'].sort(Array.CASEINSENSITIVE).join();",
       "C,a,b a,b,C"},
      {8, "var a = [2, 1, 2]; r = a.sort(Array.UNIQUESORT) + ' ' + a.join();", "0 2,1,2"},
      {8, "var a = ['c', 'a', 'b']; r = a.sort(Array.RETURNINDEXEDARRAY).join() + ' ' + a.join();",
       "1,2,0 c,a,b"},
      {8, "r = [3, 1, 2].sort(function(x, y) { return x - y; }).join();", "1,2,3"},
      {8, "r = [3, 1, 2].sort(function(x, y) { return x - y; }, Array.DESCENDING).join();", "3,2,1"},
      {8,
       "var a = [{n: 'b', v: 2}, {n: 'a', v: 10}, {n: 'c', v: 1}]; a.sortOn('n'); r = a[0].n + a[1].n + "
       "a[2].n;",
       "abc"},
      {8,
       "var a = [{n: 'b', v: 2}, {n: 'a', v: 10}, {n: 'c', v: 1}]; a.sortOn('v'); r = a[0].n + a[1].n + "
       "a[2].n;",
       "cab"},
      {8,
       "var a = [{n: 'b', v: 2}, {n: 'a', v: 10}, {n: 'c', v: 1}]; a.sortOn('v', Array.NUMERIC); r = a[0].n "
       "+ a[1].n + a[2].n;",
       "cba"},
      {8,
       "var a = [{n: 'x', v: 2}, {n: 'y', v: 1}, {n: 'x', v: 1}]; a.sortOn(['n', 'v'], [0, Array.NUMERIC]); "
       "r = a[0].n + a[0].v + a[1].n + a[1].v + a[2].n;",
       "x1x2y"},
      {6, "r = [3, 1, 10].sort(array.numeric).join();", "1,3,10"},
      {8,
       "r = Array.NUMERIC + ',' + Array.DESCENDING + ',' + Array.CASEINSENSITIVE + ',' + Array.UNIQUESORT + "
       "',' + Array.RETURNINDEXEDARRAY;",
       "16,2,1,4,8"},
      {8, "var a = new Array(3); a[1] = 5; r = a.toString();", "undefined,5,undefined"},
      {6, "var a = []; a[2] = 'x'; r = a.join('-') + [1, null].join();", "undefined-undefined-x1,null"},
  });
}

// ASSetPropFlags works on three bits: 1 hides a property from for-in, 2 stops delete, 4 stops
// writes. Its third argument sets bits and its fourth clears them, so hiding everything with null
// and then clearing bit 1 on 'b' leaves just b visible. The watch callback's return value is what
// gets stored: 'x' + 1 + 5 + 'd' becomes x15d. A null setter makes writes to the property do
// nothing, and addProperty refuses an empty name or a getter that is not a function. Scripts that
// list several keys sort them first, so enumeration order is not part of the check.
TEST(As2Lib, FunctionsAndObjects) {
  check({
      {8,
       "function f(a, b) { return this.x + a + b; } var o = {x: 1}; r = f.call(o, 2, 3) + ',' + f.apply(o, "
       "[2, 3]);",
       "6,6"},
      {8, "function f() { return arguments.length; } r = f.apply(null) + ',' + f.call(null, 1, 2);", "0,2"},
      {8, "var o = {a: 1, b: 2}; var l = []; for (var k in o) l.push(k); l.sort(); r = l.join();", "a,b"},
      {8,
       "var l = []; for (var k in Object.prototype) l.push(k); for (var k in [7, 8]) l.push(k); l.sort(); r "
       "= l.join();",
       "0,1"},
      {8,
       "var l = []; var s = new String('x'); for (var k in s) l.push(k); for (var k in Math) l.push(k); r = "
       "l.length;",
       "0"},
      {8,
       "var o = {a: 1, b: 2}; ASSetPropFlags(o, 'a', 1); var l = []; for (var k in o) l.push(k); r = "
       "l.join();",
       "b"},
      {8,
       "var o = {a: 1, b: 2}; ASSetPropFlags(o, null, 1); ASSetPropFlags(o, ['b'], 0, 1); var l = []; for "
       "(var k in o) l.push(k); r = l.join();",
       "b"},
      {8, "var o = {a: 1}; ASSetPropFlags(o, 'a', 4); o.a = 5; r = o.a;", "1"},
      {8, "var o = {a: 1}; ASSetPropFlags(o, 'a', 2); r = delete o.a; r = r + ',' + o.a;", "false,1"},
      {8,
       "var o = {a: 1}; ASSetPropFlags(o, 'a', 1); r = o.propertyIsEnumerable('a') + ',' + "
       "o.hasOwnProperty('a');",
       "false,true"},
      {8,
       "function A() {} var a = new A(); r = A.prototype.isPrototypeOf(a) + ',' + "
       "Object.prototype.isPrototypeOf(a) + ',' + a.isPrototypeOf(A.prototype);",
       "true,true,false"},
      {8,
       "var o = {_v: 1}; r = o.addProperty('v', function() { return this._v * 2; }, function(x) { this._v = "
       "x; }); o.v = 5; r = r + ',' + o.v + ',' + o._v;",
       "true,10,5"},
      {8,
       "var o = {}; o.addProperty('w', function() { return 7; }, null); o.w = 1; r = o.w + ',' + "
       "o.addProperty('z', 3, null) + ',' + o.addProperty('', function() {}, null);",
       "7,false,false"},
      {8,
       "var o = {x: 1}; r = o.watch('x', function(p, oldv, newv, d) { return p + oldv + newv + d; }, 'd'); "
       "o.x = 5; r = r + ',' + o.x;",
       "true,x15d"},
      {8,
       "var o = {x: 1}; o.watch('x', function(p, a, b) { return b * 10; }); o.x = 2; o.unwatch('x'); o.y = "
       "1; o.x = 3; r = o.x;",
       "3"},
      {8, "var o = {x: 1}; o.watch('x', function(p, a, b) { return b * 10; }); o.x = 2; r = o.x;", "20"},
      {8, "var o = {k: 1}; o.__resolve = function(n) { return 'no ' + n; }; r = o.foo + ',' + o.k;",
       "no foo,1"},
      {8, "_global.g = 5; r = g;", "5"},
      {8, "MovieClip.prototype.twice = function(n) { return n * 2; }; r = _root.twice(4);", "8"},
      {8, "r = Object.registerClass('sym', Object) + ',' + Object.registerClass('', Object);", "true,false"},
  });
}

// Covers inheritance through super, interfaces, static members and accessors placed on a
// prototype.
TEST(As2Lib, ClassesAsCompilersEmitThem) {
  // Three levels: super in B's method, reached from a C, must go to A, not back to B.
  const char* classes =
      "function A(x) { this.x = x; }"
      "A.prototype.hi = function() { return 'A' + this.x; };"
      "function B(x) { super(x + 1); }"
      "extends(B, A);"
      "B.prototype.hi = function() { return 'B' + super.hi(); };"
      "function C(x) { super(x * 10); }"
      "extends(C, B);"
      "C.prototype.hi = function() { return 'C' + super.hi(); };"
      "var c = new C(1); var b = new B(1);"
      "r = c.hi() + ',' + b.hi() + ',' + (c instanceof A) + ',' + c.x;";
  // The same source is compiled to both function records, as super and this must resolve alike in
  // either. Trace for new C(1): C passes 1*10 to B, B passes 10+1 to A, so x is 11 and hi()
  // collects C, B, A11. For new B(1), x is 1+1 = 2 and hi() gives BA2. A super looked up from the
  // object instead of from the running method would call B's method again and never reach A.
  for (bool function2 : {false, true}) {
    swfgen::ScriptOptions o;
    o.function2 = function2;
    EXPECT_EQ(run(8, classes, o), "CBA11,BA2,true,11") << (function2 ? "DefineFunction2" : "DefineFunction");
  }
  check({
      {8,
       "function I() {} function J() {} function K() {} function C() {} implementsOp(C, I, J); var c = new "
       "C();"
       "r = (c instanceof I) + ',' + (c instanceof J) + ',' + (c instanceof K) + ',' + (cast(I, c) == c) + "
       "',' + cast(K, c);",
       "true,true,false,true,null"},
      {8, "function C() {} C.count = 3; C.make = function() { return C.count + 1; }; r = C.make();", "4"},
      {8,
       "function P() { this._w = 1; } P.prototype.addProperty('w', function() { return this._w; }, "
       "function(v) { this._w = v * 2; });"
       "var p = new P(); var q = new P(); p.w = 4; r = p.w + ',' + q.w;",
       "8,1"},
  });
}

// Parts out of range carry over instead of failing. Setting month 1 on 31 January 2000 asks for 31
// February; that month has 29 days, so the result is 2 March, printed 2/2 because months count
// from 0. 29 February 2004 moved to 2005 becomes 1 March. setUTCHours(25, 1, 2, 3) from the epoch
// is 90000000 + 60000 + 2000 + 3 ms, on a Friday. Years below 100 count from 1900. 8.64e15 ms is
// still a date, 1e300 is not, and setters on an invalid date keep returning NaN.
TEST(As2Lib, DateFromPartsSettersAndUtc) {
  check({
      {8,
       "var d = new Date(2000, 0, 31); r = d.getFullYear() + '-' + d.getMonth() + '-' + d.getDate() + '-' + "
       "d.getDay();",
       "2000-0-31-1"},
      {8, "r = Date.UTC(2000, 0, 1) + ',' + Date.UTC(1969, 11, 31, 23, 59, 59, 999);", "946684800000,-1"},
      {8, "var d = new Date(2000, 12, 1); r = d.getFullYear() + '/' + d.getMonth();", "2001/0"},
      {8, "var d = new Date(2000, 0, 31); d.setMonth(1); r = d.getMonth() + '/' + d.getDate();", "2/2"},
      {8, "var d = new Date(2000, 0, 1, 12, 30); d.setMinutes(90); r = d.getHours() + ':' + d.getMinutes();",
       "13:30"},
      {8, "var d = new Date(0); d.setUTCFullYear(2001); r = d.getTime();", "978307200000"},
      {8, "var d = new Date(0); d.setUTCHours(25, 1, 2, 3); r = d.getTime() + ',' + d.getUTCDay();",
       "90062003,5"},
      {8,
       "var d = new Date(99, 0); r = d.getFullYear() + ',' + d.getYear() + ',' + new Date(2000, 1, "
       "29).getDate();",
       "1999,99,29"},
      {8, "var d = new Date(2004, 1, 29); d.setFullYear(2005); r = d.getMonth() + '/' + d.getDate();", "2/1"},
      {8, "var d = new Date(NaN); r = d.getDate() + ',' + d.toString() + ',' + d.setDate(3);",
       "NaN,Invalid Date,NaN"},
      {8, "var d = new Date(1e300); r = d.getTime() + ',' + new Date(8.64e15).getUTCFullYear();",
       "NaN,275760"},
      {8, "r = (new Date(5) - 0) + ',' + String(new Date(NaN)) + ',' + (new Date(2000, 5, 15) + '').length;",
       "5,Invalid Date,33"},
      {8,
       "var d = new Date(2000, 0, 1); var t = d.toString(); r = t.substr(0, 10) + ' ' + t.substr(t.length - "
       "4);",
       "Sat Jan 1  2000"},
  });
}

// Volume, pan and transform belong to the Sound object, so s and u do not affect each other even
// with no clip named. Pan is held within -100 to 100, which turns -130 into -100. getTransform
// hands out a new object: changing t.ll afterwards leaves the sound at 50. Arguments of the wrong
// kind change nothing. In the first row 10001000 is the four values 100, 0, 100, 0 joined as text.
TEST(As2Lib, SoundObjectsKeepTheirOwnControls) {
  check({
      {8,
       "var s = new Sound(); var t = s.getTransform(); r = s.getVolume() + ',' + s.getPan() + ',' + t.ll + "
       "t.lr + t.rr + t.rl;",
       "100,0,10001000"},
      {8,
       "var s = new Sound(); var u = new Sound(); s.setVolume(50); s.setPan(-130); u.setVolume(20);"
       "r = s.getVolume() + ',' + s.getPan() + ',' + u.getVolume() + ',' + u.getPan();",
       "50,-100,20,0"},
      {8,
       "var s = new Sound(); s.setTransform({ll: 50, lr: 50, rr: 0}); var t = s.getTransform(); t.ll = 1;"
       "r = s.getTransform().ll + ',' + t.lr + ',' + t.rr + ',' + t.rl;",
       "50,50,0,0"},
      {8,
       "var s = new Sound(); s.setVolume('x'); s.setTransform(3); r = s.getVolume() + ',' + "
       "s.getTransform().ll;",
       "100,100"},
  });
}

// Capabilities and the stage size are read-only for scripts: the writes are ignored without an
// error, and the real values are read back. scaleMode and align do take new values. Mouse.hide and
// Mouse.show return whether the pointer was visible before the call, so the first hide gives 1 and
// the two calls after it give 0. Removing a listener a second time reports false.
TEST(As2Lib, PlayerStageMouseAndSystem) {
  check({
      {8,
       "var c = System.capabilities; r = c.os + ',' + c.playerType + ',' + c.version.substr(0, 4) + ',' + "
       "c.hasAudio + ',' + (getVersion() == c.version);",
       "Linux,StandAlone,LNX ,true,true"},
      {8, "System.capabilities.os = 'x'; r = System.capabilities.os + ',' + (typeof $version);",
       "Linux,string"},
      {8,
       "Stage.width = 1; Stage.scaleMode = 'noScale'; Stage.align = 'TL'; r = Stage.width + ',' + "
       "Stage.height + ',' + Stage.scaleMode + ',' + Stage.align;",
       "550,400,noScale,TL"},
      {8,
       "var l = {}; r = Stage.addListener(l) + ',' + Stage.removeListener(l) + ',' + "
       "Stage.removeListener(l);",
       "true,true,false"},
      {8, "r = Mouse.hide() + ',' + Mouse.hide() + ',' + Mouse.show();", "1,0,0"},
  });
}

// The same object is added twice on purpose. It must be registered once, or the first move would
// already log two letters.
TEST(As2Lib, MouseListenersHearTheMouse) {
  swfgen::Movie m(8);
  m.doAction(swfgen::compileScript(
                 "r = ''; var l = {onMouseDown: function() { r += 'd'; }, onMouseUp: function() { r += 'u'; "
                 "Mouse.removeListener(this); },"
                 "onMouseMove: function() { r += 'm'; }}; Mouse.addListener(l); Mouse.addListener(l);"))
      .showFrame();
  // ASSERT rather than EXPECT, because the lines below dereference the player.
  auto p = playerFor(m);
  ASSERT_TRUE(p);
  p->start();
  p->mouseMove(10, 10);
  p->mouseDown();
  p->mouseUp();
  // onMouseUp removed the listener while the event was being delivered, so this second press must
  // add no further d to the log.
  p->mouseDown();
  EXPECT_EQ(p->variable("r"), "mdu");
}

// The test compiler has to throw on source it cannot read; otherwise a typing error in a case
// would show up as a wrong answer from the player. The samples are an absent operand, an unclosed
// string, a cut-off function, assignment to a number and a character outside the grammar.
TEST(As2Lib, ScriptCompilerRejectsBadSource) {
  for (const char* bad : {"r = ;", "r = 'open", "function (", "3 = 4;", "r = #;"})
    EXPECT_THROW(swfgen::compileScript(bad), std::logic_error) << bad;
}

// A rectangle excludes its right and bottom edges: with width 10, x = 10 is outside, and a
// neighbour starting there does not intersect. Setting left keeps the right edge, so right = 4,
// left = 2 gives x 2 and width 2, and inflate(1, 1) makes that x 1 and width 4. Scaling a matrix
// also scales the translation already in it: 10*2 = 20, 20*3 = 60. Inverting a matrix that has no
// inverse gives the identity. In ColorTransform.concat the argument's offset passes through the
// receiver's multiplier: 10 + 0.5*20 = 20. The rotated point is rounded because cos(Math.PI / 2)
// is not exactly 0.
TEST(As2Lib, Geometry) {
  check({
      {8,
       "var P = flash.geom.Point; var p = new P(3, 4); r = p.length + ' ' + p + ' ' + p.add(new P(1, 1)) + ' "
       "' + p.subtract(new P(1, 1));",
       "5 (x=3, y=4) (x=4, y=5) (x=2, y=3)"},
      {8,
       "var P = flash.geom.Point; var p = new P(3, 4); p.normalize(10); r = p + ' ' + P.distance(new P(0, "
       "0), new P(3, 4)) + ' ' + P.interpolate(new P(10, 0), new P(0, 0), 0.5) + ' ' + p.equals(new P(6, "
       "8));",
       "(x=6, y=8) 5 (x=5, y=0) true"},
      {8,
       "var q = new flash.geom.Rectangle(0, 0, 10, 20); r = q.right + ',' + q.bottom + ',' + q.contains(10, "
       "5) + ',' + q.contains(9, 5) + ' ' + q + ' ' + q.bottomRight;",
       "10,20,false,true (x=0, y=0, w=10, h=20) (x=10, y=20)"},
      {8,
       "var R = flash.geom.Rectangle; var q = new R(0, 0, 10, 20); r = q.intersection(new R(5, 5, 10, 10)) + "
       "' ' + q.union(new R(5, 5, 10, 10)) + ' ' + q.intersects(new R(10, 0, 5, 5)) + ' ' + "
       "q.intersection(new R(50, 50, 1, 1)).isEmpty();",
       "(x=5, y=5, w=5, h=10) (x=0, y=0, w=15, h=20) false true"},
      {8,
       "var q = new flash.geom.Rectangle(0, 0, 10, 20); q.right = 4; q.left = 2; q.inflate(1, 1); r = q + ' "
       "' + new flash.geom.Rectangle().isEmpty();",
       "(x=1, y=-1, w=4, h=22) true"},
      {8,
       "var m = new flash.geom.Matrix(); m.translate(10, 20); m.scale(2, 3); r = m + ' ' + "
       "m.transformPoint(new flash.geom.Point(1, 1)) + ' ' + m.deltaTransformPoint(new flash.geom.Point(1, "
       "1));",
       "(a=2, b=0, c=0, d=3, tx=20, ty=60) (x=22, y=63) (x=2, y=3)"},
      {8,
       "var m = new flash.geom.Matrix(2, 0, 0, 4, 10, 20); m.invert(); var n = new flash.geom.Matrix(); "
       "n.rotate(Math.PI / 2); var p = n.transformPoint(new flash.geom.Point(1, 0));"
       "r = m + ' ' + Math.round(p.x) + ',' + Math.round(p.y);",
       "(a=0.5, b=0, c=0, d=0.25, tx=-5, ty=-5) 0,1"},
      {8,
       "var m = new flash.geom.Matrix(0, 0, 0, 0, 1, 1); m.invert(); var c = m.clone(); c.concat(new "
       "flash.geom.Matrix(2, 0, 0, 2, 1, 1)); r = m + ' ' + c;",
       "(a=1, b=0, c=0, d=1, tx=0, ty=0) (a=2, b=0, c=0, d=2, tx=1, ty=1)"},
      {8,
       "var c = new flash.geom.ColorTransform(); c.rgb = 0xFF8000; r = c.redOffset + ',' + c.greenOffset + "
       "',' + c.redMultiplier + ',' + c.rgb + ',' + c.alphaMultiplier;",
       "255,128,0,16744448,1"},
      {8,
       "var c = new flash.geom.ColorTransform(0.5, 1, 1, 1, 10); c.concat(new flash.geom.ColorTransform(0.5, "
       "1, 1, 1, 20)); r = c.redMultiplier + ',' + c.redOffset;",
       "0.25,20"},
  });
}

// Assigning to the matrix or colorTransform property must change the clip itself, which is why the
// rows read _x, _xscale and _alpha: a matrix a of 2 is a scale of 200 percent and an alpha
// multiplier of 0.5 is 50. setRGB zeroes the colour multipliers and puts the colour in the
// offsets, so 0x33 comes back as rb 51, while alpha stays at 100. setTransform changes just the
// fields given, leaving ga at 100. A Color with no target answers undefined.
TEST(As2Lib, TransformAndColorReachTheClip) {
  check({
      {8,
       "_root.createEmptyMovieClip('m', 1); m._x = 10; var t = new flash.geom.Transform(m); r = t.matrix.tx;"
       "t.matrix = new flash.geom.Matrix(2, 0, 0, 2, 5, 6); r = r + ',' + m._x + ',' + m._y + ',' + "
       "m._xscale + ',' + t.concatenatedMatrix.a;",
       "10,5,6,200,2"},
      {8,
       "_root.createEmptyMovieClip('m', 1); var t = new flash.geom.Transform(m); t.colorTransform = new "
       "flash.geom.ColorTransform(1, 1, 1, 0.5);"
       "r = m._alpha + ',' + t.colorTransform.alphaMultiplier;",
       "50,0.5"},
      {8,
       "_root.createEmptyMovieClip('m', 1); var c = new Color(m); c.setRGB(0x336699); var t = "
       "c.getTransform(); r = c.getRGB().toString(16) + ',' + t.ra + ',' + t.rb + ',' + t.aa;",
       "336699,0,51,100"},
      {8,
       "_root.createEmptyMovieClip('m', 1); var c = new Color('m'); c.setTransform({ra: 50, gb: -20}); var t "
       "= c.getTransform(); r = t.ra + ',' + t.ga + ',' + t.gb;",
       "50,100,-20"},
      {8, "var c = new Color(); c.setRGB(1); r = typeof c.getRGB() + ',' + typeof c.getTransform();",
       "undefined,undefined"},
  });
}

// A class registered for an exported symbol must shape clips made in both ways: by attachMovie in
// a script and by a place tag on the timeline. The constructor counts its runs in made, so the 1
// after "ball" shows that it ran exactly once for that clip.
TEST(As2Lib, RegisteredClassShapesAttachedAndPlacedClips) {
  swfgen::Movie m(8);
  swfgen::Sprite ball;
  ball.place(1, square(m)).showFrame();
  const std::uint16_t id = m.defineSprite(ball);
  m.exportAsset(id, "ball");
  // The prototype is replaced before kind is added to it, and the class is registered before
  // attachMovie runs. In another order the method would be lost with the old prototype, or b would
  // be created as a plain clip.
  m
      .doAction(swfgen::compileScript(
          "function Ball() { this.made = (this.made ? this.made : 0) + 1; } Ball.prototype = new MovieClip();"
          "Ball.prototype.kind = function() { return 'ball'; }; Object.registerClass('ball', Ball);"
          "_root.attachMovie('ball', 'b', 1);"))
      .showFrame();
  // The placed clip is given no name here, so the script finds it by walking _root and taking the
  // movie clip that is not b. Ball inherits from a MovieClip, hence the instanceof test on n.
  m.place(5, id)
      .doAction(swfgen::compileScript("var n = null; for (var k in _root) if (_root[k]._name && _root[k] != "
                                      "b && typeof _root[k] == 'movieclip') n = _root[k];"
                                      "r = b.kind() + b.made + (b instanceof Ball) + ',' + n.kind() + n.made "
                                      "+ (n instanceof MovieClip);"))
      .showFrame();
  auto p = playerFor(m);
  ASSERT_TRUE(p);
  p->start();
  p->advance();
  EXPECT_EQ(p->variable("r"), "ball1true,ball1true");
}

// The 2 after the delay is passed to tick as step, and this must be the object given to
// setInterval. The calls bring n to 2, 4 and 6, and the third one clears the interval.
TEST(As2Lib, IntervalCallsAnObjectsMethodByName) {
  swfgen::Movie m(8);
  m.doAction(swfgen::compileScript("var o = {n: 0, tick: function(step) { this.n += step; r = this.n; if "
                                   "(this.n >= 6) clearInterval(id); }};"
                                   "var id = setInterval(o, 'tick', 1, 2);"))
      .showFrame()
      .showFrame();
  auto p = playerFor(m);
  ASSERT_TRUE(p);
  p->start();
  // Sleeping longer than the 1 ms interval makes a call due at each advance. Three calls are
  // enough, so the remaining rounds check that nothing fires after clearInterval; a further call
  // would leave 8 in r.
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    p->advance();
  }
  EXPECT_EQ(p->variable("r"), "6");
}

namespace {

// Keeps the start records of event sounds, as hex.
struct StartRecords : movie::SoundSink {
  // One entry per start, in call order, so comparing the whole vector checks the number and order
  // of starts as well as their contents.
  std::vector<std::string> starts;
  // Writes two lowercase digits per byte, high half first, so that a record can be compared with a
  // readable string.
  void startSound(const movie::TagRef&, std::span<const std::uint8_t> info) override {
    std::string hex;
    for (auto b : info) {
      static const char* digits = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    starts.push_back(hex);
  }
  // The interface has to be implemented in full, but this test needs just the event starts. An
  // empty streamClock means there is no stream to take the time from.
  void stopAllSounds() override {}
  void streamHead(TimelineKey, std::span<const std::uint8_t>) override {}
  void streamBlock(TimelineKey, int, std::span<const std::uint8_t>) override {}
  void streamStop(TimelineKey) override {}
  std::optional<double> streamClock(TimelineKey) const override { return std::nullopt; }
  void setMovieHalted(bool) override {}
};

}  // namespace

// The controls set on a Sound object must end up in the record handed to the sink. The first start
// uses the defaults and needs no more than a zero flag byte; the second carries an offset of 1
// second, 3 loops and an envelope; the third has an envelope that silences the right side.
TEST(As2Lib, SoundStartCarriesVolumePanOffsetAndLoops) {
  swfgen::Movie m(8);
  swfgen::Sound snd;
  snd.sampleCount = 4;
  snd.data = std::vector<std::uint8_t>(8, 0);
  m.exportAsset(m.defineSound(snd), "ding");
  m.doAction(swfgen::compileScript(
                 "var s = new Sound(); s.attachSound('ding'); s.start();"
                 "s.setVolume(50); s.setPan(50); s.start(1, 3);"
                 "var t = new Sound(); t.attachSound('ding'); t.setTransform({ll: 100, rr: 0}); t.start();"))
      .showFrame();
  auto p = playerFor(m);
  ASSERT_TRUE(p);
  StartRecords sink;
  // The sink must be in place before start(), since the script plays its sounds in the first
  // frame.
  p->setSoundSink(&sink);
  p->start();
  // Flags (envelope 0x08, loops 0x04, in point 0x01), in point 44100 samples, 3 loops, then one
  // envelope point at 0: left 50% of 50% (8192), right 50% (16384).
  const std::vector<std::string> want = {"00", "0d44ac00000300010000000000200040", "08010000000000800000"};
  // Numbers in the records are little-endian: 44ac0000 is 44100 and 0020 is 8192. The third record
  // has flag 0x08 alone, so its envelope follows at once: one point at 0, left 32768 (full) and
  // right 0.
  EXPECT_EQ(sink.starts, want);
}
