// The display list as ActionScript 3 sees it: programs compiled by haxe build and reorder
// child lists, move objects, send events through the list, and meet timeline symbols made by
// swfgen around haxe's code. Expected values are the language reference's.
#include <gtest/gtest.h>

#include "haxe_harness.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "movie/sound_sink.h"
#include "swfgen/swfgen.h"
#include "need.h"

namespace {

#define REQUIRE_HAXE() VFP_NEED_TOOL(avm2test::haxeAvailable(), "haxe is not installed")

const char* kHeader = R"(
import flash.display.*;
import flash.events.*;
import flash.geom.Point;
)";

std::string mainWith(const std::string& classes, const std::string& body) {
  return std::string(kHeader) + classes +
         "class Main {\n"
         "  static function t(v:Dynamic) { untyped __global__[\"trace\"](v); }\n"
         "  static function names(c:DisplayObjectContainer):String {\n"
         "    var s = []; for (i in 0...c.numChildren) s.push(c.getChildAt(i).name); return s.join(\",\");\n"
         "  }\n"
         "  static function main() {\n    var root = flash.Lib.current;\n" +
         body + "\n  }\n}\n";
}

std::vector<unsigned char> compile(const std::string& source) {
  std::string error;
  auto swf = avm2test::compileHaxe(source, error);
  EXPECT_FALSE(swf.empty()) << error;
  return swf;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

// The ABC and document binding of a haxe movie, put on a timeline that swfgen writes.
std::vector<unsigned char> aroundTimeline(const std::vector<unsigned char>& haxeSwf,
                                          const std::function<void(swfgen::Movie&)>& timeline,
                                          std::vector<std::pair<std::uint16_t, std::string>> symbols) {
  auto decoded = movie::decode(haxeSwf);
  if (!decoded.movie) return {};
  swfgen::Movie m(10, 400, 300, 24);
  m.fileAttributes(0x08);
  timeline(m);
  for (const movie::TagRef& t : decoded.movie->root.frames[0].tags)
    if (t.code == 82 || t.code == 76) m.tag(t.code, {t.body.begin(), t.body.end()});
  m.tag(76, swfgen::symbolClassBody(symbols));
  m.showFrame(3);
  return m.bytes();
}

TEST(DisplayList, ChildListsKeepOrderAndReportMisuse) {
  REQUIRE_HAXE();
  const auto r = avm2test::play(compile(mainWith("", R"(
    var a = new Sprite(); a.name = "a";
    var b = new Sprite(); b.name = "b";
    var c = new Shape(); c.name = "c";
    root.addChild(a); root.addChild(b); root.addChildAt(c, 0);
    t(names(root) + " " + root.getChildIndex(a) + " " + root.getChildByName("b").name);
    root.setChildIndex(c, 2); t(names(root));
    root.swapChildren(a, c); t(names(root));
    root.addChild(a); t(names(root));
    root.swapChildrenAt(0, 2); t(names(root));
    var inner = new Sprite(); inner.name = "inner"; a.addChild(inner);
    t(root.contains(inner) + " " + a.contains(b) + " " + (inner.parent == a) + " " + (inner.root == root) + " " + (inner.stage != null));
    b.addChild(inner); t(a.numChildren + " " + b.numChildren + " " + (inner.parent == b));
    var loose = new Sprite(); loose.addChild(new Sprite());
    t((loose.stage == null) + " " + (loose.parent == null) + " " + loose.numChildren);
    root.removeChild(b); t(names(root) + " " + (b.parent == null) + " " + (inner.stage == null));
    t(root.removeChildAt(0).name + " " + names(root));
    for (f in [function() root.addChild(root), function() inner.addChild(b), function() a.removeChild(root),
               function() root.getChildAt(7), function() root.addChildAt(b, 9), function() root.addChild(null)])
      try { f(); t("no error"); } catch (e:Dynamic) t(Type.getClassName(Type.getClass(e)) + " " + e.errorID);
  )")));
  EXPECT_EQ(joined(r.traces),
            "c,a,b 1 b\n"
            "a,b,c\n"
            "c,b,a\n"
            "c,b,a\n"
            "a,b,c\n"
            "true false true true true\n"
            "0 1 true\n"
            "true true 1\n"
            "a,c true true\n"
            "a c\n"
            "ArgumentError 2024\n"
            "ArgumentError 2150\n"
            "ArgumentError 2025\n"
            "RangeError 2006\n"
            "RangeError 2006\n"
            "TypeError 2007\n")
      << joined(r.warnings);
}

TEST(DisplayList, TransformsAndCoordinateSpaces) {
  REQUIRE_HAXE();
  const auto r = avm2test::play(compile(mainWith("", R"(
    var a = new Sprite(); root.addChild(a);
    var b = new Sprite(); a.addChild(b);
    a.x = 10; a.y = 20; a.scaleX = 2; b.x = 5; b.y = 1;
    var g = b.localToGlobal(new Point(1, 1)); t(g.x + "," + g.y);
    var l = b.globalToLocal(new Point(22, 22)); t(l.x + "," + l.y);
    a.rotation = 90; t(Math.round(a.rotation) + " " + Math.round(a.scaleX * 100) / 100 + " " + a.scaleY);
    var g2 = b.localToGlobal(new Point(0, 0)); t(Math.round(g2.x) + "," + Math.round(g2.y));
    a.rotation = 270; t(a.rotation);
    a.alpha = 0.5; a.visible = false; t(a.alpha + " " + a.visible);
    a.x = Math.NaN; t(a.x);
  )")));
  EXPECT_EQ(joined(r.traces), "22,22\n1,1\n90 2 1\n9,30\n-90\n0.5 false\n10\n") << joined(r.warnings);
}

TEST(DisplayList, EventsFlowThroughCaptureTargetAndBubble) {
  REQUIRE_HAXE();
  const auto r = avm2test::play(compile(mainWith("", R"(
    var a = new Sprite(); root.addChild(a);
    var b = new Sprite(); a.addChild(b);
    root.stage.addEventListener("ping", function(e:Event) t("stage capture " + e.eventPhase), true);
    root.addEventListener("ping", function(e:Event) t("root bubble " + e.eventPhase + " " + (e.target == b) + " " + (e.currentTarget == root)));
    a.addEventListener("ping", function(e:Event) t("a capture " + e.eventPhase), true);
    b.addEventListener("ping", function(e:Event) t("b low"), false, -1);
    b.addEventListener("ping", function(e:Event) t("b high " + e.eventPhase), false, 5);
    b.dispatchEvent(new Event("ping", true));
    t("-- no bubbling");
    b.dispatchEvent(new Event("ping", false));
    t("-- stopped");
    a.addEventListener("halt", function(e:Event) { t("a halt"); e.stopPropagation(); });
    a.addEventListener("halt", function(e:Event) t("a halt again"));
    root.addEventListener("halt", function(e:Event) t("root halt"));
    b.dispatchEvent(new Event("halt", true));
    b.addEventListener("now", function(e:Event) { t("first"); e.stopImmediatePropagation(); });
    b.addEventListener("now", function(e:Event) t("second"));
    b.dispatchEvent(new Event("now", true));
    t("-- list changes");
    var c = new Sprite();
    c.addEventListener(Event.ADDED, function(e:Event) t("added " + (e.target == c)));
    c.addEventListener(Event.ADDED_TO_STAGE, function(e:Event) t("addedToStage"));
    c.addEventListener(Event.REMOVED, function(e:Event) t("removed"));
    c.addEventListener(Event.REMOVED_FROM_STAGE, function(e:Event) t("removedFromStage"));
    root.addEventListener(Event.ADDED, function(e:Event) if (e.target == c) t("root saw added"));
    var off = new Sprite(); off.addChild(c);
    root.addChild(off);
    off.removeChild(c);
    var count = 0;
    c.addEventListener(Event.ENTER_FRAME, function(e:Event) count++);
    root.addChild(c);
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) { if (count == 2) t("two enterFrames on the list"); });
  )")),
                                4);
  EXPECT_EQ(joined(r.traces),
            "stage capture 1\na capture 1\nb high 2\nb low\nroot bubble 3 true true\n"
            "-- no bubbling\nstage capture 1\na capture 1\nb high 2\nb low\n"
            "-- stopped\na halt\na halt again\nfirst\n"
            "-- list changes\nadded true\naddedToStage\nremoved\nremovedFromStage\nadded true\nroot saw "
            "added\naddedToStage\n"
            "two enterFrames on the list\n")
      << joined(r.warnings);
}

TEST(DisplayList, TimelineSymbolsBecomeTheirClassesWithNamedChildrenFirst) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith(R"(
class Ball extends MovieClip {
  public var inner:MovieClip;
  public function new() {
    super();
    untyped __global__["trace"]("Ball " + (inner != null) + " " + inner.name + " " + name + " " + totalFrames + " " + (parent != null));
    stop();
  }
}
)",
                                    R"(
    var k = Ball;
    var ball:Dynamic = root.getChildByName("ball");
    t(Std.is(ball, Ball) + " " + (ball.inner == ball.getChildAt(0)) + " " + ball.currentFrame + " " + ball.numChildren);
    ball.gotoAndStop("end"); t(ball.currentFrame + " " + ball.currentLabel);
    ball.gotoAndStop(2); t(ball.currentFrame + " " + ball.currentLabel + " " + ball.currentLabels.length);
    try ball.gotoAndStop("nowhere") catch (e:Dynamic) t("label error " + e.errorID);
    ball.x = 50; t(ball.x);
    t(names(root));
  )"));
  const auto movie = aroundTimeline(swf,
                                    [](swfgen::Movie& m) {
                                      swfgen::Sprite inner;
                                      inner.showFrame();
                                      const auto innerId = m.defineSprite(inner, 1);
                                      swfgen::Sprite ball;
                                      ball.place(1, innerId, swfgen::Place().withName("inner"));
                                      ball.showFrame();
                                      ball.frameLabel("mid").showFrame();
                                      ball.frameLabel("end").showFrame();
                                      m.defineSprite(ball, 2);
                                      m.place(1, 2, swfgen::Place().withName("ball"));
                                      m.place(2, 1, swfgen::Place().withName("other"));
                                    },
                                    {{2, "Ball"}});
  ASSERT_FALSE(movie.empty());
  const auto r = avm2test::play(movie, 3);
  EXPECT_EQ(joined(r.traces),
            "Ball true inner ball 3 true\n"
            "true true 1 1\n"
            "3 end\n"
            "2 mid 2\n"
            "label error 2109\n"
            "50\n"
            "ball,other\n")
      << joined(r.warnings);
}

}  // namespace

namespace {

// Plays `movie` with a pointer: a list of (x, y) stage pixels to click, a frame between each.
struct Clicked {
  std::vector<std::string> traces;
  int frame = 0;
  bool playing = false;
};
Clicked clickThrough(const std::vector<unsigned char>& bytes,
                     const std::vector<std::pair<double, double>>& clicks, int keyAfter = 0) {
  Clicked out;
  auto decoded = movie::decode(bytes);
  if (!decoded.movie) return out;
  movie::Player p(decoded.movie);
  movie::PlayerHooks hooks;
  hooks.trace = [&](const std::string& s) { out.traces.push_back(s); };
  p.setHooks(std::move(hooks));
  p.start();
  p.advance();
  for (auto [x, y] : clicks) {
    p.mouseMove(x * 20, y * 20);
    p.mouseDown();
    p.mouseUp();
    p.advance();
  }
  if (keyAfter) p.keyPress(keyAfter), p.keyRelease(keyAfter);
  out.frame = p.currentFrame();
  out.playing = p.playing();
  return out;
}

// A 100 x 50 px box at (0, 0) as shape 1, a button of it as 2, a sprite holding it as 3.
void boxes(swfgen::Movie& m) {
  swfgen::Shape box;
  box.rectangle(0, 0, 2000, 1000, box.solidFill({200, 0, 0}));
  m.defineShape(box, 3, 1);
  swfgen::Button b;
  b.records.push_back(swfgen::ButtonRecord::of(0xF, 1));
  m.defineButton2(b, 2);
  swfgen::Sprite s;
  s.place(1, 1);
  s.showFrame();
  m.defineSprite(s, 3);
  m.place(1, 2, swfgen::Place().withMatrix(swfgen::translate(10, 10)).withName("playButton"));
  m.place(2, 3, swfgen::Place().withMatrix(swfgen::translate(200, 100)).withName("panel"));
}

}  // namespace

TEST(DisplayList, ClicksReachButtonsAndSpritesAndATitleResumes) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith("", R"(
    root.stop();
    var button:Dynamic = root.getChildByName("playButton");
    var panel:Dynamic = root.getChildByName("panel");
    t(Type.getClassName(Type.getClass(button)) + " " + Type.getClassName(Type.getClass(panel)));
    button.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) { t("play"); root.play(); });
    panel.addEventListener(MouseEvent.MOUSE_DOWN, function(e:MouseEvent)
      t("down " + e.localX + "," + e.localY + " " + e.stageX + "," + e.stageY + " " + (e.target == panel)));
    root.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) t("root heard click " + (e.target == panel) + " " + e.eventPhase));
    root.stage.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) if (e.target == root.stage) t("stage click"));
    root.stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) t("key " + e.keyCode + " " + e.charCode));
  )"));
  const auto halted = clickThrough(aroundTimeline(swf, boxes, {}), {{210, 105}, {390, 290}}, 'a');
  EXPECT_EQ(joined(halted.traces),
            "flash.display.SimpleButton flash.display.MovieClip\n"
            "down 10,5 210,105 true\nroot heard click true 3\n"
            "stage click\n"
            "key 65 97\n");
  EXPECT_FALSE(halted.playing);
  EXPECT_EQ(halted.frame, 0);
  const auto resumed = clickThrough(aroundTimeline(swf, boxes, {}), {{30, 20}});
  EXPECT_EQ(joined(resumed.traces),
            "flash.display.SimpleButton flash.display.MovieClip\nplay\nroot heard click false 3\n");
  EXPECT_TRUE(resumed.playing);
  EXPECT_EQ(resumed.frame, 1);
}

