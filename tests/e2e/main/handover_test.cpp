// A later start closes the running instance: through its main window's close, so its
// close-query, close and destroy steps each write its settings file, and it ends.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <vector>
#include <gtest/gtest.h>

#include "x_session.h"
#include "need.h"

namespace {

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override { VFP_NEED_TOOL(x.Ok(), "no Xvfb"); }
  e2e::XServer x;
  e2e::RuntimeDir runtime;
};

TEST_F(HandOverTest, EachStartClosesTheOneBefore) {
  e2e::Player first(x, runtime.Path()), second(x, runtime.Path()), third(x, runtime.Path());
  // Each copy has a quality stored, so each ending step shows up as a write of its file.
  e2e::WriteFile(first.SettingsFile(), "2\r\n1\r\n");
  e2e::WriteFile(second.SettingsFile(), "3\r\n0\r\n");

  first.Start();
  ASSERT_TRUE(first.WaitReady());
  e2e::FileWatch firstWrites(first.Folder(), "vfp.ini");

  second.Start();
  ASSERT_TRUE(first.WaitExit()) << "the first instance did not end";
  EXPECT_EQ(first.ExitCode(), 0);
  // close query, close, destroy: the main window was closed (closing the player window
  // would have written once, "Выход" twice).
  EXPECT_EQ(firstWrites.Count(), 3);
  EXPECT_EQ(e2e::ReadFile(first.SettingsFile()), "2\r\n1\r\n");
  ASSERT_TRUE(second.WaitReady());

  // The first has ended; the mutex lives on with the second, so a third start still hands
  // over.
  e2e::FileWatch secondWrites(second.Folder(), "vfp.ini");
  third.Start();
  ASSERT_TRUE(second.WaitExit()) << "the second instance did not end";
  EXPECT_EQ(secondWrites.Count(), 3);
  // The switch that its file turned off at start is what it stored at the end.
  EXPECT_EQ(e2e::ReadFile(second.SettingsFile()), "3\r\n0\r\n");
  ASSERT_TRUE(third.WaitReady());
  EXPECT_TRUE(third.Running());
}

TEST_F(HandOverTest, FirstStartSendsNothingAndOtherProgramsAreLeftAlone) {
  // Another program's window with the same caption.
  QProcess other;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.Display()));
  other.setProcessEnvironment(env);
  other.start(QStringLiteral("xmessage"),
              {QStringLiteral("-title"), QStringLiteral("Vellory's Flash Player"), QStringLiteral("x")});
  const bool haveOther = other.waitForStarted(3000);

  e2e::Player first(x, runtime.Path()), second(x, runtime.Path());
  first.Start();
  ASSERT_TRUE(first.WaitReady());
  QThread::msleep(1000);
  EXPECT_TRUE(first.Running());

  second.Start();
  ASSERT_TRUE(first.WaitExit());
  ASSERT_TRUE(second.WaitReady());
  if (haveOther) {
    EXPECT_EQ(other.state(), QProcess::Running) << "another program's window was closed";
    other.kill();
    other.waitForFinished(2000);
  }
}

TEST_F(HandOverTest, StartsAtTheSameMomentLeaveOnePlayerRunning) {
  constexpr int kStarts = 6;
  std::vector<std::unique_ptr<e2e::Player>> players;
  for (int i = 0; i < kStarts; ++i) players.push_back(std::make_unique<e2e::Player>(x, runtime.Path()));
  for (auto& p : players) p->Start();

  QElapsedTimer t;
  t.start();
  auto running = [&] {
    int n = 0;
    for (auto& p : players) n += p->WaitExit(20) ? 0 : 1;  // also updates each one's state
    return n;
  };
  while (running() > 1 && t.elapsed() < 60000) {
  }
  QThread::msleep(1000);  // a straggler would show up by now
  ASSERT_EQ(running(), 1) << "players left running";
  for (auto& p : players) {
    if (p->Running()) {
      EXPECT_TRUE(p->WaitReady());
    } else {
      EXPECT_EQ(p->ExitCode(), 0);
    }
  }
}

}  // namespace
