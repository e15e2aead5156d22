// The two windows as they stand after creation: every control's name, kind, place, caption
// and tab order, the groups, the menu, the dialog and the timers.
#include <QAction>
#include <QMenu>

#include "forms_fixture.h"
#include "vcl/control.h"

namespace {

using forms_test::WindowsTest;

class CompositionTest : public WindowsTest {};

struct Place {
  const char* name;
  const vcl::TControl* control;
  const QWidget* parent;
  int left, top, width, height;  // width/height -1: sized to the text, not checked
  const char* caption;           // nullptr: no caption to check
  int tabOrder;                  // -1: not checked
};

// Checks every row against its live control. A null control ends the helper at that row, since
// ASSERT returns from this function only; failed EXPECT lines let the remaining checks go on.
void ExpectPlaces(const std::vector<Place>& places) {
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    ASSERT_NE(p.control, nullptr);
    EXPECT_EQ(p.control->Name(), p.name);
    EXPECT_EQ(p.control->Widget()->parentWidget(), p.parent);
    EXPECT_EQ(p.control->Left(), p.left);
    EXPECT_EQ(p.control->Top(), p.top);
    // A width of -1 skips the height as well, because both depend on the font of the text.
    if (p.width >= 0) {
      EXPECT_EQ(p.control->Width(), p.width);
      EXPECT_EQ(p.control->Height(), p.height);
    }
    // Only nullptr skips this check. An empty string is a real expectation: lblCur and lblfps must
    // start without text.
    if (p.caption) {
      EXPECT_EQ(p.control->Caption(), p.caption);
    }
    if (p.tabOrder >= 0) {
      EXPECT_EQ(p.control->TabOrder(), p.tabOrder);
    }
  }
}

TEST_F(CompositionTest, MainWindowControlsStandWhereDesigned) {
  CreateMainAndPlayer();
  TfrmMain& m = *frmMain;
  // Controls are expected under one of these four parents, and their left and top are given within
  // that parent. Button1 at 8, 24 therefore lies inside glGroupBox1, not near the window's corner.
  const QWidget* client = m.ClientArea();
  const QWidget* extra = m.glGroupBox1;
  const QWidget* quality = m.glGroupBox2;
  const QWidget* volume = m.glGroupBox3;
  // glGroupBox1 is only 16 high here because it starts collapsed, while its children already hold
  // their places further down, as far as top 104.
  ExpectPlaces({
      {"ToolBar1", m.ToolBar1, client, 0, 0, 409, 40, nullptr, 0},
      {"trk", m.trk, client, 0, 40, 409, 33, nullptr, 1},
      {"lblCur", m.lblCur, client, 8, 80, -1, -1, "", 2},
      {"lblfps", m.lblfps, client, 369, 73, -1, -1, "", 3},
      {"glGroupBox1", m.glGroupBox1, client, 3, 112, 406, 16, "Дополнительно", 4},
      {"glGroupBox3", m.glGroupBox3, client, 416, 0, 81, 129, "Громкость", 5},
      {"Button1", m.Button1, extra, 8, 24, 113, 25, "Кадр назад", 0},
      {"Button2", m.Button2, extra, 8, 56, 113, 25, "Кадр вперёд", 1},
      {"glGroupBox2", m.glGroupBox2, extra, 128, 16, 273, 65, "Качество", 2},
      {"CheckBox2", m.CheckBox2, extra, 8, 88, 289, 17, "Включить экспериментальную функцию \"Play Genie\".",
       3},
      {"StaticText1", m.StaticText1, extra, 8, 104, 385, 57,
       "Включение этой опции позволяет программе самой определять, когда мультфильм просит "
       "нажать на кнопку и нажимать её. Например мультфильм просит нажать кнопку \"Play\" для "
       "продолжения, программа автоматически нажимает её",
       4},
      {"RadioButton1", m.RadioButton1, quality, 8, 32, 65, 17, "Низкое", 0},
      {"RadioButton2", m.RadioButton2, quality, 104, 32, 65, 17, "Среднее", 1},
      {"RadioButton3", m.RadioButton3, quality, 200, 32, 65, 17, "Высокое", 2},
      {"Label1", m.Label1, volume, 48, 24, 31, 13, "100%", -1},
      {"Label2", m.Label2, volume, 56, 88, 17, 13, "0%", -1},
      {"CheckBox1", m.CheckBox1, volume, 8, 104, 49, 17, "Выкл", 0},
      {"vol", m.vol, volume, 8, 16, 42, 89, nullptr, 1},
  });
  EXPECT_TRUE(m.lblCur->FontBold());
  EXPECT_TRUE(m.lblfps->FontBold());
  EXPECT_TRUE(m.Label1->FontBold());
  EXPECT_TRUE(m.Label2->FontBold());
  EXPECT_FALSE(m.glGroupBox2->Collapsible());
}