TEST(DisplayList, SizesBoundsAndHitTestsComeFromWhatIsDrawn) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith("", R"(
    var panel:Dynamic = root.getChildByName("panel");
    var button:Dynamic = root.getChildByName("playButton");
    t(panel.width + "x" + panel.height);
    var b = panel.getBounds(root); t(b.x + "," + b.y + " " + b.width + "x" + b.height);
    var own = panel.getBounds(panel); t(own.x + "," + own.y + " " + own.width + "x" + own.height);
    t(panel.hitTestPoint(250, 120, true) + " " + panel.hitTestPoint(199, 120, true) + " " + panel.hitTestPoint(250, 120));
    t(panel.hitTestObject(button) + " " + panel.hitTestObject(panel));
    panel.width = 50; panel.height = 100; t(panel.scaleX + " " + panel.scaleY + " " + panel.width + "x" + panel.height);
    var empty = new Sprite(); root.addChild(empty); t(empty.width + " " + empty.hitTestPoint(0, 0));
    empty.width = 10; t(empty.scaleX);
  )"));
  const auto r = clickThrough(aroundTimeline(swf, boxes, {}), {});
  EXPECT_EQ(joined(r.traces),
            "100x50\n200,100 100x50\n0,0 100x50\ntrue false true\nfalse true\n0.5 2 50x100\n0 false\n1\n");
}

