// A variable read or written at the same place of a script again must see every change made
// in between: the interpreter remembers where it found a name, and none of this may go stale.
#include "fixture.h"
#include "swfgen/script.h"

using namespace rtest;

namespace {

swfgen::Actions script(const char* source) { return swfgen::compileScript(source); }

struct SiteCase {
  const char* what;
  std::uint8_t version;
  swfgen::Actions setup;  // runs once
  swfgen::Actions body;   // runs twice, its reads and writes at the same places both times
  const char* after;      // runs once at the end, sets r when the body does not
  const char* want;       // r
};

std::string runTwice(const SiteCase& c) {
  swfgen::Actions a;
  a.raw(c.setup.bytes(false));
  // The pass count lives in a register: the body may change the target under it.
  a.push(0).storeRegister(1).pop().label("again");
  a.raw(c.body.bytes(false));
  a.push(swfgen::Register{1}).increment().storeRegister(1).push(2).less2().ifTrue("again");
  a.raw(script(c.after).bytes(false));
  swfgen::Movie m(c.version);
  m.doAction(a).showFrame();
  auto p = playerFor(m);
  if (!p) return "<no movie>";
  p->start();
  return p->variable("r");
}

}  // namespace

TEST(VariableSites, SecondPassSeesWhatChanged) {
  const std::vector<SiteCase> cases = {
      {"deleted", 8, script("x = 1; r = '';"), script("r = r + x + ','; delete x;"), "", "1,undefined,"},
      {"slots moved by a delete", 8, script("a = 0; x = 1; r = '';"), script("r = r + x + ','; delete a;"),
       "", "1,1,"},
      {"turned into an accessor", 8, script("x = 1; r = '';"),
       script("r = r + x + ','; this.addProperty('x', function() { return 7; }, function(v) {});"), "",
       "1,7,"},
      {"stored through a new accessor", 8, script("x = 1; seen = '';"),
       script("x = 5; this.addProperty('x', function() { return 7; }, function(v) { seen = seen + v; });"),
       "r = seen + ',' + x;", "5,7"},
      {"watched", 8, script("y = 0;"),
       script("y = 3; this.watch('y', function(p, o, v) { return v * 10; });"), "r = y;", "30"},
      {"made a child clip's name", 8, script("x = 1; r = '';"),
       script("r = r + typeof(x) + ','; this.createEmptyMovieClip('x', 1);"), "", "number,movieclip,"},
      {"another spelling, SWF 6", 6, script("x = 1; r = '';"), script("r = r + x + ','; X = 2;"), "", "1,2,"},
      {"another spelling, SWF 7", 7, script("x = 1; r = '';"), script("r = r + x + ','; X = 2;"), "", "1,1,"},
      {"child of another spelling, SWF 6", 6, script("x = 1; r = '';"),
       script("r = r + typeof(x) + ','; this.createEmptyMovieClip('X', 1);"), "", "number,movieclip,"},
      {"shadowed by a with-object", 8, script("x = 1; r = ''; o = {x: 5}; w = {};"),
       swfgen::Actions()
           .push("w")
           .getVariable()
           .with(script("r = r + x + ',';"))
           .raw(script("w = o;").bytes(false)),
       "", "1,5,"},
      {"target changed by setTarget", 8, script("x = 1; r = ''; this.createEmptyMovieClip('c', 1); c.x = 2;"),
       script("_root.r = _root.r + x + ',';").setTarget("/c"), "", "1,2,"},
      {"name from a pool that changed", 8, script("x = 1; y = 2; r = 0;").constantPool({"x"}),
       swfgen::Actions()
           .push("r")
           .push("r")
           .getVariable()
           .push(10)
           .multiply()
           .push(swfgen::Constant{0})
           .getVariable()
           .add2()
           .setVariable()
           .constantPool({"y"}),
       "", "12"},
  };
  for (const SiteCase& c : cases) EXPECT_EQ(runTwice(c), c.want) << c.what;
}
