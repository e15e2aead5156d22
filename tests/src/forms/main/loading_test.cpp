// Opening movie files with the real control: the trackbar sizing and the seek it causes,
// projectors through their temporary file, the focus step, the window arrangement.
#include <sys/stat.h>

#include <cstdio>

#include "forms_fixture.h"
#include "loading/ExtractProjectorMovie.h"
#include "loading/OpenMovieFile.h"
#include "swfgen/movie.h"
#include "vcl/guard.h"

namespace {

using forms_test::Exists;
using forms_test::WindowsTest;

// The real control, with its seeks and verbs on record.
class RecordingFlash : public TShockwaveFlash {
 public:
  using TShockwaveFlash::TShockwaveFlash;
  std::vector<int> gotos;
  std::vector<QString> movies;
  int verbs = 0;
  // Each override notes the call and then passes it to the real control, so the tests see true
  // behaviour and the record together.
  void GotoFrame(int frame) override {
    gotos.push_back(frame);
    TShockwaveFlash::GotoFrame(frame);
  }
  void SetMovie(const QString& movie) override {
    movies.push_back(movie);
    TShockwaveFlash::SetMovie(movie);
  }
  void RunPrimaryVerb() override {
    ++verbs;
    TShockwaveFlash::RunPrimaryVerb();
  }
};

// Builds an uncompressed movie with the given number of frames, which is the number the trackbar's
// maximum is compared with.
std::string MovieBytes(int frames) {
  swfgen::Movie movie(8, 550, 400, 24);
  movie.showFrame(frames);
  const std::vector<std::uint8_t> bytes = movie.bytes(swfgen::Compression::None);
  return {bytes.begin(), bytes.end()};
}

class LoadingTest : public WindowsTest {
 protected:
  // Keeps the base set-up from installing the scripted control, so `scripted` stays null in these
  // tests.
  bool UseScriptedControl() const override { return false; }

  void SetUp() override {
    WindowsTest::SetUp();
    // Has to come after the base set-up, which resets the factory, and before the windows are
    // created, which is when the player window gets its control.
    SetFlashFactory([this](QWidget* parent) {
      flash = new RecordingFlash(parent);
      return flash;
    });
    CreateMainAndPlayer();
    StopTimers();
    frmMain->Show();  // shows the player window as at start
    App().ProcessMessages();
    StopTimers();
    // Both windows are moved away from the arranged places, so that ExpectArranged can tell a real
    // arrangement from windows that were at 0, 0 anyway.
    frmMain->SetLeft(150);
    frmMain->SetTop(300);
    frmPlay->SetLeft(200);
    frmPlay->SetTop(100);
    App().ProcessMessages();
    playerSize = frmPlay->size();
    // Reset last, because showing and resizing the player window can run the verb, and
    // ExpectArranged wants none since this point.
    flash->verbs = 0;
  }

  std::string WriteMovie(const std::string& name, int frames) {
    const std::string path = Folder() + name;
    forms_test::WriteBytes(path, MovieBytes(frames));
    return path;
  }

  // The player window goes to the top left corner and the main window directly under it. As the
  // player's top is 0, the main window's top equals the player's height.
  void ExpectArranged() {
    EXPECT_EQ(frmPlay->Left(), 0);
    EXPECT_EQ(frmPlay->Top(), 0);
    EXPECT_EQ(frmMain->Top(), frmPlay->Top() + frmPlay->Height());
    EXPECT_EQ(frmMain->Left(), 0);
    EXPECT_EQ(frmPlay->size(), playerSize);  // moved, never resized
    EXPECT_EQ(flash->verbs, 0);
  }

