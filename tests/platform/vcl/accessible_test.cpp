// What a screen reader is told about the controls: their roles, names and states.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

// The tests call this again after each change instead of keeping the pointer, so each check sees
// the control as it is now.
QAccessibleInterface* A(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

}  // namespace

TEST(Accessible, RadioButtonsAreOneGroupOfRadioButtons) {
  TForm form;
  auto* group = new TGroupBox(&form, "glGroupBox2");
  group->SetBounds(0, 0, 273, 65);
  TRadioButton* r[3] = {new TRadioButton(group, "RadioButton1"), new TRadioButton(group, "RadioButton2"),
                        new TRadioButton(group, "RadioButton3")};
  const char* captions[] = {"Низкое", "Среднее", "Высокое"};
  int clicks = 0;
  for (int i = 0; i < 3; ++i) {
    r[i]->SetBounds(8 + 96 * i, 32, 65, 17);
    r[i]->SetCaption(captions[i]);
    // One counter serves all three buttons, so the totals below also show that a button losing its
    // check runs no handler.
    r[i]->OnClick = [&clicks](TObject*) { ++clicks; };
  }
  form.Show();
  // Reads the states through the accessibility interface and not from Checked(), as a screen
  // reader would.
  auto checked = [&] {
    std::vector<bool> out;
    for (TRadioButton* b : r) out.push_back(A(b)->state().checked);
    return out;
  };
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(A(r[i]), nullptr);
    EXPECT_EQ(A(r[i])->role(), QAccessible::RadioButton) << captions[i];
    EXPECT_TRUE(A(r[i])->state().checkable);
    EXPECT_EQ(A(r[i])->text(QAccessible::Name).toStdString(), captions[i]);
  }
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
  r[1]->SetChecked(true);
  EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
  // Clicks near the left edge at half height, inside the 65 by 17 button.
  QTest::mouseClick(r[2], Qt::LeftButton, {}, QPoint(6, r[2]->height() / 2));
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
  r[2]->SetChecked(false);  // code may still leave none checked
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
  // One click came from SetChecked(true) and one from the mouse. Clearing the button from code
  // added none.
  EXPECT_EQ(clicks, 2);

  // A screen reader's toggle action is a user's click: the handler runs once, and only
  // for a button that was unchecked.
  auto toggle = [](QWidget* w) {
    QAccessibleActionInterface* a = A(w)->actionInterface();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    a->doAction(QAccessibleActionInterface::toggleAction());
  };
  toggle(r[0]);
  EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));
  toggle(r[1]);
  // The second toggle finds the button checked and changes nothing, so the three toggles add two
  // clicks: 2 + 2 = 4.
  toggle(r[1]);
  EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(clicks, 4);
}

TEST(Accessible, ACheckBoxToggledByAScreenReaderRunsItsClick) {
  TForm form;
  auto* box = new TCheckBox(&form, "CheckBox1");
  box->SetCaption("Выкл");
  std::vector<bool> clicks;
  // Records the state as seen inside the handler, which proves that the box has already changed
  // when OnClick runs.
  box->OnClick = [&](TObject*) { clicks.push_back(box->Checked()); };
  form.Show();
  EXPECT_EQ(A(box)->role(), QAccessible::CheckBox);
  A(box)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  A(box)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  box->SetChecked(true);  // from code: once, not twice
  EXPECT_EQ(clicks, (std::vector<bool>{true, false, true}));
}

TEST(Accessible, ToolBarSeparatorsAreSeparatorsWithoutANameInAToolBarOfAWindow) {
  TForm form;
  auto* bar = new TToolBar(&form, "ToolBar1");
  bar->SetBounds(0, 0, 409, 40);
  bar->SetShowCaptions(true);
  auto* play = new TToolButton(bar, "ToolButton2");
  play->SetCaption("Играть");
  auto* sep = new TToolButton(bar, "ToolButton6");
  ASSERT_NE(A(sep), nullptr);  // asked once before it becomes a separator
  // The interface was created while this was still a button, so the role checked below must follow
  // the style and not what was true at the first query.
  sep->SetStyle(tbsSeparator);
  sep->SetBounds(65, 2, 8, 36);
  form.Show();
  EXPECT_EQ(A(&form)->role(), QAccessible::Window);
  EXPECT_EQ(A(bar)->role(), QAccessible::ToolBar);
  EXPECT_EQ(A(play)->role(), QAccessible::Button);
  EXPECT_EQ(A(play)->text(QAccessible::Name).toStdString(), "Играть");
  ASSERT_NE(A(sep), nullptr);
  EXPECT_EQ(A(sep)->role(), QAccessible::Separator);
  // A separator offers no name, focus or action, so a screen reader has nothing to announce or
  // press.
  EXPECT_TRUE(A(sep)->text(QAccessible::Name).isEmpty());
  EXPECT_FALSE(A(sep)->state().focusable);
  EXPECT_EQ(A(sep)->actionInterface(), nullptr) << "nothing to press";
  // The change works in the other direction too: the same control reports a button again.
  sep->SetStyle(tbsButton);
  EXPECT_EQ(A(sep)->role(), QAccessible::Button);
}
