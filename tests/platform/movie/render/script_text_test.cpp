// Text fields as scripts style them: the TextFormat's font, bold, italic and underline on a
// script-made field, and the colours and box a script sets on a field the timeline placed.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "harness.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/as2_mini.h"
#include "swfgen/swfgen.h"

namespace {

using movie::Rgba;

const Rgba kWhite{255, 255, 255, 255};

int distance(const QImage& img, int x, int y, Rgba want) {
  const QColor c = img.pixelColor(x, y);
  return std::max({std::abs(c.red() - want.r), std::abs(c.green() - want.g), std::abs(c.blue() - want.b)});
}

struct Drawn {
  QImage img;
  std::unique_ptr<movie::Player> player;
};

// A 300 x 100 px movie; `edit` places a device-font field named t (black "HHHH", 10..290 x
// 10..90 px) before the script runs.
Drawn draw(const char* script, bool edit = false) {
  swfgen::Movie m(8, 300, 100, 12, kWhite);
  if (edit) {
    swfgen::EditText e;
    e.bounds = {200, 5800, 200, 1800};
    e.text = "HHHH";
    e.fontHeight = 480;
    e.color = Rgba{0, 0, 0, 255};
    e.readOnly = true;
    const std::uint16_t id = m.defineEditText(e);
    m.place(1, id, swfgen::Place().withName("t"));
  }
  m.doAction(swfgen::as2mini::compile(script)).showFrame();
  auto bytes = m.bytes();
  auto def = movie::decode(bytes).movie;
  Drawn out;
  EXPECT_TRUE(def);
  if (!def) return out;
  out.player = std::make_unique<movie::Player>(def);
  out.player->setLoop(false);
  out.player->start();
  out.img = rtest::drawOurs(*def, out.player->root());
  return out;
}

struct Ink {
  int pixels = 0;
  int left = 1 << 20, right = -1, bottom = -1;
};

Ink inkOf(const QImage& img) {
  Ink k;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        ++k.pixels;
        k.left = std::min(k.left, x);
        k.right = std::max(k.right, x);
        k.bottom = std::max(k.bottom, y);
      }
  return k;
}

Ink fieldWith(const char* format, const char* text = "HHHH") {
  std::string s = "_root.createTextField('t', 1, 10, 10, 280, 80); t.text = '" + std::string(text) +
                  "'; var f = new TextFormat(); f.size = 40; " + format + " t.setTextFormat(f);";
  return inkOf(draw(s.c_str()).img);
}

}  // namespace

TEST(ScriptText, TextFormatFontAndStylesAreDrawn) {
  const Ink plain = fieldWith("");
  ASSERT_GT(plain.pixels, 100);

  const Ink bold = fieldWith("f.bold = true;");
  EXPECT_GT(bold.pixels, plain.pixels * 11 / 10) << "bold strokes are heavier";

  const Ink underline = fieldWith("f.underline = true;");
  EXPECT_GT(underline.bottom, plain.bottom) << "the underline lies below the letters";
  EXPECT_GT(underline.pixels, plain.pixels);

  const QImage upright = draw(
                             "_root.createTextField('t', 1, 10, 10, 280, 80); t.text = 'HHHH';"
                             "var f = new TextFormat(); f.size = 40; t.setTextFormat(f);")
                             .img;
  const QImage slanted = draw(
                             "_root.createTextField('t', 1, 10, 10, 280, 80); t.text = 'HHHH';"
                             "var f = new TextFormat(); f.size = 40; f.italic = true; t.setTextFormat(f);")
                             .img;
  int differ = 0;
  for (int y = 0; y < upright.height(); ++y)
    for (int x = 0; x < upright.width(); ++x)
      differ += std::abs(qGray(upright.pixel(x, y)) - qGray(slanted.pixel(x, y))) > 100;
  EXPECT_GT(differ, 50) << "italic letters lean";

  // Narrow letters take a monospace font's full cell.
  const Ink sans = fieldWith("f.font = '_sans';", "iiii");
  const Ink mono = fieldWith("f.font = '_typewriter';", "iiii");
  EXPECT_GT(mono.right - mono.left, (sans.right - sans.left) * 5 / 4);
}