TEST_F(CompositionTest, MainWindowStartsInItsDesignedState) {
  CreateMainAndPlayer();
  TfrmMain& m = *frmMain;
  EXPECT_EQ(m.Caption(), "Vellory's Flash Player");
  EXPECT_EQ(m.Left(), 199);
  EXPECT_EQ(m.Top(), 105);
  // The client area just encloses its controls: glGroupBox3 ends at 416 + 81 = 497 across and at 0
  // + 129 = 129 down, below the collapsed glGroupBox1, which ends at 112 + 16 = 128.
  EXPECT_EQ(m.ClientWidth(), 497);
  EXPECT_EQ(m.ClientHeight(), 129);
  EXPECT_EQ(m.Position(), vcl::poDesigned);
  EXPECT_EQ(m.BorderIcons(), vcl::biSystemMenu | vcl::biMinimize);
  EXPECT_TRUE(m.AutoSize());

  EXPECT_EQ(m.trk->Min(), 0);
  EXPECT_EQ(m.trk->Max(), 10);
  EXPECT_EQ(m.trk->Position(), 0);
  EXPECT_EQ(m.trk->Frequency(), 1);
  EXPECT_EQ(m.trk->LineSize(), 1);
  EXPECT_EQ(m.trk->PageSize(), 2);
  EXPECT_EQ(m.trk->TickMarks(), vcl::tmBottomRight);
  EXPECT_EQ(m.trk->TickStyle(), vcl::tsAuto);

  EXPECT_TRUE(m.CheckBox2->Checked());
  EXPECT_FALSE(m.CheckBox1->Checked());
  // No quality is chosen by creation alone; all three buttons start clear.
  EXPECT_FALSE(m.RadioButton1->Checked());
  EXPECT_FALSE(m.RadioButton2->Checked());
  EXPECT_FALSE(m.RadioButton3->Checked());

  EXPECT_TRUE(m.glGroupBox1->Collapsed());
  EXPECT_FALSE(m.glGroupBox3->Collapsed());
  // The children of the collapsed group must report themselves as not visible, even though the
  // window itself has not been shown in this test.
  for (const vcl::TControl* c :
       std::vector<const vcl::TControl*>{m.Button1, m.Button2, m.glGroupBox2, m.CheckBox2, m.StaticText1}) {
    EXPECT_FALSE(c->Visible()) << c->Name();
  }

  struct TimerRow {
    const vcl::TTimer* timer;
    int interval;
  };
  // The timers are already enabled right after creation, which is why tests that drive the
  // handlers by hand stop them first.
  for (const TimerRow& t : {TimerRow{m.Timer1, 1}, TimerRow{m.Timer2, 1000}, TimerRow{m.tgenie, 1}}) {
    EXPECT_TRUE(t.timer->Enabled());
    EXPECT_EQ(t.timer->Interval(), t.interval);
  }

  EXPECT_EQ(m.op->Filter(), "Flash ролики (*.swf)|*.swf|EXE файлы (*.exe)|*.exe|Все файлы (*.*)|*.*");
  EXPECT_EQ(m.op->FilterIndex(), 1);
  EXPECT_EQ(m.op->Options(),
            vcl::ofHideReadOnly | vcl::ofPathMustExist | vcl::ofFileMustExist | vcl::ofEnableSizing);
  EXPECT_EQ(m.op->DefaultExt(), "");
  EXPECT_EQ(m.op->InitialDir(), "");
  EXPECT_EQ(m.op->Title(), "");
  EXPECT_EQ(m.ImageList1->Count(), 11);
}

