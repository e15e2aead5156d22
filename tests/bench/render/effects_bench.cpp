// A 30 fps scene of 20 clips under a glow and a drop shadow, drawn on at most 2 cores: frame
// time against the frame interval, and frames over it. Then the same clips standing still
// with cacheAsBitmap against without, while the backdrop changes every frame (so the frame
// cache cannot skip the drawing). Prints ratios; takes a few seconds.
#include <sched.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "harness.h"
#include "swfgen/effects.h"

namespace {

constexpr int kW = 550, kH = 400, kClips = 20, kFrames = 90;
constexpr double kFps = 30, kIntervalMs = 1000 / kFps;

// The first two CPUs this process may use, as on a small CI machine.
void useTwoCores() {
  cpu_set_t allowed, two;
  CPU_ZERO(&two);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  int n = 0;
  for (int c = 0; c < CPU_SETSIZE && n < 2; ++c) {
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &two);
      ++n;
    }
  }
  sched_setaffinity(0, sizeof two, &two);
}

struct Scene {
  swfgen::Movie movie{8, kW, kH, kFps, movie::Rgba{255, 255, 255, 255}};
  rtest::Node root;
  rtest::Node* backdrop = nullptr;
  std::vector<rtest::Node*> clips;
};

void build(Scene& s, bool cached) {
  swfgen::Shape back;
  back.rectangle(0, 0, kW * 20, kH * 20, back.solidFill({230, 235, 240, 255}));
  s.backdrop = &s.root.add(s.movie.defineShape(back), 1);
  swfgen::Shape ball;
  ball.circle(0, 0, 500, ball.solidFill({220, 120, 40, 255}));
  swfgen::Shape bar;
  bar.rectangle(-400, 300, 800, 200, bar.solidFill({40, 90, 200, 255}));
  auto ballId = s.movie.defineShape(ball), barId = s.movie.defineShape(bar);
  for (int i = 0; i < kClips; ++i) {
    rtest::Node& clip =
        s.root.add(0, std::uint16_t(10 + i), swfgen::translate(40 + (i % 5) * 110, 50 + (i / 5) * 95));
    clip.add(ballId, 1);
    clip.add(barId, 2);
    clip.filterList = {swfgen::glow({255, 255, 80, 255}, 8, 8, 1.5, 2),
                       swfgen::dropShadow({0, 0, 0, 160}, 6, 6, M_PI / 4, 5, 1, 2)};
    clip.cached = cached;
    s.clips.push_back(&clip);
  }
}

struct Run {
  double meanMs = 0, worstMs = 0;
  int over = 0;  // frames that took longer than the interval
};

template <typename Step>
Run play(Scene& s, const movie::Definition& def, Step step) {
  movie::render::Renderer r(def.library);
  QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
  Run run;
  for (int f = -5; f < kFrames; ++f) {  // five frames to warm the caches
    step(f);
    QElapsedTimer t;
    t.start();
    QPainter p(&target);
    r.draw(p, s.root, def.header.frameSize, def.background, target.rect());
    p.end();
    double ms = t.nsecsElapsed() / 1e6;
    if (f < 0) continue;
    run.meanMs += ms / kFrames;
    run.worstMs = std::max(run.worstMs, ms);
    run.over += ms > kIntervalMs;
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  useTwoCores();
  QGuiApplication app(argc, argv);

  Scene moving, still, cached;
  build(moving, false);
  build(still, false);
  build(cached, true);
  auto defMoving = rtest::decodeMovie(moving.movie), defStill = rtest::decodeMovie(still.movie),
       defCached = rtest::decodeMovie(cached.movie);
  if (!defMoving || !defStill || !defCached) {
    std::fprintf(stderr, "the scene does not decode\n");
    return 1;
  }
  // Every clip moves every frame (the whole frame is painted).
  Run anim = play(moving, *defMoving, [&](int f) {
    for (std::size_t i = 0; i < moving.clips.size(); ++i)
      moving.clips[i]->m.tx = (40 + (i % 5) * 110 + 20 * std::sin((f + int(i)) / 7.0)) * 20;
  });
  // The clips stand still; the backdrop's tint changes every frame.
  auto tintBackdrop = [](Scene& s) {
    return [&s](int f) { s.backdrop->cx = swfgen::tint(1, 1, 1, 1, -(f & 31)); };
  };
  Run plain = play(still, *defStill, tintBackdrop(still));
  Run kept = play(cached, *defCached, tintBackdrop(cached));

  std::printf("filters scene: %d clips with a glow and a drop shadow, %dx%d px at %.0f fps, 2 cores\n",
              kClips, kW, kH, kFps);
  std::printf("  moving clips:      mean %6.2f ms, worst %6.2f ms, %d of %d frames over %.1f ms\n",
              anim.meanMs, anim.worstMs, anim.over, kFrames, kIntervalMs);
  std::printf("  ratio frame time / frame interval:   %5.2f (goal < 1, no frame over)\n",
              anim.meanMs / kIntervalMs);
  std::printf("  still clips, no caching:   mean %6.2f ms\n", plain.meanMs);
  std::printf("  still clips, cacheAsBitmap: mean %6.2f ms\n", kept.meanMs);
  std::printf("  ratio uncached / cached (still):     %5.1fx (goal >= 3)\n", plain.meanMs / kept.meanMs);
  return 0;
}
