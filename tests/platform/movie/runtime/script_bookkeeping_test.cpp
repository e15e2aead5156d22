// What the script engine keeps for a movie beside its values: the warnings it says, the pages it
// opens, the clip names it looks up, the objects it collects, and the trace lines it logs.
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

#include "fixture.h"
#include "movie/runtime/trace_log.h"

using namespace rtest;
using swfgen::Actions;
using swfgen::Register;

namespace {

struct Logged {
  std::string category, text;
};
// Qt takes a plain function pointer as its handler, so the lambda cannot capture the object and
// finds its lines through this global. Only one LogCapture may live at a time: a second would
// redirect it and leave it null on the way out.
std::vector<Logged>* g_log = nullptr;

// Collects what Qt's log is given while it lives.
class LogCapture {
 public:
  LogCapture() {
    g_log = &lines;
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& m) {
      g_log->push_back({c.category ? c.category : "", m.toStdString()});
    });
  }
  ~LogCapture() {
    // The old handler goes back before the pointer is cleared, so no message reaches the lambda
    // with a null g_log.
    qInstallMessageHandler(previous_);
    g_log = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::size_t count(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.text.find(part) != std::string::npos;
    return n;
  }
  std::vector<Logged> lines;

 private:
  QtMessageHandler previous_ = nullptr;
};

Actions setVar(const char* name, const Actions& value) {
  Actions a;
  // The records of value are spliced in between the name and the store, so they must leave exactly
  // one result on the stack.
  a.push(name).raw(value.bytes(false)).setVariable();
  return a;
}

Actions callThis(const char* method, const Actions& args, int n) {
  Actions a;
  // The caller pushes args last argument first, with n as their count. The method's result stays
  // on the stack, to be popped or stored.
  a.raw(args.bytes(false)).push(n).push("this").getVariable().push(method).callMethod();
  return a;
}

}  // namespace

TEST(ScriptBookkeeping, AWarningIsSaidOnceAndCountedAtTheEnd) {
  // The capture outlives the inner block because the summary line is logged only when the player
  // is destroyed at the block's end.
  LogCapture log;
  {
    swfgen::Movie m;
    m.doAction(Actions().push("boom").throwValue()).showFrame();
    m.showFrame();
    auto p = playerFor(m);
    p->start();
    // The movie has two frames, so every second step re-enters frame 0: once at the start and five
    // times here.
    for (int i = 0; i < 10; ++i) p->advance();  // frame 0 runs 6 times in all
    EXPECT_EQ(log.count("uncaught exception: boom"), 1u);
    EXPECT_EQ(log.count("times in all"), 0u);
  }
  EXPECT_EQ(log.count("\"uncaught exception\" came 6 times in all"), 1u);
}

TEST(ScriptBookkeeping, GetUrlOpensAHandfulOfPagesASecond) {
  LogCapture log;
  Actions a;
  for (int i = 0; i < 300; ++i) a.getUrl("https://example.org/" + std::to_string(i), "_blank");
  swfgen::Movie m;
  m.doAction(a).showFrame();
  auto p = playerFor(m);
  std::vector<std::string> opened;
  movie::PlayerHooks hooks;
  hooks.openUrl = [&](const std::string& u, const std::string&) { opened.push_back(u); };
  // The hooks go in before start(), because that call already runs frame 0 and all of its 300
  // requests.
  p->setHooks(hooks);
  p->start();
  ASSERT_EQ(opened.size(), 5u);
  EXPECT_EQ(opened.front(), "https://example.org/0");
  EXPECT_EQ(opened.back(), "https://example.org/4");
  // One warning covers all 295 requests that were turned away.
  EXPECT_EQ(log.count("more than 5 pages a second"), 1u);
}

