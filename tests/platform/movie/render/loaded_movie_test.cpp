// A movie loaded into a level or a clip draws its own characters, though their ids are the
// same as the first movie's: the renderer reads each subtree from the library its clip names.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

namespace {

std::uint16_t square(swfgen::Movie& m, movie::Rgba c) {
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill(c));
  return m.defineShape(s);
}

}  // namespace

TEST(LoadedMovie, DrawsFromItsOwnCharacters) {
  swfgen::Movie child(8, 100, 100);
  square(child, {0, 0, 255, 255});  // its character 1: blue
  swfgen::Place at;
  at.matrix = movie::Matrix{};
  at.matrix->tx = 800;
  at.matrix->ty = 800;
  child.place(1, 1, at).showFrame();
  const auto childBytes = child.bytes();

  for (const bool intoLevel : {true, false}) {
    SCOPED_TRACE(intoLevel ? "level" : "clip");
    swfgen::Movie m(8, 100, 100);
    square(m, {255, 0, 0, 255});  // character 1 here: red
    m.place(1, 1);
    swfgen::Actions load;
    if (intoLevel) {
      load.getUrl("child.swf", "_level1");
    } else {
      load.push(5)
          .push("holder")
          .push(2)
          .push("_root")
          .getVariable()
          .push("createEmptyMovieClip")
          .callMethod()
          .pop();
      load.push("child.swf").push("holder").getUrl2(0x40);
    }
    m.doAction(load.stop()).showFrame();
    const auto bytes = m.bytes();
    auto res = movie::decode(bytes);
    ASSERT_TRUE(res.movie);
    movie::Player p(res.movie);
    movie::render::Renderer r(res.movie->library);
    p.setGeometry(&r.geometry());
    movie::PlayerHooks hooks;
    hooks.load = [&childBytes](const movie::LoadRequest&, movie::LoadAnswer answer) { answer(childBytes); };
    p.setHooks(std::move(hooks));
    p.start();
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    auto draw = [&] {
      QPainter painter(&img);
      r.draw(painter, p.root(), p.stage(), p.background(), QRect(0, 0, 100, 100));
    };
    draw();
    EXPECT_EQ(img.pixelColor(50, 50), QColor(255, 255, 255));  // nothing loaded yet
    p.advance();
    draw();
    EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(50, 50), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(70, 70), QColor(255, 255, 255));
  }
}
