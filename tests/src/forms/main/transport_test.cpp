// The transport commands, the trackbar's change handler and the two tracking timers, against
// a scripted control.
#include <QMetaObject>

#include <climits>

#include "forms_fixture.h"

namespace {

using forms_test::WindowsTest;
using Calls = std::vector<std::string>;

class TransportTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    CreateMainAndPlayer();
    StopTimers();
    ASSERT_NE(scripted, nullptr);
    m = frmMain;
  }
  TfrmMain* m = nullptr;
};

struct CommandCase {
  const char* name;
  void (TfrmMain::*command)(vcl::TObject*);
  int frameCount;
  int currentFrame;
  int trackbarAt;
  Calls calls;  // every operation in order, reads included
  int trackbarAfter;
};

TEST_F(TransportTest, CommandsCallTheControlInTheirOrder) {
  const std::vector<CommandCase> cases = {
      {"Играть", &TfrmMain::ToolButton2Click, 10, 3, 3, {"Play"}, 3},
      {"Пауза", &TfrmMain::ToolButton3Click, 10, 3, 3, {"Stop"}, 3},
      // Stop: the trackbar moves back to 0, and that change seeks once more.
      {"Стоп",
       &TfrmMain::ToolButton1Click,
       10,
       7,
       7,
       {"GotoFrame(0)", "Stop", "CurrentFrame", "GotoFrame(0)"},
       0},
      {"Стоп at 0", &TfrmMain::ToolButton1Click, 10, 0, 0, {"GotoFrame(0)", "Stop", "CurrentFrame"}, 0},
      {"В Начало",
       &TfrmMain::ToolButton5Click,
       10,
       6,
       6,
       {"GotoFrame(0)", "Play", "CurrentFrame", "GotoFrame(0)"},
       0},
      // To the end asks for the frame numbered FrameCount; this control clamps to 9.
      {"В Конец",
       &TfrmMain::ToolButton4Click,
       10,
       2,
       2,
       {"FrameCount", "GotoFrame(10)", "CurrentFrame", "GotoFrame(9)"},
       9},
      {"Кадр назад",
       &TfrmMain::Button1Click,
       10,
       4,
       4,
       {"CurrentFrame", "GotoFrame(3)", "CurrentFrame", "GotoFrame(3)"},
       3},
      {"Кадр назад at 0",
       &TfrmMain::Button1Click,
       10,
       0,
       0,
       {"CurrentFrame", "GotoFrame(-1)", "CurrentFrame"},
       0},
      {"Кадр вперёд",
       &TfrmMain::Button2Click,
       10,
       4,
       4,
       {"CurrentFrame", "GotoFrame(5)", "CurrentFrame", "GotoFrame(5)"},
       5},
      {"Кадр вперёд at the last",
       &TfrmMain::Button2Click,
       10,
       9,
       9,
       {"CurrentFrame", "GotoFrame(10)", "CurrentFrame"},
       9},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    scripted->frameCount = c.frameCount;
    scripted->currentFrame = c.currentFrame;
    scripted->clampGoto = true;
    m->trk->SetMax(c.frameCount);
    m->trk->SetPosition(c.trackbarAt);
    scripted->Clear();
    (m->*c.command)(m->ToolButton2);
    EXPECT_EQ(scripted->calls, c.calls);
    EXPECT_EQ(m->trk->Position(), c.trackbarAfter);
    StopTimers();
  }
}

