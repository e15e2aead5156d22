// Scenes written twice, as SWF through swfgen and as SVG, drawn by the engine and by
// rsvg-convert; the pictures must agree outside a one-pixel mask around edges.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <zlib.h>
#include <cstdio>

#include "harness.h"
#include "svg_scene.h"
#include "swfgen/bit_writer.h"

using movie::Matrix;
using movie::Rgba;
using swfgen::FillStyle;
using swfgen::LineStyle;

namespace {

// The stage in pixels. Shape coordinates below are twips, 20 to a pixel, so the visible area runs
// to 4000 x 3000.
constexpr int kW = 200, kH = 150;
const Rgba kBg{240, 240, 230, 255};

// A SWF gradient is defined on a square 32768 twips wide centred on the origin, so the box needs a
// scale of width / 32768 and a move to its centre. For x 200 and width 1600 the centre is 1000 and
// the ramp runs from 200 to 1800.
Matrix gradientBox(double xTw, double yTw, double wTw, double hTw) {
  return {wTw / 32768.0, 0, 0, hTw / 32768.0, xTw + wTw / 2, yTw + hTw / 2};
}

// The scale is used as given but the offset comes in pixels and is stored in twips. In a bitmap
// fill the scale is therefore twips per bitmap pixel: 20 draws the image at its own size.
Matrix scaled(double s, double txPx = 0, double tyPx = 0) { return {s, 0, 0, s, txPx * 20, tyPx * 20}; }

// Runs one scene through both renderers and checks the score. A failed ASSERT leaves only this
// helper, not the test that called it, so the tests make it their last step.
void expectMatch(const std::string& name, const swfgen::Movie& movie, const rtest::Node& root,
                 const rtest::Svg& svg, double minFraction = 0.998) {
  auto def = rtest::decodeMovie(movie);
  ASSERT_TRUE(def) << "the movie does not decode";
  QImage ours = rtest::drawOurs(*def, root);
  std::string doc = svg.document();
  QImage ref = rtest::drawReference(doc, kW, kH);
  ASSERT_FALSE(ref.isNull()) << "rsvg-convert could not draw the reference";
  rtest::Match m = rtest::compare(ours, ref, kBg);
  std::printf("[pixel match] %-14s %6.2f %% of %d compared pixels (%d inked)\n", name.c_str(),
              m.fraction * 100, m.compared, m.inked);
  if (m.fraction < minFraction) rtest::keep(name, ours, ref, doc);
  EXPECT_GE(m.fraction, minFraction) << name << ": pictures kept in render-test-output";
  // Guards against a reference that is nearly blank, which a blank drawing of ours would match.
  // The bound is 200 * 150 / 50 = 600 pixels that differ from the background.
  EXPECT_GT(m.inked, kW * kH / 50) << name << ": the reference shows almost nothing";
}

FillStyle solid(Rgba c) {
  FillStyle f;
  f.color = c;
  return f;
}

}  // namespace

// FillStyle1 and FillStyle0 regions, a hole, two fills sharing one edge, translucent overlap.
TEST(PixelScene, FillsHolesAndSharedEdges) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  swfgen::Shape s;
  FillStyle red = solid({220, 30, 30, 255}), blue = solid({30, 60, 220, 255}),
            green = solid({20, 160, 60, 255});
  FillStyle glass = solid({0, 200, 0, 128}), ring = solid({120, 40, 160, 255});
  // Each call returns the style's index in the shape, which the edges then refer to. Index 0 means
  // no fill.
  int r = s.fill(red), b = s.fill(blue), g = s.fill(green), gl = s.fill(glass), ri = s.fill(ring);
  s.rectangle(200, 200, 1200, 800, r);
  svg.fillPath(rtest::rectPath(200, 200, 1200, 800), red);
  // Counter-clockwise with the fill on the left of the edges.
  s.setFill1(0)
      .setFill0(b)
      .moveTo(1600, 200)
      .lineTo(1600, 1000)
      .lineTo(2600, 1000)
      .lineTo(2600, 200)
      .lineTo(1600, 200);
  svg.fillPath(rtest::rectPath(1600, 200, 1000, 800), blue);
  // Ring: two contours of one fill; the inner one drawn the other way round.
  s.circle(3200, 700, 500, ri);
  // This diamond runs clockwise on screen, so its inside is on the right of its edges. Fill1 is 0
  // there and leaves the hole empty, while fill0 on the left paints the area between diamond and
  // circle.
  s.setFill1(0).setFill0(ri).moveTo(3450, 700).lineTo(3200, 950).lineTo(2950, 700).lineTo(3200, 450).lineTo(
      3450, 700);
  svg.fillPath(rtest::circlePath(3200, 700, 500) + "M3450 700 L3200 950 L2950 700 L3200 450 Z", ring);
  // Green and blue squares sharing the edge x = 1200: one edge carries both fills.
  s.setFill0(0).setFill1(g).moveTo(400, 1400).lineTo(1200, 1400);
  // Only fill1 changes here: the pen carries on from (1200, 1400) round the top, right and bottom
  // of the blue square, whose inside stays on the right.
  s.setFill1(b).lineTo(2000, 1400).lineTo(2000, 2200).lineTo(1200, 2200);
  // The shared edge is drawn upwards, so green lies on its left as fill0 and blue on its right as
  // fill1. Swapping the two would put each colour on the wrong side.
  s.setFill0(g).setFill1(b).lineTo(1200, 1400);
  s.setFill0(0).setFill1(g).moveTo(1200, 2200).lineTo(400, 2200).lineTo(400, 1400);
  svg.fillPath(rtest::rectPath(400, 1400, 800, 800), green);
  svg.fillPath(rtest::rectPath(1200, 1400, 800, 800), blue);
  // A translucent square over red and background.
  s.rectangle(2400, 1600, 1200, 1000, r);
  // The translucent square overlaps the red one for x 3000 to 3600 and y 1600 to 2100, and blends
  // with the plain background elsewhere, so one scene checks both cases.
  s.rectangle(3000, 1300, 800, 800, gl);
  svg.fillPath(rtest::rectPath(2400, 1600, 1200, 1000), red);
  svg.fillPath(rtest::rectPath(3000, 1300, 800, 800), glass);
  rtest::Node root;
  // Version 3 is the first DefineShape whose colours carry alpha, which the half-transparent fill
  // needs.
  root.add(movie.defineShape(s, 3), 1);
  expectMatch("fills", movie, root, svg);
}

