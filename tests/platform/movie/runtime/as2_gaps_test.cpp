// ActionScript 2 library behaviour checked script by script against the language reference:
// the Key object with its listeners, and what the player hands to it.
#include "fixture.h"
#include "swfgen/script.h"

using namespace rtest;

namespace {

struct KeyCase {
  std::vector<int> pressed;   // keyPress in order; a negative code is keyRelease of -code
  const char* script;         // run after the keys, sets r
  const char* want;
};

std::string afterKeys(const KeyCase& c) {
  swfgen::Movie m(8);
  m.doAction(swfgen::compileScript(
                 "var log = ''; var l = {};"
                 "l.onKeyDown = function() { log += 'd' + Key.getCode() + '/' + Key.getAscii() + ' '; };"
                 "l.onKeyUp = function() { log += 'u' + Key.getCode() + ' '; };"
                 "Key.addListener(l); stop();"))
      .showFrame();
  m.doAction(swfgen::compileScript(c.script)).showFrame();
  auto p = playerFor(m);
  if (!p) return "<no movie>";
  p->start();
  for (int k : c.pressed) k < 0 ? p->keyRelease(-k) : p->keyPress(k);
  // The second frame's script reads what the keys left.
  p->gotoFrame(1);
  return p->variable("r");
}

}  // namespace

// Key codes and ASCII values from the reference's table of keyboard keys (US keyboard).
TEST(As2Gaps, KeyCodesListenersAndState) {
  const KeyCase cases[] = {
      {{'a'}, "r = log;", "d65/97 "},
      {{'A'}, "r = log;", "d65/65 "},
      {{'7'}, "r = log;", "d55/55 "},
      {{'&'}, "r = log;", "d55/38 "},
      {{' '}, "r = log;", "d32/32 "},
      {{';', '='}, "r = log;", "d186/59 d187/61 "},
      {{',', '-', '.', '/'}, "r = log;", "d188/44 d189/45 d190/46 d191/47 "},
      {{'`', '[', '\\', ']', '\''}, "r = log;", "d192/96 d219/91 d220/92 d221/93 d222/39 "},
      {{8, 18, 13, 19}, "r = log;", "d8/8 d9/9 d13/13 d27/27 "},
      {{6, 5, 3, 4}, "r = log;", "d46/127 d45/0 d36/0 d35/0 "},
      {{1, 14, 2, 15, 16, 17}, "r = log;", "d37/0 d38/0 d39/0 d40/0 d33/0 d34/0 "},
      {{'b', -'b'}, "r = log;", "d66/98 u66 "},
      // isDown follows presses and releases, by key code.
      {{'q', 1}, "r = Key.isDown(81) + ',' + Key.isDown(Key.LEFT) + ',' + Key.isDown(82);", "true,true,false"},
      {{'q', -'q', 1}, "r = Key.isDown(81) + ',' + Key.isDown(Key.LEFT);", "false,true"},
      {{19, -19}, "r = Key.isDown(Key.ESCAPE) + ',' + Key.getCode();", "false,27"},
      // A listener taken away hears nothing more.
      {{'x'}, "Key.removeListener(l); r = log + Key.removeListener(l);", "d88/120 false"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(afterKeys(c), c.want) << c.script;
}

namespace {

struct Case {
  std::uint8_t version;
  const char* script;
  const char* want;
};

std::string run(std::uint8_t version, const char* script) {
  swfgen::Movie m(version);
  m.doAction(swfgen::compileScript(script)).showFrame();
  auto p = playerFor(m);
  if (!p) return "<no movie>";
  p->start();
  return p->variable("r");
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run(c.version, c.script), c.want) << "SWF " << int(c.version) << ": " << c.script;
}

}  // namespace

TEST(As2Gaps, GradientBoxAndPixelBounds) {
  check({
      {8, "var m = new flash.geom.Matrix(); m.createGradientBox(200, 100, 0, 0, 0); r = m;",
       "(a=0.1220703125, b=0, c=0, d=0.06103515625, tx=100, ty=50)"},
      {8, "var m = new flash.geom.Matrix(); m.createGradientBox(1638.4, 819.2, Math.PI / 2, 10, 20);"
          "r = Math.round(m.a * 1000) + ',' + m.b + ',' + m.c + ',' + Math.round(m.d * 1000) + ',' + m.tx + ',' + m.ty;",
       "0,1,-0.5,0,829.2,429.6"},
      {8, "var m = new flash.geom.Matrix(); m.createGradientBox(100, 50); r = m.a * 1638.4 + ',' + m.tx + ',' + m.ty;", "100,50,25"},
      {8, "_root.createEmptyMovieClip('c', 1); c.beginFill(0); c.moveTo(0, 0); c.lineTo(40, 0); c.lineTo(40, 30); c.lineTo(0, 30); c.endFill();"
          "c._x = 10.5; c._y = 20; c._xscale = 200; var b = new flash.geom.Transform(c).pixelBounds;"
          "r = b.x + ',' + b.y + ',' + b.width + ',' + b.height + ' ' + (b instanceof flash.geom.Rectangle);",
       "10,20,81,30 true"},
      {8, "_root.createEmptyMovieClip('e', 1); var b = new flash.geom.Transform(e).pixelBounds; r = b.width + ',' + b.height;", "0,0"},
  });
}

// A bare assignment on a timeline sets the clip's member, so accessors and watchers see it as
// they see `this.x = 5`.
TEST(As2Gaps, TimelineAssignmentReachesAccessorsAndWatchers) {
  check({
      {8, "var seen = ''; this.addProperty('x', function() { return 7; }, function(v) { seen += 'set' + v; });"
          "x = 5; r = seen + ',' + x;", "set5,7"},
      {8, "var seen = ''; this.watch('y', function(n, o, v) { seen += n + ':' + o + '>' + v; return v * 2; });"
          "y = 3; y = 4; r = seen + ',' + y;", "y:undefined>3y:6>4,8"},
      {8, "MovieClip.prototype.addProperty('z', function() { return 'g'; }, function(v) { _root.got = v; });"
          "z = 9; r = got + ',' + z;", "9,g"},
      {8, "this.watch('w', function(n, o, v) { return v; }); this.unwatch('w'); w = 2; r = w;", "2"},
  });
}
