// Does embedded video keep up? ffmpeg writes a 640 x 480, 30 fps movie with Sorenson H.263
// video (10 seconds); every frame is advanced and drawn at the stage's size as the control
// does, and its time is set against the frame interval: a frame over it would be dropped.
// Baseline, run beside it: the bare decoder on the same packets.
// Run it pinned to two cores to see the small machine: taskset -c 0,1 video_bench
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "movie/decode/decoder.h"
#include "movie/decode/tag_codes.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "movie/video/frame_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath("video.swf");
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=size=640x480:rate=30", "-frames:v", "300", "-c:v", "flv1", "-q:v", "3", path});
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
    std::fprintf(stderr, "video_bench: ffmpeg wrote no movie\n");
    return 1;
  }
  std::ifstream in(path.toStdString(), std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto decoded = movie::decode(bytes);
  if (!decoded.movie) return 1;
  const auto& lib = decoded.movie->library;

  // Baseline: the packets through the decoder alone.
  std::vector<double> bare;
  for (const auto& [id, frames] : lib.videoFrames) {
    auto decoder = movie::video::FrameDecoder::create(movie::VideoCodec::SorensonH263);
    for (const auto& tag : frames) {
      const auto t0 = Clock::now();
      decoder->decode(tag.body.subspan(4));
      bare.push_back(ms(t0));
    }
  }

  movie::Player player(decoded.movie);
  movie::render::Renderer renderer(lib);
  player.setGeometry(&renderer.geometry());
  player.setLoop(false);
  player.start();
  QImage target(640, 480, QImage::Format_ARGB32_Premultiplied);
  const double interval = 1000.0 / std::max(1.0, player.frameRate());
  std::vector<double> times;
  for (int round = 0; round < 2; ++round) {
    player.gotoFrame(0);
    player.play();
    for (int guard = 0; guard < 100000 && player.currentFrame() < player.frameCount() - 1; ++guard) {
      const auto t0 = Clock::now();
      player.advance();
      QPainter p(&target);
      renderer.draw(p, player.root(), player.stage(), player.background(), target.rect());
      p.end();
      times.push_back(ms(t0));
    }
  }
  // A seek back to the middle: decoding from the key frame before it.
  const auto s0 = Clock::now();
  player.gotoFrame(player.frameCount() / 2 + 7);
  {
    QPainter p(&target);
    renderer.draw(p, player.root(), player.stage(), player.background(), target.rect());
  }
  const double seek = ms(s0);

  auto summary = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double t : v) sum += t;
    return std::array{v[v.size() / 2], sum / double(v.size()), v[std::min(v.size() - 1, v.size() * 99 / 100)],
                      v.back()};
  };
  const auto s = summary(times), b = summary(bare);
  const auto late = std::count_if(times.begin(), times.end(), [&](double t) { return t > interval; });
  std::printf("video playback: %zu frames at %.1f fps (interval %.1f ms), 640 x 480 Sorenson H.263\n",
              times.size(), player.frameRate(), interval);
  std::printf("  per frame: median %.2f ms, mean %.2f ms, 99th %.2f ms, worst %.2f ms\n", s[0], s[1], s[2],
              s[3]);
  std::printf("  bare decoder (baseline): median %.2f ms, mean %.2f ms; engine / decoder (mean): %.2f\n",
              b[0], b[1], s[1] / b[1]);
  std::printf("  seek back to the middle: %.2f ms\n", seek);
  std::printf("  worst frame / interval: %.3f (goal: below 1, no frame dropped); frames late: %td\n",
              s[3] / interval, late);
  return 0;
}
