// Filters, blend modes, cached layers, scale-9 grids and device fonts. Expected pictures are
// computed here from the definitions (a box blur of a flat rectangle, each blend formula on two
// flat colours, a shadow's offset), not taken from the renderer.
#include <gtest/gtest.h>

#include <QColor>
#include <QFontDatabase>
#include <QPainter>
#include <QRawFont>
#include <cmath>
#include <functional>
#include <numbers>

#include "edit_text.h"
#include "harness.h"
#include "movie/decode/effects.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

using movie::BlendMode;
using movie::Filter;
using movie::Rgba;

namespace {

constexpr int kW = 200, kH = 150;
const Rgba kBg{240, 240, 230, 255};
const Rgba kRed{220, 30, 30, 255};

std::uint16_t rect(swfgen::Movie& m, int x, int y, int w, int h, Rgba c) {
  swfgen::Shape s;
  s.rectangle(x * 20, y * 20, w * 20, h * 20, s.solidFill(c));
  return m.defineShape(s);
}

QImage draw(const swfgen::Movie& m, const rtest::Node& root, movie::Quality q = movie::Quality::High,
            int scale = 1) {
  auto def = rtest::decodeMovie(m);
  EXPECT_TRUE(def);
  return def ? rtest::drawOurs(*def, root, q, scale) : QImage();
}

Rgba over(Rgba c, double a, Rgba under = kBg) {
  auto ch = [&](int s, int b) { return std::uint8_t(std::lround(s * a + b * (1 - a))); };
  return {ch(c.r, under.r), ch(c.g, under.g), ch(c.b, under.b), 255};
}

// The channel distance of a pixel from what it should be, with the place in the message.
::testing::AssertionResult near(const QImage& img, int x, int y, Rgba want, int tol) {
  QColor c = img.pixelColor(x, y);
  int d = std::max({std::abs(c.red() - want.r), std::abs(c.green() - want.g), std::abs(c.blue() - want.b)});
  if (d <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixel (" << x << "," << y << ") is " << c.red() << "," << c.green() << "," << c.blue()
         << ", expected " << int(want.r) << "," << int(want.g) << "," << int(want.b) << " within " << tol;
}

// A flat run [x0, x1) of 1s blurred by `passes` boxes k pixels wide, each covering
// [x − k/2, x + k − 1 − k/2], computed directly.
std::vector<double> boxProfile(int n, int x0, int x1, int k, int passes) {
  std::vector<double> v(std::size_t(n), 0);
  for (int x = x0; x < x1; ++x) v[std::size_t(x)] = 1;
  for (int p = 0; p < passes; ++p) {
    std::vector<double> out(v.size(), 0);
    for (int x = 0; x < n; ++x) {
      double sum = 0;
      for (int i = x - k / 2; i <= x + k - 1 - k / 2; ++i) sum += i >= 0 && i < n ? v[std::size_t(i)] : 0;
      out[std::size_t(x)] = sum / k;
    }
    v = out;
  }
  return v;
}

// A 40 x 40 red square at (40, 40) on the stage, with `filters` on it.
struct FilteredSquare {
  swfgen::Movie movie{8, kW, kH, 12, kBg};
  rtest::Node root;
  rtest::Node* square = nullptr;
  explicit FilteredSquare(std::vector<Filter> filters) {
    square = &root.add(rect(movie, 40, 40, 40, 40, kRed), 1);
    square->filterList = std::move(filters);
  }
};

}  // namespace

TEST(FilterRecords, ReadAsTheFormatLaysThemOut) {
  // A drop shadow written byte by byte: colour RGBA, blurX/blurY/angle/distance as 16.16,
  // strength 8.8, then inner, knockout, composite source and five pass bits.
  const std::vector<std::uint8_t> bytes = {1,
                                           0,  // one filter, DropShadow
                                           0x10,
                                           0x20,
                                           0x30,
                                           0x80,  // colour
                                           0,
                                           0,
                                           4,
                                           0,  // blurX 4
                                           0,
                                           0x80,
                                           2,
                                           0,  // blurY 2.5
                                           0,
                                           0,
                                           1,
                                           0,  // angle 1 rad
                                           0,
                                           0,
                                           6,
                                           0,  // distance 6
                                           0x80,
                                           1,                // strength 1.5
                                           0x40 | 0x20 | 3,  // knockout, composite source, 3 passes
                                           0xAB};            // what follows the list
  movie::Reader r(bytes);
  movie::FilterList list = movie::readFilterList(r);
  ASSERT_FALSE(r.failed());
  ASSERT_EQ(list.size(), 1u);
  const Filter& f = list[0];
  EXPECT_EQ(f.kind, Filter::Kind::DropShadow);
  EXPECT_EQ(f.color, (Rgba{0x10, 0x20, 0x30, 0x80}));
  EXPECT_DOUBLE_EQ(f.blurX, 4);
  EXPECT_DOUBLE_EQ(f.blurY, 2.5);
  EXPECT_DOUBLE_EQ(f.angle, 1);
  EXPECT_DOUBLE_EQ(f.distance, 6);
  EXPECT_DOUBLE_EQ(f.strength, 1.5);
  EXPECT_FALSE(f.inner);
  EXPECT_TRUE(f.knockout);
  EXPECT_TRUE(f.compositeSource);
  EXPECT_EQ(f.passes, 3);
  EXPECT_EQ(r.u8(), 0xAB);

  // Each kind written by swfgen reads back whole, and the reader ends where the list ends.
  Filter bevel = swfgen::dropShadow({1, 2, 3, 4}, 3, 5, 0.5, 2, 2, 2);
  bevel.kind = Filter::Kind::Bevel;
  bevel.onTop = true;
  Filter gradient = swfgen::glow({}, 6, 6);
  gradient.kind = Filter::Kind::GradientBevel;
  gradient.colors = {{0, 0, 0, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}};
  gradient.ratios = {0, 128, 255};
  Filter conv;
  conv.kind = Filter::Kind::Convolution;
  conv.matrixX = 3;
  conv.matrixY = 2;
  conv.matrix = {1, 2, 3, 4, 5, 6};
  conv.divisor = 21;
  conv.bias = 0.5;
  conv.defaultColor = {9, 8, 7, 6};
  conv.clamp = false;
  std::vector<float> cm(20, 0.25f);
  const movie::FilterList all = {swfgen::dropShadow({5, 6, 7, 8}, 1, 2, 0.25, 3, 0.5, 1),
                                 swfgen::blurFilter(7, 9, 2),
                                 swfgen::glow({9, 9, 9, 9}, 2, 2, 3, 3),
                                 bevel,
                                 gradient,
                                 conv,
                                 swfgen::colorMatrix(cm),
                                 [&] {
                                   Filter g = gradient;
                                   g.kind = Filter::Kind::GradientGlow;
                                   g.onTop = false;
                                   return g;
                                 }()};
  std::vector<std::uint8_t> written = swfgen::filterList(all);
  movie::Reader back(written);
  movie::FilterList read = movie::readFilterList(back);
  EXPECT_FALSE(back.failed());
  EXPECT_TRUE(back.atEnd());
  ASSERT_EQ(read.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    Filter want = all[i];
    if (want.kind == Filter::Kind::Glow) want.angle = want.distance = 0;  // not stored
    EXPECT_EQ(read[i], want) << "filter " << i;
  }

  // Cut short, or an id the format does not define: the reader fails, nothing is invented.
  std::vector<std::uint8_t> cut(written.begin(), written.begin() + 10);
  movie::Reader shortReader(cut);
  EXPECT_TRUE(movie::readFilterList(shortReader).empty());
  EXPECT_TRUE(shortReader.failed());
  const std::vector<std::uint8_t> unknown = {2, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0x08, 9, 1, 2, 3};
  movie::Reader unknownReader(unknown);
  EXPECT_EQ(movie::readFilterList(unknownReader).size(), 1u);
  EXPECT_TRUE(unknownReader.failed());
  EXPECT_EQ(movie::blendModeOf(0), BlendMode::Normal);
  EXPECT_EQ(movie::blendModeOf(14), BlendMode::Hardlight);
  EXPECT_EQ(movie::blendModeOf(200), BlendMode::Normal);
}

// Blur: the square's alpha is the product of two box-blurred runs; the quality setting caps
// the passes at one (low) and two (medium). Tolerance: 3 of 255 per channel.
TEST(Filters, BoxBlurOfASolidSquareWithPassesByQuality) {
  struct Case {
    movie::Quality quality;
    int passes;  // what that quality draws of 3
  };
  for (Case c :
       {Case{movie::Quality::High, 3}, Case{movie::Quality::Medium, 2}, Case{movie::Quality::Low, 1}}) {
    FilteredSquare s({swfgen::blurFilter(8, 5, 3)});
    QImage img = draw(s.movie, s.root, c.quality);
    std::vector<double> px = boxProfile(kW, 40, 80, 8, c.passes), py = boxProfile(kH, 40, 80, 5, c.passes);
    int bad = 0;
    for (int y = 20; y < 100 && bad < 5; ++y) {
      for (int x = 20; x < 100 && bad < 5; ++x) {
        auto ok = near(img, x, y, over(kRed, px[std::size_t(x)] * py[std::size_t(y)]), 3);
        if (!ok) {
          ++bad;
          ADD_FAILURE() << "passes " << c.passes << ": " << ok.message();
        }
      }
    }
  }
}

// Drop shadow without blur: the square's ink moved by distance along the angle, under the
// square; knockout, hide-object and inner each change which of the two shows.
TEST(Filters, DropShadowOffsetColourAndFlags) {
  const Rgba shadow{0, 0, 128, 255};
  struct Case {
    const char* name;
    double angle;
    bool knockout, hide, inner;
    std::vector<std::pair<QPoint, Rgba>> expect;
  };
  const std::vector<Case> cases = {
      {"right",
       0,
       false,
       false,
       false,
       {{{45, 60}, kRed}, {{85, 60}, shadow}, {{95, 60}, kBg}, {{35, 60}, kBg}}},
      {"down",
       std::numbers::pi / 2,
       false,
       false,
       false,
       {{{60, 85}, shadow}, {{85, 60}, kBg}, {{60, 75}, kRed}}},
      {"knockout", 0, true, false, false, {{{60, 60}, kBg}, {{85, 60}, shadow}, {{45, 60}, kBg}}},
      {"hide object", 0, false, true, false, {{{60, 60}, shadow}, {{45, 60}, kBg}, {{85, 60}, shadow}}},
      {"inner", 0, false, false, true, {{{45, 60}, shadow}, {{60, 60}, kRed}, {{85, 60}, kBg}}},
  };
  for (const Case& c : cases) {
    Filter f = swfgen::dropShadow(shadow, 1, 1, c.angle, 10);
    f.knockout = c.knockout;
    f.compositeSource = !c.hide;
    f.inner = c.inner;
    FilteredSquare s({f});
    QImage img = draw(s.movie, s.root);
    for (const auto& [at, want] : c.expect) EXPECT_TRUE(near(img, at.x(), at.y(), want, 2)) << c.name;
  }
}

// Glow and gradient glow: at a point outside the edge the alpha is the blurred ink times the
// strength; the gradient glow takes its colour from the gradient at that value.
TEST(Filters, GlowStrengthAndGradientGlowColour) {
  const Rgba green{0, 200, 0, 255};
  FilteredSquare glow({swfgen::glow(green, 8, 8, 2, 1)});
  QImage img = draw(glow.movie, glow.root);
  std::vector<double> px = boxProfile(kW, 40, 80, 8, 1);
  for (int x : {81, 82, 83}) {
    double a = std::min(1.0, px[std::size_t(x)] * 2);
    EXPECT_TRUE(near(img, x, 60, over(green, a), 3)) << "alpha " << a;
  }
  EXPECT_TRUE(near(img, 60, 60, kRed, 1));

  Filter g = swfgen::glow({}, 8, 8, 2, 1);
  g.kind = Filter::Kind::GradientGlow;
  g.colors = {{0, 0, 255, 0}, {0, 0, 255, 255}};
  g.ratios = {0, 255};
  FilteredSquare gradient({g});
  QImage gi = draw(gradient.movie, gradient.root);
  // 2 of 8 pixels of ink at x = 82, strength 2: ratio 128, half-transparent blue.
  EXPECT_TRUE(near(gi, 82, 60, over({0, 0, 255, 255}, 128.0 / 255), 3));
}

// Bevel (inner, light from the top left): lighter towards the highlight on the top-left
// edge, darker on the bottom-right edge, the middle untouched.
TEST(Filters, BevelLightsOneSideAndShadesTheOther) {
  Filter b = swfgen::dropShadow({0, 0, 0, 255}, 4, 4, std::numbers::pi / 4, 3, 1, 1);
  b.kind = Filter::Kind::Bevel;
  b.highlight = {255, 255, 255, 255};
  b.inner = true;
  FilteredSquare s({b});
  QImage img = draw(s.movie, s.root);
  EXPECT_GT(img.pixelColor(41, 41).green(), 120) << "highlight";
  EXPECT_LT(img.pixelColor(78, 78).red(), 120) << "shadow";
  EXPECT_TRUE(near(img, 60, 60, kRed, 1));
  EXPECT_TRUE(near(img, 36, 36, kBg, 1)) << "an inner bevel stays inside";
}

// Colour matrix and convolution on flat colour: their arithmetic in 0..255 units.
TEST(Filters, ColourMatrixAndConvolution) {
  // Red and blue swapped, green halved plus 40.
  Filter cm =
      swfgen::colorMatrix({0, 0, 1, 0, 0, /**/ 0, 0.5f, 0, 0, 40, /**/ 1, 0, 0, 0, 0, /**/ 0, 0, 0, 1, 0});
  FilteredSquare m({cm});
  QImage mi = draw(m.movie, m.root);
  EXPECT_TRUE(near(mi, 60, 60, Rgba{30, 55, 220, 255}, 1));
  EXPECT_TRUE(near(mi, 30, 30, kBg, 0));

  // A kernel taking the right-hand neighbour: the square moves one pixel left.
  Filter conv;
  conv.kind = Filter::Kind::Convolution;
  conv.matrixX = conv.matrixY = 3;
  conv.matrix = {0, 0, 0, 0, 0, 1, 0, 0, 0};
  conv.preserveAlpha = false;
  conv.clamp = false;
  FilteredSquare c({conv});
  QImage ci = draw(c.movie, c.root);
  EXPECT_TRUE(near(ci, 39, 60, kRed, 1));
  EXPECT_TRUE(near(ci, 79, 60, kBg, 1));
  EXPECT_TRUE(near(ci, 78, 60, kRed, 1));
}

// Each blend mode's formula on two flat colours (tolerance 2 of 255): a backdrop covering the
// stage and a square over it; the channels hit both halves of overlay and hard light.
TEST(BlendModes, EachFormulaOnFlatColours) {
  const Rgba back{200, 100, 40, 255}, src{60, 180, 220, 255};
  using F = double (*)(double b, double s);
  const std::vector<std::pair<BlendMode, F>> modes = {
      {BlendMode::Normal, [](double, double s) { return s; }},
      {BlendMode::Layer, [](double, double s) { return s; }},
      {BlendMode::Multiply, [](double b, double s) { return b * s; }},
      {BlendMode::Screen, [](double b, double s) { return 1 - (1 - b) * (1 - s); }},
      {BlendMode::Lighten, [](double b, double s) { return std::max(b, s); }},
      {BlendMode::Darken, [](double b, double s) { return std::min(b, s); }},
      {BlendMode::Difference, [](double b, double s) { return std::abs(b - s); }},
      {BlendMode::Add, [](double b, double s) { return std::min(1.0, b + s); }},
      {BlendMode::Subtract, [](double b, double s) { return std::max(0.0, b - s); }},
      {BlendMode::Invert, [](double b, double) { return 1 - b; }},
      {BlendMode::Overlay,
       [](double b, double s) { return b < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s); }},
      {BlendMode::Hardlight,
       [](double b, double s) { return s < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s); }},
  };
  for (const auto& entry : modes) {
    const BlendMode mode = entry.first;
    const F formula = entry.second;
    swfgen::Movie movie(8, kW, kH, 12, kBg);
    rtest::Node root;
    root.add(rect(movie, 0, 0, kW, kH, back), 1);
    root.add(rect(movie, 40, 40, 40, 40, src), 2).blend = mode;
    QImage img = draw(movie, root);
    auto ch = [&](int b, int s) { return std::uint8_t(std::lround(formula(b / 255.0, s / 255.0) * 255)); };
    Rgba want{ch(back.r, src.r), ch(back.g, src.g), ch(back.b, src.b), 255};
    EXPECT_TRUE(near(img, 60, 60, want, 2)) << "mode " << int(mode);
    EXPECT_TRUE(near(img, 20, 20, back, 0)) << "mode " << int(mode) << " outside the square";
  }
}

