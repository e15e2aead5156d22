// Drawing a heavy scene (thousands of gradient shapes) against rsvg-convert drawing the same
// scene, and the second frame of a static scene against the first. Prints ratios; each part
// takes a few seconds at most.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "harness.h"
#include "svg_scene.h"

namespace {

constexpr int kW = 800, kH = 600, kShapes = 3000;

struct Scene {
  swfgen::Movie movie{8, kW, kH, 24, movie::Rgba{255, 255, 255, 255}};
  rtest::Svg svg{kW, kH, {255, 255, 255, 255}};
  rtest::Node root;
};

void build(Scene& s) {
  std::mt19937 rng(42);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < kShapes; ++i) {
    swfgen::Shape shape;
    swfgen::FillStyle f;
    f.type = i % 2 ? swfgen::FillStyle::Radial : swfgen::FillStyle::Linear;
    int r = uni(100, 900);
    int x = uni(0, kW * 20), y = uni(0, kH * 20);
    f.matrix = {r * 2 / 32768.0, 0, 0, r * 2 / 32768.0, double(x), double(y)};
    f.stops = {{0, {static_cast<std::uint8_t>(uni(0, 255)), static_cast<std::uint8_t>(uni(0, 255)), 80, 255}},
               {255,
                {20, static_cast<std::uint8_t>(uni(0, 255)), static_cast<std::uint8_t>(uni(0, 255)),
                 static_cast<std::uint8_t>(uni(60, 255))}}};
    if (i % 3 == 0) {
      shape.circle(x, y, r, shape.fill(f));
      s.svg.fillPath(rtest::circlePath(x, y, r), f);
    } else {
      shape.rectangle(x - r, y - r / 2, 2 * r, r, shape.fill(f));
      s.svg.fillPath(rtest::rectPath(x - r, y - r / 2, 2 * r, r), f);
    }
    s.root.add(s.movie.defineShape(shape, 3), static_cast<std::uint16_t>(i + 1));
  }
}

template <typename F>
double bestMs(int rounds, F&& f) {
  double best = 1e18;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    best = std::min(best, t.nsecsElapsed() / 1e6);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Scene s;
  build(s);
  auto def = rtest::decodeMovie(s.movie);
  if (!def) {
    std::fprintf(stderr, "the scene does not decode\n");
    return 1;
  }
  QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
  const movie::Rect stage = def->header.frameSize;

  // Cold: a fresh renderer decodes every shape and builds its paths, then draws.
  double cold = bestMs(3, [&] {
    movie::render::Renderer r(def->library);
    QPainter p(&target);
    r.draw(p, s.root, stage, def->background, target.rect());
  });
  // Warm: paths cached, everything moved (the whole frame is painted).
  movie::render::Renderer warmRenderer(def->library);
  int frame = 0;
  double warm = bestMs(3, [&] {
    s.root.m.tx = ++frame;
    QPainter p(&target);
    warmRenderer.draw(p, s.root, stage, def->background, target.rect());
  });
  // One shape moved: only the regions it left and entered are painted.
  double one = bestMs(5, [&] {
    s.root.kids[0]->m.tx = ++frame * 20;
    QPainter p(&target);
    warmRenderer.draw(p, s.root, stage, def->background, target.rect());
  });
  // Static: the second frame of an unchanged tree.
  double second = bestMs(5, [&] {
    QPainter p(&target);
    warmRenderer.draw(p, s.root, stage, def->background, target.rect());
  });
  // The same for a tree that counts its changes, as the player's does: its unchanged frame
  // reads nothing of the tree; render() alone leaves the picture where it is.
  s.root.revision = 1;
  warmRenderer.render(s.root, stage, def->background, target.rect(), 1);
  double secondMarked = bestMs(5, [&] {
    QPainter p(&target);
    warmRenderer.draw(p, s.root, stage, def->background, target.rect());
  });
  double renderMarked =
      bestMs(5, [&] { warmRenderer.render(s.root, stage, def->background, target.rect(), 1); });

  QTemporaryDir dir;
  std::string svgPath = dir.filePath("heavy.svg").toStdString();
  std::ofstream(svgPath) << s.svg.document();
  bool rsvgOk = true;
  double rsvg = bestMs(3, [&] {
    QProcess p;
    p.start("rsvg-convert", {"-w", QString::number(kW), "-h", QString::number(kH), "-o",
                             dir.filePath("heavy.png"), QString::fromStdString(svgPath)});
    rsvgOk = p.waitForFinished(120000) && p.exitCode() == 0 && rsvgOk;
  });

  std::printf("heavy scene: %d gradient shapes, %dx%d px\n", kShapes, kW, kH);
  std::printf("  ours, first frame (decode + paths + draw): %8.1f ms\n", cold);
  std::printf("  ours, animated frame (paths cached):       %8.1f ms\n", warm);
  std::printf("  ours, one shape moved (partial frame):     %8.1f ms\n", one);
  if (rsvgOk) {
    std::printf("  rsvg-convert, same scene:                  %8.1f ms\n", rsvg);
    std::printf("  ratio rsvg / ours (first frame):    %6.2fx (goal > 1)\n", rsvg / cold);
    std::printf("  ratio rsvg / ours (animated frame): %6.2fx\n", rsvg / warm);
  } else {
    std::printf("  rsvg-convert failed: no comparison\n");
  }
  std::printf("static scene, second frame:                  %8.3f ms\n", second);
  std::printf("  ratio first / second frame:         %6.1fx (goal >= 5)\n", warm / second);
  std::printf("static scene, second frame, counted changes: %8.3f ms (render alone %.4f ms)\n", secondMarked,
              renderMarked);
  std::printf("  ratio first / second frame:         %6.1fx (goal >= 5)\n", warm / secondMarked);
  std::printf("  ratio whole / partial frame:        %6.1fx\n", warm / one);
  return 0;
}
