// Decodes arbitrary bytes as a movie and draws its first two frames with the renderer (the second at two
// qualities), then asks the geometry questions the runtime asks: shapes, morphs, bitmaps, fonts and texts
// from a damaged file meet every drawing path, including the partial repaint of the second frame.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void draw(movie::render::Renderer& r, const movie::Player& p, QImage& picture) {
  QPainter painter(&picture);
  r.draw(painter, p.root(), p.stage(), p.background(), picture.rect());
}

}  // namespace

// fontconfig keeps its font cache until the process ends and never frees it: not ours to fix,
// and LeakSanitizer would report it at every exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Edit texts with device fonts need a GUI application; offscreen needs no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qInstallMessageHandler(quiet);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  movie::DecodeLimits limits;
  limits.maxDecodedBytes = std::size_t{4} << 20;  // keep each run fast; the logic is the same
  auto result = movie::decode(std::span(data, size), limits);
  if (!result.movie) return 0;
  movie::Player player(result.movie);
  player.setInstructionBudget(2000);
  movie::render::Renderer renderer(result.movie->library);
  // Small, so that time goes into the characters rather than into filling pixels.
  QImage picture(64, 48, QImage::Format_ARGB32_Premultiplied);
  player.start();
  draw(renderer, player, picture);
  player.advance();
  draw(renderer, player, picture);
  renderer.setQuality(movie::Quality::Low);
  draw(renderer, player, picture);
  auto& geometry = renderer.geometry();
  for (std::size_t i = 0; i < player.root().childCount() && i < 16; ++i) {
    const movie::DisplayNode* n = player.root().child(i);
    if (!n) continue;
    (void)geometry.bounds(n->characterId());
    (void)geometry.hitTest(n->characterId(), 100, 100, n->ratio());
  }
  return 0;
}
