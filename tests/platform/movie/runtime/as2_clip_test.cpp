// MovieClip methods and effect properties from scripts, each table a group of {version, script,
// want} with the answers of the ActionScript 2 language reference; each script leaves its
// answer in r.
#include "fixture.h"
#include "swfgen/as2_mini.h"

using namespace rtest;

namespace {

struct Case {
  int version;
  const char* script;
  const char* want;
};

// A stage with the exported 20 x 20 px sprite "box" placed twice: "a" at (10, 20) px on depth
// 1 and "b" at (100, 50) px on depth 2.
swfgen::Movie stageWithBoxes(int version) {
  swfgen::Movie m(static_cast<std::uint8_t>(version));
  swfgen::Sprite box(static_cast<std::uint8_t>(version));
  box.place(1, square(m)).showFrame();
  const auto id = m.defineSprite(box);
  m.exportAsset(id, "box");
  m.place(1, id, swfgen::at(movie::Matrix{1, 0, 0, 1, 200, 400}, "a"));
  m.place(2, id, swfgen::at(movie::Matrix{1, 0, 0, 1, 2000, 1000}, "b"));
  return m;
}

std::unique_ptr<movie::Player> run(int version, const char* script) {
  swfgen::Movie m = stageWithBoxes(version);
  m.doAction(swfgen::as2mini::compile(script)).showFrame();
  auto p = playerFor(m);
  if (p) p->start();
  return p;
}

void check(const Case& c) {
  auto p = run(c.version, c.script);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->variable("r"), c.want) << "SWF " << c.version << ": " << c.script;
}

}  // namespace

TEST(As2Clip, Depths) {
  const Case cases[] = {
      {8, "r = _root.getNextHighestDepth();", "0"},  // timeline depths lie below 0
      {8, "_root.createEmptyMovieClip('e', 5); r = _root.getNextHighestDepth();", "6"},
      {8, "r = a.getNextHighestDepth();", "0"},
      {8, "r = _root.getInstanceAtDepth(-16383)._name;", "a"},
      {8, "r = typeof _root.getInstanceAtDepth(7);", "undefined"},
      {8, "a.swapDepths(b); r = a.getDepth() + ',' + b.getDepth();", "-16382,-16383"},
      {8,
       "a.swapDepths(10); r = a.getDepth() + ',' + _root.getInstanceAtDepth(10)._name + ',' + "
       "typeof _root.getInstanceAtDepth(-16383);",
       "10,a,undefined"},
      {8, "a.swapDepths(b._name); r = a.getDepth();", "-16383"},  // a string depth is NaN
      // Only siblings trade places.
      {8,
       "_root.createEmptyMovieClip('e', 1); e.createEmptyMovieClip('c', 2); a.swapDepths(e.c); "
       "r = a.getDepth() + ',' + e.c.getDepth();",
       "-16383,2"},
      // A clip moved to a script depth can be removed like one made by script.
      {8, "a.swapDepths(3); a.removeMovieClip(); r = typeof _root.getInstanceAtDepth(3);", "undefined"},
      {6, "a.swapDepths(b); r = _root.getInstanceAtDepth(-16383)._name;", "b"},
  };
  for (const Case& c : cases) check(c);
}

