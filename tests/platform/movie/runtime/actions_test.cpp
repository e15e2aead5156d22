// The script engine on frame scripts written with the action assembler: each case leaves its
// answer in the variable r.
#include "fixture.h"
#include "swfgen/script.h"

using namespace rtest;
using swfgen::Actions;

namespace {

std::string runScript(const Actions& body, std::uint8_t version = 8) {
  swfgen::Movie m(version);
  m.doAction(body).showFrame();
  auto p = playerFor(m);
  p->start();
  return p->variable("r");
}

// r = <what `compute` leaves on the stack>
Actions setR(const Actions& compute) {
  Actions a;
  a.push("r");
  a.raw(compute.bytes(false));
  a.setVariable();
  return a;
}

struct Case {
  const char* name;
  Actions code;
  const char* want;
};

}  // namespace

TEST(Actions, ArithmeticComparisonLogic) {
  const Case cases[] = {
      {"add2 numbers", Actions().push(2).push(3).add2(), "5"},
      {"add2 string wins", Actions().push("2").push(3).add2(), "23"},
      {"add numeric", Actions().push("2").push(3).add(), "5"},
      {"subtract", Actions().push(10).push(4.5).subtract(), "5.5"},
      {"multiply", Actions().push(6).push(7).multiply(), "42"},
      {"divide", Actions().push(1).push(3).divide(), "0.333333333333333"},
      {"divide by zero", Actions().push(1).push(0).divide(), "Infinity"},
      {"modulo", Actions().push(17).push(5).modulo(), "2"},
      {"increment", Actions().push(41).increment(), "42"},
      {"toInteger", Actions().push(-3.7).toInteger(), "-3"},
      {"less2", Actions().push(1).push(2).less2(), "true"},
      {"greater", Actions().push(1).push(2).greater(), "false"},
      {"less2 strings", Actions().push("b").push("a").less2(), "false"},
      {"equals2 number/string", Actions().push(5).push("5").equals2(), "true"},
      {"strictEquals", Actions().push(5).push("5").strictEquals(), "false"},
      {"equals2 null/undefined",
       Actions()
           .push(swfgen::PushValue(swfgen::Null{}))
           .push(swfgen::PushValue(swfgen::Undefined{}))
           .equals2(),
       "true"},
      {"not", Actions().push(0).logicalNot(), "true"},
      {"and", Actions().push(1).push(0).logicalAnd(), "false"},
      {"bitOr", Actions().push(5).push(2).bitOr(), "7"},
      {"shift", Actions().push(-16).push(2).bitRShift(), "-4"},
      {"ushift", Actions().push(-1).push(28).bitURShift(), "15"},
      {"NaN prints", Actions().push("x").toNumber(), "NaN"},
      {"hex string", Actions().push("0x1F").toNumber(), "31"},
      {"big number", Actions().push(1e21).toString(), "1e+21"},
  };
  for (const Case& c : cases) EXPECT_EQ(runScript(setR(c.code)), c.want) << c.name;
}

