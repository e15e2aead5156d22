// Transport and the Play Genie against the real movie control and writer-made movies.
#include <QElapsedTimer>

#include "forms_fixture.h"
#include "loading/OpenMovieFile.h"
#include "swfgen/actions.h"
#include "swfgen/movie.h"

namespace {

using forms_test::WindowsTest;

class RealEngineTest : public WindowsTest {
 protected:
  bool UseScriptedControl() const override { return false; }

  void SetUp() override {
    WindowsTest::SetUp();
    CreateMainAndPlayer();
    frmMain->Show();
    StopTimers();
    m = frmMain;
    flash = frmPlay->flash;
  }

  void Load(swfgen::Movie& movie, const std::string& name) {
    const std::vector<std::uint8_t> bytes = movie.bytes(swfgen::Compression::Zlib);
    const std::string path = Folder() + name;
    forms_test::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
    OpenMovieFile(path);
    StopTimers();
  }

  // Runs the message loop for a while, as the running program would.
  void RunFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      App().ProcessMessages();
    }
  }

  TfrmMain* m = nullptr;
  TShockwaveFlash* flash = nullptr;
};

TEST_F(RealEngineTest, PlayMovesTheTrackbarPauseHoldsItAndADragSeeks) {
  swfgen::Movie movie(8, 200, 100, 25);
  movie.showFrame(200);
  Load(movie, "long.swf");
  ASSERT_EQ(m->trk->Max(), 200);
  m->ToolButton3Click(m);  // halt whatever autoplay started
  m->ToolButton1Click(m);

  m->ToolButton2Click(m);  // "Играть"
  RunFor(500);
  m->ToolButton3Click(m);  // "Пауза"
  const int paused = flash->CurrentFrame();
  EXPECT_GT(paused, 0);
  // The position timer's last tick may have come just before the last frame went by.
  EXPECT_NEAR(m->trk->Position(), paused, 2);
  EXPECT_FALSE(flash->Playing());
  EXPECT_EQ(m->lblCur->Caption(), std::to_string(m->trk->Position()) + " / 200");
  RunFor(100);
  EXPECT_EQ(flash->CurrentFrame(), paused);

  m->trk->SetPosition(120);  // a drag while halted
  EXPECT_EQ(flash->CurrentFrame(), 120);
  EXPECT_EQ(m->lblCur->Caption(), "120 / 200");
}

TEST_F(RealEngineTest, EndAndFrameStepsStayInsideTheMovie) {
  swfgen::Movie movie(8, 200, 100, 12);
  movie.showFrame(10);
  Load(movie, "ten.swf");
  m->ToolButton1Click(m);  // "Стоп": frame 0
  EXPECT_EQ(m->trk->Position(), 0);
  m->Button1Click(m);  // "Кадр назад" at 0 asks for -1
  EXPECT_EQ(flash->CurrentFrame(), 0);
  EXPECT_EQ(m->trk->Position(), 0);
  m->Button2Click(m);
  EXPECT_EQ(m->trk->Position(), 1);
  m->ToolButton4Click(m);  // "В Конец" asks for frame 10, the control shows the last
  EXPECT_EQ(flash->CurrentFrame(), 9);
  EXPECT_EQ(m->trk->Position(), 9);
  m->Button2Click(m);  // past the end
  EXPECT_EQ(m->trk->Position(), 9);
}

// A movie that stops on frame 3 and waits for a click on its button.
swfgen::Movie WaitingMovie() {
  swfgen::Movie movie(8, 200, 100, 50);
  movie.showFrame(3);
  movie.doAction(swfgen::Actions().stop());
  movie.showFrame(40);
  return movie;
}

TEST_F(RealEngineTest, GenieResumesAHaltedMovieOnlyWhileSwitchedOn) {
  swfgen::Movie movie = WaitingMovie();
  Load(movie, "waiting.swf");
  RunFor(300);  // autoplay runs into the stop
  ASSERT_FALSE(flash->Playing());
  ASSERT_EQ(flash->CurrentFrame(), 3);

  // Switch off: "Играть" leaves the genie off, and the movie, halted again, stays halted.
  m->CheckBox2->SetChecked(false);
  m->ToolButton1Click(m);
  m->ToolButton2Click(m);
  RunFor(300);
  EXPECT_FALSE(m->tgenie->Enabled());
  EXPECT_EQ(flash->CurrentFrame(), 3);
  EXPECT_FALSE(flash->Playing());

  // Switched on while stopped: the next tick steps it on and plays.
  m->ToolButton3Click(m);
  m->CheckBox2->SetChecked(true);
  RunFor(300);
  EXPECT_GT(flash->CurrentFrame(), 3);
  EXPECT_GE(m->trk->Position(), 4);

  // "Пауза" holds it even with the switch on.
  m->ToolButton3Click(m);
  const int held = flash->CurrentFrame();
  RunFor(200);
  EXPECT_EQ(flash->CurrentFrame(), held);
}

}  // namespace
