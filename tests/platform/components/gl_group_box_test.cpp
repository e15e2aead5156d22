#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "components/gl_group_box.h"
#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

// The main window's layout in miniature: a tool bar row, the collapsible "more" group
// under it and the volume group at the right.
struct Window {
  TForm form;
  TButton* top = new TButton(&form, "ToolBar1");
  TglGroupBox* more = new TglGroupBox(&form, "glGroupBox1");
  TButton* step = new TButton(more, "Button1");
  TglGroupBox* quality = new TglGroupBox(more, "glGroupBox2");
  TRadioButton* low = new TRadioButton(quality, "RadioButton1");
  TCheckBox* genie = new TCheckBox(more, "CheckBox2");
  TglGroupBox* volume = new TglGroupBox(&form, "glGroupBox3");
  TCheckBox* mute = new TCheckBox(volume, "CheckBox1");
  int changes = 0;
  Window() {
    top->SetBounds(0, 0, 409, 40);
    more->SetBounds(3, 112, 406, 169);
    more->SetCaption("Дополнительно");
    step->SetBounds(8, 24, 113, 25);
    quality->SetBounds(128, 16, 273, 65);
    quality->SetCaption("Качество");
    quality->SetCollapsible(false);
    low->SetBounds(8, 32, 65, 17);
    genie->SetBounds(8, 88, 289, 17);
    genie->SetVisible(false);  // any earlier visibility: expanding shows every child
    volume->SetBounds(416, 0, 81, 129);
    volume->SetCaption("Громкость");
    mute->SetBounds(8, 104, 49, 17);
    more->OnCollapseChange = [this](TObject*) { ++changes; };
    more->SetCollapsed(true);
    form.SetAutoSize(true);
    form.Show();
  }
  void ClickAt(QWidget* w, QPoint p) { QTest::mouseClick(w, Qt::LeftButton, {}, p); }
};

}  // namespace

TEST(GlGroupBox, CollapseAndExpandRefitTheAutoSizedWindow) {
  Window w;
  EXPECT_EQ(w.more->Height(), 16);
  EXPECT_EQ(w.form.ClientHeight(), 129);
  EXPECT_EQ(w.form.ClientWidth(), 497);
  EXPECT_FALSE(w.step->Visible());

  w.ClickAt(w.more, w.more->CaptionBoxRect().center());
  EXPECT_FALSE(w.more->Collapsed());
  EXPECT_EQ(w.more->Height(), 169);
  EXPECT_EQ(w.form.ClientHeight(), 281);
  EXPECT_TRUE(w.step->Visible());
  EXPECT_TRUE(w.quality->Visible());
  EXPECT_TRUE(w.genie->Visible());
  EXPECT_TRUE(w.low->Visible()) << "the nested group's own child keeps its state";

  w.ClickAt(w.more, w.more->CaptionBoxRect().center());
  EXPECT_EQ(w.form.ClientHeight(), 129);
  EXPECT_FALSE(w.genie->Visible());
  EXPECT_EQ(w.changes, 3);
}

TEST(GlGroupBox, OnlyALeftClickOnTheCaptionBoxToggles) {
  Window w;
  const QRect box = w.volume->CaptionBoxRect();
  EXPECT_EQ(box.left(), 8);
  EXPECT_EQ(box.height(), 15);
  w.ClickAt(w.volume, QPoint(40, 60));                            // the body
  w.ClickAt(w.volume, QPoint(box.left() - 3, box.center().y()));  // beside the box
  QTest::mouseClick(w.volume, Qt::RightButton, {}, box.center());
  EXPECT_FALSE(w.volume->Collapsed());
  w.ClickAt(w.quality, w.quality->CaptionBoxRect().center());  // not collapsible
  EXPECT_FALSE(w.quality->Collapsed());

  w.ClickAt(w.volume, box.center());
  EXPECT_TRUE(w.volume->Collapsed());
  EXPECT_EQ(w.volume->Height(), 16);
  EXPECT_FALSE(w.mute->Visible());
  // Now only the tool bar row and the collapsed groups remain.
  EXPECT_EQ(w.form.ClientHeight(), 128);
  w.ClickAt(w.volume, box.center());
  EXPECT_EQ(w.volume->Height(), 129) << "the height it had when it was collapsed";
  EXPECT_TRUE(w.mute->Visible());
}

TEST(GlGroupBox, ExpandGivesTheFocusBackToTheChildThatHadIt) {
  Window w;
  w.form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.form));
  w.mute->setFocus();
  ASSERT_TRUE(w.mute->hasFocus());
  w.volume->Collapse();
  EXPECT_FALSE(w.mute->hasFocus());
  w.top->setFocus();
  w.volume->Expand();
  EXPECT_EQ(QApplication::focusWidget(), w.mute);
}