// Line styles: caps, joins, widths, curves, hairlines and a closed outline.
TEST(PixelScene, Strokes) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  swfgen::Shape s;
  struct Case {
    std::uint8_t cap, join;
    std::uint16_t width;
    int y;
  };
  // Each row is cap, join, width and y. In SWF's numbering caps are 0 round, 1 none, 2 square, and
  // joins are 0 round, 1 bevel, 2 miter, so the three rows go through every value of both. Widths
  // of 200 and 160 twips are 10 and 8 pixels.
  const Case cases[] = {{1, 2, 200, 300}, {0, 0, 160, 900}, {2, 1, 160, 1500}};
  for (const Case& c : cases) {
    LineStyle l;
    l.width = c.width;
    l.color = {30, 30, 140, 255};
    l.startCap = l.endCap = c.cap;
    l.join = c.join;
    l.miterLimit = 4;
    int li = s.lineStyle(l);
    s.setFill0(0)
        .setFill1(0)
        .setLine(li)
        .moveTo(300, c.y)
        .lineTo(1300, c.y + 300)
        .lineTo(2200, c.y)
        .lineTo(2500, c.y + 400);
    svg.strokePath("M300 " + std::to_string(c.y) + " L1300 " + std::to_string(c.y + 300) + " L2200 " +
                       std::to_string(c.y) + " L2500 " + std::to_string(c.y + 400),
                   l);
  }
  // A join whose miter is 3.5 widths long: cut to a bevel under limit 3, kept under limit 4.
  for (auto [limit, x] : {std::pair{3.0, 2900}, std::pair{4.0, 3400}}) {
    // Each arm moves 500 across and 150 down or up, so half the angle at the tip is atan(150 /
    // 500), about 16.7 degrees. The miter ratio is 1 / sin of that, about 3.48, which falls
    // between the two limits.
    LineStyle l;
    l.width = 100;
    l.color = {120, 0, 120, 255};
    l.startCap = l.endCap = 1;
    l.join = 2;
    l.miterLimit = limit;
    s.setLine(s.lineStyle(l)).moveTo(x - 400, 1300).lineTo(x + 100, 1450).lineTo(x - 400, 1600);
    svg.strokePath("M" + std::to_string(x - 400) + " 1300 L" + std::to_string(x + 100) + " 1450 L" +
                       std::to_string(x - 400) + " 1600",
                   l);
  }
  LineStyle thick;
  thick.width = 120;
  thick.color = {200, 60, 0, 200};
  thick.join = 2;
  // A right angle has a miter ratio of about 1.41, well under this limit, so the corners of the
  // rectangle stay sharp.
  thick.miterLimit = 3;
  int t = s.lineStyle(thick);
  s.rectangle(2900, 300, 800, 700, 0, t);
  svg.strokePath(rtest::rectPath(2900, 300, 800, 700), thick);
  // A square outline ending where it started: joined at that corner, or capped with NoClose.
  for (bool noClose : {false, true}) {
    LineStyle l;
    // The line is 15 pixels wide on purpose: without a cap or a join, the start corner lacks a
    // notch of 150 x 150 twips, 7.5 pixels a side, which is too big to vanish in the edge mask.
    l.width = 300;
    l.color = {0, 90, 160, 255};
    l.startCap = l.endCap = 1;
    l.join = 2;
    l.noClose = noClose;
    int x = noClose ? 1700 : 300;
    s.rectangle(x, 2000, 600, 500, 0, s.lineStyle(l));
    // The path returns to its starting point by itself. Only the Z makes SVG join that corner;
    // without it the two ends stay separate, as NoClose asks.
    std::string d = "M" + std::to_string(x) + " 2000 h600 v500 h-600 v-500";
    svg.strokePath(noClose ? d : d + " Z", l);
  }
  LineStyle thin;
  thin.width = 60;
  thin.color = {0, 120, 0, 255};
  int ti = s.lineStyle(thin);
  s.circle(3300, 2100, 500, 0, ti);
  svg.strokePath(rtest::circlePath(3300, 2100, 500), thin);
  LineStyle hair;
  hair.width = 0;
  hair.color = {0, 0, 0, 255};
  int h = s.lineStyle(hair);
  s.setLine(h).moveTo(300, 2700).lineTo(2500, 2700);
  svg.strokePath("M300 2700 L2500 2700", hair);
  rtest::Node root;
  // Caps, joins, miter limits and NoClose exist only in the line styles of DefineShape4; earlier
  // versions store just a width and a colour.
  root.add(movie.defineShape(s, 4), 1);
  expectMatch("strokes", movie, root, svg);
}

