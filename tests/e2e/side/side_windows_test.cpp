// The real program under an X server of its own: "Плейлист" and "О Программе" open their
// windows once, at their designed places, however often they are pressed.
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

#include "x_session.h"
#include "need.h"

namespace {

bool WaitForWindows(const e2e::Player& p, std::size_t count) {
  for (int i = 0; i < 50; ++i) {
    if (p.Windows().size() == count) return true;
    QThread::msleep(100);
  }
  return p.Windows().size() == count;
}

bool HasWindowAt(const std::vector<e2e::Window>& windows, int x, int y) {
  return std::any_of(windows.begin(), windows.end(),
                     [&](const e2e::Window& w) { return w.x == x && w.y == y; });
}

TEST(SideWindows, EachCommandOpensOneWindowAtItsDesignedPlace) {
  e2e::XServer x;
  VFP_NEED_TOOL(x.Ok(), "no Xvfb");
  e2e::RuntimeDir runtime;
  e2e::Player player(x, runtime.Path());
  player.Start();
  ASSERT_TRUE(player.WaitReady());
  const e2e::Window main = player.MainWindow();
  // The main window's menu bar is about 19 pixels high; "Плейлист" is the tool bar's last
  // button (341..406), "Справка" the menu bar's second entry.
  const int toolY = main.height - 129 + 20;

  player.Click(main, 373, toolY);
  ASSERT_TRUE(WaitForWindows(player, 3)) << "no playlist window";
  EXPECT_TRUE(HasWindowAt(player.Windows(), 273, 261));
  player.Screenshot(std::string(VFP_SHOT_DIR) + "/e2e_side_playlist.png");

  player.Click(main, 373, toolY);
  QThread::msleep(300);
  EXPECT_EQ(player.Windows().size(), 3u) << "a second press opened another window";

  player.Click(main, 70, 9);
  player.Key("Down");
  player.Key("Return");
  ASSERT_TRUE(WaitForWindows(player, 4)) << "no About window";
  EXPECT_TRUE(HasWindowAt(player.Windows(), 192, 107));
  player.Screenshot(std::string(VFP_SHOT_DIR) + "/e2e_side_about.png");

  player.Click(main, 70, 9);
  player.Key("Down");
  player.Key("Return");
  QThread::msleep(300);
  EXPECT_EQ(player.Windows().size(), 4u);
}

}  // namespace
