// Scripts that drive timelines: goto by index, number and label, play flags, targets by slash
// and dot paths, clip properties, clip events, init actions and bound text fields.
#include "fixture.h"

using namespace rtest;
using swfgen::Actions;
using swfgen::at;
using swfgen::translate;

namespace {

// Root: frame 0 runs `script`; frames 1..5 are empty, frame 3 is labelled "three".
// A clip "box" (3 frames of its own, stopped) stands at depth 1 inside a clip "holder".
std::unique_ptr<movie::Player> movieWith(const Actions& script) {
  swfgen::Movie m;
  const auto sq = square(m);
  swfgen::Sprite box;
  // The stop holds the clip on its first frame, so a later position in it can only come from the
  // script under test.
  box.place(1, sq).doAction(Actions().stop()).showFrame(3);
  const auto boxId = m.defineSprite(box);
  swfgen::Sprite holder;
  holder.place(1, boxId, at(translate(10, 20), "box")).showFrame();
  const auto holderId = m.defineSprite(holder);
  m.place(1, holderId, at(translate(0, 0), "holder"));
  m.doAction(script).showFrame();
  m.showFrame(2);
  m.frameLabel("three").showFrame();
  // The counts add up to 1 + 2 + 1 + 2 = 6 frames, so the last index is 5, which is where a goto
  // past the end has to land.
  m.showFrame(2);
  auto p = playerFor(m);
  // start() runs frame 0, so the script has already taken effect when the player is returned.
  p->start();
  return p;
}

}  // namespace

TEST(FrameControl, GotoVariants) {
  struct Case {
    const char* name;
    Actions code;
    int frame;
    bool playing;
  } cases[] = {
      {"gotoFrame index, stops", Actions().gotoFrame(4), 4, false},
      {"gotoFrame then play", Actions().gotoFrame(2).play(), 2, true},
      {"gotoLabel", Actions().gotoLabel("three"), 3, false},
      {"gotoLabel unknown: ignored", Actions().gotoLabel("nope"), 0, true},
      {"gotoFrame2 number is 1-based", Actions().push(5).gotoFrame2(false), 4, false},
      {"gotoFrame2 play flag", Actions().push(2).gotoFrame2(true), 1, true},
      {"gotoFrame2 label", Actions().push("three").gotoFrame2(false), 3, false},
      {"gotoFrame2 scene bias", Actions().push(1).gotoFrame2(false, 2), 2, false},
      {"gotoFrame2 past the end clamps", Actions().push(99).gotoFrame2(false), 5, false},
      {"nextFrame", Actions().nextFrame(), 1, false},
      {"stop", Actions().stop(), 0, false},
      {"waitForFrame of a loaded frame runs on", Actions().waitForFrame(3, 1).gotoFrame(2), 2, false},
      {"waitForFrame past the end skips", Actions().waitForFrame(50, 1).gotoFrame(2), 0, true},
  };
  // currentFrame() counts from 0, while a number popped by gotoFrame2 counts from 1: 5 lands on
  // index 4, and 1 with a scene bias of 2 lands on index 2. Waiting for frame 50 of a six-frame
  // movie skips the one action after it, the goto, so the playhead stays on 0 and keeps playing.
  for (auto& c : cases) {
    auto p = movieWith(c.code);
    EXPECT_EQ(p->currentFrame(), c.frame) << c.name;
    EXPECT_EQ(p->playing(), c.playing) << c.name;
  }
}

TEST(FrameControl, TargetsByPath) {
  // Each script sends the nested clip "box" to its frame 3 and reads _currentframe back.
  const char* paths[] = {"/holder/box", "holder/box", "_root.holder.box", "holder.box"};
  for (const char* path : paths) {
    Actions a;
    // The empty target hands control back to the root, so the relative paths in the next statement
    // resolve from the same place as here. Index 2 reads back as "3" because _currentframe counts
    // from 1.
    a.setTarget(path).gotoFrame(2).setTarget("");
    a.push("r").push(path).push(4).getProperty().setVariable();  // _currentframe
    auto p = movieWith(a);
    EXPECT_EQ(p->variable("r"), "3") << path;
    EXPECT_EQ(p->variable("/holder/box:_currentframe"), "3") << path;
  }
  // SetTarget2 with a popped path, and an unknown target leaves later actions without a clip.
  Actions b;
  // nextFrame() moves the box from its first frame to its second. The goto aimed at "nowhere" is
  // dropped and does not fall back to the root, which is why the root is still on frame 0 below.
  b.push("_root.holder.box").setTarget2().nextFrame().setTarget("nowhere").gotoFrame(4).setTarget("");
  auto p = movieWith(b);
  EXPECT_EQ(p->variable("_root.holder.box._currentframe"), "2");
  EXPECT_EQ(p->currentFrame(), 0);
}