TEST(As2Clip, BoundsAndCoordinates) {
  const char* const edges = "r = o.xMin + ',' + o.xMax + ',' + o.yMin + ',' + o.yMax;";
  const std::string cases[][2] = {
      {"var o = a.getBounds(_root);", "10,30,20,40"},
      {"var o = a.getBounds();", "0,20,0,20"},
      {"var o = a.getBounds(a);", "0,20,0,20"},
      {"a._xscale = 200; var o = a.getBounds(b);", "-90,-50,-30,-10"},
      {"var o = a.getRect(_root);", "10,30,20,40"},
      {"var o = _root.getBounds(_root);", "10,120,20,70"},
  };
  for (const auto& c : cases) {
    const std::string script = c[0] + edges;
    check({8, script.c_str(), c[1].c_str()});
  }
  const Case points[] = {
      {8, "var p = {x: 5, y: 5}; a.localToGlobal(p); r = p.x + ',' + p.y;", "15,25"},
      {8, "a._xscale = 200; var p = {x: 5, y: 5}; a.localToGlobal(p); r = p.x + ',' + p.y;", "20,25"},
      {8, "var p = {x: 15, y: 25}; a.globalToLocal(p); r = p.x + ',' + p.y;", "5,5"},
      {8,
       "a._rotation = 90; var p = {x: 10, y: 0}; a.localToGlobal(p); "
       "r = Math.round(p.x) + ',' + Math.round(p.y);",
       "10,30"},
      // A clip squashed flat has no inverse: the point stays as it was.
      {8, "a._xscale = 0; var p = {x: 7, y: 8}; a.globalToLocal(p); r = p.x + ',' + p.y;", "7,8"},
      {8, "a.localToGlobal(5); r = 'ok';", "ok"},
  };
  for (const Case& c : points) check(c);
}

TEST(As2Clip, InitObjects) {
  const Case cases[] = {
      {8, "_root.attachMovie('box', 'n', 1, {_x: 30, v: 7}); r = n._x + ',' + n.v;", "30,7"},
      {8, "var n = _root.attachMovie('box', 'n', 1, {_alpha: 50}); r = n._alpha;", "50"},
      {8, "a.duplicateMovieClip('d', 4, {_y: 99, w: 'x'}); r = d._y + ',' + d.w + ',' + d._x;", "99,x,10"},
      {8, "_root.attachMovie('box', 'n', 1, 5); r = n._x;", "0"},
      {6, "_root.attachMovie('box', 'n', 1, {Speed: 3}); r = n.speed;", "3"},
      {7, "_root.attachMovie('box', 'n', 1, {Speed: 3}); r = typeof n.speed;", "undefined"},
  };
  for (const Case& c : cases) check(c);
}

TEST(As2Clip, FilterClasses) {
  const Case cases[] = {
      {8, "var f = new flash.filters.BlurFilter(); r = f.blurX + ',' + f.blurY + ',' + f.quality;", "4,4,1"},
      {8,
       "var f = new flash.filters.GlowFilter(); r = f.color + ',' + f.alpha + ',' + f.blurX + ',' + "
       "f.strength + ',' + f.inner;",
       "16711680,1,6,2,false"},
      {8,
       "var f = new flash.filters.DropShadowFilter(); r = f.distance + ',' + f.angle + ',' + f.color + "
       "',' + f.hideObject;",
       "4,45,0,false"},
      {8,
       "var f = new flash.filters.BevelFilter(); r = f.type + ',' + f.highlightColor + ',' + f.shadowAlpha;",
       "inner,16777215,1"},
      {8, "var f = new flash.filters.GradientGlowFilter(); r = f.type + ',' + f.colors.length;", "outer,0"},
      {8, "var f = new flash.filters.GradientBevelFilter(); r = f.type;", "inner"},
      {8,
       "var f = new flash.filters.ColorMatrixFilter(); r = f.matrix.length + ',' + f.matrix[0] + "
       "f.matrix[1];",
       "20,10"},
      {8,
       "var f = new flash.filters.ConvolutionFilter(3, 3, [0, 1, 0, 1, 1, 1, 0, 1, 0], 5); "
       "r = f.matrixX + ',' + f.divisor + ',' + f.preserveAlpha + ',' + f.clamp;",
       "3,5,true,true"},
      {8,
       "var f = new flash.filters.BlurFilter(8); var g = f.clone(); g.blurX = 2; "
       "r = f.blurX + ',' + g.blurX + ',' + (g instanceof flash.filters.BlurFilter) + ',' + "
       "(g instanceof flash.filters.BitmapFilter);",
       "8,2,true,true"},
      // clone copies arrays too.
      {8,
       "var m = [1, 2]; var f = new flash.filters.ConvolutionFilter(2, 1, m); var g = f.clone(); "
       "g.matrix[0] = 9; r = f.matrix[0] + ',' + m[0];",
       "1,1"},
  };
  for (const Case& c : cases) check(c);
}