// Linear, radial and focal gradients with pad, reflect and repeat, stops with alpha.
TEST(PixelScene, Gradients) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  swfgen::Shape s;
  auto gradient = [](FillStyle::Type type, Matrix m, std::uint8_t spread, double focal = 0) {
    FillStyle f;
    f.type = type;
    f.matrix = m;
    f.spread = spread;
    f.focalPoint = focal;
    // Stop positions run from 0 to 255, so 128 is about the middle. The last stop has alpha 160,
    // which lets the background show through and tests that alpha is interpolated along with the
    // colour.
    f.stops = {{0, {255, 0, 0, 255}}, {128, {255, 255, 0, 255}}, {255, {0, 0, 255, 160}}};
    return f;
  };
  struct Box {
    FillStyle fill;
    double x, y, w, h;
  };
  // The second box is 1800 wide but its ramp only 500, so reflection has to fill the rest. The
  // third matrix turns the ramp by 45 degrees and scales it by about 0.0283, which makes it some
  // 927 twips long and repeats it several times across the box. The focal point of 0.6 sits right
  // of the centre.
  const Box boxes[] = {
      {gradient(FillStyle::Linear, gradientBox(200, 200, 1600, 1000), 0), 200, 200, 1600, 1000},
      {gradient(FillStyle::Linear, gradientBox(2200, 200, 500, 1000), 1), 2000, 200, 1800, 1000},
      {gradient(FillStyle::Linear, Matrix{0.02, 0.02, -0.02, 0.02, 2900, 2100}, 2), 2000, 1400, 1800, 1400},
      {gradient(FillStyle::Radial, gradientBox(200, 1400, 800, 1400), 0), 200, 1400, 800, 1400},
      {gradient(FillStyle::Focal, gradientBox(1100, 1400, 800, 1400), 0, 0.6), 1100, 1400, 800, 1400},
  };
  for (const Box& b : boxes) {
    s.rectangle(static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.w), static_cast<int>(b.h),
                s.fill(b.fill));
    svg.fillPath(rtest::rectPath(b.x, b.y, b.w, b.h), b.fill);
  }
  rtest::Node root;
  // Focal gradients belong to DefineShape4, so the whole shape is written in that version.
  root.add(movie.defineShape(s, 4), 1);
  expectMatch("gradients", movie, root, svg);
}

