// The playlist window: its .vlp files both ways, the five commands and playing an entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTemporaryDir>

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/frmPl.h"
#include "side_env.h"
#include "vcl/application.h"

using side_test::Flash;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Entries = std::vector<std::string>;

// Drives the program-wide playlist form. Since the form outlives each test, SetUp empties and
// hides it, while files go to a temporary folder that is removed with the fixture.
class Playlist : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    side_test::ResetWindows();
  }

  vcl::TListBox& lst() { return *frmList->lst; }
  Entries entries() { return lst().Items().ToVector(); }
  // Replaces the whole list directly, without going through any command or dialog.
  void SetEntries(const Entries& e) {
    lst().Items().Clear();
    lst().Items().AddStrings(e);
  }
  std::string Path(const std::string& name) { return side_test::Path(dir_, name); }

  // Presses a tool button as the user does; the dialog it opens answers with `chosen`
  // (nothing: cancelled) and its request is kept in `lastDialog`.
  void Press(vcl::TToolButton* button, std::optional<Entries> chosen) {
    // The handler refers to the locals of this call and goes away with it. ProcessMessages
    // therefore runs before the end of the scope, so a dialog opened from a queued event still
    // gets its answer here.
    vcl::ScopedFileDialogHandler h([&](vcl::FileDialogRequest& r) {
      // The request is copied before `files` is filled in, so `lastDialog` holds what the command
      // asked for and not the test's answer.
      lastDialog = r;
      ++dialogs;
      if (!chosen) return false;
      r.files = *chosen;
      return true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    vcl::Application->ProcessMessages();
  }

  void ShowList() {
    frmList->Show();
    vcl::Application->ProcessMessages();
  }

  QPoint RowCentre(int row) { return lst().ItemRect(row).center(); }
  // Qt delivers mouse events for a scroll area's contents to its viewport, so the click goes there
  // and not to the list box itself.
  void ClickRow(int row, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(lst().viewport(), Qt::LeftButton, mods, RowCentre(row));
  }

  // Collects message boxes for as long as the fixture lives. Without it, the environment's handler
  // would fail the test at the first box, even an expected one.
  side_test::MessageLog log;
  QTemporaryDir dir_;
  vcl::FileDialogRequest lastDialog;
  // Counts every dialog answered during one test, over all calls of Press, so a test can also
  // prove that none was opened.
  int dialogs = 0;
};

// ---- the .vlp text form ---------------------------------------------------------------

struct ReadCase {
  const char* what;
  std::string bytes;
  Entries entries;
};

TEST_F(Playlist, OpensFilesByTheLineRules) {
  using namespace std::string_literals;
  const ReadCase cases[] = {
      {"empty file", "", {}},
      {"CR LF, empty middle", "a\r\n\r\nc\r\n", {"a", "", "c"}},
      {"bare LF", "a\nb\n", {"a", "b"}},
      {"bare CR", "a\rb\r", {"a", "b"}},
      {"mixed, no final break", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"one empty line", "\r\n", {""}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"kept byte for byte",
       " /фильмы/мой фильм.swf \r\n\tC:/Games/GAME.EXE\r\n",
       {" /фильмы/мой фильм.swf ", "\tC:/Games/GAME.EXE"}},
  };
  // A break ends a line, and a final break adds no empty entry after it. In "a\n\rb" the LF ends
  // "a" and the CR ends an empty line, giving three entries; in "a\r\r\nb" the first CR ends "a"
  // and the CR LF pair counts as one break, again giving three.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Old entries are put in first, so the comparison also shows that opening replaces the list
    // and does not append to it, even when the file is empty.
    SetEntries({"old entry", "another"});
    const std::string file = Path("in.vlp");
    side_test::WriteBytes(file, c.bytes);
    Press(frmList->ToolButton5, Entries{file});
    EXPECT_EQ(entries(), c.entries);
  }
}

