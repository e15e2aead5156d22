// ActionScript 3 that abuses text fields (compiled by haxe): texts rebuilt in loops, a format
// per character, HTML nested without end, absurd sizes, and a flood of typing. The player
// lays out and draws each case within time and memory, and the movie goes on.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "haxe_harness.h"
#include "need.h"

namespace {

std::vector<unsigned char> compileHaxe(const std::string& body, std::string& error) {
  const std::string program =
      "import flash.display.*;\nimport flash.events.*;\nimport flash.text.*;\nclass Main {\n"
      "  static function main() {\n    var root = flash.Lib.current;\n"
      "    var f = new TextField(); f.type = TextFieldType.INPUT; f.width = 300; root.addChild(f);\n"
      "    root.stage.focus = f;\n" +
      body + "\n  }\n}\n";
  return avm2test::compileHaxe(program, error);
}

TEST(HostileAvm2Text, AbusedFieldsStayBounded) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable("haxe").isEmpty(), "haxe is not installed");
  struct Case {
    const char* name;
    const char* body;
  } cases[] = {
      {"an auto-sized field appended to a character at a time",
       "f.autoSize = TextFieldAutoSize.LEFT; f.multiline = true; f.wordWrap = true;"
       " root.addEventListener(Event.ENTER_FRAME, function(e) for (i in 0...1000000) f.appendText(i % 50 == "
       "0 ? \"\\n\" : \"x\"));"},
      {"a format for every character",
       "var s = \"ab\"; while (s.length < 200000) s += s; f.text = s;"
       " for (i in 0...200000) f.setTextFormat(new TextFormat(\"F\" + (i % 1000), 1 + i % 90, i * 77, i % 3 "
       "== 0), i, i + 1);"
       " root.addEventListener(Event.ENTER_FRAME, function(e) { var h = f.htmlText; f.htmlText = h; });"},
      {"HTML nested a hundred thousand deep",
       "var open = \"<font size='+1'><b>\", close = \"</i>\"; while (close.length < 400000) { open += open; "
       "close += close; }"
       " f.htmlText = open + \"x\" + close; f.autoSize = TextFieldAutoSize.CENTER;"},
      {"a long text read back in a loop",
       "var big = \"0123456789\"; while (big.length < 1000000) big += big; f.text = big;"
       " root.addEventListener(Event.ENTER_FRAME, function(e) { var n = 0; for (i in 0...10000000) n += "
       "f.text.length + f.length; });"},
      {"absurd sizes and boxes",
       "f.defaultTextFormat = new TextFormat(\"_sans\", 1e9, 0, true, true, true, null, null, "
       "TextFormatAlign.CENTER, 1e9, -1e9, 1e9, -1e9);"
       " f.text = \"HHHH\"; f.width = 1e12; f.height = -5; f.x = 1e15; f.scaleX = 1e-12; f.autoSize = "
       "TextFieldAutoSize.RIGHT;"
       " var g = new TextField(); g.embedFonts = true; g.htmlText = \"<font face='nothing here' "
       "size='-1e9'>y</font>\"; root.addChild(g);"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string error;
    const auto bytes = compileHaxe(k.body, error);
    ASSERT_FALSE(bytes.empty()) << error;
    const auto r = hostile::runGuarded([&] {
      if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
      int argc = 1;
      char name[] = "avm2_text_hostile";
      char* argv[] = {name, nullptr};
      QGuiApplication app(argc, argv);
      auto def = movie::decode(bytes).movie;
      movie::render::Renderer renderer(def->library);
      movie::Player p(def);
      p.setGeometry(&renderer.geometry());
      p.start();
      QImage img(200, 150, QImage::Format_ARGB32_Premultiplied);
      for (int i = 0; i < 3; ++i) {
        p.advance();
        p.typeText(std::string(1 << 18, 'z'));  // a flood of typing into the focused field
        p.keyPress(8);
        QPainter painter(&img);
        renderer.draw(painter, p.root(), p.stage(), p.background(), img.rect());
      }
      return 0;
    });
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    std::printf("  %s: %s\n", k.name, r.describe().c_str());
  }
}

}  // namespace
