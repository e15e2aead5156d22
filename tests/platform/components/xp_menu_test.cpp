#include <gtest/gtest.h>

#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "components/xp_menu.h"
#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

TEST(XPMenu, SkinsTheFormsMenusAndToolBarsAlsoWhenAddedLater) {
  auto form = std::make_unique<TForm>();
  auto* bar = new TToolBar(form.get(), "ToolBar1");
  auto* play = new TToolButton(bar, "ToolButton2");
  play->SetCaption("Играть");
  bar->SetFlat(false);
  auto* skin = new TXPMenu(form.get(), "XPMenu1");
  EXPECT_EQ(skin->IconWidth(), 24);
  EXPECT_EQ(skin->Font().pixelSize(), 11);
  EXPECT_TRUE(bar->Flat());
  EXPECT_EQ(play->style(), skin->Style());

  // Added after the skin (AutoDetect): the menu bar and its drop-downs.
  auto* menu = new TMainMenu(form.get(), "MainMenu1");
  auto* file = new TMenuItem(menu->Items(), "N1");
  file->SetCaption("Файл");
  auto* exit = new TMenuItem(file, "N4");
  exit->SetCaption("Выход");
  form->Show();
  QTest::qWait(20);
  EXPECT_EQ(menu->MenuBar()->style(), skin->Style());
  ASSERT_NE(file->SubMenu(), nullptr);
  EXPECT_EQ(file->SubMenu()->style(), skin->Style());
  EXPECT_EQ(QFontInfo(file->SubMenu()->font()).pixelSize(), 11);

  // A drawn menu item is at least as wide as the icon column and its text.
  file->SubMenu()->popup(QPoint(0, 0));
  QTest::qWait(20);
  EXPECT_GT(file->SubMenu()->actionGeometry(exit->Action()).width(), 24 + 8);
  file->SubMenu()->hide();

  // A tool button added to a skinned bar later is skinned too.
  auto* late = new TToolButton(bar, "ToolButton8");
  QTest::qWait(20);
  EXPECT_EQ(late->style(), skin->Style());
  form.reset();  // the skin and the widgets go together without touching a dead style
}