TEST_F(Playlist, SavesEveryEntryFollowedByCrLf) {
  struct WriteCase {
    const char* what;
    Entries entries;
    std::string bytes;
  };
  const WriteCase cases[] = {
      {"empty list: 0 bytes", {}, ""},
      {"empty middle entry", {"a", "", "c"}, "a\r\n\r\nc\r\n"},
      {"one empty entry", {""}, "\r\n"},
      {"Cyrillic and blanks",
       {"/home/u/Мультики/Ёжик в тумане.swf", "  x  "},
       "/home/u/Мультики/Ёжик в тумане.swf\r\n  x  \r\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("out.vlp");
    SetEntries(c.entries);
    Press(frmList->ToolButton4, Entries{file});
    // ReadBytes gives an empty string for a missing file as well, so for the empty list this check
    // alone does not prove that a file was written. Opening it again does: a failed open would
    // leave "something else" in the list.
    EXPECT_EQ(side_test::ReadBytes(file), c.bytes);
    // ... and reads back as the same list.
    SetEntries({"something else"});
    Press(frmList->ToolButton5, Entries{file});
    EXPECT_EQ(entries(), c.entries);
  }
}

TEST_F(Playlist, SavesUnderTheNameAsTypedAndReplacesWithoutAsking) {
  const std::string file = Path("мой список");  // typed without an extension
  side_test::WriteBytes(file, "old content that is longer than the new one\r\n");
  // A second name for the old file: replacing by rename leaves its content there, where a
  // rewrite in place would have cut it short.
  const std::string oldLink = Path("old-link");
  // The link must be made before saving, while the name still leads to the old content.
  ASSERT_EQ(::link(file.c_str(), oldLink.c_str()), 0);

  SetEntries({"x.swf"});
  Press(frmList->ToolButton4, Entries{file});

  EXPECT_EQ(lastDialog.kind, vcl::FileDialogKind::Save);
  EXPECT_EQ(lastDialog.filter, "Vellory's Playlist (*.vlp)|*.vlp");
  EXPECT_EQ(lastDialog.defaultExt, "");
  // With this bit clear, the dialog is not asked to confirm replacing a file, and the empty box
  // log below shows that the command does not ask either.
  EXPECT_EQ(lastDialog.options & vcl::ofOverwritePrompt, 0u);
  EXPECT_THAT(log.boxes, IsEmpty());
  EXPECT_EQ(side_test::ReadBytes(file), "x.swf\r\n");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file + ".vlp")));
  EXPECT_EQ(side_test::ReadBytes(oldLink), "old content that is longer than the new one\r\n");
  // Nothing else is left beside the file.
  EXPECT_THAT(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              ::testing::UnorderedElementsAre("мой список", "old-link"));
}

TEST_F(Playlist, FailuresToOpenOrSaveKeepTheListAndShowThePlatformMessage) {
  SetEntries({"a", "b"});
  const std::string missing = Path("missing.vlp");
  Press(frmList->ToolButton5, Entries{missing});
  // The parent folder does not exist, so the file cannot be created, whatever rights the user
  // running the tests has.
  const std::string cannotCreate = Path("no such folder/list.vlp");
  Press(frmList->ToolButton4, Entries{cannotCreate});

  EXPECT_EQ(entries(), (Entries{"a", "b"}));
  // The boxes are kept in the order shown: the failed open first, then the failed save.
  ASSERT_EQ(log.boxes.size(), 2u);
  EXPECT_EQ(log.boxes[0].text, "Cannot open file " + missing + ".");
  EXPECT_EQ(log.boxes[0].title, "Vellory's Flash Player");
  EXPECT_EQ(log.boxes[0].icon, vcl::MsgIcon::Stop);
  EXPECT_EQ(log.boxes[1].text, "Cannot create file " + cannotCreate + ".");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(cannotCreate)));
}

TEST_F(Playlist, FileWithANulByteIsRefusedWholeAndTheListKept) {
  using namespace std::string_literals;
  // Ending the text at the NUL would drop the lines after it without a word.
  const std::string cases[] = {"a\r\nb\0c\r\nd\r\n"s, "\0a\r\n"s};
  // The `s` suffix keeps the bytes after the NUL, which a plain literal would lose when converted
  // to a string. The message gives the zero-based offset: 4 in the first case, after 'a', CR, LF
  // and 'b', and 0 in the second.
  for (const std::string& bytes : cases) {
    SetEntries({"old entry", "another"});
    const std::string file = Path("nul.vlp");
    side_test::WriteBytes(file, bytes);
    // The log lasts for the whole test, so it is emptied to let the size check below count this
    // file's box alone.
    log.boxes.clear();
    Press(frmList->ToolButton5, Entries{file});
    EXPECT_EQ(entries(), (Entries{"old entry", "another"}));
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "Cannot open file " + file + ": it holds a NUL byte (at byte " +
                                     std::to_string(bytes.find('\0')) + "), so it is no text file.");
    EXPECT_EQ(log.boxes[0].icon, vcl::MsgIcon::Stop);
  }
}

