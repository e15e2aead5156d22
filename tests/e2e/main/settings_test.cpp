// The settings file through the user interface: a quality chosen and "Выход", then a new start.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <functional>

#include "x_session.h"
#include "need.h"

namespace {

// The program answers clicks on its own time; wait for what a click should bring about.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) {
      return false;
    }
    QThread::msleep(50);
  }
  return true;
}

class SettingsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { VFP_NEED_TOOL(x.Ok(), "no Xvfb"); }

  // "Файл" on the menu bar, then its last item, "Выход".
  static void ChooseExit(const e2e::Player& p) {
    const e2e::Window w = p.MainWindow();
    p.Click(w, 16, 8);
    p.Key("Up");
    p.Key("Return");
  }

  // "Выход", tried again (menu closed first) if a busy machine lost the clicks.
  static bool ExitByMenu(e2e::Player& p) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) {
        p.Key("Escape");
      }
      ChooseExit(p);
      if (p.WaitExit(5000)) {
        return true;
      }
    }
    return false;
  }

  // The window is its client area under the menu bar; the client is 129 high collapsed.
  static int MenuBarHeight(const e2e::Window& w) { return w.height - 129; }

  e2e::XServer x;
  e2e::RuntimeDir runtime;
};

TEST_F(SettingsE2eTest, ChosenQualityIsStoredAndRestored) {
  e2e::Player player(x, runtime.Path());
  player.Start();
  ASSERT_TRUE(player.WaitReady());
  e2e::Window w = player.MainWindow();
  ASSERT_NE(w.id, 0u);
  const int menu = MenuBarHeight(w);

  // Open "Дополнительно" by its caption box, then "Среднее" in "Качество".
  player.Click(w, 3 + 30, menu + 112 + 7);
  EXPECT_TRUE(WaitFor([&] { return player.MainWindow().height - menu == 281; })) << "the group did not open";
  w = player.MainWindow();
  player.Click(w, 3 + 128 + 104 + 12, menu + 112 + 16 + 32 + 8);
  EXPECT_TRUE(WaitFor([&] { return e2e::ReadFile(player.SettingsFile()) == "2\r\n1\r\n"; }));

  ASSERT_TRUE(ExitByMenu(player));
  EXPECT_EQ(player.ExitCode(), 0);
  EXPECT_EQ(e2e::ReadFile(player.SettingsFile()), std::string("\x32\x0D\x0A\x31\x0D\x0A", 6));

  // The next start checks "Среднее" again, which rewrites the same bytes.
  e2e::FileWatch writes(player.Folder(), "vfp.ini");
  player.Start();
  ASSERT_TRUE(player.WaitReady());
  EXPECT_EQ(writes.Count(), 1);
  EXPECT_EQ(e2e::ReadFile(player.SettingsFile()), std::string("\x32\x0D\x0A\x31\x0D\x0A", 6));
  if (const char* shots = std::getenv("VFP_E2E_SHOTS")) {
    w = player.MainWindow();
    player.Click(w, 3 + 30, menu + 112 + 7);
    player.Screenshot(std::string(shots) + "/restarted.png");
  }
  ASSERT_TRUE(ExitByMenu(player));
}

TEST_F(SettingsE2eTest, NoFileAndNoChoiceCreatesNoFile) {
  e2e::Player player(x, runtime.Path());
  player.Start();
  ASSERT_TRUE(player.WaitReady());
  ASSERT_TRUE(ExitByMenu(player));
  EXPECT_FALSE(e2e::FileExists(player.SettingsFile()));
}

}  // namespace
