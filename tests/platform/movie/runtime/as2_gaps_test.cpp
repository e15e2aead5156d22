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

