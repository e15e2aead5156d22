#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

QPixmap Swatch(Qt::GlobalColor c) {
  QPixmap p(16, 16);
  p.fill(c);
  return p;
}

}  // namespace

TEST(ToolBar, ButtonsStandInTheOrderOfTheirLeftWithSeparators) {
  TForm form;
  auto* images = new TImageList(&form, "ImageList1");
  for (int i = 0; i < 11; ++i) images->Add(Swatch(Qt::red));
  auto* bar = new TToolBar(&form, "ToolBar1");
  bar->SetBounds(0, 0, 409, 40);
  bar->SetButtonSize(65, 36);
  bar->SetShowCaptions(true);
  bar->SetImages(images);
  struct B {
    const char* name;
    int left;
    const char* caption;  // nullptr: separator of 8
  };
  // Created out of order on purpose: Left decides.
  const B design[] = {{"ToolButton8", 341, "Плейлист"}, {"ToolButton2", 0, "Играть"},
                      {"ToolButton3", 65, "Пауза"},     {"ToolButton1", 130, "Стоп"},
                      {"ToolButton6", 195, nullptr},    {"ToolButton5", 203, "В Начало"},
                      {"ToolButton4", 268, "В Конец"},  {"ToolButton7", 333, nullptr}};
  std::vector<std::string> clicked;
  for (const auto& d : design) {
    auto* b = new TToolButton(bar, d.name);
    if (!d.caption) {
      b->SetStyle(tbsSeparator);
      b->SetBounds(d.left, 2, 8, 36);
    } else {
      b->SetLeft(d.left);
      b->SetCaption(d.caption);
      b->SetImageIndex(1);
      b->OnClick = [&clicked, b](TObject*) { clicked.push_back(b->Name()); };
    }
  }
  for (const auto& d : design) {
    auto* b = bar->findChild<TToolButton*>(d.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->geometry(), QRect(d.left, 2, d.caption ? 65 : 8, 36)) << d.name;
    if (d.caption) {
      EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
      EXPECT_TRUE(b->autoRaise()) << "flat";
      EXPECT_EQ(b->accessibleName().toStdString(), d.caption);
    }
  }
  form.Show();
  QTest::mouseClick(bar->findChild<TToolButton*>("ToolButton3"), Qt::LeftButton);
  QTest::mouseClick(bar->findChild<TToolButton*>("ToolButton6"), Qt::LeftButton);  // separator
  EXPECT_EQ(clicked, (std::vector<std::string>{"ToolButton3"}));
  delete bar;  // buttons go with their bar
}

TEST(MainMenu, HiddenItemsStayHiddenAndClicksAreGuarded) {
  int boxes = 0;
  ScopedMessageBoxHandler h([&](const MessageBoxRequest&) {
    ++boxes;
    return idOK;
  });
  TForm form;
  auto* menu = new TMainMenu(&form, "MainMenu1");
  auto* file = new TMenuItem(menu->Items(), "N1");
  file->SetCaption("Файл");
  const char* captions[] = {"Открыть файл", "Открыть URL", "-", "Экспорт в HTML", "-", "Выход"};
  const bool visible[] = {true, false, true, false, false, true};
  std::vector<TMenuItem*> items;
  for (int i = 0; i < 6; ++i) {
    auto* it = new TMenuItem(file, "item" + std::to_string(i));
    it->SetCaption(captions[i]);
    it->SetVisible(visible[i]);
    items.push_back(it);
  }
  int exits = 0;
  items[5]->OnClick = [&](TObject*) {
    ++exits;
    throw Exception("exit failed");
  };
  EXPECT_EQ(form.Menu(), menu);
  ASSERT_NE(file->SubMenu(), nullptr);
  std::vector<std::string> shown;
  for (QAction* a : file->SubMenu()->actions())
    if (a->isVisible()) shown.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(shown, (std::vector<std::string>{"Открыть файл", "-", "Выход"}));
  form.Show();
  items[5]->Action()->trigger();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(boxes, 1);
  EXPECT_THROW(items[5]->Click(), Exception);
  EXPECT_FALSE(items[1]->Action()->isVisible());
}

TEST(FileDialogs, SettingsGoThroughTheSeamAndTheChoiceComesBack) {
  FileDialogRequest seen;
  bool answer = true;
  std::vector<std::string> chosen;
  ScopedFileDialogHandler h([&](FileDialogRequest& r) {
    seen = r;
    r.files = chosen;
    return answer;
  });
  TForm form;
  auto* op = new TOpenDialog(&form, "op");
  op->SetFilter("Flash ролики (*.swf)|*.swf|EXE файлы (*.exe)|*.exe|Все файлы (*.*)|*.*");
  op->SetOptions(ofHideReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing);
  chosen = {"/movies/мульт.swf"};
  ASSERT_TRUE(op->Execute());
  EXPECT_EQ(seen.kind, FileDialogKind::Open);
  EXPECT_EQ(seen.filter, op->Filter());
  EXPECT_EQ(seen.filterIndex, 1);
  EXPECT_EQ(seen.options, ofHideReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing);
  EXPECT_EQ(op->FileName(), "/movies/мульт.swf");

  auto* opf = new TOpenDialog(&form, "opf");
  opf->SetOptions(ofHideReadOnly | ofAllowMultiSelect | ofEnableSizing);
  chosen = {"/m/a.swf", "/m/b.swf"};
  ASSERT_TRUE(opf->Execute());
  EXPECT_EQ(opf->Files().ToVector(), chosen);

  answer = false;  // cancelled: nothing changes
  EXPECT_FALSE(opf->Execute());
  EXPECT_EQ(opf->Files().ToVector(), (std::vector<std::string>{"/m/a.swf", "/m/b.swf"}));

  auto* sv = new TSaveDialog(&form, "sv");
  answer = true;
  chosen = {"/lists/без расширения"};
  ASSERT_TRUE(sv->Execute());
  EXPECT_EQ(seen.kind, FileDialogKind::Save);
  EXPECT_FALSE(seen.options & ofOverwritePrompt);
  EXPECT_EQ(sv->FileName(), "/lists/без расширения");
}

TEST(FileDialogs, FilterBecomesQtNameFilters) {
  EXPECT_EQ(ParseFilter("Flash ролики (*.swf)|*.swf|Все файлы (*.*)|*.*"),
            (QStringList{QString::fromUtf8("Flash ролики (*.swf) (*.swf)"),
                         QString::fromUtf8("Все файлы (*.*) (*)")}));
  EXPECT_EQ(ParseFilter("Vellory's Playlist (*.vlp)|*.vlp"),
            QStringList{"Vellory's Playlist (*.vlp) (*.vlp)"});
  EXPECT_EQ(ParseFilter("Images|*.png;*.jpg"), QStringList{"Images (*.png *.jpg)"});
  EXPECT_TRUE(ParseFilter("").isEmpty());
  EXPECT_TRUE(ParseFilter("text without pattern").isEmpty());
}
