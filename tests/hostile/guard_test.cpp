#include "guard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;

// The watchdog itself: each way a case can end is told apart.
TEST(HostileGuard, TellsFinishedCrashedAndHungApart) {
  EXPECT_EQ(hostile::runGuarded([] { return 0; }).outcome, hostile::Outcome::Finished);
  EXPECT_EQ(hostile::runGuarded([] { return 7; }).exitCode, 7);
  EXPECT_EQ(hostile::runGuarded([]() -> int { std::abort(); }).outcome, hostile::Outcome::Crashed);
  const auto hung = hostile::runGuarded(
      [] {
        for (;;) std::this_thread::sleep_for(10ms);
        return 0;
      },
      {200ms});
  EXPECT_EQ(hung.outcome, hostile::Outcome::TimedOut) << hung.describe();
}
