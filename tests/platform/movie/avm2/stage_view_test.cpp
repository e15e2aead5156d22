// The ActionScript 3 stage's fitting: scaleMode and align with the StageScaleMode and
// StageAlign constants, stageWidth and stageHeight, and RESIZE as the view changes size.
// Programs are compiled by haxe; expected values are the language reference's.
#include <gtest/gtest.h>

#include "haxe_harness.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "need.h"

namespace {

#define REQUIRE_HAXE() VFP_NEED_TOOL(avm2test::haxeAvailable(), "haxe is not installed")

// Runs `body` in main() of a 400 x 300 movie, then tells the player each view size in turn,
// a frame after each; gives the traces, one a line.
std::string play(const std::string& body, const std::vector<std::pair<int, int>>& views) {
  const std::string source =
      "import flash.display.*;\nimport flash.events.*;\n"
      "class Main {\n"
      "  static function t(v:Dynamic) { untyped __global__[\"trace\"](v); }\n"
      "  static function main() {\n    var stage = flash.Lib.current.stage;\n" +
      body + "\n  }\n}\n";
  std::string error;
  const auto swf = avm2test::compileHaxe(source, error);
  EXPECT_FALSE(swf.empty()) << error;
  auto decoded = movie::decode(swf);
  if (!decoded.movie) return "<no movie>";
  std::string out;
  movie::Player p(decoded.movie);
  movie::PlayerHooks hooks;
  hooks.trace = [&](const std::string& s) { out += s + "\n"; };
  p.setHooks(std::move(hooks));
  p.start();
  p.advance();
  for (auto [w, h] : views) {
    p.setViewSize(w, h);
    p.advance();
  }
  return out;
}

}  // namespace

TEST(As3Stage, ScaleModeAlignSizeAndResize) {
  REQUIRE_HAXE();
  const std::string listen =
      "stage.addEventListener(Event.RESIZE, function(e:Event) t('resize ' + stage.stageWidth + 'x' + "
      "stage.stageHeight + ' ' + e.bubbles + ' ' + (e.target == stage)));\n";
  const struct {
    const char* name;
    std::string body;
    std::vector<std::pair<int, int>> views;
    const char* want;
  } cases[] = {
      // haxe's own start-up code aligns the stage top left before main() runs.
      {"defaults, and the movie's size while scaled",
       listen + "t(stage.scaleMode + ',' + stage.align + ',' + stage.stageWidth + 'x' + stage.stageHeight);",
       {{800, 600}},
       "showAll,TL,400x300\n"},
      {"the constants read back; a name outside them changes nothing",
       "stage.scaleMode = StageScaleMode.NO_BORDER; stage.align = StageAlign.BOTTOM_RIGHT;\n"
       "t(stage.scaleMode + ',' + stage.align);\n"
       "var d:Dynamic = stage; d.scaleMode = 'stretch'; d.align = 'lt'; t(stage.scaleMode + ',' + "
       "stage.align);\n"
       "stage.scaleMode = StageScaleMode.EXACT_FIT; stage.align = StageAlign.TOP; t(stage.scaleMode + ',' + "
       "stage.align);",
       {},
       "noBorder,BR\nnoBorder,TL\nexactFit,T\n"},
      {"noScale: the view's size, RESIZE once per change",
       listen + "stage.scaleMode = StageScaleMode.NO_SCALE; stage.align = StageAlign.TOP_LEFT;\n"
                "t(stage.stageWidth + 'x' + stage.stageHeight);",
       {{640, 480}, {640, 480}, {320, 200}},
       "400x300\nresize 640x480 false true\nresize 320x200 false true\n"},
      {"a scaled mode again: no RESIZE, the movie's size",
       listen + "stage.scaleMode = StageScaleMode.NO_SCALE;\n"
                "stage.addEventListener(Event.RESIZE, function(e:Event) { stage.scaleMode = "
                "StageScaleMode.SHOW_ALL; "
                "t(stage.stageWidth); });",
       {{500, 500}, {600, 600}},
       "resize 500x500 false true\n400\n"},
      {"the movie's own size stays in loaderInfo",
       "stage.scaleMode = StageScaleMode.NO_SCALE;\n"
       "stage.addEventListener(Event.RESIZE, function(e:Event) t(flash.Lib.current.loaderInfo.width + ' ' + "
       "stage.stageWidth));",
       {{700, 300}},
       "400 700\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(play(c.body, c.views), c.want) << c.name;
}
