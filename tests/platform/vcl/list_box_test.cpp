/*
 * Exercises a multi-select list box with mouse, keyboard and code, checking the entries, the
 * selected rows, the current row and the OnClick calls. Every test builds a shown, focused list
 * whose handler records ItemIndex at the moment of each click, so the vector tells both how often
 * and with which row the list notified. Changes from code must leave that vector empty.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

struct Playlist {
  TForm form;
  TListBox* lst = new TListBox(&form, "lst");
  std::vector<int> clicks;  // ItemIndex seen by each OnClick
  explicit Playlist(const std::vector<std::string>& entries) {
    form.SetClientSize(400, 300);
    lst->SetAlign(alClient);
    lst->SetMultiSelect(true);
    lst->SetExtendedSelect(true);
    lst->Items().AddStrings(entries);
    lst->OnClick = [this](TObject*) { clicks.push_back(lst->ItemIndex()); };
    form.Show();
    lst->setFocus();
  }
  void ClickRow(int row, Qt::KeyboardModifiers mods = {}) {
    const QRect r = lst->ItemRect(row);
    // Sent to the viewport, the part of a Qt scroll area that gets the mouse events and that the
    // row's rectangle is measured in.
    QTest::mouseClick(lst->viewport(), Qt::LeftButton, mods, r.center());
  }
  std::vector<int> SelectedRows() const {
    std::vector<int> v;
    for (int i = 0; i < lst->Count(); ++i)
      if (lst->Selected(i)) v.push_back(i);
    return v;
  }
};

}  // namespace

TEST(ListBox, ItemsKeepTheirBytesAndCodeRaisesNoClick) {
  Playlist p({"/a/один.swf", "", "\xff\xfe raw"});
  EXPECT_EQ(p.lst->Items().ToVector(), (std::vector<std::string>{"/a/один.swf", "", "\xff\xfe raw"}));
  p.lst->SetItemIndex(1);
  p.lst->SetSelected(2, true);
  p.lst->Items().Delete(0);
  EXPECT_TRUE(p.clicks.empty());
  EXPECT_THROW(p.lst->Items()[5], EStringListError);
}

TEST(ListBox, MouseClicksNotifyWithTheFocusedEntry) {
  Playlist p({"a", "b", "c", "d"});
  p.ClickRow(1);
  p.ClickRow(3, Qt::ShiftModifier);
  EXPECT_EQ(p.SelectedRows(), (std::vector<int>{1, 2, 3}));
  p.ClickRow(2, Qt::ControlModifier);  // deselects it, and still notifies with it current
  EXPECT_EQ(p.SelectedRows(), (std::vector<int>{1, 3}));
  // Only a lower bound and the two ends are checked, so further notifications in between are
  // allowed.
  ASSERT_GE(p.clicks.size(), 3u);
  EXPECT_EQ(p.clicks.front(), 1);
  EXPECT_EQ(p.clicks.back(), 2);
  EXPECT_EQ(p.lst->ItemIndex(), 2);
}

TEST(ListBox, KeyboardNotifiesIncludingTypeAheadAndUnchangedMoves) {
  Playlist p({"Alpha", "beta", "Bravo", "gamma"});
  QTest::keyClick(p.lst, Qt::Key_Home);
  QTest::keyClick(p.lst, Qt::Key_Up);  // at the top already: notified all the same
  QTest::keyClick(p.lst, Qt::Key_End);
  QTest::keyClicks(p.lst, "BR");  // type-ahead, case ignored: "Bravo"
  // One notification per key: Home, Up, End, B and R. The fourth isn't compared, because B alone
  // fits both "beta" and "Bravo".
  ASSERT_EQ(p.clicks.size(), 5u);
  EXPECT_EQ(p.clicks[0], 0);
  EXPECT_EQ(p.clicks[1], 0);
  EXPECT_EQ(p.clicks[2], 3);
  EXPECT_EQ(p.clicks[4], 2);
  EXPECT_EQ(p.SelectedRows(), (std::vector<int>{2}));
}

TEST(ListBox, BackspaceInAnEmptyListGivesTheIndexError) {
  std::vector<std::string> texts;
  ScopedMessageBoxHandler h([&](const MessageBoxRequest& r) {
    texts.push_back(r.text);
    return idOK;
  });
  Playlist p({});
  // An empty list has ItemIndex -1, so the handler's lookup throws. The exception is caught on the
  // way out of the key event and its text reaches the box.
  p.lst->OnClick = [&](TObject*) { (void)p.lst->Items()[p.lst->ItemIndex()]; };
  QTest::keyClick(p.lst, Qt::Key_Backspace);
  EXPECT_EQ(texts, (std::vector<std::string>{"List index out of bounds (-1)"}));
}

TEST(ListBox, DeletingRowsKeepsTheFocusOnTheEntryThatTakesThePlace) {
  Playlist p({"x", "y", "x", "y", "z", "x"});
  for (int row : {1, 2, 5}) p.lst->SetSelected(row, true);
  p.lst->SetItemIndex(2);
  // Runs from the end so that a deletion doesn't shift rows still to be visited. Row 5 goes first;
  // then row 2, the current one, whose place "y" takes; deleting row 1 moves that "y" up to row 1.
  for (int i = p.lst->Count() - 1; i >= 0; --i)
    if (p.lst->Selected(i)) p.lst->Items().Delete(i);
  EXPECT_EQ(p.lst->Items().ToVector(), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(p.lst->ItemIndex(), 1);
  EXPECT_EQ(p.lst->SelCount(), 0);
  p.lst->SetItemIndex(2);
  p.lst->Items().Delete(2);  // the last row: the new last one becomes current
  EXPECT_EQ(p.lst->ItemIndex(), 1);
}