TEST(FrameControl, ClipProperties) {
  Actions a;
  // setProperty() finds the value on top of the stack, then the property index, then the target
  // path, so they are pushed in the opposite order.
  a.push("holder/box").push(0).push(50).setProperty();   // _x = 50
  a.push("holder/box").push(2).push(200).setProperty();  // _xscale = 200
  a.push("holder/box").push(10).push(90).setProperty();  // _rotation = 90
  a.push("holder/box").push(6).push(50).setProperty();   // _alpha = 50
  a.push("rx").push("holder/box").push(0).getProperty().setVariable();
  a.push("rs").push("holder/box").push(2).getProperty().setVariable();
  a.push("rr").push("holder/box").push(10).getProperty().setVariable();
  a.push("ra").push("holder/box").push(6).getProperty().setVariable();
  a.push("rw").push("holder/box").push(8).getProperty().setVariable();  // rotated: 20 px wide
  a.push("rh").push("holder/box").push(9).getProperty().setVariable();  // and 40 px high
  a.push("rt").push("holder/box").push(11).getProperty().setVariable();
  a.push("rn").push("holder/box").push(13).getProperty().setVariable();
  a.push("rf").push("holder/box").push(5).getProperty().setVariable();
  // The scale makes the 20 px square 40 px wide and 20 px high, and the quarter turn swaps the
  // two, hence rw 20 and rh 40. Indices 11, 13 and 5 are _target, _name and _totalframes.
  auto p = movieWith(a);
  EXPECT_EQ(p->variable("rx"), "50");
  EXPECT_EQ(p->variable("rs"), "200");
  EXPECT_EQ(p->variable("rr"), "90");
  EXPECT_EQ(p->variable("ra"), "50");
  EXPECT_EQ(p->variable("rw"), "20");
  EXPECT_EQ(p->variable("rh"), "40");
  EXPECT_EQ(p->variable("rt"), "/holder/box");
  EXPECT_EQ(p->variable("rn"), "box");
  EXPECT_EQ(p->variable("rf"), "3");
  // The timeline no longer moves a clip a script has moved.
  p->gotoFrame(3);
  EXPECT_EQ(p->variable("holder.box._x"), "50");
}

TEST(FrameControl, ClipEventsInitActionsAndBoundText) {
  swfgen::Movie m(6);  // undefined counts as 0 before SWF 7
  const auto sq = square(m);
  swfgen::Sprite s;
  s.place(1, sq).showFrame();
  const auto clip = m.defineSprite(s);
  m.doInitAction(clip, Actions().push("inits").push("inits").getVariable().increment().setVariable());
  // Flag 0x1 is the load event and 0x2 the enter-frame event. Both handlers run with the clip as
  // their target, so they write through "/:" to reach the root's variables.
  m.place(1, clip,
          swfgen::Place()
              .withName("c")
              .withClipAction(0x1, Actions().push("/:loaded").push("yes").setVariable())
              .withClipAction(
                  0x2, Actions().push("/:ticks").push("/:ticks").getVariable().increment().setVariable()));
  swfgen::EditText field;
  field.bounds = {0, 2000, 0, 400};
  field.variable = "score";
  field.text = "start";
  const auto fieldId = m.defineEditText(field);
  m.place(2, fieldId);
  m.showFrame();
  m.doAction(Actions().push("score").push(42).setVariable()).showFrame();
  m.showFrame();
  auto p = playerFor(m);
  p->start();
  EXPECT_EQ(p->variable("loaded"), "yes");
  EXPECT_EQ(p->variable("inits"), "1");
  EXPECT_EQ(p->variable("score"), "start");  // the field's text fills an unset variable
  p->advance();
  p->advance();
  p->gotoFrame(0);  // a jump back does not run the init actions again
  EXPECT_EQ(p->variable("inits"), "1");
  // Two calls of advance() give two ticks: neither start() nor the jump back counts as an entered
  // frame for the clip's handler.
  EXPECT_EQ(p->variable("ticks"), "2");
  // Children are indexed in depth order, so 1 is the field at depth 2. It shows 42 after the jump
  // back to frame 0, because the variable keeps its value and wins over the initial text.
  const movie::DisplayNode* text = p->root().child(1);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->editText(), nullptr);
  EXPECT_EQ(*text->editText(), "42");
}

TEST(FrameControl, AvmTwoMoviesPlayWithoutScripts) {
  swfgen::Movie m(9);
  m.fileAttributes(0x08);
  // File attribute 0x08 marks a movie written for ActionScript 3, whose frame actions are not run.
  // This stop is therefore ignored and the playhead moves on.
  m.doAction(Actions().stop()).showFrame(3);
  auto p = playerFor(m);
  p->start();
  EXPECT_FALSE(p->scriptsEnabled());
  p->advance();
  EXPECT_EQ(p->currentFrame(), 1);
  EXPECT_TRUE(p->playing());
}