TEST_F(CompositionTest, ToolBarButtonsInTheirOrder) {
  CreateMainAndPlayer();
  TfrmMain& m = *frmMain;
  EXPECT_EQ(m.ToolBar1->ButtonWidth(), 65);
  EXPECT_EQ(m.ToolBar1->ButtonHeight(), 36);
  EXPECT_TRUE(m.ToolBar1->ShowCaptions());
  EXPECT_TRUE(m.ToolBar1->FontBold());
  EXPECT_EQ(m.ToolBar1->Images(), m.ImageList1);
  struct Row {
    const vcl::TToolButton* button;
    int left;
    const char* caption;  // nullptr: separator
    int image;
  };
  // Each left edge is the sum of the widths before it, with 65 for a button and 8 for a separator.
  // ToolButton6 starts at 3 * 65 = 195, so ToolButton5 follows at 203, and ToolButton8 stands at 5
  // * 65 + 2 * 8 = 341.
  const std::vector<Row> rows = {
      {m.ToolButton2, 0, "Играть", 1},     {m.ToolButton3, 65, "Пауза", 2},
      {m.ToolButton1, 130, "Стоп", 0},     {m.ToolButton6, 195, nullptr, -1},
      {m.ToolButton5, 203, "В Начало", 4}, {m.ToolButton4, 268, "В Конец", 3},
      {m.ToolButton7, 333, nullptr, -1},   {m.ToolButton8, 341, "Плейлист", 9},
  };
  // Must hold before the loop, which uses the row number as an index into the toolbar.
  ASSERT_EQ(m.ToolBar1->ButtonCount(), static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.button->Name());
    EXPECT_EQ(m.ToolBar1->Button(static_cast<int>(i)), r.button);
    EXPECT_EQ(r.button->Left(), r.left);
    // The missing caption decides which kind is expected. The image of -1 in separator rows is
    // never compared.
    if (r.caption) {
      EXPECT_EQ(r.button->Style(), vcl::tbsButton);
      EXPECT_EQ(r.button->Caption(), r.caption);
      EXPECT_EQ(r.button->ImageIndex(), r.image);
      EXPECT_EQ(r.button->Top(), 2);
      EXPECT_EQ(r.button->Width(), 65);
      // Tests only that a handler is assigned; which one it is stays unchecked.
      EXPECT_TRUE(static_cast<bool>(r.button->OnClick));
    } else {
      EXPECT_EQ(r.button->Style(), vcl::tbsSeparator);
      EXPECT_EQ(r.button->Width(), 8);
    }
  }
}

// What the user sees of the menu: hidden items are not in the menus at all.
std::vector<std::string> ShownItems(const vcl::TMenuItem* parent) {
  // Collects captions in menu order, one level deep, so a submenu needs its own call.
  std::vector<std::string> out;
  for (int i = 0; i < parent->Count(); ++i) {
    const vcl::TMenuItem* item = parent->Items(i);
    // An item counts only if its own flag and its QAction both say visible. An item without an
    // action is left out, so a menu that was never built on the Qt side shows up as an empty list.
    if (item->Visible() && item->Action() && item->Action()->isVisible()) {
      out.push_back(item->Caption());
    }
  }
  return out;
}

TEST_F(CompositionTest, MenuShowsOnlyItsVisibleItems) {
  CreateMainAndPlayer();
  TfrmMain& m = *frmMain;
  EXPECT_EQ(m.Menu(), m.MainMenu1);
  EXPECT_EQ(m.MainMenu1->Images(), m.ImageList1);
  EXPECT_EQ(ShownItems(m.MainMenu1->Items()), (std::vector<std::string>{"Файл", "Справка"}));
  // A separator appears as an item with the caption "-", so its place between the two commands is
  // checked too.
  EXPECT_EQ(ShownItems(m.N1), (std::vector<std::string>{"Открыть файл", "-", "Выход"}));
  EXPECT_EQ(ShownItems(m.N6), (std::vector<std::string>{"О Программе"}));
  // ShownItems would also drop an item for want of a visible action, so the flags of the hidden
  // items are checked directly.
  EXPECT_FALSE(m.URL1->Visible());
  EXPECT_FALSE(m.HTML1->Visible());
  EXPECT_FALSE(m.N5->Visible());
  EXPECT_FALSE(static_cast<bool>(m.HTML1->OnClick));
  struct Icon {
    const vcl::TMenuItem* item;
    int index;
  };
  // URL1 has its image index set although it is hidden.
  for (const Icon& i : {Icon{m.N2, 7}, Icon{m.URL1, 8}, Icon{m.N4, 5}, Icon{m.N7, 6}}) {
    EXPECT_EQ(i.item->ImageIndex(), i.index) << i.item->Name();
  }
}

