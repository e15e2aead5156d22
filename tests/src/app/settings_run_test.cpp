// What a start does with each kind of settings file, and what a normal exit leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "run_fixture.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/frmPl.h"
#include "loading/ExtractProjectorMovie.h"
#include "vcl/exceptions.h"

namespace {

using forms_test::Exists;
using forms_test::ReadBytes;
using forms_test::WriteBytes;

class SettingsRunTest : public app_test::RunTest {};

// One settings file with the state it must lead to, seen three times: in the windows during the
// run, in the file once the start is done, and in the file after the exit.
struct FileCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: no file
  // The codes run against the button numbers: code 1 checks RadioButton3, 2 checks RadioButton2
  // and 3 checks RadioButton1.
  int checked;                      // 0 none, else the RadioButton number
  std::vector<QString> qualities;   // every value the control was given
  bool genie;                       // the switch, and with it the genie timer
  std::optional<std::string> afterStart;
  std::optional<std::string> afterExit;
};

TEST_F(SettingsRunTest, EachKindOfFileAtStartAndAtExit) {
  // The NUL row passes its length of 10, because a string built from the bare literal would stop
  // after the first four characters.
  const std::vector<FileCase> cases = {
      {"no file", std::nullopt, 0, {}, true, std::nullopt, std::nullopt},
      {"1 with 1", "1\r\n1\r\n", 3, {"Best", "Best"}, true, "1\r\n1\r\n", "1\r\n1\r\n"},
      {"1 with 0", "1\r\n0\r\n", 3, {"Best", "Best"}, false, "1\r\n1\r\n", "1\r\n0\r\n"},
      {"2 with 1", "2\r\n1\r\n", 2, {"Medium", "Medium"}, true, "2\r\n1\r\n", "2\r\n1\r\n"},
      {"2 with 0", "2\r\n0\r\n", 2, {"Medium", "Medium"}, false, "2\r\n1\r\n", "2\r\n0\r\n"},
      {"3 with 1", "3\r\n1\r\n", 1, {"Low", "Low"}, true, "3\r\n1\r\n", "3\r\n1\r\n"},
      {"3 with 0", "3\r\n0\r\n", 1, {"Low", "Low"}, false, "3\r\n1\r\n", "3\r\n0\r\n"},
      {"trailing space", "2 \r\n1\r\n", 0, {}, true, "2 \r\n1\r\n", "2 \r\n1\r\n"},
      {"leading zero", "02\r\n0\r\n", 0, {}, false, "02\r\n0\r\n", "02\r\n0\r\n"},
      {"LF only", "2\n0\n", 2, {"Medium", "Medium"}, false, "2\r\n1\r\n", "2\r\n0\r\n"},
      {"CR only", "3\r0\r", 1, {"Low", "Low"}, false, "3\r\n1\r\n", "3\r\n0\r\n"},
      {"no final break", "1\r\n1", 3, {"Best", "Best"}, true, "1\r\n1\r\n", "1\r\n1\r\n"},
      {"third line", "2\r\n1\r\nextra\r\n", 2, {"Medium", "Medium"}, true, "2\r\n1\r\n", "2\r\n1\r\n"},
      {"NUL ends the text",
       std::string("1\r\n0\0\r\n3\r\n", 10),
       3,
       {"Best", "Best"},
       false,
       "1\r\n1\r\n",
       "1\r\n0\r\n"},
      // A missing line is left out: no error, the switch keeps its state.
      {"one line with a code", "3\r\n", 1, {"Low", "Low"}, true, "3\r\n1\r\n", "3\r\n1\r\n"},
      {"one line without a code", "x\r\n", 0, {}, true, "x\r\n", "x\r\n"},
      {"empty", "", 0, {}, true, "", ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once, so each row closes the previous fixture before
    // it opens a new one. The last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    std::remove(SettingsFile().c_str());
    if (c.file) {
      WriteBytes(SettingsFile(), *c.file);
    }
    std::vector<vcl::TRadioButton*> buttons;
    bool playerShown = false;
    std::vector<std::string> haltCalls;
    std::optional<std::string> afterStart;
    bool genieSwitch = false, genieTimer = false;
    // The windows are destroyed by the time Run returns, so whatever is checked later is copied
    // into locals here. Use EXPECT inside: a failing ASSERT would leave the lambda before the
    // Click that ends the run.
    Run({}, [&] {
      // The leading null lines the index up with the button number; a checked value of 0 then
      // matches no button.
      buttons = {nullptr, frmMain->RadioButton1, frmMain->RadioButton2, frmMain->RadioButton3};
      for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(buttons[i]->Checked(), c.checked == i) << "RadioButton" << i;
      }
      EXPECT_EQ(scripted->qualities, c.qualities);
      genieSwitch = frmMain->CheckBox2->Checked();
      genieTimer = frmMain->tgenie->Enabled();
      playerShown = frmPlay->Visible();
      haltCalls = scripted->Actions();
      if (Exists(SettingsFile())) {
        afterStart = ReadBytes(SettingsFile());
      }
      frmMain->N4->Click();  // "Выход"
    });
    EXPECT_EQ(genieSwitch, c.genie);
    EXPECT_EQ(genieTimer, c.genie);
    EXPECT_TRUE(playerShown);
    // Guards the size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(haltCalls.size(), 2u);
    EXPECT_EQ(haltCalls[haltCalls.size() - 2], "Stop");
    EXPECT_EQ(haltCalls.back(), "StopPlay");
    EXPECT_EQ(afterStart, c.afterStart);
    const std::optional<std::string> afterExit =
        Exists(SettingsFile()) ? std::optional<std::string>(ReadBytes(SettingsFile())) : std::nullopt;
    EXPECT_EQ(afterExit, c.afterExit);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
  }
}