// ---- the commands --------------------------------------------------------------------

TEST_F(Playlist, AddAppendsFullPathsInTheDialogsOrder) {
  SetEntries({"first.swf"});
  // The names are neither sorted nor unique, and no such files are created. The result therefore
  // shows that the dialog's order and the repeated path are kept and that existence is not
  // required.
  const Entries chosen{Path("b.swf"), Path("a b.swf"), Path("ж.swf"), Path("b.swf")};
  Press(frmList->ToolButton3, chosen);

  EXPECT_EQ(lastDialog.kind, vcl::FileDialogKind::Open);
  EXPECT_EQ(lastDialog.filter, "");
  EXPECT_NE(lastDialog.options & vcl::ofAllowMultiSelect, 0u);
  EXPECT_EQ(lastDialog.options & vcl::ofFileMustExist, 0u);
  Entries expected{"first.swf"};
  expected.insert(expected.end(), chosen.begin(), chosen.end());
  EXPECT_EQ(entries(), expected);
}

TEST_F(Playlist, CancelledDialogsLeaveTheListAlone) {
  const Entries before{"a", "b"};
  for (vcl::TToolButton* b : {frmList->ToolButton5, frmList->ToolButton4, frmList->ToolButton3}) {
    SCOPED_TRACE(b->Caption());
    SetEntries(before);
    Press(b, std::nullopt);
    EXPECT_EQ(entries(), before);
  }
  // One dialog for each button: the lists stayed the same because of the cancelled answer, not
  // because the clicks did nothing.
  EXPECT_EQ(dialogs, 3);
}

TEST_F(Playlist, RemoveDeletesExactlyTheSelectedEntries) {
  // Repeated texts: the selected rows go, not every row with the same text.
  SetEntries({"x", "y", "x", "y", "z", "x"});
  // Rows 0, 3 and 4 remain, which gives x, y, z. The current row 2 is among those removed, and the
  // next one left is old row 3, now at index 1.
  for (int row : {1, 2, 5}) lst().SetSelected(row, true);
  lst().SetItemIndex(2);
  Press(frmList->ToolButton6, std::nullopt);
  EXPECT_EQ(dialogs, 0);
  EXPECT_THAT(log.boxes, IsEmpty());
  EXPECT_EQ(entries(), (Entries{"x", "y", "z"}));
  EXPECT_EQ(lst().SelCount(), 0);
  EXPECT_EQ(lst().ItemIndex(), 1) << "the next remaining entry becomes current";

  // The current entry stays current when it is not removed; removing the last rows leaves
  // the new last one current.
  SetEntries({"a", "b", "c", "d"});
  // Only row 0 is removed, so the current entry "c" moves from index 2 to 1 and stays current.
  lst().SetSelected(0, true);
  lst().SetItemIndex(2);
  Press(frmList->ToolButton6, std::nullopt);
  EXPECT_EQ(entries(), (Entries{"b", "c", "d"}));
  EXPECT_EQ(lst().ItemIndex(), 1);
  lst().SetSelected(1, true);
  lst().SetSelected(2, true);
  // The current row is the last one and goes together with row 1. Nothing follows it, so the index
  // falls back to 0, the only row left.
  lst().SetItemIndex(2);
  Press(frmList->ToolButton6, std::nullopt);
  EXPECT_EQ(entries(), (Entries{"b"}));
  EXPECT_EQ(lst().ItemIndex(), 0);
}

TEST_F(Playlist, NewEmptiesTheListAndAsksNothing) {
  SetEntries({"a", "b", "c"});
  Press(frmList->ToolButton1, std::nullopt);
  EXPECT_EQ(dialogs, 0);
  EXPECT_THAT(entries(), IsEmpty());
}

// ---- playing an entry ----------------------------------------------------------------

