// A movie written by another program, ffmpeg's SWF muxer: a JPEG bitmap filling a shape.
// Our picture must be the picture ffmpeg encoded.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "flash/TShockwaveFlash.h"
#include "need.h"

namespace {

bool runFfmpeg(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Mean absolute difference per channel, 0..255.
double meanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

}  // namespace

// ffmpeg frees the bitmap and defines it again under the same id in every frame; each frame,
// reached by a seek forward or back, must show its own picture.
TEST(ForeignWriter, FfmpegMovieShowsTheEncodedPictureOfEachFrame) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
                "ffmpeg is not installed");
  QTemporaryDir dir;
  const QString swf = dir.filePath("testsrc.swf");
  const QString source = QStringLiteral("testsrc=size=160x120:rate=4");
  ASSERT_TRUE(
      runFfmpeg({"-f", "lavfi", "-i", source, "-t", "2", "-c:v", "mjpeg", "-q:v", "2", "-f", "swf", swf}));
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", source, "-frames:v", "8", dir.filePath("f%d.png")}));

  TShockwaveFlash flash;
  flash.resize(160, 120);  // the stage's own size: one movie pixel per window pixel
  flash.show();
  flash.SetMovie(swf);
  // The header of such a movie claims no frames; the frames it holds are what counts.
  EXPECT_EQ(flash.FrameCount(), 8);
  flash.Stop();
  // JPEG at its best quality: small differences only, where a wrong decode, a missing fill, a
  // misplaced bitmap or another frame's picture differs by tens.
  for (const int frame : {0, 7, 0}) {
    SCOPED_TRACE(frame);
    flash.GotoFrame(frame);
    QTest::qWait(50);
    const QImage shown = flash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected =
        QImage(dir.filePath(QStringLiteral("f%1.png").arg(frame + 1))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_LT(meanDifference(shown, expected), 6.0);
  }
}
