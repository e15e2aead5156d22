// Buttons and the mouse: the state machine, its condition actions, and a movie that waits
// on a frame for a click.
#include "fixture.h"

using namespace rtest;
using swfgen::Actions;
using swfgen::at;
using swfgen::translate;

namespace {

using Cond = swfgen::ButtonCondAction;

// A movie that stops on frame 2 with a button (hit area 100..120 px square) whose release
// plays on; every transition appends a letter to the variable "log".
std::unique_ptr<movie::Player> buttonMovie(bool menu = false) {
  swfgen::Movie m;
  // The declarators run left to right, so up, over and down are the movie's first three
  // definitions. The click test reads the shown art back as characters 2 and 3, so a definition
  // added ahead of them would break it.
  const auto up = square(m, {255, 0, 0, 255}), over = square(m, {0, 255, 0, 255}),
             down = square(m, {0, 0, 255, 255});
  swfgen::Button b;
  b.trackAsMenu = menu;
  b.records = {{swfgen::ButtonRecord::Up, up, 1, {}, {}, {}},
               {swfgen::ButtonRecord::Over, over, 1, {}, {}, {}},
               {swfgen::ButtonRecord::Down, down, 1, {}, {}, {}},
               {swfgen::ButtonRecord::Hit, up, 2, {}, {}, {}}};
  auto logAppend = [](const char* s) {
    // The name pushed first waits at the bottom of the stack while the old value is fetched and
    // the letter added: with "EP" in log and "R" in s, setVariable() stores "EPR".
    return Actions().push("log").push("log").getVariable().push(s).add2().setVariable();
  };
  b.actions.push_back({Cond::IdleToOverUp, logAppend("E")});
  b.actions.push_back({Cond::OverUpToIdle, logAppend("L")});
  b.actions.push_back({Cond::OverUpToOverDown, logAppend("P")});
  b.actions.push_back({Cond::OverDownToOutDown, logAppend("O")});
  b.actions.push_back({Cond::OutDownToOverDown, logAppend("I")});
  b.actions.push_back({Cond::OutDownToIdle, logAppend("X")});
  b.actions.push_back({Cond::OverDownToIdle, logAppend("M")});
  Actions release = logAppend("R");
  release.play();
  b.actions.push_back({Cond::OverDownToOverUp, release});
  // The key a button answers to sits in the top seven bits of the condition word, above the nine
  // transition flags: 13 << 9 is 6656, for the Enter key.
  b.actions.push_back({static_cast<std::uint16_t>(13 << 9), logAppend("K")});
  const auto button = m.defineButton2(b);
  m.doAction(Actions().push("log").push("").setVariable());
  m.showFrame();
  m.showFrame();
  m.place(1, button, at(translate(100, 100)));
  m.doAction(Actions().stop());
  m.showFrame();
  m.showFrame();
  auto p = playerFor(m);
  p->start();
  return p;
}

constexpr double px = 20;  // twips per pixel

}  // namespace

TEST(Buttons, AMovieWaitsOnItsButtonAndAClickPlaysOn) {
  auto p = buttonMovie();
  for (int i = 0; i < 5; ++i) p->advance();
  EXPECT_EQ(p->currentFrame(), 2);
  EXPECT_FALSE(p->playing());
  p->mouseMove(50 * px, 50 * px);
  EXPECT_FALSE(p->overButton());
  p->mouseMove(110 * px, 110 * px);
  EXPECT_TRUE(p->overButton());
  const movie::DisplayNode* b = p->root().child(0);
  ASSERT_EQ(b->childCount(), 1u);
  EXPECT_EQ(b->child(0)->characterId(), 2);  // the over state's art
  p->mouseDown();
  EXPECT_EQ(b->child(0)->characterId(), 3);  // down
  // The release script appends R and then sets the movie playing; the playhead itself waits for
  // the next advance(), which lands on frame 3.
  p->mouseUp();
  EXPECT_TRUE(p->playing());
  EXPECT_EQ(p->variable("log"), "EPR");
  p->advance();
  EXPECT_EQ(p->currentFrame(), 3);
}

TEST(Buttons, DragOffAndBackAndReleaseOutside) {
  auto p = buttonMovie();
  p->gotoFrame(2);
  struct Step {
    char what;  // m: move inside, o: move outside, d: down, u: up
  };
  // Letters gained step by step: m gives E, d P, o O, m I, o O and u X. The closing mouseLeave()
  // adds none, as the button is idle by then.
  const char* script = "mdomoux";  // in, press, out, in, out, release outside, leave
  for (const char* s = script; *s; ++s) {
    switch (*s) {
      case 'm':
        p->mouseMove(110 * px, 110 * px);
        break;
      case 'o':
        p->mouseMove(10 * px, 10 * px);
        break;
      case 'd':
        p->mouseDown();
        break;
      case 'u':
        p->mouseUp();
        break;
      case 'x':
        p->mouseLeave();
        break;
    }
  }
  EXPECT_EQ(p->variable("log"), "EPOIOX");
  EXPECT_FALSE(p->playing());
}

