// ActionScript 2 library behaviour checked script by script against the language reference:
// the Key object with its listeners, and what the player hands to it.
#include <algorithm>
#include <cstdlib>

#include "fixture.h"
#include "movie/sound_sink.h"
#include "swfgen/script.h"

using namespace rtest;

namespace {

constexpr int kModifier = 1000;

struct KeyCase {
  std::vector<int> pressed;  // keyPress in order; a negative code is keyRelease of -code,
                             // kModifier + code a modifier key going down, -(kModifier + code) up
  const char* script;        // run after the keys, sets r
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
  for (int k : c.pressed) {
    if (k >= kModifier || k <= -kModifier)
      p->modifierKey(std::abs(k) - kModifier, k > 0);
    else
      k < 0 ? p->keyRelease(-k) : p->keyPress(k);
  }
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
      {{'q', 1},
       "r = Key.isDown(81) + ',' + Key.isDown(Key.LEFT) + ',' + Key.isDown(82);",
       "true,true,false"},
      {{'q', -'q', 1}, "r = Key.isDown(81) + ',' + Key.isDown(Key.LEFT);", "false,true"},
      {{19, -19}, "r = Key.isDown(Key.ESCAPE) + ',' + Key.getCode();", "false,27"},
      // Shift, Control and Alt: key codes without characters; a held key's repeats say nothing.
      {{kModifier + 16, 'a'}, "r = log + Key.isDown(Key.SHIFT);", "d16/0 d65/97 true"},
      {{kModifier + 17, -(kModifier + 17)}, "r = log + Key.isDown(Key.CONTROL);", "d17/0 u17 false"},
      {{kModifier + 18, kModifier + 18, 'x'},
       "r = log + Key.isDown(18) + Key.getCode();",
       "d18/0 d88/120 true88"},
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
  for (const Case& c : cases)
    EXPECT_EQ(run(c.version, c.script), c.want) << "SWF " << int(c.version) << ": " << c.script;
}

}  // namespace

TEST(As2Gaps, GradientBoxAndPixelBounds) {
  check({
      {8, "var m = new flash.geom.Matrix(); m.createGradientBox(200, 100, 0, 0, 0); r = m;",
       "(a=0.1220703125, b=0, c=0, d=0.06103515625, tx=100, ty=50)"},
      {8,
       "var m = new flash.geom.Matrix(); m.createGradientBox(1638.4, 819.2, Math.PI / 2, 10, 20);"
       "r = Math.round(m.a * 1000) + ',' + m.b + ',' + m.c + ',' + Math.round(m.d * 1000) + ',' + m.tx + ',' "
       "+ m.ty;",
       "0,1,-0.5,0,829.2,429.6"},
      {8,
       "var m = new flash.geom.Matrix(); m.createGradientBox(100, 50); r = m.a * 1638.4 + ',' + m.tx + ',' + "
       "m.ty;",
       "100,50,25"},
      {8,
       "_root.createEmptyMovieClip('c', 1); c.beginFill(0); c.moveTo(0, 0); c.lineTo(40, 0); c.lineTo(40, "
       "30); c.lineTo(0, 30); c.endFill();"
       "c._x = 10.5; c._y = 20; c._xscale = 200; var b = new flash.geom.Transform(c).pixelBounds;"
       "r = b.x + ',' + b.y + ',' + b.width + ',' + b.height + ' ' + (b instanceof flash.geom.Rectangle);",
       "10,20,81,30 true"},
      {8,
       "_root.createEmptyMovieClip('e', 1); var b = new flash.geom.Transform(e).pixelBounds; r = b.width + "
       "',' + b.height;",
       "0,0"},
  });
}

