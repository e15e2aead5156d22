// The Play Genie tick and switch, and the quality buttons.
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "forms/settings_file.h"
#include "vcl/guard.h"
#include "forms_fixture.h"

namespace {

using forms_test::ReadBytes;
using forms_test::WindowsTest;
using Calls = std::vector<std::string>;

class GenieTest : public WindowsTest {
 protected:
  // The base set-up comes first because it creates the application that CreateMainAndPlayer needs.
  // With the timers stopped, a tick happens only when a test calls the handler. The movie's length
  // and the trackbar's range are both 10, so that they agree from the start.
  void SetUp() override {
    WindowsTest::SetUp();
    CreateMainAndPlayer();
    StopTimers();
    m = frmMain;
    scripted->frameCount = 10;
    m->trk->SetMax(10);
  }
  TfrmMain* m = nullptr;
};

TEST_F(GenieTest, TickDoesNothingWithoutAMovieOrWhilePlaying) {
  scripted->movie.clear();
  m->tgenieTimer(m->tgenie);
  // The whole call list is compared, so the tick must stop at the first question when there is no
  // movie, and at the second when it is already playing.
  EXPECT_EQ(scripted->calls, Calls{"Movie?"});

  scripted->movie = "a.swf";
  scripted->playing = true;
  scripted->Clear();
  m->tgenieTimer(m->tgenie);
  EXPECT_EQ(scripted->calls, (Calls{"Movie?", "Playing"}));
  // The set-up stopped Timer1, so its staying off shows that this tick did not start playback.
  EXPECT_FALSE(m->Timer1->Enabled());
}

TEST_F(GenieTest, HaltedMovieIsSteppedOnAndPlayed) {
  scripted->movie = "a.swf";
  scripted->currentFrame = 3;
  // The trackbar is brought to the movie's frame first, and the calls made by that are cleared, so
  // that the list below belongs to the tick alone.
  m->trk->SetPosition(3);
  scripted->Clear();
  m->tgenieTimer(m->tgenie);
  // From frame 3 the tick asks for 3 + 1 = 4, and the trackbar and label end on 4 as well. The
  // second seek to 4 is part of the expected order, and Play comes last.
  EXPECT_EQ(scripted->calls, (Calls{"Movie?", "Playing", "CurrentFrame", "GotoFrame(4)", "CurrentFrame",
                                    "GotoFrame(4)", "Play"}));
  EXPECT_EQ(m->trk->Position(), 4);
  EXPECT_EQ(m->lblCur->Caption(), "4 / 10");
  // The genie plays as "Играть" does.
  EXPECT_TRUE(m->Timer1->Enabled());
  EXPECT_TRUE(m->Timer2->Enabled());
  EXPECT_TRUE(m->tgenie->Enabled());
}

TEST_F(GenieTest, MovieHaltedAtItsLastFrameIsAskedForTheNextOneAtEveryTick) {
  scripted->movie = "a.swf";
  scripted->clampGoto = true;
  scripted->playSetsPlaying = false;  // the movie stays at its end
  scripted->currentFrame = 9;
  m->trk->SetPosition(9);
  scripted->Clear();
  for (int tick = 0; tick < 3; ++tick) {
    m->tgenieTimer(m->tgenie);
    // A tick that plays switches the timers on, as the test above shows, so they are stopped again
    // to start each round alike.
    StopTimers();
  }
  // Actions() leaves out the queries. There is one seek per tick here, not two: frame 10 is asked
  // for but the trackbar stays on 9.
  EXPECT_EQ(scripted->Actions(),
            (Calls{"GotoFrame(10)", "Play", "GotoFrame(10)", "Play", "GotoFrame(10)", "Play"}));
  EXPECT_EQ(m->trk->Position(), 9);
}

TEST_F(GenieTest, SwitchAndCommandsKeepTheTimerInStep) {
  struct Step {
    const char* what;
    std::function<void()> act;
    bool genieEnabled;
  };
  // The steps share one window and build on each other, so their order matters. "Играть" brings
  // the genie back only while CheckBox2 is checked, and setting a box that is already checked does
  // not restart it.
  const std::vector<Step> steps = {
      {"clear the box", [&] { m->CheckBox2->SetChecked(false); }, false},
      {"Играть with the switch off", [&] { m->ToolButton2Click(m); }, false},
      {"check the box", [&] { m->CheckBox2->SetChecked(true); }, true},
      {"Пауза", [&] { m->ToolButton3Click(m); }, false},
      {"Играть", [&] { m->ToolButton2Click(m); }, true},
      {"Стоп", [&] { m->ToolButton1Click(m); }, false},
      {"check the box while stopped (already on: no change)", [&] { m->CheckBox2->SetChecked(true); }, false},
      {"clear and check while stopped",
       [&] {
         m->CheckBox2->SetChecked(false);
         m->CheckBox2->SetChecked(true);
       },
       true},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(m->tgenie->Enabled(), s.genieEnabled) << s.what;
  }
}

class QualityTest : public GenieTest {};

TEST_F(QualityTest, EachButtonSetsTheControlAndStoresItsCode) {
  struct Row {
    // A pointer to member, so a row can name a button without holding a window.
    vcl::TRadioButton* TfrmMain::*button;
    const char* value;
    const char* file;
  };
  // The first line of the file is the quality code, 3 for Low, 2 for Medium and 1 for Best. The
  // second is 1 while CheckBox2 is checked, as it is from creation.
  const std::vector<Row> rows = {
      {&TfrmMain::RadioButton1, "Low", "3\r\n1\r\n"},
      {&TfrmMain::RadioButton2, "Medium", "2\r\n1\r\n"},
      {&TfrmMain::RadioButton3, "Best", "1\r\n1\r\n"},
  };
  for (const Row& r : rows) {
    (m->*r.button)->SetChecked(true);
    // Fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(scripted->qualities.empty());
    EXPECT_EQ(scripted->qualities.back(), r.value);
    EXPECT_EQ(ReadBytes(SettingsFile()), r.file);
  }
  // The switch's state goes into the second line at the next write, not on its own.
  m->CheckBox2->SetChecked(false);
  EXPECT_EQ(ReadBytes(SettingsFile()), "1\r\n1\r\n");
  // RadioButton3 was checked last, so this is a real change and causes the write that picks up the
  // cleared switch as 0.
  m->RadioButton1->SetChecked(true);
  EXPECT_EQ(ReadBytes(SettingsFile()), "3\r\n0\r\n");
}

TEST_F(QualityTest, CheckingTheCheckedButtonAgainTouchesNothing) {
  m->RadioButton2->SetChecked(true);
  ASSERT_TRUE(forms_test::Exists(SettingsFile()));
  // With the file gone, even a rewrite with the same content would be noticed.
  std::remove(SettingsFile().c_str());
  scripted->Clear();
  m->RadioButton2->SetChecked(true);
  EXPECT_TRUE(scripted->qualities.empty());
  EXPECT_FALSE(forms_test::Exists(SettingsFile()));
}

TEST_F(QualityTest, UnwritableFileKeepsTheNewQualityAndReportsTheError) {
  forms_test::WriteBytes(SettingsFile(), "3\r\n1\r\n");
  // Read-only for everyone: writing fails, while the old content can still be read back below.
  chmod(SettingsFile().c_str(), 0444);
  // A click from the user runs the handler inside the library's guard.
  vcl::Guard([&] { m->RadioButton3->SetChecked(true); });
  EXPECT_EQ(scripted->qualities, std::vector<QString>{"Best"});
  EXPECT_TRUE(m->RadioButton3->Checked());
  // The guard turns the error into a single message box, which the fixture's handler records.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot create file " + SettingsFile() + ".");
  EXPECT_EQ(boxes[0].title, "Vellory's Flash Player");
  EXPECT_EQ(ReadBytes(SettingsFile()), "3\r\n1\r\n");
  chmod(SettingsFile().c_str(), 0644);
}

}  // namespace
