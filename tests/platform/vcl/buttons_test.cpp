/*
 * Drives push buttons with real key and mouse events as well as direct calls. Each key case builds
 * a fresh dialog, sends one key to a chosen widget and compares the log that the click handlers
 * filled. The last test installs a message box handler, so an exception leaving a click handler is
 * counted rather than put on screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

// The form comes first because the controls' initialisers take its address. The handlers capture
// this, so a dialog must stay where it was built.
struct UrlDialog {
  TForm form;
  TEdit* edit = new TEdit(&form, "Edit1");
  TBitBtn* ok = new TBitBtn(&form, "BitBtn1");
  TBitBtn* cancel = new TBitBtn(&form, "BitBtn2");
  TCheckBox* box = new TCheckBox(&form, "CheckBox1");
  std::vector<std::string> clicks;
  UrlDialog() {
    edit->SetBounds(8, 24, 369, 21);
    ok->SetBounds(8, 80, 113, 25);
    ok->SetKind(bkOK);
    ok->SetCaption("OK");
    cancel->SetBounds(280, 80, 113, 25);
    cancel->SetKind(bkCancel);
    cancel->SetCaption("Отмена");
    box->SetBounds(8, 50, 100, 17);
    ok->OnClick = [this](TObject*) { clicks.push_back("ok"); };
    cancel->OnClick = [this](TObject*) { clicks.push_back("cancel"); };
    form.Show();
  }
  void Key(QWidget* focus, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    focus->setFocus();
    QTest::keyClick(focus, key, mods);
  }
};

}  // namespace

TEST(BitBtn, KindSetsDefaultCancelAndPicture) {
  UrlDialog d;
  EXPECT_TRUE(d.ok->Default());
  EXPECT_FALSE(d.ok->Cancel());
  EXPECT_TRUE(d.cancel->Cancel());
  EXPECT_FALSE(d.ok->icon().isNull());
  EXPECT_EQ(d.cancel->Caption(), "Отмена");
}

TEST(BitBtn, EnterAndEscWithoutModifiers) {
  struct Case {
    const char* what;
    int focus;  // 0 edit, 1 ok, 2 cancel, 3 check box
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::vector<std::string> clicks;
  };
  const std::vector<Case> cases = {
      {"Enter in the edit box: the default button", 0, Qt::Key_Return, {}, {"ok"}},
      {"keypad Enter likewise", 0, Qt::Key_Enter, Qt::KeypadModifier, {"ok"}},
      {"Enter on a check box: the default button", 3, Qt::Key_Return, {}, {"ok"}},
      {"Enter on the cancel button: that button", 2, Qt::Key_Return, {}, {"cancel"}},
      {"Esc anywhere: the cancel button", 0, Qt::Key_Escape, {}, {"cancel"}},
      {"Shift+Enter: nothing", 0, Qt::Key_Return, Qt::ShiftModifier, {}},
      {"Ctrl+Enter: nothing", 0, Qt::Key_Return, Qt::ControlModifier, {}},
      {"Alt+Esc: nothing", 0, Qt::Key_Escape, Qt::AltModifier, {}},
  };
  for (const auto& c : cases) {
    UrlDialog d;
    // Same order as the numbers in Case::focus, so a new widget goes at the end.
    QWidget* focus[] = {d.edit, d.ok, d.cancel, d.box};
    d.Key(focus[c.focus], c.key, c.mods);
    EXPECT_EQ(d.clicks, c.clicks) << c.what;
  }
}

TEST(Button, ClickFromCodeRunsTheHandlerAndAUserClickIsGuarded) {
  int boxes = 0;
  ScopedMessageBoxHandler h([&](const MessageBoxRequest&) {
    ++boxes;
    return idOK;
  });
  TForm form;
  auto* b = new TButton(&form, "Button1");
  b->SetBounds(8, 24, 113, 25);
  b->SetCaption("Кадр назад");
  b->OnClick = [](TObject*) { throw Exception("no movie"); };
  // A click from code lets the exception reach the caller and opens no box, so the single box
  // counted at the end comes from the mouse click alone.
  EXPECT_THROW(b->Click(), Exception);
  form.Show();
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(boxes, 1);
}