TEST(ScriptBookkeeping, ClipNamesFollowRenamesRemovalsAndDepths) {
  // SWF 6 folds case: "Box" at depth 5 and "box" at depth 3 both answer to BOX, the lower
  // depth first; renaming and removing change who answers.
  Actions a;
  a.raw(callThis("createEmptyMovieClip", Actions().push(5).push("Box"), 2).bytes(false)).pop();
  a.raw(callThis("createEmptyMovieClip", Actions().push(3).push("box"), 2).bytes(false)).pop();
  a.raw(setVar("r1", Actions().push(0).push("BOX").getVariable().push("getDepth").callMethod()).bytes(false));
  a.push("box").getVariable().push("_name").push("other").setMember();
  a.raw(setVar("r2", Actions().push(0).push("box").getVariable().push("getDepth").callMethod()).bytes(false));
  a.raw(
      setVar("r3", Actions().push(0).push("other").getVariable().push("getDepth").callMethod()).bytes(false));
  a.push(0).push("other").getVariable().push("removeMovieClip").callMethod().pop();
  a.raw(setVar("r4", Actions().push("other").getVariable().typeOf()).bytes(false));
  // Beginning with an empty string makes add2() join the results as text; the depths would
  // otherwise be summed as numbers.
  a.push("r")
      .push("")
      .push("r1")
      .getVariable()
      .add2()
      .push("r2")
      .getVariable()
      .add2()
      .push("r3")
      .getVariable()
      .add2();
  a.push("r4").getVariable().add2().setVariable();
  swfgen::Movie m(6);
  m.doAction(a).showFrame();
  auto p = playerFor(m);
  p->start();
  // BOX finds depth 3 first. Once that clip is called "other", "box" falls to the one at depth 5,
  // and "other" gives 3. After its removal the name is undefined.
  EXPECT_EQ(p->variable("r"), "353undefined");
}

TEST(ScriptBookkeeping, CollectingCyclesKeepsWhatIsStillReachable) {
  // A closure and a constructor's prototype, held by the root's variables, and a key listener
  // that only its own closure holds outlive a frame of twenty thousand garbage functions and
  // the collection that follows.
  Actions inner;
  inner.push("n").push("n").getVariable().increment().setVariable().push("n").getVariable().returnValue();
  Actions outer;
  // n is a local of this call and survives only through the returned function, so a collection
  // that missed closure scopes would lose the count.
  outer.push("n").push(0).defineLocal().defineFunction("", {}, inner).returnValue();
  Actions f0;
  f0.defineFunction("makeCounter", {}, outer);
  f0.raw(setVar("c", Actions().push(0).push("makeCounter").callFunction()).bytes(false));
  f0.defineFunction("P", {}, Actions());
  f0.push("P").getVariable().push("prototype").getMember().push("v").push(7).setMember();
  Actions init;
  // l is local to init, so no root variable refers to the listener once the call has returned.
  init.push("l").push(0).initObject().defineLocal();
  init.push("l")
      .getVariable()
      .push("onKeyDown")
      .defineFunction("", {}, setVar("k", Actions().push("pressed")));
  init.setMember();
  init.push("l").getVariable().push(1).push("Key").getVariable().push("addListener").callMethod().pop();
  f0.defineFunction("init", {}, init).push(0).push("init").callFunction().pop();

  Actions garbage;
  garbage.push(0).storeRegister(1).pop().label("top");
  // Each round overwrites g and drops the function stored by the round before. Register 1 counts
  // the rounds, and storeRegister() leaves its value on the stack for the comparison.
  garbage.raw(setVar("g", Actions().defineFunction("", {}, Actions())).bytes(false));
  garbage.push(Register{1}).increment().storeRegister(1).push(20000).less2().ifTrue("top");

  Actions f2;
  // This runs a frame after the garbage. The two calls of c must return 1 and then 2, and a new P
  // must still find v, 7, on its prototype.
  f2.push("r").push(0).push("c").callFunction().push(":").add2();
  f2.push(0).push("c").callFunction().add2().push(":").add2();
  f2.push(0).push("P").newObject().push("v").getMember().add2().setVariable().stop();

  swfgen::Movie m;
  m.doAction(f0).showFrame();
  m.doAction(garbage).showFrame();
  m.doAction(f2).showFrame();
  auto p = playerFor(m);
  p->start();
  p->advance();
  p->advance();
  EXPECT_EQ(p->variable("r"), "1:2:7");
  p->keyPress('a');
  EXPECT_EQ(p->variable("k"), "pressed");
}

TEST(ScriptBookkeeping, TraceLogsOneSafeLineUnderItsCategory) {
  LogCapture log;
  swfgen::Movie m;
  m.doAction(Actions().push("line one\nline two \x1b[31mred").trace().push(std::string(5000, 'x')).trace())
      .showFrame();
  auto p = playerFor(m);
  movie::PlayerHooks hooks;
  hooks.trace = movie::logTrace;
  p->setHooks(hooks);
  p->start();
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].category, "vfp.trace");
  // The newline becomes a visible backslash and n, so one trace stays one log line. The escape
  // character becomes a space, which gives the two spaces before the bracket.
  EXPECT_EQ(log.lines[0].text, "line one\\nline two  [31mred");
  EXPECT_EQ(log.lines[1].text, std::string(movie::kMaxTraceLine, 'x') + "...");
}