TEST_F(SettingsRunTest, FailingLoadStillShowsThePlayerWindowAndHaltsTheControl) {
  WriteBytes(SettingsFile(), "2\r\n0\r\n");
  bool playerShown = false;
  std::vector<std::string> calls;
  std::string file;
  bool switchOn = false;
  Run(
      {},
      [&] {
        playerShown = frmPlay->Visible();
        for (const std::string& call : scripted->Actions()) {
          if (call != "RunPrimaryVerb") {  // the window manager may resize at show
            calls.push_back(call);
          }
        }
        file = ReadBytes(SettingsFile());
        switchOn = frmMain->CheckBox2->Checked();
        frmMain->N4->Click();
      },
      [&] {
        // Hooked in after the windows exist but before the loop runs, so the exception strikes
        // during the load at show.
        scripted->onCall = [](const std::string& call) {
          if (call == "Quality2=Medium") {
            throw vcl::Exception("The control refused the quality");
          }
        };
      });
  // Stops the test before boxes[0] is read from an empty list.
  ASSERT_EQ(boxes.size(), 1u);
  // The box adds the final full stop; the exception text has none.
  EXPECT_EQ(boxes[0].text, "The control refused the quality.");
  EXPECT_EQ(boxes[0].title, "Vellory's Flash Player");
  EXPECT_EQ(boxes[0].icon, vcl::MsgIcon::Stop);
  EXPECT_TRUE(playerShown);
  EXPECT_EQ(calls, (std::vector<std::string>{"Quality2=Medium", "Stop", "StopPlay"}));
  // The load stopped before the file was rewritten or line 2 applied.
  EXPECT_EQ(file, "2\r\n0\r\n");
  EXPECT_TRUE(switchOn);
}

TEST_F(SettingsRunTest, PipeInPlaceOfTheFileIsReportedWithoutBlockingTheStart) {
  // A plain blocking open of a pipe without a writer would wait forever, and the start with it.
  ASSERT_EQ(mkfifo(SettingsFile().c_str(), 0644), 0);
  bool playerShown = false;
  Run({}, [&] {
    playerShown = frmPlay->Visible();
    frmMain->N4->Click();
  });
  // The count covers the exit too: no quality was loaded, so the ending has nothing to write and
  // adds no second error.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot open file " + SettingsFile() + ".");
  EXPECT_TRUE(playerShown);
}

TEST_F(SettingsRunTest, UnreadableFileIsReportedAndTheStartGoesOn) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads any file";
  }
  WriteBytes(SettingsFile(), "2\r\n1\r\n");
  chmod(SettingsFile().c_str(), 0);
  bool playerShown = false;
  Run({}, [&] {
    playerShown = frmPlay->Visible();
    frmMain->N4->Click();
  });
  // Restored before the assertions, since a failing ASSERT returns from the test at once.
  chmod(SettingsFile().c_str(), 0644);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot open file " + SettingsFile() + ".");
  EXPECT_TRUE(playerShown);
}