// Bitmap fills: repeating without smoothing, clipped (the image once) smoothed and not.
TEST(PixelScene, BitmapFills) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  const int bw = 8, bh = 6;
  std::vector<Rgba> px;
  QImage img(bw, bh, QImage::Format_ARGB32);
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      // Red grows with x, green with y, and blue alternates like a checkerboard, so a flipped axis
      // or a shift by one pixel changes colours. The largest values, 7 * 32 = 224 and 5 * 40 =
      // 200, fit a byte. The first column is half transparent.
      Rgba c{static_cast<std::uint8_t>(x * 32), static_cast<std::uint8_t>(y * 40),
             static_cast<std::uint8_t>((x + y) % 2 ? 200 : 40),
             static_cast<std::uint8_t>(x == 0 ? 128 : 255)};
      // The movie and the reference must hold the same pixels: px goes into the SWF and img into
      // the SVG.
      px.push_back(c);
      img.setPixel(x, y, qRgba(c.r, c.g, c.b, c.a));
    }
  }
  std::uint16_t bid = movie.defineBitmap(bw, bh, px);
  swfgen::Shape s;
  FillStyle tiled;
  tiled.type = FillStyle::BitmapRepeatHard;
  tiled.bitmapId = bid;
  tiled.matrix = scaled(80, 10, 10);  // 4 px per bitmap pixel
  // One tile is 8 * 80 by 6 * 80 = 640 x 480 twips and starts at the rectangle's corner. The
  // rectangle holds about 2.8 by 2.9 tiles, so the right and bottom ones are cut.
  s.rectangle(200, 200, 1800, 1400, s.fill(tiled));
  svg.fillPath(rtest::rectPath(200, 200, 1800, 1400), tiled, {}, &img);
  FillStyle clipped = tiled;
  clipped.type = FillStyle::BitmapClipHard;
  // The origin of 110 and 20 pixels is 2200 and 400 twips, the corner of the rectangle below,
  // whose size is exactly one image at 5 pixels per bitmap pixel.
  clipped.matrix = scaled(100, 110, 20);
  s.rectangle(2200, 400, bw * 100, bh * 100, s.fill(clipped));
  svg.fillPath(rtest::rectPath(2200, 400, bw * 100, bh * 100), clipped, {}, &img);
  rtest::Node root;
  std::uint16_t id = movie.defineShape(s, 3);
  root.add(id, 1);
  // The same fills again under a colour transform (the bitmap's pixels transformed).
  movie::ColorTransform cx = swfgen::tint(0.5, 1.2, 0.2, 0.7, 40, -20, 100, 0);
  Matrix below = swfgen::translate(0, 80);
  // The same character is placed twice in one frame, plain and transformed, so the pixels prepared
  // for one placement must not be used for the other.
  root.add(id, 2, below, cx);
  svg.open(below);
  svg.fillPath(rtest::rectPath(200, 200, 1800, 1400), tiled, cx, &img);
  svg.fillPath(rtest::rectPath(2200, 400, bw * 100, bh * 100), clipped, cx, &img);
  svg.close();
  expectMatch("bitmap-fills", movie, root, svg);
}

// Sprites in sprites: matrices compose child-then-parent, colour transforms likewise.
TEST(PixelScene, NestedTransformsAndColourTransforms) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  swfgen::Shape box;
  FillStyle orange = solid({250, 150, 20, 255});
  // The box is centred on the origin, so the rotations and scales below act about its middle.
  box.rectangle(-400, -300, 800, 600, box.fill(orange));
  std::uint16_t boxId = movie.defineShape(box, 3);
  // The sprite's definition is empty: its children come from the Node tree, which stands in for
  // what a running timeline would hold. One id can therefore serve both nesting levels.
  std::uint16_t spriteId = movie.defineSprite(swfgen::Sprite());
  rtest::Node root;
  Matrix outer = swfgen::transform(60, 60, 1.5, 1.0, 30);
  Matrix inner = swfgen::transform(30, 10, 0.5, 0.5, -45);
  movie::ColorTransform tint = swfgen::tint(0.5, 1, 1, 0.8, 0, 0, 100, 0);
  movie::ColorTransform fade = swfgen::tint(1, 1, 1, 0.5, 0, 60, 0, 0);
  // This reference stays valid when root gets more children, because each node is held by its own
  // unique_ptr and a growing vector moves only the pointers.
  rtest::Node& sprite = root.add(spriteId, 1, outer, tint);
  sprite.add(boxId, 1);
  rtest::Node& nested = sprite.add(spriteId, 2, inner, fade);
  nested.add(boxId, 1, swfgen::translate(10, 0));
  // Multipliers of -1 with offsets of 255 invert the colour: 250, 150, 20 becomes 5, 105, 235.
  // This checks that negative factors are not clamped before the offset is added.
  root.add(boxId, 2, swfgen::transform(160, 110, 1, 1, 0), swfgen::tint(-1, -1, -1, 1, 255, 255, 255, 0));
  auto path = rtest::rectPath(-400, -300, 800, 600);
  svg.open(outer);
  svg.fillPath(path, orange, tint);
  svg.open(inner);
  svg.open(swfgen::translate(10, 0));
  // The inner transform is applied first, then the outer one. Fade raises green from 150 to 210
  // and halves alpha; tint then halves red to 125, raises blue from 20 to 120 and leaves alpha at
  // about 102.
  svg.fillPath(path, solid(rtest::tinted(rtest::tinted(orange.color, fade), tint)));
  svg.close();
  svg.close();
  svg.close();
  svg.open(swfgen::transform(160, 110, 1, 1, 0));
  svg.fillPath(path, orange, swfgen::tint(-1, -1, -1, 1, 255, 255, 255, 0));
  svg.close();
  expectMatch("transforms", movie, root, svg);
}

