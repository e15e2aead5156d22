#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

TEST(Timer, DefaultsAndStopping) {
  TTimer t(nullptr);
  EXPECT_TRUE(t.Enabled());
  EXPECT_EQ(t.Interval(), 1000);
  int ticks = 0;
  t.SetInterval(1);
  t.OnTimer = [&](TObject*) { ++ticks; };
  t.SetEnabled(false);
  QTest::qWait(60);
  EXPECT_EQ(ticks, 0);
  t.SetEnabled(true);
  t.SetInterval(0);  // an interval of 0 stops it too
  QTest::qWait(60);
  EXPECT_EQ(ticks, 0);
}

TEST(Timer, OneMillisecondTicksNoFasterThanEveryTenMilliseconds) {
  TTimer t(nullptr);
  int ticks = 0;
  t.OnTimer = [&](TObject* s) {
    EXPECT_EQ(s, &t);
    ++ticks;
  };
  t.SetInterval(1);
  QElapsedTimer clock;
  clock.start();
  QTest::qWait(500);
  const auto elapsed = clock.elapsed();
  // About 50 in half a second; a 1 ms timer without the floor would give hundreds.
  EXPECT_GT(ticks, 5);
  EXPECT_LE(ticks, elapsed / 10 + 2);
}

TEST(Timer, HandlerErrorIsShownAndTheTimerGoesOn) {
  int boxes = 0;
  ScopedMessageBoxHandler h([&](const MessageBoxRequest&) {
    ++boxes;
    return idOK;
  });
  TTimer t(nullptr);
  t.SetInterval(10);
  int ticks = 0;
  t.OnTimer = [&](TObject*) {
    ++ticks;
    throw Exception("tick");
  };
  QTest::qWait(100);
  EXPECT_GE(ticks, 2);
  EXPECT_EQ(boxes, ticks);
}

TEST(Timer, HandlerThatLetsMessagesRunIsNotReentered) {
  TTimer t(nullptr);
  t.SetInterval(1);
  int depth = 0;
  int maxDepth = 0;
  int ticks = 0;
  t.OnTimer = [&](TObject*) {
    ++ticks;
    maxDepth = std::max(maxDepth, ++depth);
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 25) Application->ProcessMessages();
    --depth;
  };
  QTest::qWait(150);
  EXPECT_GE(ticks, 2);
  EXPECT_EQ(maxDepth, 1);
}