// Layer: the group is made whole first and then faded, so two overlapping squares in a
// half-transparent group show one even 50 % where they overlap (each faded alone would show 75 %).
TEST(BlendModes, LayerFadesTheGroupAsOnePicture) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  auto square = rect(movie, 0, 0, 40, 40, kRed);
  for (BlendMode mode : {BlendMode::Layer, BlendMode::Normal}) {
    rtest::Node root;
    rtest::Node& group = root.add(0, 1, {}, swfgen::tint(1, 1, 1, 0.5));
    group.blend = mode;
    group.add(square, 1, swfgen::translate(40, 40));
    group.add(square, 2, swfgen::translate(60, 60));
    QImage img = draw(movie, root);
    const double overlap = mode == BlendMode::Layer ? 0.5 : 0.75;
    EXPECT_TRUE(near(img, 70, 70, over(kRed, overlap), 3)) << int(mode);
    EXPECT_TRUE(near(img, 45, 45, over(kRed, 0.5), 3)) << int(mode);
  }
}

// Alpha and erase cut into the layer of their parent: erase makes a hole to the stage,
// alpha keeps the parent's pixels with the child's alpha; without a layer above they draw
// nothing.
TEST(BlendModes, AlphaAndEraseCutIntoTheParentLayer) {
  for (BlendMode mode : {BlendMode::Erase, BlendMode::Alpha}) {
    swfgen::Movie movie(8, kW, kH, 12, kBg);
    auto square = rect(movie, 40, 40, 40, 40, kRed);
    auto cutter = rect(movie, 50, 50, 10, 10, {0, 0, 0, 255});
    rtest::Node root;
    rtest::Node& group = root.add(0, 1);
    group.blend = BlendMode::Layer;
    group.add(square, 1);
    group.add(cutter, 2, {}, swfgen::tint(1, 1, 1, 0.5)).blend = mode;
    root.add(cutter, 3, swfgen::translate(60, 0)).blend = mode;  // on the stage: nothing
    QImage img = draw(movie, root);
    // A 50 % cutter keeps half: 1 − α for erase, α for alpha.
    EXPECT_TRUE(near(img, 55, 55, over(kRed, 0.5), 3)) << int(mode);
    EXPECT_TRUE(near(img, 70, 70, kRed, 1)) << int(mode);
    EXPECT_TRUE(near(img, 115, 55, kBg, 0)) << int(mode);
  }
  // Erase at full alpha: the hole shows the stage.
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Node root;
  rtest::Node& group = root.add(0, 1);
  group.blend = BlendMode::Layer;
  group.add(rect(movie, 40, 40, 40, 40, kRed), 1);
  group.add(rect(movie, 50, 50, 10, 10, {0, 0, 0, 255}), 2).blend = BlendMode::Erase;
  EXPECT_TRUE(near(draw(movie, root), 55, 55, kBg, 1));
}