TEST(As2Clip, FiltersBlendAndCacheOnClips) {
  const Case cases[] = {
      {8, "r = a.filters.length + ',' + a.blendMode + ',' + a.cacheAsBitmap;", "0,normal,false"},
      // Assigning copies: changing the filter afterwards changes nothing on the clip.
      {8,
       "var f = new flash.filters.BlurFilter(8, 8, 2); a.filters = [f]; f.blurX = 1; "
       "r = a.filters[0].blurX + ',' + a.filters[0].quality;",
       "8,2"},
      // Reading makes new objects each time.
      {8,
       "a.filters = [new flash.filters.BlurFilter(8)]; var l = a.filters; l[0].blurX = 1; l.push(1); "
       "r = a.filters[0].blurX + ',' + a.filters.length + ',' + (a.filters[0] == a.filters[0]);",
       "8,1,false"},
      {8,
       "a.filters = [new flash.filters.DropShadowFilter(5, 90, 0x336699, 0.5)]; var f = a.filters[0]; "
       "r = Math.round(f.angle) + ',' + f.distance + ',' + f.color + ',' + Math.round(f.alpha * 10) + ',' + "
       "(f instanceof flash.filters.DropShadowFilter);",
       "90,5,3368601,5,true"},
      {8,
       "a.filters = [new flash.filters.BevelFilter(4, 45, 0xFFFFFF, 1, 0, 1, 4, 4, 1, 1, 'full')]; "
       "r = a.filters[0].type;",
       "full"},
      {8,
       "a.filters = [new flash.filters.GradientGlowFilter(0, 0, [0xFF0000, 0xFF], [1, 0.5], [0, 255])]; "
       "var f = a.filters[0]; r = f.colors + ';' + f.ratios;",
       "16711680,255;0,255"},
      {8, "a.filters = [1, {}, new flash.filters.BlurFilter()]; r = a.filters.length;", "1"},
      {8, "a.filters = [new flash.filters.BlurFilter()]; a.filters = []; r = a.filters.length;", "0"},
      {8, "a.filters = 5; r = a.filters.length;", "0"},
      {8,
       "a.blendMode = 'multiply'; r = a.blendMode; a.blendMode = 8; r = r + ',' + a.blendMode; "
       "a.blendMode = 'nonsense'; r = r + ',' + a.blendMode; a.blendMode = 99; r = r + ',' + a.blendMode;",
       "multiply,add,add,add"},
      {8, "a.cacheAsBitmap = true; r = a.cacheAsBitmap;", "true"},
      {6, "a.blendmode = 'screen'; r = a.blendMode;", "screen"},
      {8, "r = typeof a.scale9Grid;", "undefined"},
      {8,
       "a.scale9Grid = {x: 2, y: 3, width: 10, height: 12}; var g = a.scale9Grid; "
       "r = g.x + ',' + g.y + ',' + g.width + ',' + g.height;",
       "2,3,10,12"},
      {8,
       "a.scale9Grid = {x: 2, y: 3, width: 10, height: 12}; a.scale9Grid = undefined; r = typeof "
       "a.scale9Grid;",
       "undefined"},
      {8, "a.scale9Grid = {x: 2, y: 3, width: -10, height: 12}; r = typeof a.scale9Grid;", "undefined"},
  };
  for (const Case& c : cases) check(c);
}