TEST(ScriptText, PlacedFieldTakesScriptColoursAndBox) {
  Drawn before = draw("r = t.textColor + ',' + t.border + ',' + t.background;", true);
  ASSERT_TRUE(before.player);
  EXPECT_EQ(before.player->variable("r"), "0,false,false") << "read from the definition";
  EXPECT_LE(distance(before.img, 150, 85, kWhite), 2);

  Drawn d = draw(
      "t.textColor = 0xFF0000; t.background = true; t.backgroundColor = 0x00FF00;"
      "t.border = true; t.borderColor = 0x0000FF;"
      "r = t.textColor + ',' + t.border + ',' + t.background + ',' + t.backgroundColor;",
      true);
  ASSERT_TRUE(d.player);
  EXPECT_EQ(d.player->variable("r"), "16711680,true,true,65280");
  EXPECT_LE(distance(d.img, 150, 85, {0, 255, 0, 255}), 2) << "the background";
  EXPECT_LE(std::min({distance(d.img, 9, 50, {0, 0, 255, 255}), distance(d.img, 10, 50, {0, 0, 255, 255}),
                      distance(d.img, 11, 50, {0, 0, 255, 255})}),
            130)
      << "the border";
  EXPECT_LE(distance(d.img, 5, 5, kWhite), 2) << "outside the field";
  int red = 0, black = 0;
  for (int y = 10; y < 90; ++y)
    for (int x = 10; x < 290; ++x) {
      red += distance(d.img, x, y, {255, 0, 0, 255}) < 60;
      black += distance(d.img, x, y, {0, 0, 0, 255}) < 60;
    }
  EXPECT_GT(red, 40) << "the text in the script's colour";
  EXPECT_EQ(black, 0);
}

// A field whose runs differ in colour draws each in its own: exact red on the left half of
// the text, exact blue (or the definition's black) on the right, and neither where it is not.
TEST(ScriptText, RunsDrawInTheirOwnColours) {
  struct Case {
    const char* script;
    bool edit;
    Rgba right;
  };
  const Case cases[] = {
      {"_root.createTextField('t', 1, 10, 10, 280, 80); t.text = 'HHHHHH'; t.setTextFormat(new "
       "TextFormat(null, 40));"
       "t.setTextFormat(0, 3, new TextFormat(null, null, 0xFF0000)); t.setTextFormat(3, 6, new "
       "TextFormat(null, "
       "null, 0x0000FF));",
       false, Rgba{0, 0, 255, 255}},
      {"t.setTextFormat(new TextFormat(null, 40)); t.setTextFormat(0, 2, new TextFormat(null, null, "
       "0xFF0000));",
       true, Rgba{0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    Drawn d = draw(c.script, c.edit);
    ASSERT_TRUE(d.player);
    const Ink ink = inkOf(d.img);
    ASSERT_GT(ink.right, ink.left) << c.script;
    const int middle = (ink.left + ink.right) / 2;
    auto exact = [&](Rgba want, int from, int to) {
      int n = 0;
      for (int y = 0; y < d.img.height(); ++y)
        for (int x = from; x < to; ++x) n += distance(d.img, x, y, want) == 0;
      return n;
    };
    const Rgba red{255, 0, 0, 255};
    EXPECT_GT(exact(red, 0, middle), 20) << c.script;
    EXPECT_EQ(exact(red, middle + 1, d.img.width()), 0) << c.script;
    EXPECT_GT(exact(c.right, middle + 1, d.img.width()), 20) << c.script;
    EXPECT_EQ(exact(c.right, 0, middle), 0) << c.script;
  }
}

// Margins belong to paragraphs: the second one starts further right, the first stays.
TEST(ScriptText, ParagraphsTakeTheirOwnMargins) {
  Drawn d = draw(
      "_root.createTextField('t', 1, 10, 10, 280, 80); t.multiline = true;"
      "t.text = 'HH' + String.fromCharCode(13) + 'HH'; t.setTextFormat(new TextFormat(null, 30));"
      "t.setTextFormat(3, 4, new TextFormat(null, null, null, null, null, null, null, null, null, 100));");
  ASSERT_TRUE(d.player);
  auto leftInk = [&](int y0, int y1) {
    for (int x = 0; x < d.img.width(); ++x)
      for (int y = y0; y < y1; ++y)
        if (qGray(d.img.pixel(x, y)) < 128) return x;
    return -1;
  };
  const int first = leftInk(10, 45), second = leftInk(50, 90);
  EXPECT_GE(first, 10);
  EXPECT_LT(first, 30);
  EXPECT_GE(second, first + 95);
}