TEST(Actions, NumberCasesAgreeWithTheGeneralRules) {
  // Numbers on both sides take a shorter way; the answers are those of the general rules.
  const Case cases[] = {
      {"less2 NaN is undefined", Actions().push("x").toNumber().push(1).less2().typeOf(), "undefined"},
      {"greater NaN is undefined", Actions().push(1).push("x").toNumber().greater().typeOf(), "undefined"},
      {"greater", Actions().push(3).push(2).greater(), "true"},
      {"subtract order", Actions().push(2).push(10).subtract(), "-8"},
      {"modulo keeps the sign", Actions().push(-7).push(3).modulo(), "-1"},
      {"decrement", Actions().push(0.5).decrement(), "-0.5"},
      {"increment a string", Actions().push("5").increment(), "6"},
      {"add2 number and string", Actions().push(1).push("2").add2(), "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(runScript(setR(c.code)), c.want) << c.name;
}

TEST(Actions, NamesFromThePoolAndOutsideIt) {
  // r = v + w, v and w read by pool entry; an entry past the pool's end names nothing.
  Actions a;
  a.constantPool({"r", "v", "w"});
  a.push({swfgen::Constant{1}, swfgen::PushValue(5)}).setVariable();
  a.push({swfgen::Constant{2}, swfgen::PushValue(7)}).setVariable();
  a.push({swfgen::Constant{0}, swfgen::Constant{1}}).getVariable();
  a.push(swfgen::Constant{2}).getVariable().add2();
  a.push(swfgen::Constant{9}).getVariable().typeOf().add2().setVariable();
  EXPECT_EQ(runScript(a), "12undefined");
}

TEST(Actions, JumpIntoTheMiddleOfAnAction) {
  // The jump lands on the text of a Push record, which reads as Increment, SetVariable, End.
  Actions a;
  a.push("r").push(7);
  a.raw({0x99, 0x02, 0x00, 0x04, 0x00});              // Jump +4
  a.raw({0x96, 0x04, 0x00, 0x00, 0x50, 0x1D, 0x00});  // Push "\x50\x1d"
  a.push("r").push("not reached").setVariable();
  EXPECT_EQ(runScript(a), "8");
}

TEST(Actions, StringActions) {
  const Case cases[] = {
      {"stringAdd", Actions().push("ab").push("cd").stringAdd(), "abcd"},
      {"stringLength", Actions().push("hello").stringLength(), "5"},
      {"stringExtract", Actions().push("abcdef").push(2).push(3).stringExtract(), "bcd"},
      {"stringExtract past end", Actions().push("abc").push(2).push(10).stringExtract(), "bc"},
      {"stringEquals", Actions().push("a").push("a").stringEquals(), "true"},
      {"stringLess", Actions().push("abc").push("abd").stringLess(), "true"},
      {"mbStringLength counts characters", Actions().push("привет").op(0x31), "6"},
      {"mbStringExtract", Actions().push("привет").push(2).push(2).op(0x35), "ри"},
      {"charToAscii", Actions().push("A").op(0x32), "65"},
      {"asciiToChar", Actions().push(66).op(0x33), "B"},
      {"typeof", Actions().push("x").typeOf(), "string"},
  };
  for (const Case& c : cases) EXPECT_EQ(runScript(setR(c.code)), c.want) << c.name;
}

TEST(Actions, SwfFourRules) {
  // SWF 4 comparisons push numbers and a division by zero gives an error text.
  EXPECT_EQ(runScript(setR(Actions().push(1).push(2).less()), 4), "1");
  EXPECT_EQ(runScript(setR(Actions().push(1).push(0).divide()), 4), "#ERROR#");
}

TEST(Actions, VariablesPathsAndConstantPool) {
  Actions a;
  a.constantPool({"r", "hello"});
  a.push({swfgen::Constant{0}, swfgen::Constant{1}}).setVariable();  // r = "hello"
  EXPECT_EQ(runScript(a), "hello");

  // Registers and jumps: r = 0+1+...+10
  Actions loop;
  loop.push(0).storeRegister(1).pop().push(0).storeRegister(2).pop();
  loop.label("top");
  loop.push({swfgen::Register{1}, swfgen::Register{2}}).add2().storeRegister(1).pop();
  loop.push(swfgen::Register{2}).increment().storeRegister(2).pop();
  loop.push(swfgen::Register{2}).push(11).less2().ifTrue("top");
  loop.push("r").push(swfgen::Register{1}).setVariable();
  EXPECT_EQ(runScript(loop), "55");
}

TEST(Actions, FunctionsObjectsArrays) {
  // function sq(x) { return x * x; }  r = sq(7)
  Actions f1;
  f1.defineFunction("sq", {"x"},
                    Actions().push("x").getVariable().push("x").getVariable().multiply().returnValue());
  f1.push("r").push(7).push(1).push("sq").callFunction().setVariable();
  EXPECT_EQ(runScript(f1), "49");

  // DefineFunction2 with the arguments in registers: r = add3(1, 2, 3)
  Actions body;
  body.push({swfgen::Register{1}, swfgen::Register{2}}).add2().push(swfgen::Register{3}).add2().returnValue();
  Actions f2;
  f2.defineFunction2("add3", 4, 0, {{1, "a"}, {2, "b"}, {3, "c"}}, body);
  f2.push("r").push(3).push(2).push(1).push(3).push("add3").callFunction().setVariable();
  EXPECT_EQ(runScript(f2), "6");

  // o = {a: 5}; o.b = o.a + 1; r = o.b
  Actions o;
  o.push("o").push("a").push(5).push(1).initObject().setVariable();
  o.push("o").getVariable().push("b").push("o").getVariable().push("a").getMember().increment().setMember();
  o.push("r").push("o").getVariable().push("b").getMember().setVariable();
  EXPECT_EQ(runScript(o), "6");

  // arr = [1, 2, 3]; arr.push(4); r = arr.join("-") + arr.length
  Actions arr;
  arr.push("arr").push(3).push(2).push(1).push(3).initArray().setVariable();
  arr.push(4).push(1).push("arr").getVariable().push("push").callMethod().pop();
  arr.push("r").push("-").push(1).push("arr").getVariable().push("join").callMethod();
  arr.push("arr").getVariable().push("length").getMember().add2().setVariable();
  EXPECT_EQ(runScript(arr), "1-2-3-44");

  // r = new Array(2, 3).length + Math.max(4, 9)
  Actions n;
  n.push("r").push(3).push(2).push(2).push("Array").newObject().push("length").getMember();
  n.push(9).push(4).push(2).push("Math").getVariable().push("max").callMethod().add2().setVariable();
  EXPECT_EQ(runScript(n), "11");
}

TEST(Actions, WithTryAndThrow) {
  // o = {v: 1}; with (o) { v = 2 }; r = o.v
  Actions w;
  w.push("o").push("v").push(1).push(1).initObject().setVariable();
  w.push("o").getVariable().with(Actions().push("v").push(2).setVariable());
  w.push("r").push("o").getVariable().push("v").getMember().setVariable();
  EXPECT_EQ(runScript(w), "2");

  // try { throw "boom" } catch (e) { r = e } finally { r = r + "!" }
  Actions catchBody = Actions().push("r").push("e").getVariable().setVariable();
  Actions finallyBody = Actions().push("r").push("r").getVariable().push("!").add2().setVariable();
  Actions t;
  t.tryBlock(Actions().push("boom").throwValue(), &catchBody, &finallyBody, "e");
  EXPECT_EQ(runScript(t), "boom!");

  // A throw inside a called function reaches the caller's catch.
  Actions thrower;
  thrower.defineFunction("f", {}, Actions().push("deep").throwValue());
  Actions catchR = Actions().push("r").push("e").getVariable().setVariable();
  thrower.tryBlock(Actions().push(0).push("f").callFunction().pop(), &catchR, nullptr, "e");
  EXPECT_EQ(runScript(thrower), "deep");
}

// Inside `with (clip)` a bare name that is one of the clip's own members (not a numbered
// property, child or variable) reads and writes as `clip.name` does.
TEST(Actions, WithReachesClipMembers) {
  struct MemberCase {
    const char* setup;
    const char* with;  // the with-object's name
    const char* body;
    const char* after;
    const char* want;
  };
  const MemberCase cases[] = {
      {"this.createEmptyMovieClip('c', 1); c.blendMode = 'multiply';", "c", "r = blendMode;", "", "multiply"},
      {"this.createEmptyMovieClip('c', 1); c.cacheAsBitmap = true;", "c", "r = cacheAsBitmap;", "", "true"},
      {"this.createEmptyMovieClip('c', 1); c.filters = [new flash.filters.BlurFilter()];", "c",
       "r = filters.length;", "", "1"},
      {"this.createEmptyMovieClip('c', 1);", "c", "blendMode = 'screen'; cacheAsBitmap = true;",
       "r = c.blendMode + ',' + c.cacheAsBitmap + ',' + typeof(blendMode);", "screen,true,undefined"},
      {"this.createTextField('t', 2, 0, 0, 100, 20); t.text = 'hi';", "t", "r = text + ',' + htmlText;", "",
       "hi,hi"},
      {"this.createTextField('t', 2, 0, 0, 100, 20);", "t", "text = 'yo'; textColor = 255;",
       "r = t.text + ',' + t.textColor + ',' + typeof(text);", "yo,255,undefined"},
      // Numbered properties are the with-clip's too, read and written.
      {"this.createEmptyMovieClip('c', 1); c._x = 7;", "c", "_x = _x + 5; _alpha = 50;",
       "r = c._x + ',' + c._alpha + ',' + _x + ',' + _alpha;", "12,50,0,100"},
      // What the clip lacks still comes from further out.
      {"this.createEmptyMovieClip('c', 1); blendModes = 4;", "c", "r = blendModes;", "", "4"},
  };
  for (const MemberCase& c : cases) {
    Actions a;
    a.raw(swfgen::compileScript(c.setup).bytes(false));
    a.push(c.with).getVariable().with(swfgen::compileScript(c.body));
    a.raw(swfgen::compileScript(c.after).bytes(false));
    EXPECT_EQ(runScript(a), c.want) << c.body;
  }
}

TEST(Actions, RunawayScriptIsStoppedAndTheMovieGoesOn) {
  swfgen::Movie m;
  m.doAction(Actions().label("l").jump("l")).showFrame();
  m.doAction(Actions().push("r").push("next").setVariable()).showFrame();
  auto p = playerFor(m);
  p->setInstructionBudget(100000);
  p->start();  // returns although frame 0 never ends its loop
  p->advance();
  EXPECT_EQ(p->currentFrame(), 1);
  EXPECT_EQ(p->variable("r"), "next");
}

TEST(Actions, BudgetCountsEveryActionOfALoop) {
  // n = 0 (3 actions: a Push of two values counts two); then each round
  // Push "n","n"; GetVariable; Increment; SetVariable; Jump costs 6.
  Actions a;
  a.push({swfgen::PushValue(std::string("n")), swfgen::PushValue(0)}).setVariable();
  a.label("top");
  a.push({swfgen::PushValue(std::string("n")), swfgen::PushValue(std::string("n"))});
  a.getVariable().increment().setVariable().jump("top");
  const struct {
    std::size_t budget;
    const char* n;
  } cases[] = {{64, "10"}, {65, "10"}, {66, "10"}, {67, "10"}, {68, "11"}};
  for (const auto& c : cases) {
    swfgen::Movie m;
    m.doAction(a).showFrame();
    auto p = playerFor(m);
    p->setInstructionBudget(c.budget);
    p->start();
    EXPECT_EQ(p->variable("n"), c.n) << c.budget;
  }
}

TEST(Actions, UnknownActionsAreSkipped) {
  Actions a;
  a.op(0x2D).op(0x7F).record(0xC0, {1, 2, 3});
  a.push("r").push("ok").setVariable();
  EXPECT_EQ(runScript(a), "ok");
}

TEST(Actions, OuterRequestsAreFiltered) {
  swfgen::Movie m;
  Actions a;
  for (const char* url : {"http://example.org/", "https://example.org/x", "mailto:a@b.c",
                          "javascript:alert(1)", "file:///etc/passwd", "relative.html"})
    a.getUrl(url, "_blank");
  a.getUrl("FSCommand:exec", "rm -rf /");
  m.doAction(a).showFrame();
  auto p = playerFor(m);
  std::vector<std::string> opened, commands;
  movie::PlayerHooks hooks;
  hooks.openUrl = [&](const std::string& u, const std::string&) { opened.push_back(u); };
  hooks.fsCommand = [&](const std::string& c, const std::string& arg) { commands.push_back(c + "|" + arg); };
  p->setHooks(hooks);
  p->start();
  EXPECT_EQ(opened,
            (std::vector<std::string>{"http://example.org/", "https://example.org/x", "mailto:a@b.c"}));
  EXPECT_EQ(commands, (std::vector<std::string>{"exec|rm -rf /"}));
}

TEST(Actions, SelfRecursionEndsWithoutExhaustingTheStack) {
  // A frame that calls its own actions, a function that calls itself, and a toString that
  // converts its own object: each ends at the nesting limit and the movie goes on.
  swfgen::Movie m;
  m.doAction(Actions().push(1).call()).showFrame();
  m.doAction(Actions()
                 .defineFunction("f", {}, Actions().push(0).push("f").callFunction().returnValue())
                 .push(0)
                 .push("f")
                 .callFunction()
                 .pop()
                 .push("o")
                 .push(0)
                 .initObject()
                 .setVariable()
                 .push("o")
                 .getVariable()
                 .push("toString")
                 .defineFunction("", {}, Actions().push("").push("this").getVariable().add2().returnValue())
                 .setMember()
                 .push("o")
                 .getVariable()
                 .toString()
                 .pop()
                 // mc = this; repeat: mc = mc.createEmptyMovieClip("m", 1)
                 .push("mc")
                 .push("this")
                 .getVariable()
                 .setVariable()
                 .label("nest")
                 .push("mc")
                 .push(1)
                 .push("m")
                 .push(2)
                 .push("mc")
                 .getVariable()
                 .push("createEmptyMovieClip")
                 .callMethod()
                 .setVariable()
                 .push("mc")
                 .getVariable()
                 .ifTrue("nest")
                 .push("r")
                 .push("done")
                 .setVariable())
      .showFrame();
  auto p = playerFor(m);
  p->start();
  p->advance();
  EXPECT_EQ(p->variable("r"), "done");
}

TEST(Actions, StringSearches) {
  // "<subject>".<method>(<args>), then joined with "|" when the answer is an array.
  auto on = [](const char* subject, const char* method, std::vector<swfgen::PushValue> args) {
    Actions a;
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.push(*it);
    a.push(static_cast<int>(args.size())).push(subject).push(method).callMethod();
    if (std::string(method) == "split")
      a.storeRegister(1).pop().push("|").push(1).push(swfgen::Register{1}).push("join").callMethod();
    return a;
  };
  const Case cases[] = {
      {"indexOf", on("hello world", "indexOf", {"o"}), "4"},
      {"indexOf from", on("hello world", "indexOf", {"o", 5}), "7"},
      {"indexOf from far beyond", on("hello world", "indexOf", {"o", 1e300}), "-1"},
      {"indexOf empty", on("hello", "indexOf", {""}), "0"},
      {"indexOf missing", on("hello", "indexOf", {"xyz"}), "-1"},
      {"indexOf after a false start", on("aaab", "indexOf", {"aab"}), "1"},
      {"indexOf counts characters", on("привет мир", "indexOf", {"мир"}), "7"},
      {"lastIndexOf", on("abcabc", "lastIndexOf", {"bc"}), "4"},
      {"lastIndexOf empty", on("abc", "lastIndexOf", {""}), "3"},
      {"lastIndexOf missing", on("abc", "lastIndexOf", {"cb"}), "-1"},
      {"split", on("a,b,,c", "split", {","}), "a|b||c"},
      {"split by a longer separator", on("x--y---z", "split", {"--"}), "x|y|-z"},
  };
  for (const Case& c : cases) EXPECT_EQ(runScript(setR(c.code)), c.want) << c.name;
}

TEST(Actions, ConstantPoolsAreReadWhenThePushRuns) {
  // A function keeps the pool current where it was defined, though a later pool replaces the
  // frame's; the frame's own Push of the same index reads the new one. A loop runs the same
  // Push record twice, under two pools.
  Actions a;
  a.constantPool({"r", "old"});
  a.defineFunction("f", {}, Actions().push(swfgen::Constant{1}).returnValue());
  a.push(0).storeRegister(1).pop();
  a.label("top");
  a.push("p").push(swfgen::Constant{1}).setVariable();  // p = pool[1]
  a.constantPool({"r", "new"});
  a.push(swfgen::Register{1}).increment().storeRegister(1).pop();
  a.push(swfgen::Register{1}).push(2).less2().ifTrue("top");
  // r = p + f()  ->  "new" (second round) + "old"
  a.push("r").push("p").getVariable().push(0).push("f").callFunction().add2().setVariable();
  EXPECT_EQ(runScript(a), "newold");
}
