// ActionScript 3 text fields and input, with programs compiled by haxe: fields draw their
// text in their box, htmlText formats stretches, typed keys reach an input field with its
// events, and focus, double clicks, the wheel and modifier keys arrive in the order and with
// the values the language reference gives. The player lays text out with the renderer that
// draws it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <functional>

#include "../avm2/haxe_harness.h"
#include "harness.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"
#include "need.h"

namespace {

#define REQUIRE_HAXE() VFP_NEED_TOOL(avm2test::haxeAvailable(), "haxe is not installed")

// Wraps the body as the inside of main, with root, stage and t at hand. t calls the player's own
// trace, because haxe's would put the source position before the text and the expected lines would
// shift with each edit.
std::string program(const std::string& body) {
  return "import flash.display.*;\nimport flash.events.*;\nimport flash.text.*;\n"
         "class Main {\n"
         "  static function t(v:Dynamic) { untyped __global__[\"trace\"](v); }\n"
         "  static function main() {\n    var root = flash.Lib.current; var stage = root.stage;\n" +
         body + "\n  }\n}\n";
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

// haxe's code and document binding on a one-frame timeline of swfgen's.
std::vector<unsigned char> aroundTimeline(const std::vector<unsigned char>& haxeSwf,
                                          const std::function<void(swfgen::Movie&)>& timeline) {
  auto decoded = movie::decode(haxeSwf);
  if (!decoded.movie) return {};
  swfgen::Movie m(10, 400, 300, 24);
  // 0x08 is the ActionScript 3 flag of FileAttributes, needed because the code copied in below is
  // ActionScript 3.
  m.fileAttributes(0x08);
  timeline(m);
  for (const movie::TagRef& t : decoded.movie->root.frames[0].tags)
    if (t.code == 82 || t.code == 76) m.tag(t.code, {t.body.begin(), t.body.end()});
  // The copied tags, 82 (DoABC) and 76 (SymbolClass), follow the timeline's characters and places
  // but still belong to frame 1, so the script finds the placed objects there.
  m.showFrame();
  return m.bytes();
}

// A movie of haxe's (400 x 300 px, white) played with the renderer's geometry.
struct Played {
  // The order matters because members are destroyed in reverse: player was handed a pointer to the
  // renderer's geometry and has to go first.
  std::shared_ptr<const movie::Definition> def;
  std::unique_ptr<movie::render::Renderer> renderer;
  std::unique_ptr<movie::Player> player;
  std::vector<std::string> traces;

  // `timeline` adds characters and places to frame 1 around haxe's code.
  explicit Played(const std::string& body, const std::function<void(swfgen::Movie&)>& timeline = nullptr) {
    std::string error;
    auto swf = avm2test::compileHaxe(program(body), error);
    EXPECT_FALSE(swf.empty()) << error;
    if (timeline && !swf.empty()) swf = aroundTimeline(swf, timeline);
    // On failure the constructor returns early with player still null, which is why the tests
    // assert m.player before anything else.
    def = movie::decode(swf).movie;
    if (!def) return;
    renderer = std::make_unique<movie::render::Renderer>(def->library);
    player = std::make_unique<movie::Player>(def);
    movie::PlayerHooks hooks;
    // The hook keeps this, so the object must not be moved. Hooks and geometry are set before
    // start(), so that the script's first traces and text measurements already go through them.
    hooks.trace = [this](const std::string& s) { traces.push_back(s); };
    player->setHooks(std::move(hooks));
    player->setGeometry(&renderer->geometry());
    player->start();
    player->advance();
  }
  QImage draw() {
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    renderer->draw(p, player->root(), player->stage(), player->background(), img.rect());
    return img;
  }
  // Takes pixels and passes twips, 20 to the pixel: 110 becomes 2200. The move comes first since
  // the press carries no position. second marks the press that completes a double click.
  void click(double x, double y, bool second = false) {
    player->mouseMove(x * 20, y * 20);
    player->mouseDown(second);
    player->mouseUp();
  }
};

// Pixels of a box whose colour is within 80 of `want` in every channel.
int inkIn(const QImage& img, QRect box, QColor want) {
  // QRect's right() is left + width - 1, so a box 60 wide from x = 10 covers 10 to 69. The margin
  // of 80 lets in part of the smoothed letter edges and keeps white out.
  int n = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      n += std::abs(c.red() - want.red()) < 80 && std::abs(c.green() - want.green()) < 80 &&
           std::abs(c.blue() - want.blue()) < 80;
    }
  return n;
}

}  // namespace

