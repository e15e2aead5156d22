// Does the engine keep up with a movie at its own frame rate? Every frame of the demo is
// advanced and drawn at the player window's size, as the control does; the time each frame
// takes is set against the frame interval. A frame that takes longer would be dropped.
// Run it pinned to two cores to see the small machine: taskset -c 0,1 playback_bench
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const char* path = argc > 1 ? argv[1] : VFP_DEMO_MOVIE;
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto decoded = movie::decode(bytes);
  if (!decoded.movie) {
    std::fprintf(stderr, "playback_bench: %s is not a movie\n", path);
    return 1;
  }
  movie::Player player(decoded.movie);
  movie::render::Renderer renderer(decoded.movie->library);
  player.setGeometry(&renderer.geometry());
  player.setLoop(false);
  player.start();

  QImage target(492, 373, QImage::Format_ARGB32_Premultiplied);
  const double interval = 1000.0 / std::max(1.0, player.frameRate());
  std::vector<double> times;
  // Twice through the movie; a frame that stops (waiting for a click) is stepped on, as the
  // Play Genie does.
  for (int round = 0; round < 2; ++round) {
    player.gotoFrame(0);
    player.play();
    for (int guard = 0; guard < 100000 && player.currentFrame() < player.frameCount() - 1; ++guard) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!player.playing()) {
        player.gotoFrame(player.currentFrame() + 1);
        player.play();
      }
      player.advance();
      QPainter p(&target);
      renderer.draw(p, player.root(), player.stage(), player.background(), target.rect());
      p.end();
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  const double worst = times.back(), median = times[times.size() / 2];
  const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  const auto late = std::count_if(times.begin(), times.end(), [&](double t) { return t > interval; });
  std::printf("demo playback: %zu frames at %.1f fps (interval %.1f ms), 492 x 373\n", times.size(),
              player.frameRate(), interval);
  std::printf("  per frame: median %.2f ms, mean %.2f ms, 99th %.2f ms, worst %.2f ms\n", median,
              sum / static_cast<double>(times.size()), p99, worst);
  std::printf("  worst frame / interval: %.3f (goal: below 1, no frame dropped); frames late: %td\n",
              worst / interval, late);
  return 0;
}