// A clip layer masks the depths up to its clip depth and nothing after; a sprite as a mask
// lets through the union of its shapes.
TEST(PixelScene, ClipLayers) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  swfgen::Shape disc, bar, wide;
  // The colour of a mask does not matter, only the area it covers; the discs themselves must not
  // appear in the picture.
  FillStyle any = solid({0, 0, 0, 255}), red = solid({200, 20, 20, 255}), blue = solid({20, 20, 200, 255});
  disc.circle(0, 0, 900, disc.fill(any));
  bar.rectangle(0, 0, 3600, 500, bar.fill(red));
  wide.rectangle(0, 0, 500, 2600, wide.fill(blue));
  std::uint16_t discId = movie.defineShape(disc), barId = movie.defineShape(bar),
                wideId = movie.defineShape(wide);
  std::uint16_t spriteId = movie.defineSprite(swfgen::Sprite());
  rtest::Node root;
  rtest::Node& mask = root.add(discId, 1, swfgen::translate(60, 60));
  // The mask sits at depth 1 and reaches depth 3, so it cuts the bar at 2 and the wide shape at 3.
  // The bar at depth 4 is drawn whole.
  mask.clip = 3;
  root.add(barId, 2, swfgen::translate(10, 40));
  root.add(wideId, 3, swfgen::translate(50, 5));
  root.add(barId, 4, swfgen::translate(10, 110));
  rtest::Node& maskSprite = root.add(spriteId, 5, swfgen::translate(140, 20));
  maskSprite.clip = 6;
  // Half scale turns the radius of 900 into 450, and offsets of 20 pixels and of 20 by 70 pixels
  // become 400 and 400 by 1400 twips. Those are the circles of the second SVG clip path.
  maskSprite.add(discId, 1, swfgen::transform(0, 20, 0.5, 0.5));
  maskSprite.add(discId, 2, swfgen::transform(20, 70, 0.5, 0.5));
  root.add(wideId, 6, swfgen::transform(120, 0, 3, 1));
  std::string c1 = svg.clip(rtest::circlePath(0, 0, 900), swfgen::translate(60, 60));
  std::string c2 = svg.clip(rtest::circlePath(0, 400, 450) + rtest::circlePath(400, 1400, 450),
                            swfgen::translate(140, 20));
  // The clip path already carries the mask's own translation, so the group that uses it is opened
  // without one. It stays open round depths 2 and 3 only.
  svg.open({}, c1);
  svg.open(swfgen::translate(10, 40));
  svg.fillPath(rtest::rectPath(0, 0, 3600, 500), red);
  svg.close();
  svg.open(swfgen::translate(50, 5));
  svg.fillPath(rtest::rectPath(0, 0, 500, 2600), blue);
  svg.close();
  svg.close();
  svg.open(swfgen::translate(10, 110));
  svg.fillPath(rtest::rectPath(0, 0, 3600, 500), red);
  svg.close();
  svg.open({}, c2);
  svg.open(swfgen::transform(120, 0, 3, 1));
  svg.fillPath(rtest::rectPath(0, 0, 500, 2600), blue);
  svg.close();
  svg.close();
  expectMatch("clipping", movie, root, svg);
}

namespace {

// Three block glyphs in EM units: a bar, a square ring (a hole) and a triangle.
struct GlyphArt {
  std::uint16_t code;
  // Points are relative to the baseline with y pointing down, so the letters, which stand on it,
  // have negative y. An empty inner list means the glyph has no hole.
  std::vector<std::pair<int, int>> outer, inner;
  std::int16_t advance;
};
// The position in this table is the glyph index used by the text records: 0 is I, 1 is O, 2 is V.
// The inner contour of O runs against the outer one, which puts the fill on the ring's side of
// both.
const GlyphArt kGlyphs[] = {
    {'I', {{100, -700}, {300, -700}, {300, 0}, {100, 0}}, {}, 400},
    {'O',
     {{50, -700}, {650, -700}, {650, 0}, {50, 0}},
     {{200, -550}, {200, -150}, {500, -150}, {500, -550}},
     700},
    {'V', {{0, -700}, {600, -700}, {300, 0}}, {}, 650},
};

swfgen::Font blockFont(bool font3) {
  swfgen::Font f;
  f.defineFont3 = font3;
  // DefineFont3 divides the EM square 20 times finer, so points and advances grow alike and the
  // text keeps its size. The widest advance, 700 * 20 = 14000, still fits in 16 bits.
  double k = font3 ? 20 : 1;
  for (const GlyphArt& a : kGlyphs) {
    swfgen::Glyph g;
    g.code = a.code;
    g.advance = static_cast<std::int16_t>(a.advance * k);
    auto scaledPts = [&](const std::vector<std::pair<int, int>>& pts) {
      std::vector<std::pair<std::int32_t, std::int32_t>> out;
      for (auto [x, y] : pts)
        out.emplace_back(static_cast<std::int32_t>(x * k), static_cast<std::int32_t>(y * k));
      return out;
    };
    g.outline.polygon(scaledPts(a.outer), 1);
    if (!a.inner.empty()) g.outline.polygon(scaledPts(a.inner), 1);
    f.glyphs.push_back(std::move(g));
  }
  return f;
}

// Both contours go into one path string, since a hole can only be cut by a contour of the same
// path. The scale turns EM units into twips.
std::string glyphSvgPath(const GlyphArt& a, double x, double y, double scale) {
  std::string d;
  for (const auto* pts : {&a.outer, &a.inner}) {
    for (std::size_t i = 0; i < pts->size(); ++i) {
      d += (i == 0 ? "M" : "L") + std::to_string(x + (*pts)[i].first * scale) + " " +
           std::to_string(y + (*pts)[i].second * scale) + " ";
    }
    if (!pts->empty()) d += "Z ";
  }
  return d;
}

// DefineFont (the first font tag): an offset table and the glyph shapes, nothing else.
std::uint16_t defineFont1(swfgen::Movie& movie) {
  swfgen::Font f = blockFont(false);
  std::vector<std::vector<std::uint8_t>> shapes;
  for (const auto& g : f.glyphs) shapes.push_back(g.outline.shapeOnly());
  swfgen::BitWriter w;
  // Offsets count from the start of the table, so the first glyph lies just behind it: three
  // entries of two bytes make 6. Each later offset adds the size of the glyph before it.
  std::uint32_t offset = static_cast<std::uint32_t>(shapes.size() * 2);
  for (const auto& sh : shapes) {
    w.u16(offset);
    offset += static_cast<std::uint32_t>(sh.size());
  }
  for (const auto& sh : shapes) w.bytes(sh);
  // The body starts with the offset table because the id is not written here: defineRaw returns
  // it.
  return movie.defineRaw(10, w.take());
}

}  // namespace