TEST(As3Text, FieldsDrawTheirTextAndHtmlFormatsStretches) {
  REQUIRE_HAXE();
  Played m(R"(
    function field(x:Float, y:Float):TextField {
      var f = new TextField(); f.x = x; f.y = y; f.width = 180; f.height = 60; root.addChild(f); return f;
    }
    var plain = field(10, 10);
    plain.defaultTextFormat = new TextFormat("_sans", 30, 0xFF0000);
    plain.text = "HHHH";
    var html = field(10, 100);
    html.htmlText = "<font size='30'><b>HH</b><font color='#0000FF'>HH</font></font>";
    var light = field(200, 100);
    light.htmlText = "<font size='30'>HH</font>";
    var indented = field(10, 200);
    indented.text = "HH"; var ind = new TextFormat(null, 30); ind.indent = 60; indented.setTextFormat(ind);
    var boxed = field(200, 10);
    boxed.border = true; boxed.background = true; boxed.backgroundColor = 0x00FF00;
    t(plain.text + " " + plain.length + " " + plain.textColor + " " + html.text);
    var b = html.getTextFormat(0, 1), c = html.getTextFormat(2, 4), all = html.getTextFormat();
    t(b.bold + " " + b.color + " " + c.bold + " " + c.color + " " + c.size + " " + all.bold + " " + all.size);
    html.setTextFormat(new TextFormat(null, null, 0x00FF00), 0, 1);
    t(html.getTextFormat(0, 1).color + " " + html.getTextFormat(1, 2).color + " " + html.getTextFormat(0, 2).color);
    try { html.setTextFormat(new TextFormat(), 3, 9); } catch (e:Dynamic) t("RangeError " + e.errorID);
  )");
  ASSERT_TRUE(m.player);
  // 16711680 is 0xFF0000, 255 is 0x0000FF and 65280 is 0x00FF00. A property that differs within
  // the asked range gives null, as bold does over the whole html field, while size is 30
  // throughout. The RangeError comes from an end of 9 in a text of 4.
  EXPECT_EQ(joined(m.traces),
            "HHHH 4 16711680 HHHH\n"
            "true 0 false 255 30 null 30\n"
            "65280 0 null\n"
            "RangeError 2006\n");
  const QImage img = m.draw();
  EXPECT_GT(inkIn(img, {10, 10, 180, 60}, Qt::red), 100) << "the text in its colour, inside its box";
  EXPECT_EQ(inkIn(img, {0, 72, 400, 25}, Qt::red), 0) << "nothing below the box";
  // The box holds 160 * 40 = 6400 pixels, so 5000 leaves room for the border at its right edge.
  EXPECT_GT(inkIn(img, {220, 20, 160, 40}, Qt::green), 5000) << "the background";
  // The second half of the html field is blue; its bold half heavier than the plain field's.
  EXPECT_GT(inkIn(img, {10, 100, 180, 60}, Qt::blue), 100);
  // The script turned the first bold H green, so the bold ink is black and green together.
  const int boldInk = inkIn(img, {10, 100, 60, 60}, Qt::black) + inkIn(img, {10, 100, 60, 60}, Qt::green);
  const int lightInk = inkIn(img, {200, 100, 60, 60}, Qt::black);
  EXPECT_GT(lightInk, 100);
  EXPECT_GT(boldInk, lightInk * 11 / 10) << "bold strokes are heavier";
  // The indent is 60 and the field starts at 10, so columns 10 to 69 have to stay empty and the
  // letters begin after them.
  EXPECT_EQ(inkIn(img, {10, 200, 60, 60}, Qt::black), 0) << "the indent";
  EXPECT_GT(inkIn(img, {70, 200, 100, 60}, Qt::black), 100);
}

TEST(As3Text, TextSizesAndAutoSize) {
  REQUIRE_HAXE();
  // The limits on text sizes are loose, as the letters come from a system font. The 4 in the
  // autoSize checks is the two-pixel gutter on both sides.
  Played m(R"(
    var f = new TextField(); root.addChild(f);
    f.defaultTextFormat = new TextFormat("_sans", 20);
    f.text = "Hello";
    var w1 = f.textWidth, h1 = f.textHeight;
    f.appendText(" world");
    t((w1 > 20) + " " + (f.textWidth > w1 * 1.5) + " " + (h1 > 15 && h1 < 40) + " " + f.width + " " + f.height);
    f.autoSize = TextFieldAutoSize.LEFT;
    t((Math.abs(f.width - (f.textWidth + 4)) < 1) + " " + (Math.abs(f.height - (f.textHeight + 4)) < 1) + " " + f.x);
    f.multiline = true; f.text = "a\nb";
    t(f.numLines + " " + (f.textHeight > h1 * 1.5) + " " + f.text.charCodeAt(1));
    try { f.autoSize = cast "sideways"; } catch (e:Dynamic) t("ArgumentError " + e.errorID);
  )");
  ASSERT_TRUE(m.player);
  // The \n in the script reads back as character 13, because the field keeps line breaks as
  // carriage returns.
  EXPECT_EQ(joined(m.traces), "true true true 100 100\ntrue true 0\n2 true 13\nArgumentError 2008\n");
}