TEST_F(TransportTest, PlayPauseAndStopSetTheTimers) {
  struct Row {
    const char* name;
    void (TfrmMain::*command)(vcl::TObject*);
    bool genieSwitch;
    bool timers, genie;
  };
  const std::vector<Row> rows = {
      {"Играть, switch on", &TfrmMain::ToolButton2Click, true, true, true},
      {"Играть, switch off", &TfrmMain::ToolButton2Click, false, true, false},
      {"Пауза", &TfrmMain::ToolButton3Click, true, false, false},
      {"Стоп", &TfrmMain::ToolButton1Click, true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    m->CheckBox2->SetChecked(r.genieSwitch);
    m->Timer1->SetEnabled(!r.timers);
    m->Timer2->SetEnabled(!r.timers);
    m->tgenie->SetEnabled(!r.genie);
    (m->*r.command)(m);
    EXPECT_EQ(m->Timer1->Enabled(), r.timers);
    EXPECT_EQ(m->Timer2->Enabled(), r.timers);
    EXPECT_EQ(m->tgenie->Enabled(), r.genie);
  }
  // The other commands leave the timers alone.
  StopTimers();
  m->ToolButton5Click(m);
  m->ToolButton4Click(m);
  m->Button1Click(m);
  m->Button2Click(m);
  EXPECT_FALSE(m->Timer1->Enabled());
  EXPECT_FALSE(m->Timer2->Enabled());
  EXPECT_FALSE(m->tgenie->Enabled());
}

TEST_F(TransportTest, TrackbarChangesSeekAndShowThePosition) {
  m->trk->SetPosition(3);
  EXPECT_EQ(scripted->gotos, std::vector<int>{3});
  EXPECT_EQ(m->lblCur->Caption(), "3 / 10");

  // A change from the position timer only rewrites the label, and clears the flag.
  scripted->Clear();
  m->trk->SetMax(120);
  SyncingTrackbar = true;
  m->trk->SetPosition(25);
  EXPECT_FALSE(SyncingTrackbar);
  EXPECT_TRUE(scripted->gotos.empty());
  EXPECT_EQ(m->lblCur->Caption(), "25 / 120");
}

TEST_F(TransportTest, SeekTargetIsReadAfterPendingMessagesRan) {
  // A position-timer tick waiting in the queue moves the trackbar on to frame 9 while the
  // change handler lets messages run: the seek goes there, not to 3.
  QMetaObject::invokeMethod(
      m,
      [this] {
        SyncingTrackbar = true;
        m->trk->SetPosition(9);
        SyncingTrackbar = false;
      },
      Qt::QueuedConnection);
  m->trk->SetPosition(3);
  EXPECT_EQ(scripted->gotos, std::vector<int>{9});
  EXPECT_EQ(m->lblCur->Caption(), "9 / 10");
}

TEST_F(TransportTest, PositionTimerFollowsThePlayingFrameWithoutSeeking) {
  m->trk->SetMax(120);
  scripted->playing = true;
  scripted->currentFrame = 25;
  scripted->Clear();
  m->Timer1Timer(m->Timer1);
  EXPECT_EQ(scripted->calls, (Calls{"Playing", "CurrentFrame"}));
  EXPECT_EQ(m->trk->Position(), 25);
  EXPECT_EQ(m->lblCur->Caption(), "25 / 120");
  EXPECT_FALSE(SyncingTrackbar);

  // Already there: no change event, and the flag does not linger to swallow the next seek.
  m->lblCur->SetCaption("");
  m->Timer1Timer(m->Timer1);
  EXPECT_EQ(m->lblCur->Caption(), "");
  EXPECT_FALSE(SyncingTrackbar);
  m->trk->SetPosition(30);
  EXPECT_EQ(scripted->gotos, std::vector<int>{30});
}

TEST_F(TransportTest, TimersOnlyLetMessagesRunWhileTheMovieIsHalted) {
  scripted->playing = false;
  scripted->currentFrame = 50;
  m->lblfps->SetCaption("12 fps");
  LastFrame = 7;
  scripted->Clear();
  m->Timer1Timer(m->Timer1);
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(scripted->calls, (Calls{"Playing", "Playing"}));
  EXPECT_EQ(m->trk->Position(), 0);
  EXPECT_EQ(m->lblfps->Caption(), "12 fps");
  EXPECT_EQ(LastFrame, 7);
}

TEST_F(TransportTest, FpsIsTheFrameDifferenceBetweenReadings) {
  scripted->playing = true;
  struct Reading {
    int frame;
    const char* shown;
  };
  // The first reading of a run compares against 0; a seek backwards gives a negative count.
  const std::vector<Reading> readings = {
      {5, "5 fps"}, {17, "12 fps"}, {57, "40 fps"}, {17, "-40 fps"}, {17, "0 fps"}};
  for (const Reading& r : readings) {
    scripted->currentFrame = r.frame;
    m->Timer2Timer(m->Timer2);
    EXPECT_EQ(m->lblfps->Caption(), r.shown);
    EXPECT_EQ(LastFrame, r.frame);
  }
  // LastFrame survives a pause: the next reading compares against it.
  m->ToolButton3Click(m);
  scripted->playing = true;
  scripted->currentFrame = 20;
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(m->lblfps->Caption(), "3 fps");

  // 32-bit arithmetic: no overflow trap at the extremes.
  LastFrame = INT_MIN;
  scripted->currentFrame = INT_MAX;
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(m->lblfps->Caption(), "-1 fps");
}

}  // namespace
