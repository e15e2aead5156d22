// A whole run as a person makes it: start with a movie whose path has blanks, play, watch
// the counters, drag the trackbar, open two movies from the playlist, choose a quality and
// close the main window. Each step is checked on the screen (screenshots kept in the test's
// folder) and, at the end, in the settings file and the sound server's volume.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "pulse_server.h"
#include "screen.h"
#include "swfgen/swfgen.h"
#include "x_session.h"
#include "need.h"

namespace {

using e2e::Window;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QThread::msleep(50);
  }
  return true;
}

// The movies fill the player's client area (492 x 373) one to one, so a pixel on the screen
// is a pixel of the stage. The start movie's 40-pixel blue box stands 2 pixels further right
// on every frame: its left edge tells the frame.
constexpr int kStageW = 492, kStageH = 373, kFrames = 240, kFps = 24;

void WriteMovie(const std::string& path, int frames, movie::Rgba background, bool moving) {
  swfgen::Movie m(8, kStageW, kStageH, kFps, background);
  swfgen::Shape box;
  box.rectangle(0, 0, 800, 800, box.solidFill({40, 120, 220, 255}));
  const auto id = m.defineShape(box);
  m.place(1, id, swfgen::at(swfgen::translate(0, 0)));
  for (int i = 0; i < frames; ++i) {
    if (moving && i > 0) m.move(1, swfgen::at(swfgen::translate(2 * i, 0)));
    m.showFrame();
  }
  ASSERT_TRUE(m.save(path));
}

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    VFP_NEED_TOOL(x.Ok(), "no Xvfb");
    // The pictures go into the player's folder, which goes with the test; VFP_E2E_SHOTS
    // keeps them.
    const char* keep = std::getenv("VFP_E2E_SHOTS");
    shots = keep ? std::string(keep) + "/walk/" : player.Folder() + "shots/";
    QDir().mkpath(QString::fromStdString(shots));
  }

  // A screenshot named after the step, numbered in the order taken.
  QImage Shot(const std::string& step) {
    return walk::Screenshot(x.Display(), shots + std::to_string(++shotCount) + "-" + step + ".png");
  }

  std::vector<Window> Visible() const { return player.Windows(); }

  Window PlayerWindow() const {
    Window best;
    for (const Window& w : Visible())
      if (w.width == kStageW && w.height == kStageH) best = w;
    return best;
  }

  // The frame on the screen: the box's left edge in the player window, halved.
  int ShownFrame(const QImage& img) {
    const Window p = PlayerWindow();
    const int edge = walk::BlueLeftEdge(img, QRect(p.x, p.y, p.width, p.height), 20);
    return edge < 0 ? -1 : (edge + 1) / 2;
  }

  // Places inside the main window: its client area starts under the menu bar.
  int Menu(const Window& m) const { return m.height - (expanded ? 281 : 129); }
  QRect LblCur(const Window& m) const { return {m.x + 8, m.y + Menu(m) + 80, 150, 14}; }
  QRect LblFps(const Window& m) const { return {m.x + 369, m.y + Menu(m) + 73, 46, 14}; }
  void ClickTool(const Window& m, int left) const { player.Click(m, left + 32, Menu(m) + 20); }
  int ThumbX(int frame) const { return 8 + frame * 392 / kFrames; }

  QImage Crop(const QImage& img, const QRect& r) const { return img.copy(r); }

  // The one visible window of the program that has another caption (a file dialog).
  unsigned long Dialog() const {
    const std::string ids = e2e::RunTool(x.Display(), {"xdotool", "search", "--onlyvisible", "--pid",
                                                       std::to_string(player.Pid()), "--name", "."});
    std::istringstream in(ids);
    unsigned long id = 0;
    while (in >> id) {
      const std::string name = e2e::RunTool(x.Display(), {"xdotool", "getwindowname", std::to_string(id)});
      if (name.rfind("Vellory's Flash Player", 0) != 0) return id;
    }
    return 0;
  }

  e2e::XServer x;
  e2e::RuntimeDir runtime;
  e2e::Player player{x, runtime.Path()};
  std::string shots;
  int shotCount = 0;
  bool expanded = false;
};

