// A movie that ffmpeg wrote with embedded Sorenson H.263 video: in the player window the
// picture moves while it plays, and a drag of the trackbar shows the picture of the frame
// it lands on (matched against ffmpeg's own decode of the file).
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "screen.h"
#include "x_session.h"
#include "need.h"

namespace {

// The player's client area is 492 x 373; a 492 x 372 stage fills it one to one.
constexpr int kW = 492, kH = 372, kFrames = 240, kFps = 24;
// Pictures are compared at a quarter of their size, which keeps the reference small.
constexpr int kSmallW = kW / 4, kSmallH = kH / 4;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 8000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QThread::msleep(50);
  }
  return true;
}

bool Ffmpeg(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double MeanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

TEST(VideoMovie, PlaysMovingPicturesAndTheTrackbarSeeksThem) {
  e2e::XServer x;
  VFP_NEED_TOOL(x.Ok(), "no Xvfb");
  e2e::RuntimeDir runtime;
  e2e::Player player(x, runtime.Path());
  const QString movie = QString::fromStdString(player.Folder() + "clip.swf");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", QString("testsrc2=size=%1x%2:rate=%3").arg(kW).arg(kH).arg(kFps),
                      "-frames:v", QString::number(kFrames), "-c:v", "flv1", "-q:v", "3", movie}));
  const QString raw = movie + ".bgra";
  ASSERT_TRUE(Ffmpeg({"-i", movie, "-vf", QString("scale=%1:%2:flags=area").arg(kSmallW).arg(kSmallH), "-f",
                      "rawvideo", "-pix_fmt", "bgra", raw}));
  QFile rawFile(raw);
  ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
  const QByteArray bytes = rawFile.readAll();
  const qsizetype frameBytes = qsizetype(kSmallW) * kSmallH * 4;
  std::vector<QImage> reference;
  for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
    reference.push_back(
        QImage(reinterpret_cast<const uchar*>(bytes.constData() + at), kSmallW, kSmallH, QImage::Format_RGB32)
            .copy());
  ASSERT_EQ(reference.size(), std::size_t(kFrames));

  // "Среднее" with the Play Genie off: the movie waits for "Играть".
  e2e::WriteFile(player.SettingsFile(), "2\r\n0\r\n");
  player.Start({movie.toStdString()});
  ASSERT_TRUE(player.WaitReady()) << "the two windows did not appear";
  const std::string shots = player.Folder() + "shots/";
  QDir().mkpath(QString::fromStdString(shots));
  int count = 0;
  e2e::Window play;
  for (const e2e::Window& w : player.Windows())
    if (w.width == kW && w.height == kH + 1) play = w;
  ASSERT_NE(play.id, 0u) << "no player window";
  const QRect area(play.x, play.y, kW, kH);
  auto shot = [&](const char* step) {
    return walk::Screenshot(x.Display(), shots + std::to_string(++count) + "-" + step + ".png")
        .copy(area)
        .scaled(kSmallW, kSmallH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  };
  // The frame whose reference picture is nearest to what the window shows.
  auto shownFrame = [&](const QImage& img, double* difference = nullptr) {
    int best = -1;
    double bestDiff = 1e9;
    for (int f = 0; f < kFrames; ++f) {
      const double d = MeanDifference(img, reference[std::size_t(f)]);
      if (d < bestDiff) {
        bestDiff = d;
        best = f;
      }
    }
    if (difference) *difference = bestDiff;
    return best;
  };

  double diff = 0;
  EXPECT_EQ(shownFrame(shot("started"), &diff), 0);
  EXPECT_LT(diff, 8) << "the first picture is not the video's first frame";

  const e2e::Window main = player.MainWindow();
  const int menu = main.height - 129;
  player.Click(main, 32, menu + 20);  // "Играть"
  std::vector<QImage> playing;
  ASSERT_TRUE(WaitFor([&] { return shownFrame(shot("playing")) > 6; }))
      << "\"Играть\" did not play the video";
  for (int i = 0; i < 3; ++i) {
    playing.push_back(shot("playing"));
    QThread::msleep(250);
  }
  EXPECT_GT(MeanDifference(playing[0], playing[1]), 5) << "the picture does not move";
  EXPECT_GT(MeanDifference(playing[1], playing[2]), 5) << "the picture does not move";

  // Far enough in for a long drag back over several key frames.
  ASSERT_TRUE(WaitFor([&] { return shownFrame(shot("playing")) > 120; }, 15000));
  player.Click(main, 65 + 32, menu + 20);  // "Пауза"
  int paused = -1;
  ASSERT_TRUE(WaitFor([&] {
    const int before = shownFrame(shot("pausing"));
    QThread::msleep(300);
    paused = shownFrame(shot("paused"));
    return paused == before;
  })) << "\"Пауза\" did not halt the video";

  // Drag the thumb back to frame 30: the picture of about that frame shows.
  constexpr int kTarget = 30;
  const auto thumbX = [](int frame) { return 8 + frame * 392 / kFrames; };
  const std::string id = std::to_string(main.id);
  const int trackY = menu + 52;
  e2e::RunTool(x.Display(), {"xdotool", "mousemove", "--window", id, std::to_string(thumbX(paused)),
                             std::to_string(trackY), "mousedown", "1"});
  for (int step = 1; step <= 5; ++step) {
    e2e::RunTool(x.Display(),
                 {"xdotool", "mousemove", "--window", id,
                  std::to_string(thumbX(paused + (kTarget - paused) * step / 5)), std::to_string(trackY)});
    QThread::msleep(60);
  }
  e2e::RunTool(x.Display(), {"xdotool", "mouseup", "1"});
  int seeked = -1;
  ASSERT_TRUE(WaitFor([&] { return std::abs((seeked = shownFrame(shot("dragged"), &diff)) - kTarget) <= 4; }))
      << "the drag from frame " << paused << " shows frame " << seeked;
  EXPECT_LT(diff, 8) << "the picture after the seek is not a clean frame of the video";
}

}  // namespace