// A layer beyond the caps (a huge blur on a large picture) is drawn without it, whole.
TEST(Filters, OversizedLayerIsDrawnPlainly) {
  FilteredSquare s({swfgen::blurFilter(255, 255, 15)});
  QImage img = draw(s.movie, s.root, movie::Quality::High, 4);
  EXPECT_TRUE(near(img, 240, 240, kRed, 0));
  EXPECT_TRUE(near(img, 150, 150, kBg, 0));
}

// cacheAsBitmap: the layer comes from the cache while the clip stays the same, also when the
// rest of the frame is painted again; a change inside it or of its scale rebuilds it; moving
// it by whole pixels does not. Cached pictures equal drawn ones.
TEST(CachedLayers, RebuiltOnlyWhenTheClipChanges) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  auto backdrop = rect(movie, 0, 0, kW, kH, {255, 255, 255, 255});
  auto square = rect(movie, 0, 0, 30, 30, kRed);
  auto def = rtest::decodeMovie(movie);
  ASSERT_TRUE(def);
  rtest::Node root;
  rtest::Node& bg = root.add(backdrop, 1);
  rtest::Node& clip = root.add(0, 2, swfgen::translate(50, 40));
  clip.cached = true;
  clip.filterList = {swfgen::glow({0, 0, 255, 255}, 6, 6, 1, 2)};
  rtest::Node& inner = clip.add(square, 1);

  movie::render::Renderer r(def->library);
  QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
  auto frame = [&](int step) {
    bg.cx = swfgen::tint(1, 1, 1, 1, -step, 0, 0);  // the whole stage changes each frame
    QPainter p(&img);
    r.draw(p, root, def->header.frameSize, def->background, img.rect());
    return r.lastStats();
  };
  auto uncached = [&] {
    clip.cached = false;
    QImage want = rtest::drawOurs(*def, root);
    clip.cached = true;
    return want;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool fromCache;
  };
  const std::vector<Step> steps = {
      {"first", [] {}, false},
      {"unchanged", [] {}, true},
      {"moved by whole pixels", [&] { clip.m = swfgen::translate(70, 45); }, true},
      {"child recoloured", [&] { inner.cx = swfgen::tint(0.5, 1, 1); }, false},
      {"scaled", [&] { clip.m = swfgen::transform(70, 45, 1.5, 1.5); }, false},
      {"tinted (applied to the kept layer)", [&] { clip.cx = swfgen::tint(1, 1, 1, 0.5); }, true},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].change();
    movie::render::DrawStats st = frame(int(i) + 1);
    EXPECT_FALSE(st.partial) << steps[i].what;
    EXPECT_EQ(st.layersDrawn, 1) << steps[i].what;
    EXPECT_EQ(st.layersFromCache, steps[i].fromCache ? 1 : 0) << steps[i].what;
    EXPECT_TRUE(img == uncached()) << steps[i].what << ": the cached picture differs from a drawn one";
  }
}