// A bare assignment on a timeline sets the clip's member, so accessors and watchers see it as
// they see `this.x = 5`.
TEST(As2Gaps, TimelineAssignmentReachesAccessorsAndWatchers) {
  check({
      {8,
       "var seen = ''; this.addProperty('x', function() { return 7; }, function(v) { seen += 'set' + v; });"
       "x = 5; r = seen + ',' + x;",
       "set5,7"},
      {8,
       "var seen = ''; this.watch('y', function(n, o, v) { seen += n + ':' + o + '>' + v; return v * 2; });"
       "y = 3; y = 4; r = seen + ',' + y;",
       "y:undefined>3y:6>4,8"},
      {8,
       "MovieClip.prototype.addProperty('z', function() { return 'g'; }, function(v) { _root.got = v; });"
       "z = 9; r = got + ',' + z;",
       "9,g"},
      {8, "this.watch('w', function(n, o, v) { return v; }); this.unwatch('w'); w = 2; r = w;", "2"},
  });
}

// Pixels of bitmaps made by scripts, as the reference gives them: ARGB numbers, alpha forced
// opaque on bitmaps that are not transparent, areas cut to the bitmap.
TEST(As2Gaps, BitmapDataPixels) {
  const char* make =
      "var B = flash.display.BitmapData; var R = flash.geom.Rectangle; var P = flash.geom.Point;";
  const Case cases[] = {
      {8,
       "var b = new B(4, 3); r = b.getPixel32(0, 0) + ',' + b.getPixel(3, 2) + ',' + b.width + 'x' + "
       "b.height;",
       "4294967295,16777215,4x3"},
      {8,
       "var b = new B(4, 3, true, 0x80FF0000); r = b.getPixel32(1, 1) + ',' + b.getPixel(1, 1) + ',' + "
       "b.transparent;",
       "2164195328,16711680,true"},
      {8, "var b = new B(4, 3, false, 0x00123456); r = b.getPixel32(0, 0) + ',' + b.transparent;",
       "4279383126,false"},
      {8,
       "var b = new B(4, 3, true, 0); b.setPixel(1, 1, 0xABCDEF); b.setPixel32(2, 1, 0x7F010203);"
       "r = b.getPixel32(1, 1) + ',' + b.getPixel32(2, 1);",
       "11259375,2130772483"},
      {8, "var b = new B(4, 3, false, 0); b.setPixel32(0, 0, 0x10FF0000); r = b.getPixel32(0, 0);",
       "4294901760"},
      {8,
       "var b = new B(4, 3); b.setPixel(-1, 0, 0); b.setPixel(4, 0, 0); r = b.getPixel(-1, 0) + ',' + "
       "b.getPixel(9, 9) + ',' + b.getPixel32(3, 0);",
       "0,0,4294967295"},
      {8,
       "var b = new B(4, 3, true, 0); b.fillRect(new R(2, 1, 10, 10), 0xFF00FF00);"
       "r = b.getPixel(1, 1) + ',' + b.getPixel(2, 1) + ',' + b.getPixel(3, 2) + ',' + b.getPixel(2, 0);",
       "0,65280,65280,0"},
      {8,
       "var s = new B(2, 2, true, 0xFF0000FF); var b = new B(4, 4, true, 0); b.copyPixels(s, new R(0, 0, 2, "
       "2), new P(3, 3));"
       "r = b.getPixel(3, 3) + ',' + b.getPixel(2, 2) + ',' + b.getPixel32(0, 0);",
       "255,0,0"},
      {8,
       "var b = new B(3, 1, true, 0); b.setPixel32(0, 0, 0xFF000001); b.copyPixels(b, new R(0, 0, 2, 1), new "
       "P(1, 0));"
       "r = b.getPixel(0, 0) + ',' + b.getPixel(1, 0) + ',' + b.getPixel(2, 0);",
       "1,1,0"},
      {8,
       "var b = new B(2, 2, true, 0); var c = b.clone(); c.setPixel(0, 0, 5); r = b.getPixel(0, 0) + ',' + "
       "c.getPixel(0, 0) + ',' + c.width + ',' + (c instanceof B);",
       "0,5,2,true"},
      {8,
       "var b = new B(5, 7); var q = b.rectangle; r = q + ' ' + (q instanceof R) + ' ' + (b.rectangle != q);",
       "(x=0, y=0, w=5, h=7) true true"},
      {8, "var b = new B(2, 2); b.dispose(); r = b.getPixel32(0, 0) + ',' + b.width;", "0,-1"},
      {8, "var b = new B(3000, 2); r = b.width + ',' + b.getPixel(0, 0);", "-1,0"},
  };
  for (const Case& c : cases) {
    const std::string script = std::string(make) + c.script;
    EXPECT_EQ(run(c.version, script.c_str()), c.want) << c.script;
  }
}

