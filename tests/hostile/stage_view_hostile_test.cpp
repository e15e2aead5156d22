// Hostile scripts against the stage view: resize listeners that never end or multiply, and view
// sizes no window has. Each resize must end, and the movie must go on answering.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <chrono>
#include <climits>
#include <cstdio>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/script.h"
#include "swfgen/swfgen.h"

using namespace std::chrono_literals;

TEST(HostileStage, ResizeListenersAndViewSizesEndAndTheMovieGoesOn) {
  const struct {
    const char* name;
    const char* script;  // runs in the first frame of a noScale movie
    const char* want;    // r after the resizes and a frame
  } cases[] = {
      {"a listener that never ends",
       "Stage.addListener({onResize: function() { while (true) {} }}); r = 'on';", "on"},
      {"a listener that adds listeners",
       "var l = {onResize: function() { var i = 0; while (i < 5000) { Stage.addListener({onResize: "
       "this.onResize}); "
       "i += 1; } }}; Stage.addListener(l); r = 'on';",
       "on"},
      {"sizes past any window",
       "Stage.addListener({onResize: function() { r = Stage.width + 'x' + Stage.height; }});", "65536x0"},
  };
  for (const auto& c : cases) {
    const auto result = hostile::runGuarded(
        [&] {
          qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
          swfgen::Movie m(8);
          m.doAction(swfgen::compileScript(std::string("Stage.scaleMode = 'noScale';") + c.script))
              .showFrame(2);
          const auto bytes = m.bytes();
          auto res = movie::decode(bytes);
          if (!res.movie) return 10;
          movie::Player p(res.movie);
          p.setInstructionBudget(200000);
          p.start();
          for (int i = 1; i <= 20; ++i) p.setViewSize(300 + i, 200 + i);
          p.setViewSize(INT_MAX, INT_MIN);
          p.advance();
          const std::string r = p.variable("r");
          if (r != c.want) {
            std::fprintf(stderr, "r = \"%s\", wanted \"%s\"\n", r.substr(0, 80).c_str(), c.want);
            return 12;
          }
          return 0;
        },
        {30s});
    EXPECT_EQ(result.outcome, hostile::Outcome::Finished) << c.name << ": " << result.describe();
    EXPECT_EQ(result.exitCode, 0) << c.name;
  }
}