TEST(DisplayList, MouseEnabledChoosesTargetsAndDragsFollowThePointer) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith("", R"(
    var panel:Dynamic = root.getChildByName("panel");
    var button:Dynamic = root.getChildByName("playButton");
    panel.mouseEnabled = false; button.mouseEnabled = false;
    root.stage.addEventListener(MouseEvent.CLICK, function(e:MouseEvent)
      t("click on " + (e.target == root.stage ? "stage" : e.target == panel ? "panel" : "other")));
    var clicks = 0;
    root.stage.addEventListener(MouseEvent.MOUSE_UP, function(e:MouseEvent) {
      clicks++;
      if (clicks == 2) { panel.mouseEnabled = true; panel.startDrag(); }
      if (clicks == 3) { panel.stopDrag(); t("dragged to " + panel.x + "," + panel.y); }
    });
  )"));
  // Both under the pointer ignore it; then the panel follows the pointer, keeping its offset
  // from where the drag began (170, 80), and takes the clicks where it lands.
  const auto r = clickThrough(aroundTimeline(swf, boxes, {}), {{210, 105}, {30, 20}, {250, 150}, {430, 240}});
  EXPECT_EQ(joined(r.traces),
            "click on stage\nclick on stage\ndragged to 420,230\nclick on stage\nclick on panel\n");
}