// A bitmap of 2880 x 2880 takes 33,177,600 bytes: eight fit under the 256 MiB script memory
// cap, the rest are refused (width -1).
TEST(As2Gaps, BitmapDataCountsAgainstScriptMemory) {
  EXPECT_EQ(run(8,
                "var a = []; var made = 0; var i = 0; while (i < 20) { var b = new "
                "flash.display.BitmapData(2880, 2880);"
                "if (b.width == 2880) { a.push(b); made = made + 1; } i = i + 1; } r = made;"),
            "8");
}

namespace {

// Keeps which owner started each sound and the levels sent to owners afterwards.
struct OwnedSounds : movie::SoundSink {
  std::vector<std::string> log;
  void startSound(const movie::TagRef&, std::span<const std::uint8_t>) override { log.push_back("start"); }
  void startOwnedSound(std::uintptr_t owner, const movie::TagRef&, std::span<const std::uint8_t>) override {
    log.push_back("start" + std::to_string(owner != 0));
    owners.push_back(owner);
  }
  void setOwnerLevels(std::uintptr_t owner, double left, double right) override {
    const auto at = std::find(owners.begin(), owners.end(), owner);
    log.push_back("s" + std::to_string(at - owners.begin()) + ":" + std::to_string(int(left * 100)) + "/" +
                  std::to_string(int(right * 100)));
  }
  void stopAllSounds() override {}
  void streamHead(TimelineKey, std::span<const std::uint8_t>) override {}
  void streamBlock(TimelineKey, int, std::span<const std::uint8_t>) override {}
  void streamStop(TimelineKey) override {}
  std::optional<double> streamClock(TimelineKey) const override { return std::nullopt; }
  void setMovieHalted(bool) override {}
  std::vector<std::uintptr_t> owners;
};

}  // namespace

TEST(As2Gaps, SoundLevelsReachSoundsAlreadyPlaying) {
  swfgen::Movie m(8);
  swfgen::Sound snd;
  snd.sampleCount = 4;
  snd.data = std::vector<std::uint8_t>(8, 0);
  m.exportAsset(m.defineSound(snd), "ding");
  m.doAction(swfgen::compileScript(
                 "var q = new Sound(); q.attachSound('ding'); q.setVolume(10);"  // plays nothing yet
                 "var s = new Sound(); s.attachSound('ding'); s.start(); s.start(); s.setVolume(50);"
                 "s.setPan(-100); s.setTransform({ll: 50, rr: 100});"
                 "var t = new Sound(); t.attachSound('ding'); t.start(); t.setVolume(200);"))
      .showFrame();
  auto p = playerFor(m);
  ASSERT_TRUE(p);
  OwnedSounds sink;
  p->setSoundSink(&sink);
  p->start();
  // Both of s's sounds share one owner; pan -100 silences the right; levels stop at full.
  const std::vector<std::string> want = {"start1",  "start1", "s0:50/50",  "s0:50/0",
                                         "s0:25/0", "start1", "s2:100/100"};
  EXPECT_EQ(sink.log, want);
  ASSERT_EQ(sink.owners.size(), 3u);
  EXPECT_EQ(sink.owners[0], sink.owners[1]);
  EXPECT_NE(sink.owners[0], sink.owners[2]);
}