TEST_F(Walk, TypicalRun) {
  walk::PulseServer pulse;               // before the start: the program inherits its environment
  constexpr long kVolumeBefore = 13107;  // 20 %, a value the slider holds exactly
  if (pulse.Up()) {
    ASSERT_TRUE(pulse.SetVolume(kVolumeBefore));
  }

  const std::string movies = player.Folder() + "a folder with blanks/";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(movies)));
  const std::string start = movies + "мой мультфильм.swf";
  const std::string green = movies + "green movie.swf", red = movies + "red movie.swf";
  WriteMovie(start, kFrames, {255, 255, 255, 255}, true);
  WriteMovie(green, 30, {0, 160, 0, 255}, false);
  WriteMovie(red, 48, {220, 0, 0, 255}, false);
  // "Среднее" with the Play Genie off, so nothing starts the movie before "Играть".
  e2e::WriteFile(player.SettingsFile(), "2\r\n0\r\n");

  // Started as a shell passes an unquoted path: the words are joined again with blanks.
  std::vector<std::string> words;
  std::istringstream split(start);
  for (std::string w; split >> w;) words.push_back(w);
  ASSERT_GT(words.size(), 1u);
  player.Start(words);
  ASSERT_TRUE(player.WaitReady()) << "the two windows did not appear";
  // Another program turns the volume up meanwhile; the end puts back what the start found.
  if (pulse.Up()) {
    ASSERT_TRUE(pulse.SetVolume(50000));
  }

  // 1. Main window at its designed place, the player window centred, the movie drawn and
  //    halted on frame 0.
  Window main = player.MainWindow();
  Window play = PlayerWindow();
  ASSERT_NE(play.id, 0u) << "no window with the player's client size";
  EXPECT_EQ(main.x, 199);
  EXPECT_EQ(main.y, 105);
  EXPECT_EQ(main.width, 497);
  EXPECT_EQ(play.x, (1280 - 500) / 2);
  EXPECT_EQ(play.y, (1024 - 400) / 2);
  QImage img = Shot("started");
  EXPECT_GT(walk::Colours(img, QRect(play.x, play.y, play.width, play.height)), 1) << "nothing drawn";
  EXPECT_EQ(ShownFrame(img), 0);
  QThread::msleep(500);
  img = Shot("still-halted");
  EXPECT_EQ(ShownFrame(img), 0) << "the movie plays before \"Играть\"";
  const QImage curAtStart = Crop(img, LblCur(main));

  // 2. "Играть": the movie moves on at its rate, the position label follows, the fps label
  //    shows a steady count once a second.
  ClickTool(main, 0);
  ASSERT_TRUE(WaitFor([&] { return ShownFrame(Shot("playing")) > 3; })) << "\"Играть\" did not play";
  QElapsedTimer clock;
  clock.start();
  const int firstFrame = ShownFrame(Shot("rate-from"));
  std::vector<QImage> fps;
  for (int second = 0; second < 3; ++second) {
    QThread::msleep(1000);
    img = Shot("fps");
    fps.push_back(Crop(img, LblFps(main)));
  }
  const int lastFrame = ShownFrame(img);
  const double rate = (lastFrame - firstFrame) * 1000.0 / static_cast<double>(clock.elapsed());
  EXPECT_NEAR(rate, kFps, 5) << "frames " << firstFrame << " to " << lastFrame;
  EXPECT_NE(Crop(img, LblCur(main)), curAtStart) << "the position label did not change";
  EXPECT_GT(walk::DarkPixels(img, LblFps(main)), 20) << "no fps text";

  // 3. "Пауза", then drag the thumb: the movie jumps to the frame under it.
  ClickTool(main, 65);
  int paused = -1;
  ASSERT_TRUE(WaitFor([&] {
    const int before = ShownFrame(Shot("pausing"));
    QThread::msleep(200);
    paused = ShownFrame(Shot("paused"));
    return paused == before;
  })) << "\"Пауза\" did not halt the movie";
  const QImage curPaused = Crop(img = Shot("before-drag"), LblCur(main));
  // The fps label read against "240" in the position label (same font, tabular digits):
  // at 24 frames a second every reading is a two-digit number starting with "2"; a count of
  // all frames since the start, or one not taken once a second, would not be.
  const auto cur = walk::Words(img, LblCur(main));
  ASSERT_EQ(cur.size(), 3u) << "the position label does not read \"N / 240\"";
  const QImage& max = cur[2];
  for (std::size_t i = 0; i < fps.size(); ++i) {
    const auto parts = walk::Words(fps[i], fps[i].rect());
    ASSERT_EQ(parts.size(), 2u) << "reading " << i << " is not \"N fps\"";
    EXPECT_NEAR(parts[0].width(), max.width() * 2 / 3, 2) << "reading " << i << " is not two digits";
    EXPECT_TRUE(walk::SameStart(parts[0], max, max.width() / 3 - 1))
        << "reading " << i << " does not start with 2";
  }
  constexpr int kTarget = 180;
  const int trackY = Menu(main) + 52;
  const std::string id = std::to_string(main.id);
  e2e::RunTool(x.Display(), {"xdotool", "mousemove", "--window", id, std::to_string(ThumbX(paused)),
                             std::to_string(trackY), "mousedown", "1"});
  for (int step = 1; step <= 5; ++step) {
    const int at = ThumbX(paused + (kTarget - paused) * step / 5);
    e2e::RunTool(x.Display(),
                 {"xdotool", "mousemove", "--window", id, std::to_string(at), std::to_string(trackY)});
    QThread::msleep(60);
  }
  e2e::RunTool(x.Display(), {"xdotool", "mouseup", "1"});
  ASSERT_TRUE(WaitFor([&] { return std::abs(ShownFrame(Shot("dragged")) - kTarget) <= 4; }))
      << "the drag from frame " << paused << " did not seek near " << kTarget << "; shown "
      << ShownFrame(Shot("dragged"));
  EXPECT_NE(Crop(Shot("dragged"), LblCur(main)), curPaused);

  // 4. The playlist: two movies added through the file dialog, the second one clicked.
  ClickTool(main, 341);
  Window list;
  ASSERT_TRUE(WaitFor([&] {
    for (const Window& w : Visible())
      if (w.x == 273 && w.y == 261) list = w;
    return list.id != 0;
  })) << "no playlist window at its designed place";
  for (const std::string& path : {green, red}) {
    player.Click(list, 395 + 64, 20);  // "Добавить файл(ы)"
    unsigned long dialog = 0;
    ASSERT_TRUE(WaitFor([&] { return (dialog = Dialog()) != 0; })) << "no file dialog";
    Shot("add-dialog");
    e2e::RunTool(x.Display(), {"xdotool", "type", "--delay", "5", path});
    e2e::RunTool(x.Display(), {"xdotool", "key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return Dialog() == 0; })) << "the dialog stayed open for " << path;
  }
  // The entries are the text rows in the list under the tool bar.
  img = Shot("two-entries");
  std::vector<int> rows;
  bool inRow = false;
  for (int y = list.y + 48; y < list.y + 200; ++y) {
    const bool dark = walk::DarkPixels(img, QRect(list.x + 4, y, 300, 1)) > 0;
    if (dark && !inRow) rows.push_back(y - list.y);
    inRow = dark;
  }
  ASSERT_EQ(rows.size(), 2u) << "expected two entries in the list";
  player.Click(list, 40, rows[1] + 5);
  // The red movie is shown; the player window goes to the top left corner and the main
  // window under it.
  ASSERT_TRUE(WaitFor([&] {
    const QImage s = Shot("second-entry");
    play = PlayerWindow();
    return play.x == 0 && play.y == 0 && walk::Share(s, QRect(0, 0, 250, 250), walk::IsRed) > 0.5;
  })) << "the second entry's movie was not shown at the top left";
  main = player.MainWindow();
  EXPECT_EQ(main.x, 0);  // lined up under the player window
  EXPECT_GE(main.y, play.height);
  EXPECT_LE(main.y, 400);

  // 5. "Дополнительно" by its caption box, then "Низкое".
  player.Click(main, 3 + 30, Menu(main) + 112 + 7);
  expanded = true;
  ASSERT_TRUE(WaitFor([&] {
    main = player.MainWindow();
    return main.height > 281 && main.height - 281 < 40;
  })) << "the group did not open";
  Shot("expanded");
  player.Click(main, 3 + 128 + 8 + 12, Menu(main) + 112 + 16 + 32 + 8);
  EXPECT_TRUE(WaitFor([&] { return e2e::ReadFile(player.SettingsFile()) == "3\r\n0\r\n"; }))
      << "\"Низкое\" was not stored";
  Shot("low");

  // 6. The main window's close box ends the program, leaving the settings and the volume.
  ASSERT_TRUE(walk::CloseWindow(x.Display(), main.id));
  ASSERT_TRUE(player.WaitExit(10000)) << "the program did not end";
  EXPECT_EQ(player.ExitCode(), 0);
  EXPECT_EQ(e2e::ReadFile(player.SettingsFile()), std::string("\x33\x0D\x0A\x30\x0D\x0A", 6));
  if (!pulse.Up()) {
    GTEST_SKIP() << "no sound server could be started, so the volume was not checked:\n" << pulse.Log();
  }
  EXPECT_EQ(pulse.Volume(), kVolumeBefore);
}

}  // namespace