TEST(DisplayList, FrameScriptsOfSymbolClipsRunAsTheirTimelinesEnterFrames) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith(R"(
class Spinner extends MovieClip {
  public function new() {
    super();
    addFrameScript(0, function() untyped __global__["trace"]("spinner frame " + currentFrame),
                   2, function() { untyped __global__["trace"]("spinner frame " + currentFrame + ", stops"); stop(); });
  }
}
)",
                                    "var k = Spinner;"));
  const auto movie = aroundTimeline(swf,
                                    [](swfgen::Movie& m) {
                                      swfgen::Sprite s;
                                      s.showFrame(3);
                                      m.defineSprite(s, 4);
                                      m.place(1, 4, swfgen::Place().withName("spinner"));
                                    },
                                    {{4, "Spinner"}});
  const auto r = avm2test::play(movie, 8);
  EXPECT_EQ(joined(r.traces), "spinner frame 1\nspinner frame 3, stops\n") << joined(r.warnings);
}

TEST(DisplayList, TransformMatrixColourAndBlendModeReachTheNode) {
  REQUIRE_HAXE();
  const auto r = avm2test::play(compile(mainWith("", R"(
    var a = new Sprite(); root.addChild(a);
    a.x = 10; a.scaleY = 3;
    t(a.transform.matrix.toString());
    var m = new flash.geom.Matrix(); m.scale(2, 2); m.translate(5, 6); m.rotate(Math.PI / 2);
    t(Math.round(m.a * 100) / 100 + " " + m.b + " " + m.c + " " + Math.round(m.d * 100) / 100 + " " + m.tx + " " + m.ty);
    m = new flash.geom.Matrix(2, 0, 0, 4, 7, 8);
    a.transform.matrix = m; t(a.x + " " + a.y + " " + a.scaleX + " " + a.scaleY);
    var p = m.clone(); p.invert(); var q = p.transformPoint(new Point(9, 12)); t(q.x + "," + q.y);
    var b = new Sprite(); a.addChild(b); b.x = 1;
    t(b.transform.concatenatedMatrix.tx);
    var c = new flash.geom.ColorTransform(0.5, 1, 1, 0.25, 10, 0, 0, 0);
    a.transform.colorTransform = c;
    t(a.alpha + " " + a.transform.colorTransform.redMultiplier + " " + a.transform.colorTransform.redOffset);
    c.color = 0x336699; t(c.redOffset + " " + c.greenOffset + " " + c.blueOffset + " " + c.redMultiplier + " " + StringTools.hex(c.color));
    var d:Dynamic = a; t(d.blendMode); d.blendMode = "multiply"; t(d.blendMode); d.blendMode = "nonsense"; t(d.blendMode);
  )")));
  EXPECT_EQ(
      joined(r.traces),
      "(a=1, b=0, c=0, d=3, tx=10, ty=0)\n0 2 -2 0 -6 5\n7 8 2 4\n1,1\n9\n0.25 0.5 10\n51 102 153 0 336699\n"
      "normal\nmultiply\nmultiply\n")
      << joined(r.warnings);
}

namespace {
// Records what the movie asks of the sound path.
struct RecordingSink : movie::SoundSink {
  std::vector<std::string> calls;
  void startSound(const movie::TagRef& s, std::span<const std::uint8_t> info) override {
    std::string c = "start " + std::to_string(s.body.size() >= 2 ? s.body[0] | s.body[1] << 8 : -1);
    for (auto b : info) c += " " + std::to_string(b);
    calls.push_back(c);
  }
  void stopAllSounds() override { calls.push_back("stop all"); }
  void streamHead(TimelineKey, std::span<const std::uint8_t>) override {}
  void streamBlock(TimelineKey, int, std::span<const std::uint8_t>) override {}
  void streamStop(TimelineKey) override {}
  std::optional<double> streamClock(TimelineKey) const override { return std::nullopt; }
  void setMovieHalted(bool) override {}
};
}  // namespace

TEST(DisplayList, EmbeddedSoundClassesPlayThroughTheSoundPath) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith("class Beep extends flash.media.Sound {}\n", R"(
    t(new Beep().play() != null);
    t(new Beep().play(0, 3) != null);
    t(new flash.media.Sound().play() == null);
    flash.media.SoundMixer.stopAll();
  )"));
  const auto bytes = aroundTimeline(swf,
                                    [](swfgen::Movie& m) {
                                      swfgen::Sound s;
                                      s.sampleCount = 4;
                                      s.data.assign(8, 0);
                                      m.defineSound(s, 5);
                                    },
                                    {{5, "Beep"}});
  auto decoded = movie::decode(bytes);
  ASSERT_TRUE(decoded.movie);
  RecordingSink sink;
  std::vector<std::string> traces;
  {
    movie::Player p(decoded.movie);
    movie::PlayerHooks hooks;
    hooks.trace = [&](const std::string& s) { traces.push_back(s); };
    p.setHooks(std::move(hooks));
    p.setSoundSink(&sink);
    p.start();
    p.advance();
  }
  EXPECT_EQ(joined(traces), "true\ntrue\ntrue\n");
  ASSERT_GE(sink.calls.size(), 3u);
  EXPECT_EQ(sink.calls[0], "start 5 0");
  EXPECT_EQ(sink.calls[1], "start 5 4 3 0");
  EXPECT_EQ(sink.calls[2], "stop all");
}

TEST(DisplayList, TheStageHoldsTheRootAndWhatScriptsPutOnIt) {
  REQUIRE_HAXE();
  const auto r = avm2test::play(compile(mainWith("", R"(
    var st = root.stage;
    var s = new Sprite(); s.name = "top";
    var below = new Sprite(); below.name = "below"; root.addChild(below);
    t(st.numChildren + " " + (st.getChildAt(0) == root) + " " + (root.parent == st) + " " + (st.root == st) + " " +
      root.name + " " + (st.getChildByName("root1") == root));
    s.addEventListener(Event.ADDED_TO_STAGE, function(e:Event) t("top on stage"));
    st.addEventListener(Event.ADDED, function(e:Event) t("stage saw added " + e.eventPhase));
    st.addChild(s);
    t((s.stage == st) + " " + st.contains(s) + " " + st.contains(below) + " " + names(root) + " " + st.numChildren +
      " " + (st.getChildAt(1) == s) + " " + (s.parent == st) + " " + (s.root == st) + " " + (below.root == root));
    root.addEventListener("ping", function(e:Event) t("root heard ping"));
    st.addEventListener("ping", function(e:Event) t("stage heard ping " + e.eventPhase));
    s.dispatchEvent(new Event("ping", true));
    st.setChildIndex(s, 0); t(st.getChildIndex(root) + " " + (st.getChildAt(0) == s));
    try st.addChildAt(root, 5) catch (e:Dynamic) t("index error " + e.errorID);
    st.removeChild(s); t((s.stage == null) + " " + st.numChildren);
  )")));
  EXPECT_EQ(joined(r.traces),
            "1 true true true root1 true\n"
            "stage saw added 3\ntop on stage\n"
            "true true true below 2 true true true true\n"
            "stage heard ping 3\n"
            "1 true\n"
            "index error 2006\n"
            "true 1\n")
      << joined(r.warnings);
}

TEST(DisplayList, AFramesEventsComeInTheDocumentedOrder) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith("", R"(
    var log = [];
    for (type in [Event.ENTER_FRAME, Event.FRAME_CONSTRUCTED, Event.EXIT_FRAME])
      root.addEventListener(type, function(e:Event) log.push(e.type + " " + root.currentFrame));
    untyped root.addFrameScript(1, function() log.push("script 2"));
    var done = false;
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) if (root.currentFrame == 3 && !done) { done = true; t(log.join(", ")); });
  )"));
  // The document is built while frame 1 is constructed: its listeners hear that frame's end.
  const auto r = avm2test::play(aroundTimeline(swf, [](swfgen::Movie&) {}, {}), 4);
  EXPECT_EQ(joined(r.traces),
            "frameConstructed 1, exitFrame 1, enterFrame 2, frameConstructed 2, script 2, exitFrame 2, "
            "enterFrame 3, frameConstructed 3, exitFrame 3\n")
      << joined(r.warnings);
}