TEST(As3Text, TypedKeysReachAnInputFieldWithFocusAndEvents) {
  REQUIRE_HAXE();
  // CHANGE is listened for on root, so it has to bubble up from the field. The second field's
  // handler removes that field while it is receiving the focus, and the focus has to end up null.
  Played m(R"(
    var f = new TextField(); f.type = TextFieldType.INPUT; f.x = 10; f.y = 10; f.width = 200; f.height = 30;
    f.maxChars = 4; f.restrict = "a-z";
    root.addChild(f);
    var other = new TextField(); other.type = TextFieldType.INPUT; other.x = 10; other.y = 100; root.addChild(other);
    for (e in ["mouseDown", "mouseUp", "click"]) f.addEventListener(e, function(ev:Event) t(ev.type));
    f.addEventListener(FocusEvent.FOCUS_IN, function(e:FocusEvent) t("focusIn " + (e.relatedObject == null) + " " + (stage.focus == f)));
    f.addEventListener(FocusEvent.FOCUS_OUT, function(e:FocusEvent) t("focusOut " + (e.relatedObject == other)));
    f.addEventListener(TextEvent.TEXT_INPUT, function(e:TextEvent) { t("textInput " + e.text); if (e.text == "q") e.preventDefault(); });
    root.addEventListener(Event.CHANGE, function(e:Event) t("change " + cast(e.target, TextField).text));
    stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) t("key " + e.keyCode + " " + (e.target == f)));
    other.addEventListener(FocusEvent.FOCUS_IN, function(e:FocusEvent) { root.removeChild(other); t("gone " + (stage.focus == null)); });
    other.addEventListener(TextEvent.TEXT_INPUT, function(e:TextEvent) t("typed into a removed field"));
  )");
  ASSERT_TRUE(m.player);
  m.player->typeText("x");  // nothing has the focus yet
  m.click(20, 20);
  m.player->typeText("ab");
  // The TEXT_INPUT handler cancels q, so the event is seen but no change follows and the text
  // stays ab.
  m.player->typeText("q");
  m.player->typeText("C9c");  // refused by restrict, then one more
  // Backspace gives a key event and a change but no textInput. It takes abc back to ab, which
  // leaves room for two letters, so dzzz is cut to dz before its event.
  m.player->keyPress(8);
  m.player->typeText("dzzz");  // maxChars keeps four
  m.click(20, 110);
  // The second field left the stage when it got the focus, so this letter goes nowhere and the
  // trace ends with gone.
  m.player->typeText("k");
  EXPECT_EQ(joined(m.traces),
            "mouseDown\n"
            "focusIn true true\n"
            "mouseUp\n"
            "click\n"
            "textInput ab\n"
            "change ab\n"
            "textInput q\n"
            "textInput c\n"
            "change abc\n"
            "key 8 true\n"
            "change ab\n"
            "textInput dz\n"
            "change abdz\n"
            "focusOut true\n"
            "gone true\n");
}