// What the script set is what the renderer is given, and the timeline does not take it back.
TEST(As2Clip, ScriptEffectsReachTheDisplayTreeAndStay) {
  swfgen::Movie m = stageWithBoxes(8);
  m.doAction(swfgen::as2mini::compile(
      "a.filters = [new flash.filters.GlowFilter(0x00FF00, 0.5, 10, 12, 3, 2, true)];"
      "a.blendMode = 'screen'; a.cacheAsBitmap = true; a.scale9Grid = {x: 5, y: 5, width: 10, height: 10};"));
  m.showFrame();
  m.move(1, swfgen::Place().withMatrix(movie::Matrix{1, 0, 0, 1, 300, 400}));
  m.showFrame();
  auto p = playerFor(m);
  ASSERT_TRUE(p);
  p->setLoop(false);
  p->start();
  p->advance();
  const movie::DisplayNode* a = p->root().child(0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->matrix().tx, 300);  // the second frame did move it
  ASSERT_TRUE(a->filters());
  ASSERT_EQ(a->filters()->size(), 1u);
  const movie::Filter& f = a->filters()->front();
  EXPECT_EQ(f.kind, movie::Filter::Kind::Glow);
  EXPECT_EQ(f.color, (movie::Rgba{0, 255, 0, 128}));
  EXPECT_EQ(f.blurX, 10);
  EXPECT_EQ(f.blurY, 12);
  EXPECT_EQ(f.strength, 3);
  EXPECT_EQ(f.passes, 2);
  EXPECT_TRUE(f.inner);
  EXPECT_EQ(a->blendMode(), movie::BlendMode::Screen);
  EXPECT_TRUE(a->cacheAsBitmap());
  ASSERT_TRUE(a->scale9Grid());
  EXPECT_EQ(*a->scale9Grid(), (movie::Rect{100, 300, 100, 300}));
}

// _droptarget: where the dragged clip lies under the pointer, in slash syntax; empty for a
// clip never dragged and over the bare stage.
TEST(As2Clip, DropTarget) {
  swfgen::Movie m = stageWithBoxes(8);
  m.doAction(swfgen::as2mini::compile("a.startDrag(true);")).showFrame();
  auto p = playerFor(m);
  ASSERT_TRUE(p);
  p->start();
  p->mouseMove(110 * 20, 60 * 20);  // over b
  EXPECT_EQ(p->variable("a._droptarget"), "/b");
  EXPECT_EQ(p->variable("b._droptarget"), "");
  p->mouseMove(300 * 20, 300 * 20);
  EXPECT_EQ(p->variable("a._droptarget"), "");
}

namespace {

// A stage with an input field "t" (bound to the variable v) and an HTML field "h".
std::unique_ptr<movie::Player> withFields(const char* script) {
  swfgen::Movie m(8);
  swfgen::EditText input;
  input.bounds = {0, 2000, 0, 400};
  input.variable = "v";
  input.text = "abc";
  input.maxLength = 5;
  const auto inputId = m.defineEditText(input);
  swfgen::EditText html;
  html.bounds = {0, 2000, 0, 400};
  html.html = true;
  html.readOnly = true;
  html.text = "<p>a &amp; <b>b</b></p>";
  const auto htmlId = m.defineEditText(html);
  m.place(1, inputId, swfgen::at(movie::Matrix{}, "t"));
  m.place(2, htmlId, swfgen::at(movie::Matrix{1, 0, 0, 1, 0, 1000}, "h"));
  m.doAction(swfgen::as2mini::compile(script)).showFrame();
  auto p = playerFor(m);
  if (p) p->start();
  return p;
}

}  // namespace

