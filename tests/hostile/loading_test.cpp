// Movies that load without end: themselves into ever new levels, into clips inside the clips
// they were loaded into, and variables and XML over and over. Memory and time stay bounded.
#include <gtest/gtest.h>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

namespace {

using swfgen::Actions;

// Frame 0 runs `script`, and again each time the two frames come round; each load is answered with the movie
// itself. Exit code 4: nothing was ever asked, so the case tested nothing.
int playSelfLoading(const Actions& script, int frames) {
  swfgen::Movie m(8);
  m.doAction(script).showFrame(2);
  const auto bytes = m.bytes();
  auto res = movie::decode(bytes);
  if (!res.movie) return 2;
  movie::Player p(res.movie);
  movie::PlayerHooks hooks;
  int asked = 0;
  hooks.load = [&bytes, &asked](const movie::LoadRequest&, movie::LoadAnswer answer) {
    ++asked;
    answer(bytes);
  };
  p.setHooks(std::move(hooks));
  p.setUrl("/m/self.swf");
  p.start();
  for (int i = 0; i < frames; ++i) p.advance();
  return asked >= frames / 4 ? 0 : 4;
}

}  // namespace

TEST(HostileLoading, SelfLoadingMoviesStayBounded) {
  struct Case {
    const char* name;
    Actions script;
  };
  // n = (n | 0) + 1; loadMovieNum("self.swf", n)
  Actions levels = Actions()
                       .push("n")
                       .push("n")
                       .getVariable()
                       .push(0)
                       .bitOr()
                       .increment()
                       .setVariable()
                       .push("self.swf")
                       .push("_level")
                       .push("n")
                       .getVariable()
                       .add2()
                       .getUrl2(0);
  // this.createEmptyMovieClip("c", 1); loadMovie("self.swf", "c"): each copy loads one more inside.
  Actions nested = Actions()
                       .push(1)
                       .push("c")
                       .push(2)
                       .push("this")
                       .getVariable()
                       .push("createEmptyMovieClip")
                       .callMethod()
                       .pop()
                       .push("self.swf")
                       .push("c")
                       .getUrl2(0x40);
  // loadVariablesNum of the movie's own bytes, and XML parsing of them.
  Actions data = Actions()
                     .push("self.swf")
                     .push("_level0")
                     .getUrl2(0x80)
                     .push("x")
                     .push(0)
                     .push("XML")
                     .newObject()
                     .setVariable()
                     .push("self.swf")
                     .push(1)
                     .push("x")
                     .getVariable()
                     .push("load")
                     .callMethod()
                     .pop();
  const Case cases[] = {
      {"new level each frame", levels}, {"clip inside clip", nested}, {"data each frame", data}};
  for (const auto& c : cases) {
    const auto res = hostile::runGuarded([&] { return playSelfLoading(c.script, 2000); },
                                         {std::chrono::milliseconds(20000), std::size_t(1) << 30});
    EXPECT_EQ(res.outcome, hostile::Outcome::Finished) << c.name << ": " << res.describe();
    EXPECT_EQ(res.exitCode, 0) << c.name << ": " << res.describe();
  }
}