// Static text from DefineFont, DefineFont2 and DefineFont3 (20 times finer) glyphs: records
// change colour and position.
TEST(PixelScene, StaticText) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  rtest::Node root;
  int depth = 1;
  for (int kind : {1, 2, 3}) {
    std::uint16_t fontId = kind == 1 ? defineFont1(movie) : movie.defineFont(blockFont(kind == 3));
    swfgen::Text t;
    t.bounds = {0, 4000, 0, 1500};
    // The rows start at 10, 55 and 100 pixels, one for each kind of font. All three must look the
    // same, so one set of reference paths serves every row.
    t.matrix = swfgen::translate(10, 10 + (kind - 1) * 45);
    swfgen::TextRecord r1;
    r1.fontId = fontId;
    r1.height = 800;
    r1.color = Rgba{20, 20, 160, 255};
    r1.x = 100;
    r1.y = 700;
    r1.glyphs = {{0, 330}, {1, 560}, {2, 520}, {1, 560}};
    // This record sets no font or height. A SWF text record without them keeps those of the record
    // before it, so the reference uses the same scale for both.
    swfgen::TextRecord r2;
    r2.color = Rgba{180, 0, 0, 255};
    r2.y = 1100;
    r2.x = 2300;
    r2.glyphs = {{2, 300}, {0, 300}};
    t.records = {r1, r2};
    root.add(movie.defineText(t), static_cast<std::uint16_t>(depth++));
    svg.open(t.matrix);
    double scale = 800.0 / 1024.0;
    double x = 100;
    std::string blue, red;
    // The pen follows the record's advances: the first glyph stands at 100, the second at 430, the
    // third at 990.
    for (auto [g, adv] : r1.glyphs) {
      blue += glyphSvgPath(kGlyphs[g], x, 700, scale);
      x += adv;
    }
    x = 2300;
    for (auto [g, adv] : r2.glyphs) {
      red += glyphSvgPath(kGlyphs[g], x, 1100, scale);
      x += adv;
    }
    svg.fillPath(blue, solid(*r1.color));
    svg.fillPath(red, solid(*r2.color));
    svg.close();
  }
  expectMatch("text", movie, root, svg);
}

// DefineMorphShape halfway between a red square and a blue wide rectangle.
TEST(PixelScene, MorphShapeAtRatio) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  swfgen::Shape start, end;
  // Fill 1 is not defined on the shape. It refers to the single morph fill written by hand below,
  // which start and end edges share.
  start.rectangle(200, 200, 1600, 1600, 1);
  end.rectangle(1200, 600, 2400, 2000, 1);
  std::vector<std::uint8_t> startEdges = start.shapeOnly(), endEdges = end.shapeOnly();
  swfgen::BitWriter w;
  // The bounds are written as xmin, xmax, ymin, ymax, not as a corner and a size: 1200 + 2400
  // gives the 3600 of the end shape.
  w.rect({200, 1800, 200, 1800});
  w.rect({1200, 3600, 600, 2600});
  swfgen::BitWriter styles;
  // One fill of the solid type follows, with its start and end colours side by side, and then a
  // count of 0 line styles.
  styles.u8(1);
  styles.u8(0x00);
  styles.rgba({255, 0, 0, 255});
  styles.rgba({0, 0, 255, 255});
  styles.u8(0);
  std::vector<std::uint8_t> st = styles.take();
  // This field tells the reader where the end edges begin, counted from just after the field
  // itself. It must cover both the styles and the start edges, or the end shape is read from the
  // wrong byte.
  w.u32(static_cast<std::uint32_t>(st.size() + startEdges.size()));
  w.bytes(st);
  w.bytes(startEdges);
  w.bytes(endEdges);
  std::uint16_t id = movie.defineRaw(46, w.take());
  rtest::Node root;
  root.add(id, 1).rat = 32768;
  // Ratios run from 0 to 65535, so 32768 is a hair over one half. The expected rectangle is at
  // 700, 400 with size 2000 x 1800, and the colour rounds to 127, 0, 128.
  double t = 32768 / 65535.0;
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  svg.fillPath(rtest::rectPath(mix(200, 1200), mix(200, 600), mix(1600, 2400), mix(1600, 2000)),
               solid({static_cast<std::uint8_t>(std::lround(255 * (1 - t))), 0,
                      static_cast<std::uint8_t>(std::lround(255 * t)), 255}));
  expectMatch("morph", movie, root, svg);
}