namespace {

// The haxe movie's code in frame 1 of a swfgen timeline: `first` writes frame 1's content,
// `later` the frames after it.
std::vector<unsigned char> overFrames(const std::vector<unsigned char>& haxeSwf,
                                      const std::function<void(swfgen::Movie&)>& first,
                                      const std::function<void(swfgen::Movie&)>& later) {
  auto decoded = movie::decode(haxeSwf);
  if (!decoded.movie) return {};
  swfgen::Movie m(10, 400, 300, 24);
  m.fileAttributes(0x08);
  first(m);
  for (const movie::TagRef& t : decoded.movie->root.frames[0].tags)
    if (t.code == 82 || t.code == 76) m.tag(t.code, {t.body.begin(), t.body.end()});
  m.showFrame();
  later(m);
  return m.bytes();
}

}  // namespace

TEST(DisplayList, TimelineRemovalsSendRemovedWhileTheChildIsStillInPlace) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith("", R"(
    var log = [];
    var box:Dynamic = root.getChildByName("box");
    var inner:Dynamic = box.getChildByName("inner");
    var other:Dynamic = root.getChildByName("other");
    root.addEventListener(Event.REMOVED, function(e:Event) { var d:Dynamic = e.target;
      log.push("removed " + d.name + " " + e.eventPhase + " " + (d.parent == root)); });
    box.addEventListener(Event.REMOVED_FROM_STAGE, function(e:Event) log.push("box off " + (box.stage != null)));
    inner.addEventListener(Event.REMOVED_FROM_STAGE, function(e:Event) log.push("inner off " + e.bubbles));
    other.addEventListener(Event.REMOVED, function(e:Event) log.push("other hears " + e.eventPhase));
    var done = false;
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) {
      if (done) return;
      t(root.currentFrame + ": " + log.join(", ")); log = [];
      if (root.currentFrame == 3) { done = true; root.gotoAndStop(1); t("seek: " + log.join(", ") + " " + names(root)); }
    });
  )"));
  const auto movie = overFrames(
      swf,
      [](swfgen::Movie& m) {
        swfgen::Sprite empty;
        empty.showFrame();
        m.defineSprite(empty, 1);
        swfgen::Sprite box;
        box.place(1, 1, swfgen::Place().withName("inner"));
        box.showFrame();
        m.defineSprite(box, 2);
        m.defineSprite(empty, 3);
        m.place(1, 2, swfgen::Place().withName("box"));
        m.place(2, 1, swfgen::Place().withName("other"));
      },
      [](swfgen::Movie& m) {
        m.remove(1).showFrame();  // RemoveObject2
        m.replace(2, 3, swfgen::Place().withName("other2")).showFrame();
        m.showFrame();
      });
  ASSERT_FALSE(movie.empty());
  const auto r = avm2test::play(movie, 4);
  EXPECT_EQ(joined(r.traces),
            "1: \n"
            "2: removed box 3 true, box off true, inner off false\n"
            "3: other hears 2, removed other 3 true\n"
            "seek: removed other2 3 true box,other\n")
      << joined(r.warnings);
}