TEST_F(CompositionTest, ExpandingTheExtraGroupGrowsTheWindowAndShowsItsChildren) {
  CreateMainAndPlayer();
  TfrmMain& m = *frmMain;
  // The window has to be shown first: a QWidget reports isVisible() as true only when its
  // ancestors are visible as well.
  m.Show();
  const std::vector<const vcl::TControl*> children = {m.Button1, m.Button2, m.glGroupBox2, m.CheckBox2,
                                                      m.StaticText1};
  m.glGroupBox1->Expand();
  // The group grows from 16 to 169, and the client height follows to its lower edge at 112 + 169 =
  // 281. After collapsing, that edge is back at 128 and glGroupBox3 sets the height of 129 again.
  EXPECT_EQ(m.glGroupBox1->Height(), 169);
  EXPECT_EQ(m.ClientHeight(), 281);
  for (const vcl::TControl* c : children) {
    EXPECT_TRUE(c->Widget()->isVisible()) << c->Name();
  }
  m.glGroupBox1->Collapse();
  EXPECT_EQ(m.ClientHeight(), 129);
  for (const vcl::TControl* c : children) {
    EXPECT_FALSE(c->Widget()->isVisible()) << c->Name();
  }

  // The volume group hides its four children and comes back at its earlier height.
  m.glGroupBox3->Collapse();
  for (const vcl::TControl* c : std::vector<const vcl::TControl*>{m.Label1, m.Label2, m.CheckBox1, m.vol}) {
    EXPECT_FALSE(c->Widget()->isVisible()) << c->Name();
  }
  m.glGroupBox3->Expand();
  EXPECT_EQ(m.glGroupBox3->Height(), 129);
  EXPECT_TRUE(m.vol->isVisible());
}

TEST_F(CompositionTest, ControlsCarryAccessibleNames) {
  CreateMainAndPlayer();
  TfrmMain& m = *frmMain;
  struct Row {
    const QWidget* widget;
    const char* name;
  };
  // Controls with a caption are expected to carry it as their accessible name. The trackbars and
  // the movie control have none and fall back to their component name.
  const std::vector<Row> rows = {
      {&m, "Vellory's Flash Player"},
      {m.trk, "trk"},
      {m.ToolButton2, "Играть"},
      {m.Button1, "Кадр назад"},
      {m.RadioButton2, "Среднее"},
      {m.CheckBox1, "Выкл"},
      {m.vol, "vol"},
      {m.glGroupBox1, "Дополнительно"},
      {frmPlay, "Vellory's Flash Player"},
      {frmPlay->flash, "flash"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.widget->accessibleName().toStdString(), r.name);
  }
  // A label's text is its accessible name once written.
  m.lblCur->SetCaption("3 / 10");
  EXPECT_EQ(m.lblCur->accessibleName().toStdString(), "3 / 10");
}

TEST_F(CompositionTest, PlayerWindowHostsTheControlOverItsWholeClientArea) {
  CreateMainAndPlayer();
  TfrmPlay& p = *frmPlay;
  EXPECT_EQ(p.Caption(), "Vellory's Flash Player");
  EXPECT_EQ(p.Width(), 500);
  EXPECT_EQ(p.Height(), 400);
  EXPECT_EQ(p.Position(), vcl::poScreenCenter);
  EXPECT_FALSE(p.HasStartMovie);
  EXPECT_EQ(p.StartMovie, "");
  // Fatal on null, because the lines below go through the pointer.
  ASSERT_NE(p.flash, nullptr);
  EXPECT_EQ(p.flash->objectName(), "flash");
  // The geometry is compared only after showing, once the window has been laid out.
  p.Show();
  EXPECT_EQ(p.flash->geometry(), p.ClientArea()->rect());
  // Showing the window may already have been recorded, so the list is emptied and holds just what
  // the resize causes.
  scripted->Clear();
  p.SetClientSize(300, 200);
  // Lets the pending window events run before the size and the recorded calls are read.
  App().ProcessMessages();
  EXPECT_EQ(p.flash->size(), QSize(300, 200));
  // A resize re-runs the control's verb; a move does not.
  EXPECT_EQ(scripted->calls, std::vector<std::string>{"RunPrimaryVerb"});
  scripted->Clear();
  p.SetLeft(p.Left() + 10);
  // Events are processed here too; otherwise an empty list could merely mean that the move had not
  // been delivered yet.
  App().ProcessMessages();
  EXPECT_TRUE(scripted->calls.empty());
  EXPECT_GE(p.Left(), 0);
  EXPECT_GE(p.Top(), 0);
}

}  // namespace