TEST(As3Text, DoubleClicksWheelModifiersAndFrameRate) {
  REQUIRE_HAXE();
  Played m(R"(
    function box(x:Float, dbl:Bool):TextField {
      var s = new TextField(); s.width = 50; s.height = 50;
      s.x = x; s.doubleClickEnabled = dbl; root.addChild(s); return s;
    }
    var yes = box(0, true), no = box(100, false);
    for (s in [yes, no]) for (e in ["mouseDown", "mouseUp", "click", "doubleClick", "mouseWheel"])
      s.addEventListener(e, function(ev:MouseEvent) t((s == yes ? "yes " : "no ") + ev.type + " " + ev.shiftKey + ev.ctrlKey + ev.altKey + (ev.type == "mouseWheel" ? " " + ev.delta : "")));
    t(yes.doubleClickEnabled + " " + no.doubleClickEnabled + " " + stage.frameRate);
    stage.frameRate = 2000; t(stage.frameRate + " " + root.loaderInfo.frameRate);
    stage.frameRate = 0; t(stage.frameRate);
    stage.frameRate = 30;
  )");
  ASSERT_TRUE(m.player);
  EXPECT_EQ(m.player->frameRate(), 30) << "the playhead's rate, as the control reads it";
  // 2000 is cut to 1000 and 0 raised to 0.01. loaderInfo still reports 24, the file's own rate,
  // after the stage's has been changed.
  EXPECT_EQ(joined(m.traces), "true false 24\n1000 24\n0.01\n") << "kept within 0.01 to 1000";
  m.traces.clear();
  m.click(10, 10);
  // true marks the second press: the first field, with doubleClickEnabled, gets doubleClick in
  // place of click, while the other gets a plain click again.
  m.click(10, 10, true);
  m.click(110, 10);
  m.click(110, 10, true);
  m.player->setModifierKeys(true, false, true);
  // The pointer still rests on the second field after the last click, so the wheel event goes
  // there, with shift and alt held and the delta unchanged.
  m.player->mouseWheel(-3);
  EXPECT_EQ(joined(m.traces),
            "yes mouseDown falsefalsefalse\nyes mouseUp falsefalsefalse\nyes click falsefalsefalse\n"
            "yes mouseDown falsefalsefalse\nyes mouseUp falsefalsefalse\nyes doubleClick falsefalsefalse\n"
            "no mouseDown falsefalsefalse\nno mouseUp falsefalsefalse\nno click falsefalsefalse\n"
            "no mouseDown falsefalsefalse\nno mouseUp falsefalsefalse\nno click falsefalsefalse\n"
            "no mouseWheel truefalsetrue -3\n");
}

TEST(As3Text, PlacedFieldsAreTextFieldsAndEmbeddedFontsDraw) {
  REQUIRE_HAXE();
  // "Boxy": a DefineFont3 whose H is a solid square, and a placed device-font field.
  auto timeline = [](swfgen::Movie& m) {
    swfgen::Font f;
    f.name = "Boxy";
    f.defineFont3 = true;
    f.ascent = 16384;
    f.descent = 4096;
    swfgen::Glyph g;
    g.code = 'H';
    // DefineFont3 has 20480 units to the em, so the advance is one em and the square 0.8 of it. At
    // size 40 that is 32 pixels a side; two squares give 2048 pixels of ink, against the 1500
    // asked for below.
    g.advance = 20480;
    g.outline.rectangle(0, -16384, 16384, 16384, 1);
    f.glyphs.push_back(g);
    m.defineFont(f, 1);
    swfgen::EditText e;
    e.bounds = {0, 4000, 0, 1200};
    e.text = "HH";
    // The field names no font id or class, and a record without either carries no height, so the
    // script reads size 12, not the 30 pixels that 600 twips would give.
    e.fontHeight = 600;
    e.color = movie::Rgba{0, 0, 0, 255};
    e.readOnly = true;
    m.defineEditText(e, 2);
    m.place(1, 2, swfgen::Place().withMatrix(swfgen::translate(10, 10)).withName("label"));
  };
  Played m(R"(
    var l:TextField = cast root.getChildByName("label");
    t(Type.getClassName(Type.getClass(l)) + " " + l.text + " " + l.getTextFormat().size);
    l.textColor = 0x0000FF; l.appendText("H");
    t(l.text + " " + l.length);
    function boxy(y:Float, embed:Bool) {
      var e = new TextField(); e.y = y; e.width = 300; e.height = 60; e.embedFonts = embed;
      e.defaultTextFormat = new TextFormat("Boxy", 40); e.text = "HH"; root.addChild(e);
    }
    boxy(100, true); boxy(200, false);
  )",
           timeline);
  ASSERT_TRUE(m.player);
  EXPECT_EQ(joined(m.traces), "flash.text.TextField HH 12\nHHH 3\n");
  const QImage img = m.draw();
  EXPECT_GT(inkIn(img, {10, 10, 200, 60}, Qt::blue), 30) << "the placed field in the script's colour";
  EXPECT_EQ(inkIn(img, {10, 10, 200, 60}, Qt::black), 0);
  // Both fields ask for the same font name and size; embedFonts decides whether the movie's
  // squares or a system font draws them.
  const int embedded = inkIn(img, {0, 100, 300, 60}, Qt::black),
            device = inkIn(img, {0, 200, 300, 60}, Qt::black);
  EXPECT_GT(embedded, 1500) << "two solid squares of the movie's font";
  EXPECT_LT(device, embedded / 2) << "the system's letters, without embedFonts";
}