class PlayingEntries : public Playlist {
 protected:
  // The log of loaded movies is cleared last, so that anything loaded while the windows were being
  // prepared is not counted in the test.
  void SetUp() override {
    Playlist::SetUp();
    // The two frame counts differ so that the trackbar's maximum tells which movie was loaded.
    five = side_test::WriteMovie(dir_, "five.swf", 5);
    three100 = side_test::WriteMovie(dir_, "long movie.swf", 300);
    frmPlay->Show();
    frmMain->Show();
    ShowList();
    Flash().movies.clear();
  }
  // ResetWindows leaves these two windows as they are, so they are hidden here for the tests that
  // follow.
  void TearDown() override {
    frmMain->Hide();
    frmPlay->Hide();
  }
  std::string five, three100;
};

TEST_F(PlayingEntries, EverySelectionChangeLoadsTheCurrentEntry) {
  SetEntries({five, "", three100, "Beta.swf", "other.swf"});

  ClickRow(0);
  EXPECT_EQ(frmMain->trk->Max(), 5);
  ClickRow(2);
  EXPECT_EQ(frmMain->trk->Max(), 300);
  EXPECT_EQ(frmPlay->flash->FrameCount(), 300);
  // The keys move the current row from 2 to 1, then to 4, to 0 and, with Shift, to 1 again. Typing
  // "b" jumps to row 3, "Beta.swf", and the Ctrl click stays on that row. With the two clicks
  // before, that makes eight loads, including the same path twice in a row at the end.
  QTest::keyClick(&lst(), Qt::Key_Up);  // the empty entry: an empty path
  QTest::keyClick(&lst(), Qt::Key_End);
  QTest::keyClick(&lst(), Qt::Key_Home);
  // Shift extends the selection over rows 0 and 1, but the path loaded is that of the current row
  // 1, the empty one.
  QTest::keyClick(&lst(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClicks(&lst(), "b");     // type-ahead, ignoring case
  ClickRow(3, Qt::ControlModifier);  // deselects the selected entry, still loads it
  vcl::Application->ProcessMessages();

  EXPECT_THAT(Flash().movies, ElementsAre(five, three100, "", "other.swf", five, "", "Beta.swf", "Beta.swf"));
  EXPECT_FALSE(lst().Selected(3));
  EXPECT_THAT(log.boxes, IsEmpty());
  // The loading sequence ran to its end each time: the windows are arranged.
  EXPECT_EQ(frmPlay->Left(), 0);
  EXPECT_EQ(frmPlay->Top(), 0);
  // The player stands at the top of the screen, so its height is also the top of the main window
  // placed directly beneath it.
  EXPECT_EQ(frmMain->Top(), frmPlay->Height());
}

TEST_F(PlayingEntries, BackspaceInAnEmptyListShowsTheIndexErrorAndLoadsNothing) {
  lst().setFocus();
  frmList->activateWindow();
  vcl::Application->ProcessMessages();
  // An empty list has no current row, so the index used is -1, the number quoted in the error. The
  // error ends the handler before a path reaches the movie control.
  QTest::keyClick(&lst(), Qt::Key_Backspace);
  vcl::Application->ProcessMessages();
  EXPECT_THAT(log.Texts(), ElementsAre("List index out of bounds (-1)"));
  EXPECT_THAT(Flash().movies, IsEmpty());
}

TEST_F(Playlist, ThePlaylistCommandShowsTheOneWindowAndClosingOnlyHidesIt) {
  SetEntries({"a", "b"});
  frmMain->ToolButton8Click(frmMain);
  vcl::Application->ProcessMessages();
  EXPECT_TRUE(frmList->Visible());
  frmAbout->Show();  // something else in front
  vcl::Application->ProcessMessages();

  // The number of top-level widgets is taken after both windows have been shown, so a second
  // playlist window created by the repeated command would raise it.
  const auto topLevels = QApplication::topLevelWidgets().size();
  frmMain->ToolButton8Click(frmMain);
  vcl::Application->ProcessMessages();
  EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevels);
  EXPECT_TRUE(frmList->Visible());
  EXPECT_EQ(QApplication::activeWindow(), frmList) << "not brought to the front";

  frmList->Close();
  vcl::Application->ProcessMessages();
  EXPECT_FALSE(frmList->Visible());
  // Closing this window must not end the program, whose other forms are still in use.
  EXPECT_FALSE(vcl::Application->Terminated());
  frmMain->ToolButton8Click(frmMain);
  // The entries survive because the form is only hidden and the command shows the same object
  // again.
  EXPECT_EQ(entries(), (Entries{"a", "b"}));
}

}  // namespace