TEST(DisplayList, TheRootsScenesCountFramesAndLabelsFromTheirStart) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith("", R"(
    var r:Dynamic = root;
    function labels(a:Array<Dynamic>) return [for (l in a) l.name + "@" + l.frame].join(",");
    function at() return r.currentScene.name + " " + r.currentFrame;
    var s:Array<Dynamic> = r.scenes;
    t(s.length + " " + s[0].name + " " + s[0].numFrames + " " + s[1].name + " " + s[1].numFrames + " " + labels(s[1].labels));
    t(at() + " " + r.totalFrames + " " + labels(r.currentLabels));
    r.gotoAndStop(2, "Main"); t(at() + " " + labels(r.currentLabels) + " " + r.currentScene.numFrames);
    r.prevScene(); t(at());
    r.nextScene(); r.nextScene(); t(at());
    r.gotoAndStop(9, "Intro"); t(at());
    r.gotoAndStop(1); t(at());
    try r.gotoAndStop(1, "Nowhere") catch (e:Dynamic) t("scene error " + e.errorID);
    try r.gotoAndStop("go", "Intro") catch (e:Dynamic) t("label error " + e.errorID);
    r.gotoAndStop("go"); t(at());
  )"));
  const auto movie = overFrames(
      swf,
      [](swfgen::Movie& m) {
        // Scenes "Intro" from frame 0 and "Main" from frame 2; labels "intro" at 0, "go" at 3.
        m.tag(86, {2, 0, 'I', 'n', 't', 'r', 'o', 0,   2, 'M', 'a', 'i', 'n',
                   0, 2, 0,   'i', 'n', 't', 'r', 'o', 0, 3,   'g', 'o', 0});
      },
      [](swfgen::Movie& m) { m.showFrame(4); });
  ASSERT_FALSE(movie.empty());
  const auto r = avm2test::play(movie, 1);
  EXPECT_EQ(joined(r.traces),
            "2 Intro 2 Main 3 go@2\n"
            "Intro 1 5 intro@1\n"
            "Main 2 go@2 3\n"
            "Intro 1\n"
            "Main 1\n"
            "Intro 2\n"
            "Intro 1\n"
            "scene error 2108\n"
            "label error 2109\n"
            "Main 2\n")
      << joined(r.warnings);
}

