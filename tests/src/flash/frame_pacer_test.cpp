// The control's frame pacing on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "flash/frame_pacer.h"

namespace {

struct Paced {
  double now = 0;
  flash::FramePacer pacer{[this] { return now; }};
  explicit Paced(double fps) {
    pacer.setFrameRate(fps);
    pacer.restart();
  }
  // Frames advanced over `ms` of 10 ms ticks without a stream.
  int run(double ms) {
    int frames = 0;
    for (const double end = now + ms; now + 10 <= end + 1e-9;) {
      now += 10;
      frames += pacer.framesDue(std::nullopt, 0);
    }
    return frames;
  }
};

}  // namespace

TEST(FramePacer, FrameRateHasTheTimerFloor) {
  const struct {
    double fps, frameMs;
  } cases[] = {{24, 1000.0 / 24},
               {12, 1000.0 / 12},
               {100, 10},
               {1000, 10},
               {0, 10},
               {-5, 10},
               {std::numeric_limits<double>::quiet_NaN(), 10},
               {std::numeric_limits<double>::infinity(), 10}};
  for (const auto& c : cases) {
    flash::FramePacer p([] { return 0.0; });
    p.setFrameRate(c.fps);
    EXPECT_DOUBLE_EQ(p.frameMs(), c.frameMs) << c.fps << " fps";
  }
}

TEST(FramePacer, PlaysAtTheFrameRateAndCatchesUpALittle) {
  Paced p24(24);
  EXPECT_EQ(p24.run(1000), 24);
  Paced fast(500);  // faster than the floor: one frame a tick, 100 a second
  EXPECT_EQ(fast.run(1000), 100);

  // A tick 300 ms late makes up three frames and drops the rest, then the pace goes on.
  Paced late(24);
  late.now = 300;
  EXPECT_EQ(late.pacer.framesDue(std::nullopt, 0), flash::FramePacer::kMaxCatchUp);
  late.now += 10;
  EXPECT_EQ(late.pacer.framesDue(std::nullopt, 0), 0);
  EXPECT_EQ(late.run(1000), 24);

  // A rate a script sets while playing takes over from the next frame; the same rate is no change.
  Paced changed(24);
  EXPECT_EQ(changed.run(1000), 24);
  EXPECT_FALSE(changed.pacer.followRate(24));
  EXPECT_TRUE(changed.pacer.followRate(50));
  EXPECT_EQ(changed.run(1000), 50);
}

TEST(FramePacer, AStreamClockLeadsWhileItMoves) {
  Paced p(24);
  const struct {
    int heard, current, frames;
  } cases[] = {
      {5, 0, 5},                                      // behind what is heard: catch up at once
      {40, 5, flash::FramePacer::kMaxStreamCatchUp},  // far behind: skip ahead a bounded step
      {13, 14, 0},                                    // ahead of the sound: wait for it
  };
  for (const auto& c : cases) {
    p.now += 10;
    EXPECT_EQ(p.pacer.framesDue(c.heard, c.current), c.frames) << c.heard << " heard, at " << c.current;
  }
  // Level with the sound: the frame rate moves on, even without the clock moving.
  p.now += 10;
  EXPECT_EQ(p.pacer.framesDue(14, 14), 0);
  p.now += 40;
  EXPECT_EQ(p.pacer.framesDue(14, 14), 1);
  EXPECT_EQ(p.pacer.intervalMs(), 10);  // a stream is followed at the floor

  // A clock that stands still for long hands the pace back to the frame rate.
  p.now += flash::FramePacer::kStreamStallMs + 50;
  EXPECT_EQ(p.pacer.framesDue(14, 14), flash::FramePacer::kMaxCatchUp);  // late: makes up a little
  int frames = 0;
  for (int i = 0; i < 100; ++i) {
    p.now += 10;
    frames += p.pacer.framesDue(14, 14 + frames);
  }
  EXPECT_NEAR(frames, 24, 1);  // the frame rate's pace, a second's worth
}

TEST(FramePacer, WakesOnceAFrameWithoutAStreamAndSleepsWhenNothingMoves) {
  Paced p(24);
  EXPECT_EQ(p.pacer.intervalMs(), 10);  // first wait: a stream may be starting
  p.now += 10;
  p.pacer.framesDue(std::nullopt, 0);
  EXPECT_EQ(p.pacer.intervalMs(), 41);
  Paced fast(500);
  fast.now += 10;
  fast.pacer.framesDue(std::nullopt, 0);
  EXPECT_EQ(fast.pacer.intervalMs(), 10);

  const struct {
    bool playing, idle, sleeps;
  } cases[] = {{true, true, false}, {true, false, false}, {false, false, false}, {false, true, true}};
  for (const auto& c : cases)
    EXPECT_EQ(flash::FramePacer::maySleep(c.playing, c.idle), c.sleeps) << c.playing << c.idle;
}
