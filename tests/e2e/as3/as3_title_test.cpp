// An ActionScript 3 cartoon made here: its document class stops the root on the title frame
// (a red Play button) and plays on when the button is clicked; the frames after it show a
// blue box. In the real program it halts on the title with the Play Genie off, a real click
// on the button resumes it, and with the Play Genie on it resumes by itself.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

#include "movie/decode/decoder.h"
#include "screen.h"
#include "swfgen/swfgen.h"
#include "x_session.h"
#include "need.h"

namespace {

// The player's client area is 492 x 373; a 492 x 372 stage fills it one to one.
constexpr int kW = 492, kH = 372;
// The button: 120 x 60 px at (40, 40).
constexpr int kButtonX = 40, kButtonY = 40;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 8000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QThread::msleep(50);
  }
  return true;
}

const char* kProgram = R"(
class Main {
  static function main() {
    var root = flash.Lib.current;
    root.stop();
    var button:Dynamic = root.getChildByName("playButton");
    button.addEventListener(flash.events.MouseEvent.CLICK, function(e) root.play());
  }
}
)";

// haxe's ABC and document binding on a timeline of swfgen's: frame 1 the title with its
// button, frames 2 to 60 a blue box.
std::vector<unsigned char> Cartoon(std::string& error) {
  QTemporaryDir dir;
  QFile src(dir.filePath("Main.hx"));
  if (!src.open(QIODevice::WriteOnly)) return {};
  src.write(kProgram);
  src.close();
  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("haxe", {"-main", "Main", "-swf", "out.swf", "-swf-header",
                   QString("%1:%2:24:FFFFFF").arg(kW).arg(kH), "-swf-version", "10"});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    error = p.readAll().toStdString();
    return {};
  }
  QFile out(dir.filePath("out.swf"));
  if (!out.open(QIODevice::ReadOnly)) return {};
  const QByteArray haxeSwf = out.readAll();
  auto decoded = movie::decode(
      std::span(reinterpret_cast<const std::uint8_t*>(haxeSwf.constData()), std::size_t(haxeSwf.size())));
  if (!decoded.movie) return {};
  swfgen::Movie m(10, kW, kH, 24);
  m.fileAttributes(0x08);
  swfgen::Shape red;
  red.rectangle(0, 0, 120 * 20, 60 * 20, red.solidFill({220, 0, 0}));
  m.defineShape(red, 3, 1);
  swfgen::Button b;
  b.records.push_back(swfgen::ButtonRecord::of(0xF, 1));
  m.defineButton2(b, 2);
  swfgen::Shape blue;
  blue.rectangle(0, 0, 200 * 20, 200 * 20, blue.solidFill({0, 0, 230}));
  m.defineShape(blue, 3, 3);
  m.place(1, 2, swfgen::Place().withMatrix(swfgen::translate(kButtonX, kButtonY)).withName("playButton"));
  for (const movie::TagRef& t : decoded.movie->root.frames[0].tags)
    if (t.code == 82 || t.code == 76) m.tag(t.code, {t.body.begin(), t.body.end()});
  m.showFrame();
  m.remove(1);
  m.place(2, 3, swfgen::at(swfgen::translate(150, 100)));
  m.showFrame(59);
  const auto bytes = m.bytes();
  return {bytes.begin(), bytes.end()};
}

struct Outcome {
  bool haltedOnTitle = false;
  bool resumed = false;
};

// Starts the program on the cartoon with the Play Genie on or off, and reads the screen.
void Play(bool genie, bool click, Outcome& run) {
  e2e::XServer x;
  VFP_NEED_TOOL(x.Ok(), "no Xvfb");
  std::string error;
  const auto swf = Cartoon(error);
  ASSERT_FALSE(swf.empty()) << error;
  e2e::RuntimeDir runtime;
  e2e::Player player(x, runtime.Path());
  const QString movie = QString::fromStdString(player.Folder() + "title.swf");
  QFile f(movie);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(swf.data()), qint64(swf.size()));
  f.close();
  e2e::WriteFile(player.SettingsFile(), genie ? "2\r\n1\r\n" : "2\r\n0\r\n");
  player.Start({movie.toStdString()});
  ASSERT_TRUE(player.WaitReady()) << "the two windows did not appear";
  e2e::Window play;
  for (const e2e::Window& w : player.Windows())
    if (w.width == kW && w.height == kH + 1) play = w;
  ASSERT_NE(play.id, 0u) << "no player window";
  const std::string shots = player.Folder() + "shots/";
  QDir().mkpath(QString::fromStdString(shots));
  int count = 0;
  auto shot = [&](const char* step) {
    return walk::Screenshot(x.Display(), shots + std::to_string(++count) + "-" + step + ".png")
        .copy(QRect(play.x, play.y, kW, kH));
  };
  const QRect buttonArea(kButtonX + 10, kButtonY + 10, 100, 40), boxArea(160, 110, 180, 180);
  auto showsTitle = [&](const QImage& img) { return walk::Share(img, buttonArea, walk::IsRed) > 0.9; };
  auto showsBox = [&](const QImage& img) { return walk::Share(img, boxArea, walk::IsBlue) > 0.9; };
  if (!genie) {
    ASSERT_TRUE(WaitFor([&] { return showsTitle(shot("title")); })) << "the title never showed";
    // Well past the frames the cartoon would have played by now.
    QThread::msleep(1500);
    const QImage later = shot("later");
    run.haltedOnTitle = showsTitle(later) && !showsBox(later);
    if (!click) return;
    player.Click(play, kButtonX + 60, kButtonY + 30);
  }
  run.resumed = WaitFor([&] { return showsBox(shot("resumed")); });
}

TEST(As3Cartoon, HaltsOnTheTitleAndARealClickOnItsButtonResumesIt) {
  Outcome run;
  Play(false, true, run);
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_TRUE(run.haltedOnTitle) << "the cartoon did not halt on its title";
  EXPECT_TRUE(run.resumed) << "a click on the Play button did not resume the cartoon";
}

TEST(As3Cartoon, ThePlayGenieResumesTheHaltedTitle) {
  Outcome run;
  Play(true, false, run);
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_TRUE(run.resumed) << "the Play Genie did not resume the cartoon";
}

}  // namespace