TEST(DisplayList, TimelinePlacementsSendAddedAndAddedToStageBeforeTheFrameIsConstructed) {
  REQUIRE_HAXE();
  const auto swf = compile(mainWith("", R"(
    var log = [];
    function name(e:Event) { var d:Dynamic = e.target; return d.name; }
    root.addEventListener(Event.ADDED, function(e:Event) log.push("added " + name(e) + " " + e.eventPhase));
    root.stage.addEventListener(Event.ADDED_TO_STAGE, function(e:Event) log.push("on stage " + name(e) + " " + e.eventPhase), true);
    for (type in [Event.ENTER_FRAME, Event.FRAME_CONSTRUCTED])
      root.addEventListener(type, function(e:Event) log.push(e.type));
    untyped root.addFrameScript(1, function() log.push("script"));
    var done = false;
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) {
      if (done) return;
      t(root.currentFrame + ": " + log.join(", ")); log = [];
      if (root.currentFrame == 3) done = true;
    });
  )"));
  const auto movie = overFrames(
      swf,
      [](swfgen::Movie& m) {
        swfgen::Sprite empty;
        empty.showFrame();
        m.defineSprite(empty, 1);
        swfgen::Sprite box;
        box.place(1, 1, swfgen::Place().withName("inner"));
        box.showFrame();
        m.defineSprite(box, 2);
        m.place(1, 1, swfgen::Place().withName("first"));  // there before the document
      },
      [](swfgen::Movie& m) {
        m.place(2, 2, swfgen::Place().withName("box")).showFrame();
        m.showFrame();
      });
  ASSERT_FALSE(movie.empty());
  const auto r = avm2test::play(movie, 3);
  EXPECT_EQ(joined(r.traces),
            "1: frameConstructed\n"
            "2: enterFrame, added box 3, on stage box 1, added inner 3, on stage inner 1, frameConstructed, "
            "script\n"
            "3: enterFrame, frameConstructed\n")
      << joined(r.warnings);
}