// Arguments are joined with a blank, so "/films/my" and "cartoon.swf" name one movie. An empty
// first argument means no start movie, even when a second one follows.
TEST_F(SettingsRunTest, StartPathReachesThePlayerWindowOnlyWhenTheFirstArgumentIsNotEmpty) {
  struct Row {
    std::vector<std::string> args;
    bool has;
    std::string movie;
  };
  const std::vector<Row> rows = {
      {{}, false, ""},
      {{"/films/my", "cartoon.swf"}, true, "/films/my cartoon.swf"},
      {{"", "cartoon.swf"}, false, ""},
  };
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    bool has = false;
    std::string startMovie;
    QString loaded;
    Run(r.args, [&] {
      has = frmPlay->HasStartMovie;
      startMovie = frmPlay->StartMovie;
      loaded = scripted->movie;
      frmPlay->Close();
    });
    EXPECT_EQ(has, r.has);
    EXPECT_EQ(startMovie, r.movie);
    // Without a start movie the control must not have been given one either, so the empty string
    // is expected here too.
    EXPECT_EQ(loaded.toStdString(), r.movie);
  }
}

TEST_F(SettingsRunTest, WindowsAreCreatedInTheirOrderAndSideCommandsShowThem) {
  std::vector<vcl::TForm*> order, expected;
  bool mainIsMain = false;
  bool sideHiddenAtStart = false;
  std::vector<bool> shown;
  Run({}, [&] {
    // Both lists are filled while the windows exist; after the run the pointers are compared but
    // not followed.
    order = App().Forms();
    expected = {frmMain, frmPlay, frmAbout, frmurl, frmList};
    mainIsMain = App().MainForm() == frmMain;
    sideHiddenAtStart = !frmList->Visible() && !frmAbout->Visible() && !frmurl->Visible();
    frmMain->ToolButton8->Click();
    shown.push_back(frmList->Visible());
    frmMain->N7->Click();
    shown.push_back(frmAbout->Visible());
    frmMain->URL1->Click();
    shown.push_back(frmurl->Visible());
    // Closing the player window ends the run even with the three side windows open.
    frmPlay->Close();
  });
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(mainIsMain);
  EXPECT_TRUE(sideHiddenAtStart);
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true}));
}

}  // namespace

namespace {

class PlantedFilesTest : public app_test::RunTest {};

}  // namespace

TEST_F(PlantedFilesTest, ALinkAtTheSettingsFileIsReplacedNotWrittenThrough) {
  // Planted by another user in a program folder that others can write (as root the link
  // belongs to "nobody"); it points at a file of the user's.
  const std::string victim = Folder() + "victim.txt";
  // Valid settings text, so the start can read a quality through the link and has a reason to
  // rewrite the file.
  WriteBytes(victim, "2\r\n1\r\n");
  ASSERT_EQ(::symlink(victim.c_str(), SettingsFile().c_str()), 0);
  if (::geteuid() == 0) {
    // lchown changes the link itself; chown would follow it and give away the victim file.
    ASSERT_EQ(::lchown(SettingsFile().c_str(), 65534, 65534), 0);
  }
  Run({}, [&] { frmMain->N4->Click(); });
  EXPECT_EQ(ReadBytes(victim), "2\r\n1\r\n");
  struct stat st {};
  // lstat looks at the entry itself. stat would follow a surviving link and report the victim,
  // which is a regular file as well.
  ASSERT_EQ(::lstat(SettingsFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was written through";
  EXPECT_EQ(ReadBytes(SettingsFile()), "2\r\n1\r\n");
}

TEST_F(PlantedFilesTest, AStartRemovesWhatAKilledRunLeftBehind) {
  // A settings write killed before its rename, and a projector's movie from a run that
  // crashed while loading it.
  const std::string staleWrite = Folder() + ".vfp.ini.k1lled00.tmp";
  WriteBytes(staleWrite, "2\r\n");
  const std::string projector = Folder() + "Intro.exe";
  WriteBytes(projector, "MZ");
  // Extracting without loading leaves the temporary movie on disk, just as a crash in between
  // would.
  ExtractProjectorMovie(projector);
  const std::string staleMovie = TempMoviePath(projector);
  // Without this the later check that the movie is gone could pass without anything having been
  // removed.
  ASSERT_TRUE(Exists(staleMovie));
  // Shares the tmp prefix and the .swf ending with extracted movies, so the clean-up must not go
  // by those alone.
  WriteBytes(Folder() + "tmpMine.swf", "a movie of the user's");

  RemoveStaleFiles();
  EXPECT_FALSE(Exists(staleWrite));
  EXPECT_FALSE(Exists(staleMovie));
  EXPECT_TRUE(Exists(Folder() + "tmpMine.swf"));
}