// Scale-9: scaled 1.5 × 2, the 10 px frame of a 100 x 50 box keeps its width on every side;
// scaled below its corners, the corners shrink and nothing breaks.
TEST(ScaleGrid, CornersAndEdgesKeepTheirSize) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  const Rgba blue{20, 40, 200, 255};
  auto frame = rect(movie, 0, 0, 100, 50, blue);
  auto fill = rect(movie, 10, 10, 80, 30, kRed);
  swfgen::Sprite sprite;
  sprite.place(1, frame).place(2, fill).showFrame();
  auto sid = movie.defineSprite(sprite);
  movie.defineScalingGrid(sid, {200, 1800, 200, 600});
  auto def = rtest::decodeMovie(movie);
  ASSERT_TRUE(def);
  rtest::Node root;
  rtest::Node& box = root.add(sid, 1, swfgen::transform(20, 20, 1.5, 2));
  box.add(frame, 1);
  box.add(fill, 2);
  QImage img = rtest::drawOurs(*def, root);
  // Placed at (20, 20), 150 x 100: frame [20, 30) and [160, 170) across, [20, 30) and [110, 120) down.
  const std::vector<std::pair<QPoint, Rgba>> points = {
      {{25, 60}, blue}, {{32, 60}, kRed},   {{165, 60}, blue}, {{158, 60}, kRed},
      {{90, 25}, blue}, {{90, 32}, kRed},   {{90, 115}, blue}, {{90, 108}, kRed},
      {{25, 25}, blue}, {{165, 115}, blue}, {{172, 60}, kBg},  {{90, 122}, kBg}};
  for (const auto& [at, want] : points) EXPECT_TRUE(near(img, at.x(), at.y(), want, 1));

  box.m = swfgen::transform(20, 20, 0.1, 0.1);
  QImage tiny = rtest::drawOurs(*def, root);
  EXPECT_TRUE(near(tiny, 22, 22, blue, 40));
  EXPECT_TRUE(near(tiny, 40, 40, kBg, 0));
}