namespace {

// Plays `bytes` one frame, then presses Tab `forward` times and Shift+Tab `backward` times.
std::vector<std::string> tabThrough(const std::vector<unsigned char>& bytes, int forward, int backward) {
  std::vector<std::string> traces;
  auto decoded = movie::decode(bytes);
  if (!decoded.movie) return traces;
  movie::Player p(decoded.movie);
  movie::PlayerHooks hooks;
  hooks.trace = [&](const std::string& s) { traces.push_back(s); };
  p.setHooks(std::move(hooks));
  p.start();
  p.advance();
  for (int i = 0; i < forward + backward; ++i) {
    p.setModifierKeys(i >= forward, false, false);
    p.keyPress(18);
    p.keyRelease(18);
  }
  return traces;
}

// Objects named by their place: "a" to "e" with the given boxes, a plain sprite, a hidden
// one, and a container that keeps its children out of the tab order.
const char* kTabStage = R"(
    function box(n:String, x:Int, y:Int, button:Bool) {
      var s = new Sprite(); s.name = n; s.graphics.beginFill(0); s.graphics.drawRect(0, 0, 20, 20);
      s.x = x; s.y = y; s.buttonMode = button; root.addChild(s); return s;
    }
    var c = box("c", 10, 100, true);
    var a = box("a", 10, 10, true);
    var b = box("b", 200, 10, true);
    var plain = box("plain", 100, 10, false);
    var hidden = box("hidden", 50, 10, true); hidden.visible = false;
    var off = box("off", 300, 10, true); off.tabEnabled = false;
    var field = new flash.text.TextField(); field.name = "d"; field.type = flash.text.TextFieldType.INPUT; field.y = 200; root.addChild(field);
    var shut = box("shut", 0, 250, false); shut.tabChildren = false;
    var inside = new Sprite(); inside.name = "inside"; inside.buttonMode = true; shut.addChild(inside);
    function who(d:Dynamic) return d == null ? "none" : d.name;
    root.stage.addEventListener(FocusEvent.KEY_FOCUS_CHANGE, function(e:FocusEvent)
      t("change " + who(e.target) + " to " + who(e.relatedObject) + " " + e.shiftKey + " " + e.cancelable), true);
    root.stage.addEventListener(FocusEvent.KEY_FOCUS_CHANGE, function(e:FocusEvent)
      if (e.target == root.stage) t("change from the stage to " + who(e.relatedObject)));
    root.stage.addEventListener(FocusEvent.FOCUS_OUT, function(e:FocusEvent) t("out " + who(e.target)), true);
    root.stage.addEventListener(FocusEvent.FOCUS_IN, function(e:FocusEvent) t("in " + who(e.target) + " " + who(root.stage.focus)), true);
    t(a.tabEnabled + " " + plain.tabEnabled + " " + field.tabEnabled + " " + a.tabIndex + " " + shut.tabChildren);
)";

}  // namespace

TEST(DisplayList, TabMovesTheFocusInReadingOrderAndShiftTabBack) {
  REQUIRE_HAXE();
  const auto r = tabThrough(compile(mainWith("", kTabStage)), 5, 1);
  EXPECT_EQ(joined(r),
            "true false true -1 false\n"
            "change from the stage to a\nin a a\n"
            "change a to b false true\nout a\nin b b\n"
            "change b to c false true\nout b\nin c c\n"
            "change c to d false true\nout c\nin d d\n"
            "change d to a false true\nout d\nin a a\n"
            "change a to d true true\nout a\nin d d\n");
}

TEST(DisplayList, TabIndexGivesTheOrderAndAPreventedChangeKeepsTheFocus) {
  REQUIRE_HAXE();
  const auto r = tabThrough(compile(mainWith("", std::string(kTabStage) + R"(
    c.tabIndex = 1; b.tabIndex = 2; plain.tabIndex = 0;
    var turns = 0;
    root.stage.addEventListener(FocusEvent.KEY_FOCUS_CHANGE, function(e:FocusEvent) if (++turns == 3) e.preventDefault());
  )")),
                            3, 0);
  EXPECT_EQ(joined(r),
            "true false true -1 false\n"
            "change from the stage to c\nin c c\n"
            "change c to b false true\nout c\nin b b\n"
            "change b to c false true\n");
}