namespace {

// The same encoded bytes feed the movie and the reference, so what JPEG compression loses is lost
// on both sides.
QByteArray jpegOf(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPEG", 92);
  return bytes;
}

QImage photo(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    // The colours change by at most 6 from one pixel to the next at the size used below, well
    // under the edge step, so the inside of the picture is compared and not masked. Blue stays
    // between 106 and 157 there.
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128 + (x - y) / 2));
  }
  return img;
}

// Splits a JPEG into a tables-only stream (quantisation and Huffman tables) and the image
// stream without them, as a DefineBits movie stores it.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> splitTables(const QByteArray& jpeg) {
  // Each stream needs its own start marker, so the walk begins at byte 2, behind the one in the
  // source.
  std::vector<std::uint8_t> tables{0xFF, 0xD8}, image{0xFF, 0xD8};
  std::size_t i = 2;
  const auto* d = reinterpret_cast<const std::uint8_t*>(jpeg.constData());
  std::size_t n = static_cast<std::size_t>(jpeg.size());
  while (i + 4 <= n && d[i] == 0xFF) {
    std::uint8_t marker = d[i + 1];
    // The length is big-endian and counts its own two bytes but not the marker, so a whole segment
    // takes 2 + len bytes.
    std::size_t len = (std::size_t(d[i + 2]) << 8) | d[i + 3];
    auto& to = (marker == 0xDB || marker == 0xC4) ? tables : image;
    if (marker == 0xDA) {  // start of scan: the rest is image data
      image.insert(image.end(), d + i, d + n);
      break;
    }
    to.insert(to.end(), d + i, d + i + 2 + len);
    i += 2 + len;
  }
  // Only the tables need an end marker added; the image stream got the original one along with the
  // scan data.
  tables.insert(tables.end(), {0xFF, 0xD9});
  return {tables, image};
}

}  // namespace

// JPEG bitmaps: DefineBits with shared tables, JPEG2 with the stray EOI/SOI of old writers,
// JPEG3 with its alpha plane; the reference decodes the JPEG bytes itself.
TEST(PixelScene, JpegBitmaps) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  const int w = 60, h = 45;
  QByteArray jpeg = jpegOf(photo(w, h));
  std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
  auto [tables, image] = splitTables(jpeg);
  movie.tag(8, tables);
  std::uint16_t bits = movie.defineRaw(6, image);
  std::vector<std::uint8_t> stray(4 + bytes.size());
  // An end and a start marker go in front of a complete JPEG that has its own start marker. A
  // decoder that stops at the first end marker would find no picture.
  const std::uint8_t eoiSoi[] = {0xFF, 0xD9, 0xFF, 0xD8};
  std::copy(std::begin(eoiSoi), std::end(eoiSoi), stray.begin());
  std::copy(bytes.begin(), bytes.end(), stray.begin() + 4);
  std::uint16_t jpeg2 = movie.defineJpeg2(stray);
  std::vector<std::uint8_t> alpha;
  for (int y = 0; y < h; ++y) {
    // The left half is opaque and the right half runs from 0 in the top row to 249 in the last, so
    // both full and partial alpha are checked.
    for (int x = 0; x < w; ++x) alpha.push_back(static_cast<std::uint8_t>(x < w / 2 ? 255 : y * 255 / h));
  }
  std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(alpha.size())));
  // On input this is the room available and on output the bytes written. Only that many go into
  // the tag, not the whole worst-case buffer.
  uLongf packedLen = static_cast<uLongf>(packed.size());
  compress(packed.data(), &packedLen, alpha.data(), static_cast<uLong>(alpha.size()));
  swfgen::BitWriter j3;
  // The JPEG's length comes first, because that is how a reader finds where the compressed alpha
  // plane begins.
  j3.u32(static_cast<std::uint32_t>(bytes.size()));
  j3.bytes(bytes);
  j3.bytes(std::span(packed.data(), packedLen));
  std::uint16_t jpeg3 = movie.defineRaw(35, j3.take());
  swfgen::Shape s;
  int x = 100;
  for (std::uint16_t id : {bits, jpeg2, jpeg3}) {
    FillStyle f;
    f.type = FillStyle::BitmapClipHard;
    f.bitmapId = id;
    f.matrix = scaled(20, x / 20.0, 40);
    s.rectangle(x, 800, w * 20, h * 20, s.fill(f));
    // Each picture is 1200 twips wide with a gap of 100, so they start at 100, 1400 and 2700. The
    // SVG loop below computes the same positions and must change with this one.
    x += w * 20 + 100;
  }
  rtest::Node root;
  root.add(movie.defineShape(s, 3), 1);
  QImage mask(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int xx = 0; xx < w; ++xx) {
      int a = alpha[static_cast<std::size_t>(y * w + xx)];
      // An SVG mask works by brightness, so alpha is stored as a grey of the same value.
      mask.setPixel(xx, y, qRgb(a, a, a));
    }
  }
  QByteArray maskPng;
  QBuffer mb(&maskPng);
  mb.open(QIODevice::WriteOnly);
  mask.save(&mb, "PNG");
  std::string jpegUri = "data:image/jpeg;base64," + jpeg.toBase64().toStdString();
  for (int i = 0; i < 3; ++i) {
    int ox = 100 + i * (w * 20 + 100);
    svg.open(scaled(20, ox / 20.0, 40));
    if (i == 2) {
      svg.raw("<mask id=\"alpha\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"" + std::to_string(w) +
              "\" height=\"" + std::to_string(h) + "\"><image width=\"" + std::to_string(w) + "\" height=\"" +
              std::to_string(h) + "\" href=\"data:image/png;base64," + maskPng.toBase64().toStdString() +
              "\"/></mask>");
    }
    svg.raw("<image width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" href=\"" +
            jpegUri + "\"" + (i == 2 ? " mask=\"url(#alpha)\"" : "") + "/>\n");
    svg.close();
  }
  expectMatch("jpeg", movie, root, svg);
}