  RecordingFlash* flash = nullptr;
  QSize playerSize;
};

TEST_F(LoadingTest, ProjectorTestLooksForExeAnywhereIgnoringAsciiCase) {
  struct Row {
    const char* path;
    bool projector;
  };
  // The match may lie anywhere in the path, even in a folder name, but needs the dot: "/films/exe"
  // is no projector.
  const std::vector<Row> rows = {
      {"/home/u/GAME.EXE", true},
      {"/films/Movies.exe/intro.swf", true},
      {"movie.exe.swf", true},
      {"a.ExE", true},
      {"/films/movie.swf", false},
      {"/films/exe", false},
      {"/films/game.ex", false},
      {"/films/игра.ЕХЕ", false},  // Cyrillic letters
      {"", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsProjectorPath(r.path), r.projector) << r.path;
  }
}

// Position 40 does not fit into 0 .. 5, so it is cut to 5, and that change of position seeks the
// new movie to frame 5.
TEST_F(LoadingTest, ShorterMovieClampsTheTrackbarAndSeeksThere) {
  frmMain->trk->SetMax(100);
  frmMain->trk->SetPosition(40);
  flash->gotos.clear();
  const std::string path = WriteMovie("five.swf", 5);
  OpenMovieFile(path);
  EXPECT_EQ(flash->movies.back().toStdString(), path);
  EXPECT_EQ(frmMain->trk->Min(), 0);
  EXPECT_EQ(frmMain->trk->Max(), 5);
  EXPECT_EQ(frmMain->trk->Position(), 5);
  // The tick spacing is a tenth of the frame count in whole numbers: 5 gives 0, 25 gives 2 and 300
  // gives 30.
  EXPECT_EQ(frmMain->trk->Frequency(), 0);
  EXPECT_EQ(flash->gotos, std::vector<int>{5});
  EXPECT_EQ(frmMain->lblCur->Caption(), "5 / 5");
  ExpectArranged();
}

TEST_F(LoadingTest, LongerMovieKeepsThePositionWithoutASeek) {
  frmMain->trk->SetMax(100);
  frmMain->trk->SetPosition(40);
  flash->gotos.clear();
  OpenMovieFile(WriteMovie("long.swf", 300));
  EXPECT_EQ(frmMain->trk->Max(), 300);
  EXPECT_EQ(frmMain->trk->Position(), 40);
  EXPECT_EQ(frmMain->trk->Frequency(), 30);
  // Position 40 fits into 0 .. 300, so it does not change and nothing seeks.
  EXPECT_TRUE(flash->gotos.empty());
  ExpectArranged();
}

TEST_F(LoadingTest, ProjectorPlaysThroughItsTemporaryFileWhichIsGoneAfterwards) {
  // A projector: some code of its own, then the movie.
  const std::string projector = Folder() + "Cartoon.EXE";
  // The filler puts the movie at offset 4096, so it has to be found inside the file rather than at
  // its start.
  forms_test::WriteBytes(projector, std::string(4096, '\x90') + MovieBytes(25));
  // The temporary path follows from the projector's path, so the test can work it out before
  // opening.
  const std::string temp = TempMoviePath(projector);
  OpenMovieFile(projector);
  EXPECT_EQ(flash->movies.back().toStdString(), temp);
  EXPECT_EQ(flash->FrameCount(), 25);
  EXPECT_EQ(frmMain->trk->Max(), 25);
  EXPECT_EQ(frmMain->trk->Frequency(), 2);
  EXPECT_FALSE(Exists(temp));
  // Only the temporary copy may be deleted, not the user's own file.
  EXPECT_TRUE(Exists(projector));
  ExpectArranged();
}

TEST_F(LoadingTest, MissingFileIsStillHandedOnAndTheWindowsArranged) {
  const std::string missing = Folder() + "gone/nothing.swf";
  OpenMovieFile(missing);
  EXPECT_EQ(flash->movies.back().toStdString(), missing);
  EXPECT_EQ(frmMain->trk->Max(), 0);
  EXPECT_EQ(frmMain->trk->Position(), 0);
  // A missing file raises no message box; it shows only in a trackbar range of 0.
  EXPECT_TRUE(boxes.empty());
  ExpectArranged();
}

TEST_F(LoadingTest, OpenDialogLoadsTheChosenFileOrJustArranges) {
  std::vector<vcl::FileDialogRequest> asked;
  std::string answer;
  // The handler refers to `asked` and `answer`, so it is declared after them and is gone before
  // they are.
  vcl::ScopedFileDialogHandler dialogs([&](vcl::FileDialogRequest& r) {
    asked.push_back(r);
    // An empty answer plays the user who cancels.
    if (answer.empty()) {
      return false;
    }
    r.files = {answer};
    return true;
  });

  frmMain->N2Click(frmMain->N2);  // cancelled
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, vcl::FileDialogKind::Open);
  EXPECT_EQ(asked[0].filter, "Flash ролики (*.swf)|*.swf|EXE файлы (*.exe)|*.exe|Все файлы (*.*)|*.*");
  EXPECT_EQ(asked[0].filterIndex, 1);
  EXPECT_EQ(asked[0].options & vcl::ofAllowMultiSelect, 0u);
  EXPECT_TRUE(flash->movies.empty());
  ExpectArranged();

  answer = WriteMovie("chosen.swf", 12);
  frmMain->N2Click(frmMain->N2);
  // Exactly one entry, since the cancelled dialog handed no movie on.
  ASSERT_EQ(flash->movies.size(), 1u);
  EXPECT_EQ(flash->movies[0].toStdString(), answer);
  EXPECT_EQ(frmMain->trk->Max(), 12);
}

TEST_F(LoadingTest, HiddenPlayerWindowFailsAtTheFocusStep) {
  frmPlay->Hide();
  const std::string projector = Folder() + "game.exe";
  forms_test::WriteBytes(projector, "MZ" + MovieBytes(7));
  const std::string temp = TempMoviePath(projector);
  // The focus error leaves OpenMovieFile as an exception, and the guard turns it into the message
  // box checked below.
  vcl::Guard([&] { OpenMovieFile(projector); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot focus a disabled or invisible window.");
  // Loaded and sized, but the temporary file stays and nothing is arranged.
  EXPECT_EQ(frmMain->trk->Max(), 7);
  EXPECT_TRUE(Exists(temp));
  EXPECT_EQ(frmPlay->Left(), 200);
  EXPECT_EQ(frmMain->Top(), 300);
  // The error skipped the step that deletes the temporary file, so the test does it.
  std::remove(temp.c_str());
}

}  // namespace
