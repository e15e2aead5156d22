// The first show of the two windows, with a window manager (openbox) and with none: the
// player window stands in front of the main window, active, centred by its outer size;
// the main window at its designed place.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include <algorithm>
#include <cstdlib>

#include "x_session.h"
#include "x_stack.h"
#include "need.h"

namespace {

constexpr int kScreenW = 1280;  // the test server's screen (x_session.cpp)
constexpr int kScreenH = 1024;

struct Place {
  int x, y, width, height;  // outer frame
};

// The window's outer frame: its client area and the window manager's frame round it (none
// without a window manager).
Place Outer(const e2e::XQuery& q, const e2e::Window& w) {
  int x = 0, y = 0;
  q.ClientOrigin(w.id, x, y);
  const e2e::Frame f = q.FrameExtents(w.id).value_or(e2e::Frame{});
  return {x - f.left, y - f.top, w.width + f.left + f.right, w.height + f.top + f.bottom};
}

class FirstShow : public ::testing::TestWithParam<bool> {};

TEST_P(FirstShow, PlayerWindowInFrontActiveAndCentred) {
  const bool withWm = GetParam();
  e2e::XServer x;
  VFP_NEED_TOOL(x.Ok(), "no Xvfb");
  std::unique_ptr<e2e::WindowManager> wm;
  if (withWm) {
    wm = std::make_unique<e2e::WindowManager>(x.Display());
    ASSERT_TRUE(wm->Ok()) << "openbox did not start";
  }
  e2e::RuntimeDir runtime;
  e2e::Player player(x, runtime.Path());
  player.Start();
  ASSERT_TRUE(player.WaitReady());
  QThread::msleep(500);  // the window manager's last word on focus and stacking
  const char* keep = std::getenv("VFP_E2E_SHOTS");
  const std::string shots = keep ? std::string(keep) + "/windows/" : player.Folder();
  QDir().mkpath(QString::fromStdString(shots));
  player.Screenshot(shots + (withWm ? "first-show-openbox.png" : "first-show-bare.png"));

  const std::vector<e2e::Window> windows = player.Windows();
  ASSERT_EQ(windows.size(), 2u);
  const e2e::Window main = player.MainWindow();
  const e2e::Window play = windows[0].id == main.id ? windows[1] : windows[0];
  e2e::XQuery q(x.Display());
  ASSERT_TRUE(q.Ok());
  ASSERT_EQ(q.WindowManagerRuns(), withWm);

  EXPECT_EQ(q.Active(), play.id) << "the player window is the active one";
  const std::vector<unsigned long> stack = q.Stacking();
  const auto at = [&](unsigned long id) { return std::find(stack.begin(), stack.end(), id) - stack.begin(); };
  ASSERT_LT(at(main.id), static_cast<long>(stack.size()));
  ASSERT_LT(at(play.id), static_cast<long>(stack.size()));
  EXPECT_GT(at(play.id), at(main.id)) << "the player window stands above the main window";

  const Place p = Outer(q, play);
  if (withWm) {
    ASSERT_TRUE(q.FrameExtents(play.id)) << "openbox gives its frame";
    // Centred by the real outer size, whatever frame the window manager draws.
    EXPECT_EQ(p.x, (kScreenW - p.width) / 2);
    EXPECT_EQ(p.y, (kScreenH - p.height) / 2);
  } else {
    // No frame: the designed outer size of 500 x 400 with the standard frame decides.
    EXPECT_EQ(p.x, (kScreenW - 500) / 2);
    EXPECT_EQ(p.y, (kScreenH - 400) / 2);
  }
  const Place m = Outer(q, main);
  EXPECT_EQ(m.x, 199);
  EXPECT_EQ(m.y, 105);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, FirstShow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Openbox" : "None";
                         });

}  // namespace