TEST(FrameControl, HandlerMethodsAndIntervals) {
  auto counter = [](const char* var) {
    return Actions().push(var).push(var).getVariable().increment().setVariable();
  };
  Actions a;
  // Both counters start from a real 0, so the increments do not depend on how the movie's version
  // treats undefined.
  a.push("/:frames").push(0).setVariable().push("/:ticks").push(0).setVariable();
  // holder.onEnterFrame = function () { /:frames++ }
  a.push("holder").getVariable().push("onEnterFrame").defineFunction("", {}, counter("/:frames")).setMember();
  // holder.onRelease = function () { /:clicked = this._name }
  a.push("holder")
      .getVariable()
      .push("onRelease")
      .defineFunction(
          "", {},
          Actions().push("/:clicked").push("this").getVariable().push("_name").getMember().setVariable())
      .setMember();
  // id = setInterval(function () { /:ticks++ }, 100)
  a.push("id")
      .push(100)
      .defineFunction("", {}, counter("/:ticks"))
      .push(2)
      .push("setInterval")
      .callFunction()
      .setVariable();
  // With the root stopped on frame 0, its script does not run again, and so no second interval is
  // set up while the frames below go by. At 417 ms an interval of 100 ms has fired four times.
  a.stop();
  auto p = movieWith(a);
  for (int i = 0; i < 10; ++i) p->advance();  // 10 frames at 24 fps: 417 ms
  EXPECT_EQ(p->variable("frames"), "10");
  EXPECT_EQ(p->variable("ticks"), "4");
  // The clip has a release handler, so it takes the mouse like a button.
  p->mouseMove(15 * 20, 25 * 20);
  // The pointer is at (15, 25) px; the holder's square spans 10 to 30 px across and 20 to 40 px
  // down.
  EXPECT_TRUE(p->overButton());
  p->mouseDown();
  p->mouseUp();
  // The art under the pointer belongs to the nested box, yet the handler's this is the holder, the
  // clip that defines onRelease.
  EXPECT_EQ(p->variable("clicked"), "holder");
}

TEST(FrameControl, FrameScriptsRunOnceAfterTheirFramesDisplayList) {
  swfgen::Movie m(6);
  const auto sq = square(m);
  swfgen::Sprite one;  // a one-frame clip counts its script runs
  one.doAction(Actions().push("/:inner").push("/:inner").getVariable().increment().setVariable()).showFrame();
  const auto oneId = m.defineSprite(one);
  // The script stands before the PlaceObject in its frame and still sees the clip.
  m.doAction(Actions()
                 .push("seen")
                 .push("box")
                 .getVariable()
                 .typeOf()
                 .setVariable()
                 .push("runs")
                 .push("runs")
                 .getVariable()
                 .increment()
                 .setVariable());
  m.place(1, oneId, at(translate(0, 0), "box"));
  m.place(2, sq);
  m.showFrame();
  // This movie has no clip called "holder", so the store has no target; playback has to carry on
  // past it.
  m.doAction(Actions().push("/holder:x").push(1).setVariable()).showFrame();
  m.showFrame();
  auto p = playerFor(m);
  p->start();
  EXPECT_EQ(p->variable("seen"), "movieclip");
  p->gotoFrame(0);  // the frame it is on: nothing runs again
  EXPECT_EQ(p->variable("runs"), "1");
  // The steps go 0 to 1, 1 to 2 and 2 back to 0, so frame 0 is entered a second time and runs
  // becomes 2.
  for (int i = 0; i < 3; ++i) p->advance();
  EXPECT_EQ(p->variable("runs"), "2") << "the loop back to frame 0 enters it again";
  EXPECT_EQ(p->variable("inner"), "1") << "a one-frame clip does not rerun its frame";
}

TEST(FrameControl, GotoFrameTwoWithAPath) {
  for (const char* spec : {"holder/box:3", "_root.holder.box:3", "/holder/box:3"}) {
    Actions a;
    // The part before the colon names the clip and the part after it a frame counted from 1. Only
    // that clip moves; the root stays where it was.
    a.push(spec).gotoFrame2(false);
    auto p = movieWith(a);
    EXPECT_EQ(p->variable("holder.box._currentframe"), "3") << spec;
    EXPECT_EQ(p->currentFrame(), 0) << spec;
  }
}

TEST(FrameControl, UnloadEventsOfARemovedClipAndItsChildrenSeeTheirPaths) {
  swfgen::Movie m(6);
  const auto sq = square(m);
  // An empty path with property 11 asks the current target for its own _target, so one script can
  // serve both clips. The result is appended to the root's log with a space after it.
  auto logTarget = Actions()
                       .push("/:log")
                       .push("/:log")
                       .getVariable()
                       .push("")
                       .push(11)
                       .getProperty()
                       .stringAdd()
                       .push(" ")
                       .stringAdd()
                       .setVariable();
  swfgen::Sprite inner;
  inner.place(1, sq).showFrame();
  const auto innerId = m.defineSprite(inner);
  swfgen::Sprite outer;
  outer.place(1, innerId, swfgen::Place().withName("in").withClipAction(0x4, logTarget)).showFrame();
  const auto outerId = m.defineSprite(outer);
  m.doAction(Actions().push("log").push("").setVariable());
  m.place(1, outerId, swfgen::Place().withName("out").withClipAction(0x4, logTarget)).showFrame();
  m.remove(1).showFrame();
  auto p = playerFor(m);
  p->start();
  p->advance();
  // The parent's handler runs before the child's, and the child still reports its full path
  // through the parent that is being removed.
  EXPECT_EQ(p->variable("log"), "/out /out/in ");
}