// The same artwork in every DefineShape version (RGB styles in 1 and 2, RGBA and LINESTYLE2
// after), and a NewStyles layer drawn over what came before it.
TEST(PixelScene, ShapeVersionsAndStyleLayers) {
  swfgen::Movie movie(8, kW, kH, 12, kBg);
  rtest::Svg svg(kW, kH, kBg);
  rtest::Node root;
  for (int version = 1; version <= 4; ++version) {
    swfgen::Shape s;
    FillStyle teal = solid({0, 128, 128, 255});
    LineStyle edge;
    edge.width = 80;
    edge.color = {90, 30, 0, 255};
    s.rectangle(0, 0, 700, 900, s.fill(teal), s.lineStyle(edge));
    s.circle(350, 1500, 300, s.fill(teal));
    // Columns are 48 pixels apart. The widest artwork, the yellow square ending at 900 twips,
    // takes 45 pixels, so no column touches the next.
    Matrix at = swfgen::translate(10 + (version - 1) * 48, 10);
    svg.open(at);
    svg.fillPath(rtest::rectPath(0, 0, 700, 900), teal);
    svg.strokePath(rtest::rectPath(0, 0, 700, 900), edge);
    svg.fillPath(rtest::circlePath(350, 1500, 300), teal);
    // DefineShape1 cannot hold new styles in the middle of a shape, so the first column goes
    // without the extra layer.
    if (version >= 2) {
      s.newStyles();
      FillStyle top = solid({250, 220, 0, 255});
      // This square crosses the right and bottom borders of the first rectangle. It has to cover
      // their strokes too, because a later layer is drawn over all of the earlier one, lines
      // included.
      s.rectangle(200, 600, 700, 500, s.fill(top));
      svg.fillPath(rtest::rectPath(200, 600, 700, 500), top);
    }
    svg.close();
    root.add(movie.defineShape(s, version), static_cast<std::uint16_t>(version), at);
  }
  // A smoothed bitmap, clipped to the image, four times its size.
  const int bw = 6, bh = 4;
  std::vector<Rgba> px;
  QImage img(bw, bh, QImage::Format_ARGB32);
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      // Over 4 stage pixels the smoothed steps of 40 and 60 come to about 10 and 15 a pixel, below
      // the edge step, so the interpolated area is really compared.
      Rgba c{static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(60 * y), 150, 255};
      px.push_back(c);
      img.setPixel(x, y, qRgba(c.r, c.g, c.b, c.a));
    }
  }
  std::uint16_t bid = movie.defineBitmap(bw, bh, px);
  swfgen::Shape pic;
  FillStyle smooth;
  smooth.type = FillStyle::BitmapClip;
  smooth.bitmapId = bid;
  smooth.matrix = scaled(80, 20, 90);
  pic.rectangle(400, 1800, bw * 80, bh * 80, pic.fill(smooth));
  svg.fillPath(rtest::rectPath(400, 1800, bw * 80, bh * 80), smooth, {}, &img);
  // Depth 10 lies above the four columns. That matters because the image overlaps the lower part
  // of the first column's disc, and the SVG draws it last as well.
  root.add(movie.defineShape(pic, 3), 10);
  expectMatch("versions", movie, root, svg);
}
