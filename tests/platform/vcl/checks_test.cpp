/*
 * Pins down when radio buttons and check boxes call OnClick and what state they hold afterwards,
 * both for changes made in code and for mouse and keyboard input. Handlers append to a vector, so
 * a missing, extra or misplaced click shows up as a different sequence. The radio button tests
 * share a form with one group of three and one button outside it.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

// On the box itself: a button without a caption is hit only there.
void ClickBox(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }

// The group is declared before the array because its address is the buttons' parent. The outside
// button has no handler, so checking it in the constructor leaves the click log empty.
struct Radios {
  TForm form;
  TGroupBox* group = new TGroupBox(&form, "glGroupBox2");
  TRadioButton* r[3] = {new TRadioButton(group, "RadioButton1"), new TRadioButton(group, "RadioButton2"),
                        new TRadioButton(group, "RadioButton3")};
  TRadioButton* elsewhere = new TRadioButton(&form, "Other");
  std::vector<std::string> clicks;
  Radios() {
    group->SetBounds(0, 0, 273, 65);
    for (int i = 0; i < 3; ++i) {
      // Left edges are 8, 104 and 200: each button is 65 wide, so they don't overlap.
      r[i]->SetBounds(8 + 96 * i, 32, 65, 17);
      r[i]->OnClick = [this](TObject* s) { clicks.push_back(dynamic_cast<TRadioButton*>(s)->Name()); };
    }
    elsewhere->SetBounds(0, 80, 65, 17);
    elsewhere->SetChecked(true);
  }
  std::vector<bool> State() const { return {r[0]->Checked(), r[1]->Checked(), r[2]->Checked()}; }
};

}  // namespace

TEST(RadioButton, CheckingFromCodeClicksOnlyWhenItWasUnchecked) {
  Radios f;
  f.r[1]->SetChecked(true);
  EXPECT_EQ(f.State(), (std::vector<bool>{false, true, false}));
  f.r[1]->SetChecked(true);   // already checked: no click
  f.r[2]->SetChecked(true);   // unchecks RadioButton2 without clicking it
  f.r[2]->SetChecked(false);  // unchecking never clicks
  EXPECT_EQ(f.clicks, (std::vector<std::string>{"RadioButton2", "RadioButton3"}));
  EXPECT_EQ(f.State(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(f.elsewhere->Checked()) << "another parent's radio button is not a sibling";
}

TEST(RadioButton, UserClickChecksAndClicksOnceOnAnUncheckedOne) {
  Radios f;
  f.form.Show();
  ClickBox(f.r[0]);
  ClickBox(f.r[0]);  // checked already: stays, no click
  ClickBox(f.r[2]);
  EXPECT_EQ(f.clicks, (std::vector<std::string>{"RadioButton1", "RadioButton3"}));
  EXPECT_EQ(f.State(), (std::vector<bool>{false, false, true}));
}

TEST(RadioButton, ArrowKeysMoveAndCheckWithinTheGroup) {
  Radios f;
  for (int i = 0; i < 3; ++i) f.r[i]->SetTabOrder(i);
  f.form.Show();
  f.r[0]->SetChecked(true);
  // Checking the first button from code has just logged a click, which is not part of the key
  // sequence.
  f.clicks.clear();
  // Each key goes to the button the previous key should have made current: 0 to 1, 1 to 2, then 2
  // back to 0.
  QTest::keyClick(f.r[0], Qt::Key_Right);
  QTest::keyClick(f.r[1], Qt::Key_Right);
  QTest::keyClick(f.r[2], Qt::Key_Right);  // wraps round
  EXPECT_EQ(f.clicks, (std::vector<std::string>{"RadioButton2", "RadioButton3", "RadioButton1"}));
  EXPECT_EQ(f.State(), (std::vector<bool>{true, false, false}));
}

TEST(CheckBox, ClickOnEveryChangeFromCodeOrUser) {
  TForm form;
  auto* cb = new TCheckBox(&form, "CheckBox2");
  cb->SetBounds(8, 88, 289, 17);
  std::vector<bool> seen;
  cb->OnClick = [&](TObject*) { seen.push_back(cb->Checked()); };
  cb->SetChecked(true);
  cb->SetChecked(true);  // no change: no click
  // The box is unchecked again before the form is shown, so the mouse click below gives true and
  // the space bar false.
  cb->SetChecked(false);
  form.Show();
  ClickBox(cb);
  QTest::keyClick(cb, Qt::Key_Space);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
}

TEST(CheckBox, UserClickErrorIsShownAndTheStateStays) {
  std::vector<std::string> texts;
  ScopedMessageBoxHandler h([&](const MessageBoxRequest& r) {
    texts.push_back(r.text);
    return idOK;
  });
  TForm form;
  auto* cb = new TCheckBox(&form, "CheckBox1");
  cb->SetBounds(8, 104, 49, 17);
  cb->OnClick = [](TObject*) { throw EFCreateError("/ro/vfp.ini"); };
  form.Show();
  ClickBox(cb);
  // The state changes before the handler runs, and its exception doesn't take the change back.
  EXPECT_TRUE(cb->Checked());
  EXPECT_EQ(texts, (std::vector<std::string>{"Cannot create file /ro/vfp.ini."}));
  EXPECT_THROW(cb->SetChecked(false), EFCreateError);  // from code: reaches the caller
}
