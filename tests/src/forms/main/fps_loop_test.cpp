// The fps readout across the loop of a movie: the frames played, not the frame number falling
// back; seeks and loads by the program keep the plain difference.
#include "forms/loop_count.h"
#include "forms_fixture.h"

namespace {

using forms_test::WindowsTest;

TEST(LoopCountTest, StepsBackCountAsLoopsOnlyWhenRoundTheEndIsShorter) {
  struct Case {
    const char* name;
    int frameCount;
    std::vector<std::int32_t> frames;
    std::int32_t looped;
  };
  const std::vector<Case> cases = {
      {"forward only", 100, {3, 10, 99}, 0},
      {"a loop", 100, {90, 98, 2}, 100},
      {"two loops", 10, {8, 1, 9, 0}, 20},
      {"last frame to the first", 100, {99, 0}, 100},
      {"two frames, a tie counts as the loop", 2, {1, 0}, 2},
      // A movie's own loop near its start (a preloader) is a step back, not a loop.
      {"short loop of the movie", 500, {1, 0, 1, 0}, 0},
      {"long jump back", 100, {50, 10}, 0},
      {"no movie", 0, {5, 1}, 0},
      {"frames outside the movie", 10, {40, 3, 2, -5}, 0},
      {"extremes", 100, {INT32_MAX, INT32_MIN}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopCount count;
    for (std::int32_t f : c.frames) count.Observe(f, [&] { return c.frameCount; });
    EXPECT_EQ(count.Take(), c.looped);
    EXPECT_EQ(count.Take(), 0);
  }
}

TEST(LoopCountTest, ForgettingMakesTheNextFrameNoStep) {
  LoopCount count;
  count.Observe(95, [] { return 100; });
  count.Forget();
  count.Observe(2, [] { return 100; });
  EXPECT_EQ(count.Take(), 0);
  count.Observe(99, [] { return 100; });
  { ForgetPlayheadAfter seek(count); }
  count.Observe(1, [] { return 100; });
  EXPECT_EQ(count.Take(), 0);
}

class FpsLoopTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    CreateMainAndPlayer();
    StopTimers();
    ASSERT_NE(scripted, nullptr);
    m = frmMain;
    scripted->frameCount = 100;
    scripted->playing = true;
  }
  // The position timer sees each frame in turn, as it does at its 10 ms pace.
  void PlayThrough(const std::vector<int>& frames) {
    for (int f : frames) {
      scripted->currentFrame = f;
      m->Timer1Timer(m->Timer1);
    }
  }
  TfrmMain* m = nullptr;
};

TEST_F(FpsLoopTest, AReadingAcrossTheLoopShowsTheFramesPlayed) {
  PlayThrough({60, 70, 80});
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(m->lblfps->Caption(), "80 fps");
  // 80 .. 99, round to 0 .. 9: 30 frames, where the plain difference says -70.
  PlayThrough({90, 99, 0, 5});
  scripted->currentFrame = 10;
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(m->lblfps->Caption(), "30 fps");
  EXPECT_EQ(LastFrame, 10);
  // Only the fps timer reading, round the end in one step.
  scripted->currentFrame = 95;
  m->Timer2Timer(m->Timer2);
  scripted->currentFrame = 25;
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(m->lblfps->Caption(), "30 fps");
}

TEST_F(FpsLoopTest, SeeksAndLoadsByTheProgramStayPlainDifferences) {
  PlayThrough({50, 90});
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(m->lblfps->Caption(), "90 fps");
  // "В Начало" near the end: a seek, not a loop.
  m->ToolButton5Click(m->ToolButton5);
  PlayThrough({3});
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(m->lblfps->Caption(), "-87 fps");
  // The user drags the trackbar back from near the end.
  PlayThrough({97});
  m->trk->SetPosition(5);
  PlayThrough({8});
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(m->lblfps->Caption(), "5 fps");
  // Another movie from the command line path: its first frames are no loop of the old one.
  PlayThrough({98});
  frmPlay->HasStartMovie = true;
  frmPlay->StartMovie = "other.swf";
  frmPlay->FormShow(frmPlay);
  PlayThrough({2});
  m->Timer2Timer(m->Timer2);
  EXPECT_EQ(m->lblfps->Caption(), "-6 fps");
}

}  // namespace