// Static text whose font has no outlines is drawn with the system font of its name, Cyrillic
// included.
TEST(DeviceFonts, StaticTextWithoutOutlinesUsesSystemFonts) {
  QFont sans = movie::render::deviceFont("_sans", 40, false, false);
  ASSERT_TRUE(QRawFont::fromFont(sans, QFontDatabase::Cyrillic).supportsCharacter(QChar(u'Ж')))
      << "no system font with Cyrillic glyphs";
  for (const char* name : {"_sans", "_serif", "_typewriter"}) {
    swfgen::Movie movie(8, kW, kH, 12, kBg);
    swfgen::Font font;
    font.name = name;
    for (char16_t c : std::u16string(u"Жук")) {
      swfgen::Glyph g;
      g.code = std::uint16_t(c);
      g.advance = 600;
      font.glyphs.push_back(g);
    }
    auto fid = movie.defineFont(font);
    swfgen::Text text;
    text.bounds = {0, 3000, 0, 1000};
    swfgen::TextRecord rec;
    rec.fontId = fid;
    rec.height = 800;
    rec.color = Rgba{0, 0, 0, 255};
    rec.x = 200;
    rec.y = 900;
    rec.glyphs = {{0, 700}, {1, 700}, {2, 700}};
    text.records = {rec};
    rtest::Node root;
    root.add(movie.defineText(text), 1);
    QImage img = draw(movie, root);
    int ink = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 150; ++x) ink += img.pixelColor(x, y).red() < 100;
    EXPECT_GT(ink, 60) << name;
    EXPECT_TRUE(near(img, 150, 100, kBg, 0)) << name;
  }
}