TEST(Buttons, MenuButtonsAndKeys) {
  auto p = buttonMovie(true);
  p->gotoFrame(2);
  p->mouseMove(110 * px, 110 * px);
  p->mouseDown();
  p->mouseMove(10 * px, 10 * px);  // a menu button lets go when dragged off
  p->mouseUp();
  p->keyPress(13);
  p->keyPress(14);
  // Dragging off took the button from over-down straight to idle, M, where the button of the drag
  // test logs O. The mouseUp() after it adds nothing, and key 14 matches no condition.
  EXPECT_EQ(p->variable("log"), "EPMK");
}

TEST(Buttons, HitAreaFollowsTheShapesExactGeometryWhenGiven) {
  struct RoundGeometry : movie::ShapeGeometry {
    // Only the top-left quarter of every shape counts.
    bool hitTest(std::uint16_t, double x, double y, std::uint16_t) const override {
      // The point arrives in the shape's own space, in twips. The pointer at 105 px is 5 px, or
      // 100 twips, into the square and passes; 115 px gives 300, which is inside the bounds of 400
      // but refused here.
      return x >= 0 && y >= 0 && x < 200 && y < 200;
    }
    std::optional<movie::Rect> bounds(std::uint16_t) const override { return movie::Rect{0, 400, 0, 400}; }
  } geometry;
  auto p = buttonMovie();
  p->setGeometry(&geometry);
  p->gotoFrame(2);
  p->mouseMove(105 * px, 105 * px);
  EXPECT_TRUE(p->overButton());
  p->mouseMove(115 * px, 115 * px);
  EXPECT_FALSE(p->overButton());
}

TEST(Buttons, FirstFormButtonRunsItsActionsOnRelease) {
  swfgen::Movie m(4);
  const auto sq = square(m);
  swfgen::Button b;
  b.records = {{swfgen::ButtonRecord::Up | swfgen::ButtonRecord::Hit, sq, 1, {}, {}, {}}};
  const auto id = m.defineButton(b, Actions().push("r").push("released").setVariable().play());
  m.place(1, id, at(translate(0, 0)));
  m.doAction(Actions().stop()).showFrame(2);
  auto p = playerFor(m);
  p->start();
  p->mouseMove(10 * px, 10 * px);
  p->mouseDown();
  // An unset variable reads back as an empty string, so this shows that the press alone ran
  // nothing.
  EXPECT_EQ(p->variable("r"), "");
  p->mouseUp();
  EXPECT_EQ(p->variable("r"), "released");
  EXPECT_TRUE(p->playing());
}

TEST(Buttons, KeyObjectStateAndListeners) {
  swfgen::Movie m;
  Actions a;
  // o = {}; o.onKeyDown = function () { /:k = Key.getCode() + "," + Key.isDown(37) }; Key.addListener(o)
  a.push("o").push(0).initObject().setVariable();
  Actions body;
  // callMethod() takes the method name, the object, the argument count and then the arguments off
  // the stack, so they are pushed in the opposite order. "/:k" stays underneath until
  // setVariable() needs it.
  body.push("/:k").push(0).push("Key").getVariable().push("getCode").callMethod();
  body.push(",")
      .add2()
      .push(37)
      .push(1)
      .push("Key")
      .getVariable()
      .push("isDown")
      .callMethod()
      .add2()
      .setVariable();
  a.push("o").getVariable().push("onKeyDown").defineFunction("", {}, body).setMember();
  a.push("o").getVariable().push(1).push("Key").getVariable().push("addListener").callMethod().pop();
  m.doAction(a).showFrame();
  auto p = playerFor(m);
  p->start();
  p->keyPress(1);  // left arrow
  EXPECT_EQ(p->variable("k"), "37,true");
  // Without this release the second event would still see key 37 down. The letter x then reports
  // its key's code, 88, not its character code, 120.
  p->keyRelease(1);
  p->keyPress('x');
  EXPECT_EQ(p->variable("k"), "88,false");
}

TEST(Buttons, ClickedInputFieldTakesTypedText) {
  swfgen::Movie m;
  swfgen::EditText input;
  input.bounds = {0, 2000, 0, 400};
  input.variable = "name";
  input.maxLength = 4;
  swfgen::EditText label = input;
  label.variable = "label";
  label.readOnly = true;
  label.bounds = {0, 2000, 1000, 1400};
  m.place(1, m.defineEditText(input));
  m.place(2, m.defineEditText(label));
  m.showFrame();
  auto p = playerFor(m);
  p->start();
  p->mouseMove(10 * px, 10 * px);
  p->mouseDown();
  p->mouseUp();
  p->typeText("Вася!");  // the fifth character is past the limit
  // The limit counts characters, not bytes: these four take eight bytes in UTF-8, and the
  // backspace below removes a whole two-byte letter.
  EXPECT_EQ(p->variable("name"), "Вася");
  p->keyPress(8);
  EXPECT_EQ(p->variable("name"), "Вас");
  p->mouseMove(10 * px, 60 * px);  // the read-only field takes no focus
  p->mouseDown();
  p->mouseUp();
  p->typeText("x");
  EXPECT_EQ(p->variable("label"), "");
  // Three letters leave room for a fourth, so the missing x shows that the click took the focus
  // away, not that the limit stopped it.
  EXPECT_EQ(p->variable("name"), "Вас");
}
