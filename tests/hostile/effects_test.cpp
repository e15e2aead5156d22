// Movies that pile up filters, blends and scale-9 grids: each draws in bounded time and memory.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

using namespace std::chrono_literals;

namespace {

// Plays and draws a few frames at 800 x 600 in the child; 0 when it got through.
int playAndDraw(const swfgen::Movie& m) {
  auto bytes = m.bytes();
  auto res = movie::decode(bytes);
  if (!res.movie) return 2;
  movie::Player player(res.movie);
  player.start();
  movie::render::Renderer renderer(res.movie->library);
  QImage img(800, 600, QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < 3; ++i) {
    QPainter p(&img);
    renderer.draw(p, player.root(), res.movie->header.frameSize, res.movie->background, img.rect());
    p.end();
    player.advance();
  }
  return 0;
}

std::uint16_t stageBox(swfgen::Movie& m) {
  swfgen::Shape s;
  s.rectangle(-2000, -2000, 20000, 16000, s.solidFill({200, 100, 50, 255}));
  return m.defineShape(s);
}

movie::Filter maxBlur(movie::Filter::Kind kind) {
  movie::Filter f = swfgen::dropShadow({0, 0, 0, 255}, 255, 255, 1, 255, 255, 31);
  f.kind = kind;
  f.colors = {{0, 0, 0, 0}, {255, 0, 0, 255}};
  f.ratios = {0, 255};
  return f;
}

}  // namespace

TEST(HostileEffects, PiledUpFiltersBlendsAndGridsDrawInBoundedTime) {
  struct Case {
    const char* name;
    std::function<swfgen::Movie()> build;
  };
  const std::vector<Case> cases = {
      {"255 filters of the largest blur",
       [] {
         swfgen::Movie m(8, 800, 600, 30);
         std::vector<movie::Filter> many;
         for (int i = 0; i < 255; ++i) many.push_back(maxBlur(movie::Filter::Kind(i % 5 == 1 ? 0 : i % 5)));
         m.place(1, stageBox(m), swfgen::Place().withFilters(swfgen::filterList(many)).withBlendMode(14));
         m.showFrame(3);
         return m;
       }},
      {"filters costing just under the budget of a frame",
       [] {
         swfgen::Movie m(8, 800, 600, 30);
         swfgen::Shape box;
         box.rectangle(0, 0, 4000, 4000, box.solidFill({0, 100, 50, 255}));
         std::vector<movie::Filter> many;
         for (int i = 0; i < 5; ++i) {
           movie::Filter f = maxBlur(movie::Filter::Kind(i % 5 == 1 ? 0 : i % 5));
           f.blurX = f.blurY = 2;
           f.passes = 15;
           f.distance = 1;
           many.push_back(f);
         }
         m.place(1, m.defineShape(box), swfgen::Place().withFilters(swfgen::filterList(many)));
         m.showFrame(3);
         return m;
       }},
      {"the largest convolution kernel",
       [] {
         swfgen::Movie m(8, 800, 600, 30);
         movie::Filter conv;
         conv.kind = movie::Filter::Kind::Convolution;
         conv.matrixX = conv.matrixY = 255;
         conv.matrix.assign(255 * 255, 1.f);
         m.place(1, stageBox(m), swfgen::Place().withFilters(swfgen::filterList({conv, conv, conv})));
         m.showFrame(3);
         return m;
       }},
      {"filtered sprites nested deep, each a stage-sized layer",
       [] {
         swfgen::Movie m(8, 800, 600, 30);
         std::uint16_t inner = stageBox(m);
         for (int level = 0; level < 60; ++level) {
           swfgen::Sprite s;
           s.place(1, inner,
                   swfgen::Place()
                       .withFilters(swfgen::filterList({maxBlur(movie::Filter::Kind::Glow)}))
                       .withBlendMode(std::uint8_t(2 + level % 13))
                       .withCacheAsBitmap());
           s.showFrame();
           inner = m.defineSprite(s);
         }
         m.place(1, inner, swfgen::Place().withBlendMode(2));
         m.showFrame(3);
         return m;
       }},
      {"scale-9 grids outside their sprites, huge and flat scales",
       [] {
         swfgen::Movie m(8, 800, 600, 30);
         swfgen::Sprite s;
         s.place(1, stageBox(m)).showFrame();
         auto sid = m.defineSprite(s);
         m.defineScalingGrid(sid, {-1000000, 1000000, 5000, 4000});
         m.place(1, sid, swfgen::at(swfgen::transform(0, 0, 30000, 0.00001)));
         m.place(2, sid, swfgen::at(swfgen::transform(0, 0, 0.00001, 30000)));
         m.showFrame(3);
         return m;
       }},
      {"filter lists cut short and unknown filter ids",
       [] {
         swfgen::Movie m(8, 800, 600, 30);
         auto box = stageBox(m);
         m.place(1, box, swfgen::Place().withFilters({200, 0, 1, 2}));
         m.place(2, box, swfgen::Place().withFilters({3, 9, 0, 0, 0}).withBlendMode(255));
         m.showFrame(3);
         return m;
       }},
  };
  for (const Case& c : cases) {
    swfgen::Movie m = c.build();
    auto r = hostile::runGuarded([&] { return playAndDraw(m); }, {20s});
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << c.name << ": " << r.describe();
    EXPECT_EQ(r.exitCode, 0) << c.name;
    std::printf("[hostile effects] %-55s %6lld ms, %5zu MiB peak\n", c.name,
                static_cast<long long>(r.elapsed.count()), r.peakBytes >> 20);
  }
}