// From the file to the picture: PlaceObject3's filters, blend mode and caching and a button
// record's filter reach the display nodes the player builds.
TEST(FlashEightPlacement, FiltersBlendAndCachingReachTheDisplayTree) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  auto square = rect(movie, 0, 0, 20, 20, kRed);
  swfgen::Button b;
  b.records = {swfgen::ButtonRecord::of(swfgen::ButtonRecord::Up | swfgen::ButtonRecord::Hit, square)};
  b.records[0].blendMode = 3;
  b.recordFilters = {swfgen::filterList({swfgen::glow({0, 255, 0, 255}, 4, 4)})};
  auto button = movie.defineButton2(b);
  movie.place(1, square,
              swfgen::Place()
                  .withMatrix(swfgen::translate(20, 20))
                  .withFilters(swfgen::filterList({swfgen::dropShadow({0, 0, 0, 255}, 2, 2, 0.5, 4)}))
                  .withBlendMode(3)
                  .withCacheAsBitmap());
  movie.place(2, button, swfgen::at(swfgen::translate(100, 20)));
  movie.showFrame();
  movie.move(1, swfgen::Place().withBlendMode(13));
  movie.showFrame();
  auto bytes = movie.bytes();
  auto res = movie::decode(bytes);
  ASSERT_TRUE(res.movie);
  movie::Player player(res.movie);
  player.start();
  const movie::DisplayNode& root = player.root();
  ASSERT_EQ(root.childCount(), 2u);
  const movie::DisplayNode* placed = root.child(0);
  ASSERT_TRUE(placed->filters());
  ASSERT_EQ(placed->filters()->size(), 1u);
  EXPECT_EQ(placed->filters()->at(0).kind, Filter::Kind::DropShadow);
  EXPECT_DOUBLE_EQ(placed->filters()->at(0).distance, 4);
  EXPECT_EQ(placed->blendMode(), BlendMode::Multiply);
  EXPECT_TRUE(placed->cacheAsBitmap());
  const movie::DisplayNode* state = root.child(1)->child(0);
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->filters());
  EXPECT_EQ(state->filters()->at(0).kind, Filter::Kind::Glow);
  EXPECT_EQ(state->blendMode(), BlendMode::Multiply);

  player.advance();
  EXPECT_EQ(root.child(0)->blendMode(), BlendMode::Overlay);
  EXPECT_TRUE(root.child(0)->filters()) << "a move without a filter list keeps the filters";
  QImage img = rtest::drawOurs(*res.movie, root);
  EXPECT_FALSE(near(img, 121, 30, kBg, 30)) << "the button's glow is drawn";
}

