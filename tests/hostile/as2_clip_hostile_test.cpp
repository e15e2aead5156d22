// Clip scripts that draw, filter and nest without end: each frame ends within the watchdog and
// memory stays within the script caps.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <string>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "swfgen/as2_mini.h"
#include "swfgen/swfgen.h"

using namespace std::chrono_literals;

namespace {

// `setup`, then `body` again and again until the frame's budget stops it; every frame of the
// two-frame movie does it once more.
swfgen::Movie endless(const char* setup, const char* body) {
  swfgen::Actions a = swfgen::as2mini::compile(setup);
  a.label("top").raw(swfgen::as2mini::compile(body).bytes(false)).jump("top");
  swfgen::Movie m;
  m.doAction(a).showFrame();
  m.doAction(a).showFrame();
  return m;
}

int run(const swfgen::Movie& m, int frames, bool draw) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  const auto bytes = m.bytes();
  auto res = movie::decode(bytes);
  if (!res.movie) return 10;
  movie::Player p(res.movie);
  p.start();
  for (int i = 0; i < frames; ++i) p.advance();
  if (draw) {
    movie::render::Renderer r(res.movie->library);
    QImage img(275, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&img);
    r.draw(painter, p.root(), res.movie->header.frameSize, movie::Rgba{255, 255, 255, 255}, img.rect());
  }
  return p.variable("r") == "alive" ? 0 : 12;
}

}  // namespace

TEST(HostileClipScripts, EndlessDrawingFiltersAndFieldsStayBounded) {
  struct Case {
    const char* name;
    const char* setup;
    const char* body;
    int frames;
    bool draw;  // also draw the result (text needs a GUI application, which this program has not)
  };
  const Case cases[] = {
      {"each frame a new clip drawn full",
       "r = 'alive'; n = n + 1; var c = _root.createEmptyMovieClip('c' + n, n); c.lineStyle(2, 0xFF);"
       "c.beginFill(0xFF0000, 50);",
       "c.lineTo(n % 300, 7); c.curveTo(1, 2, 300, 200);", 8, true},
      {"fills begun and cleared without end", "r = 'alive'; var c = _root.createEmptyMovieClip('c', 1);",
       "c.beginGradientFill('radial', [1, 2], [100, 100], [0, 255], {matrixType: 'box', x: 0, y: 0, w: 1e9, "
       "h: 1e9, r: 0});"
       "c.lineTo(1e9, -1e9); c.endFill(); c.clear();",
       4, true},
      {"filters assigned and read back without end", "r = 'alive'; var l = []; var i = 0;",
       "l.push(new flash.filters.BlurFilter(255, 255, 15)); l.push(new flash.filters.ConvolutionFilter(99, "
       "99, l));"
       "_root.filters = l; l = _root.filters;",
       4, true},
      {"text fields made over and over", "r = 'alive'; n = 0;",
       "n = n + 1; _root.createTextField('t' + n % 50, n % 50, 0, 0, 1e9, 1e9); _root['t' + n % 50].text = "
       "n;",
       4, false},
      {"a long text formatted a character at a time",
       "r = 'alive'; _root.createTextField('t', 1, 0, 0, 100, 100); var s = 'abababab'; s = s + s + s + s;"
       "s = s + s + s + s; s = s + s + s + s; s = s + s + s + s; s = s + s + s + s; s = s + s + s + s; "
       "t.text = s; var f = [new TextFormat(null, 20), new TextFormat(null, null, 0xFF)]; i = i + 1;",
       "t.setTextFormat(i, i + 1, f[i % 2]); i = i + 2; t.getTextFormat(0, i);", 4, false},
      {"HTML nested without end",
       "r = 'alive'; _root.createTextField('t', 1, 0, 0, 100, 100); t.html = true;",
       "s = '<b><font size=\"+1\" color=\"#FF0000\"><a href=\"x\">' + s + 'y'; t.htmlText = s; h = "
       "t.htmlText;",
       4, false},
      {"text replaced piece by piece without end",
       "r = 'alive'; _root.createTextField('t', 1, 0, 0, 100, 100); t.text = 'abc'; var f = new "
       "TextFormat(null, "
       "9);",
       "t.setNewTextFormat(f); f.size = f.size % 50 + 1; t.replaceText(i % 7, i % 7 + 1, 'xy'); i = i + 1;",
       4, false},
  };
  for (const Case& c : cases) {
    const auto res = hostile::runGuarded([&] { return run(endless(c.setup, c.body), c.frames, c.draw); },
                                         hostile::Limits{20s, std::size_t{1} << 31});
    EXPECT_EQ(res.outcome, hostile::Outcome::Finished) << c.name << ": " << res.describe();
    EXPECT_EQ(res.exitCode, 0) << c.name << ": " << res.describe();
    // The script heap's cap is 256 MiB; everything else the player holds is far less.
    EXPECT_LT(res.peakBytes, std::size_t{700} << 20) << c.name << ": " << res.describe();
  }
}
