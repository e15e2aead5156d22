// 1,000 sprites moved every frame: by an ActionScript 3 enter-frame listener (haxe's code)
// against the same moves written into the timeline, each frame advanced and drawn. Prints
// both per-frame times, the ratio (goal: at most 2) and the worst frame against 30 fps.
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

namespace {

constexpr int kSprites = 1000, kFrames = 120;

const char* kProgram = R"(
class Main {
  static function main() {
    var root = flash.Lib.current;
    root.addEventListener(flash.events.Event.ENTER_FRAME, function(e) {
      for (i in 0...root.numChildren) { var c = root.getChildAt(i); c.x = (c.x + 1) % 400; }
    });
  }
}
)";

std::vector<std::uint8_t> haxeTags() {
  QTemporaryDir dir;
  QFile src(dir.filePath("Main.hx"));
  if (!src.open(QIODevice::WriteOnly)) return {};
  src.write(kProgram);
  src.close();
  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.start("haxe", {"-main", "Main", "-swf", "out.swf", "-swf-version", "10"});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
  QFile out(dir.filePath("out.swf"));
  if (!out.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = out.readAll();
  return {b.begin(), b.end()};
}

// The scene: a 6 x 6 px box in a sprite, placed kSprites times; `timelineMoves` writes the
// moves into every frame instead of leaving them to the script.
std::vector<std::uint8_t> scene(const movie::Definition* code, bool timelineMoves) {
  swfgen::Movie m(10, 400, 300, 30);
  m.fileAttributes(0x08);
  swfgen::Shape box;
  box.rectangle(0, 0, 120, 120, box.solidFill({0, 90, 200}));
  m.defineShape(box, 3, 1);
  swfgen::Sprite s;
  s.place(1, 1);
  s.showFrame();
  m.defineSprite(s, 2);
  auto at = [](int i, int frame) { return swfgen::translate((i * 7 + frame) % 400, (i / 57) * 16); };
  for (int i = 0; i < kSprites; ++i) m.place(std::uint16_t(i + 1), 2, swfgen::at(at(i, 0)));
  if (code)
    for (const movie::TagRef& t : code->root.frames[0].tags)
      if (t.code == 82 || t.code == 76) m.tag(t.code, {t.body.begin(), t.body.end()});
  m.showFrame();
  for (int f = 1; f < kFrames; ++f) {
    if (timelineMoves)
      for (int i = 0; i < kSprites; ++i) m.move(std::uint16_t(i + 1), swfgen::at(at(i, f)));
    m.showFrame();
  }
  return m.bytes();
}

struct Timing {
  double median = 0, worst = 0;
  double firstX = 0;  // where the first sprite ended, pixels: both scenes must agree
};

Timing play(const std::vector<std::uint8_t>& bytes) {
  auto decoded = movie::decode(bytes);
  if (!decoded.movie) return {};
  movie::Player player(decoded.movie);
  movie::render::Renderer renderer(decoded.movie->library);
  player.setGeometry(&renderer.geometry());
  player.setLoop(false);
  player.start();
  QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times;
  for (int f = 1; f < kFrames; ++f) {
    const auto t0 = std::chrono::steady_clock::now();
    player.advance();
    QPainter p(&target);
    renderer.draw(p, player.root(), player.stage(), player.background(), target.rect());
    p.end();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  // An ActionScript 3 movie's tree starts at the stage, whose first child is the root.
  const movie::DisplayNode* first = player.root().child(0);
  if (first && first->characterId() == 0) first = first->child(0);
  return {times[times.size() / 2], times.back(), first ? first->matrix().tx / 20.0 : -1};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const auto haxeSwf = haxeTags();
  auto code = movie::decode(haxeSwf).movie;
  if (!code) {
    std::fprintf(stderr, "display_bench: haxe is needed to build the ActionScript 3 scene\n");
    return 1;
  }
  const Timing script = play(scene(code.get(), false));
  const Timing timeline = play(scene(nullptr, true));
  if (script.firstX != timeline.firstX) {
    std::fprintf(stderr, "display_bench: the scenes differ (first sprite at %.0f and %.0f)\n", script.firstX,
                 timeline.firstX);
    return 1;
  }
  std::printf(
      "%d sprites moved per frame: AS3 %.2f ms (worst %.2f), timeline %.2f ms (worst %.2f), "
      "ratio %.2f (goal <= 2); worst AS3 frame %s the 33.3 ms of 30 fps\n",
      kSprites, script.median, script.worst, timeline.median, timeline.worst,
      script.median / std::max(1e-6, timeline.median), script.worst <= 1000.0 / 30 ? "within" : "over");
  return 0;
}