// Frames that paint only what changed: a glowing clip that moves leaves no glow behind, and
// a blended one is painted again where something beneath it changed.
TEST(CachedLayers, PartialFramesRepaintFiltersAndBlendsWhole) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  auto square = rect(movie, 0, 0, 20, 20, kRed);
  auto blue = rect(movie, 0, 0, 30, 30, {30, 60, 220, 255});
  auto def = rtest::decodeMovie(movie);
  ASSERT_TRUE(def);
  rtest::Node root;
  rtest::Node& under = root.add(blue, 1, swfgen::translate(120, 60));
  rtest::Node& glowing = root.add(square, 2, swfgen::translate(30, 30));
  glowing.filterList = {swfgen::glow({0, 160, 0, 255}, 12, 12, 2, 2)};
  rtest::Node& multiplied = root.add(square, 3, swfgen::translate(125, 65));
  multiplied.blend = BlendMode::Multiply;
  movie::render::Renderer r(def->library);
  QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
  auto frame = [&] {
    QPainter p(&img);
    r.draw(p, root, def->header.frameSize, def->background, img.rect());
    return r.lastStats().partial;
  };
  frame();
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"glowing clip moved", [&] { glowing.m = swfgen::translate(60, 40); }},
      {"what lies under the blend moved", [&] { under.m = swfgen::translate(110, 55); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    EXPECT_TRUE(frame()) << what << ": expected a partial frame";
    EXPECT_TRUE(img == rtest::drawOurs(*def, root)) << what << ": differs from a whole frame";
  }
}