TEST(As2Clip, TextFieldProperties) {
  const std::pair<const char*, const char*> cases[] = {
      {"r = t.text + ',' + t.length + ',' + t.maxChars + ',' + t.type + ',' + t.variable + ',' + t.html;",
       "abc,3,5,input,v,false"},
      {"r = h.text + '|' + h.htmlText + '|' + h.type + ',' + h.maxChars + ',' + h.length;",
       "a & b|<p>a &amp; <b>b</b></p>|dynamic,null,5"},
      {"t.text = 'xyz'; r = t.text + ',' + v;", "xyz,xyz"},  // the bound variable follows
      {"h.text = 'a<b'; r = h.htmlText + '|' + h.text;", "a&lt;b|a<b"},
      {"t.htmlText = '<b>x</b>'; r = t.text;", "x"},
      {"t.type = 'dynamic'; t.maxChars = 0; t.multiline = true; r = t.type + ',' + t.maxChars + ',' + "
       "t.multiline;",
       "dynamic,null,true"},
      {"r = Selection.getFocus() + ',' + Selection.getCaretIndex(); Selection.setFocus(t); "
       "r = r + ',' + Selection.getFocus() + ',' + Selection.getCaretIndex() + ',' + "
       "Selection.setFocus(_root);",
       "null,-1,_level0.t,3,false"},
  };
  for (const auto& [script, want] : cases) {
    auto p = withFields(script);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->variable("r"), want) << script;
  }
}

TEST(As2Clip, CreateTextFieldAndTextFormat) {
  const Case cases[] = {
      {8,
       "var t = _root.createTextField('f', 3, 10, 20, 100, 30); r = t._name + ',' + f._x + ',' + f._y + ',' "
       "+ "
       "f._width + ',' + f._height + ',' + f.type + ',' + f.text.length + ',' + f.getDepth();",
       "f,10,20,100,30,dynamic,0,3"},
      {8,
       "_root.createTextField('f', 3, 0, 0, 100, 30); f.text = 'hi'; f.textColor = 0xFF00; "
       "r = f.text + ',' + f.textColor + ',' + f.border + ',' + f.background;",
       "hi,65280,false,false"},
      {8,
       "var tf = new TextFormat('Arial', 20); r = tf.font + ',' + tf.size + ',' + tf.color + ',' + tf.bold;",
       "Arial,20,null,null"},
      {8,
       "_root.createTextField('f', 3, 0, 0, 100, 30); f.setTextFormat(new TextFormat(null, 18, 0xFF, true, "
       "null, "
       "null, null, null, 'center')); var g = f.getTextFormat(); "
       "r = g.size + ',' + g.color + ',' + g.bold + ',' + g.align + ',' + f.textColor;",
       "18,255,true,center,255"},
      {8, "_root.createTextField('f', 3, 0, 0, 100, 30); f.removeTextField(); r = typeof f;", "undefined"},
      {8, "_root.createTextField('f', 'x', 0, 0, 100, 30); r = typeof f;", "undefined"},
      {8,
       "TextField.prototype.hello = function() { return 'hi ' + this._name; }; "
       "_root.createTextField('f', 3, 0, 0, 100, 30); r = f.hello();",
       "hi f"},
  };
  for (const Case& c : cases) check(c);
}

// Typing into a focused field calls its onChanged; focus moves call onKillFocus and onSetFocus.
TEST(As2Clip, TextFieldEvents) {
  auto p = withFields(
      "log = ''; t.onChanged = function() { log = log + 'c' + t.text + ';'; };"
      "t.onSetFocus = function() { log = log + 'in;'; }; t.onKillFocus = function() { log = log + 'out;'; };"
      "var watcher = {onSetFocus: function(a, b) { log = log + 'sel:' + a + '>' + b._name + ';'; }};"
      "Selection.addListener(watcher); Selection.addListener(watcher); Selection.setFocus(t);"
      "Selection.removeListener(watcher);");
  ASSERT_TRUE(p);
  p->typeText("de");
  p->typeText("fgh");  // the field holds 5 characters at most: no change
  p->keyPress(8);
  p->mouseMove(300 * 20, 300 * 20);
  p->mouseDown();  // on the bare stage: the field loses the focus
  // Set from a script, the field hears of it once that script is done; the listener at once.
  EXPECT_EQ(p->variable("log"), "sel:null>t;in;cabcde;cabcd;out;");
  EXPECT_EQ(p->variable("v"), "abcd");
}
