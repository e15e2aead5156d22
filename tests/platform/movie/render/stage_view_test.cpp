// How the stage fits its view in each scale mode and alignment: where stage points land, and
// that the cached picture is painted anew when the fitting changes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "harness.h"
#include "movie/render/renderer.h"
#include "swfgen/swfgen.h"

namespace {

using movie::ScaleMode;
using movie::StageView;
using movie::render::Renderer;

constexpr std::uint8_t T = StageView::kTop, B = StageView::kBottom, L = StageView::kLeft,
                       R = StageView::kRight;

struct Case {
  ScaleMode mode;
  std::uint8_t align;
  QRect target;
  double pixelScale;
  QPointF topLeft, bottomRight;  // where the stage's corners land
};

}  // namespace

TEST(StageView, EachModeAndAlignmentPlacesTheStage) {
  const movie::Rect stage{0, 8000, 0, 6000};  // 400 x 300 px
  const QRect wide(0, 0, 800, 300), small(0, 0, 200, 100);
  const Case cases[] = {
      // showAll: height-bound at half scale, 400 px wide in 800.
      {ScaleMode::ShowAll, 0, wide, 1, {200, 0}, {600, 300}},
      {ScaleMode::ShowAll, T | L, wide, 1, {0, 0}, {400, 300}},
      {ScaleMode::ShowAll, B | R, wide, 1, {400, 0}, {800, 300}},
      // noBorder: width-bound at full scale, 600 px high in 300.
      {ScaleMode::NoBorder, 0, wide, 1, {0, -150}, {800, 450}},
      {ScaleMode::NoBorder, T, wide, 1, {0, 0}, {800, 600}},
      {ScaleMode::NoBorder, B | L, wide, 1, {0, -300}, {800, 300}},
      // exactFit: stretched, alignment has nothing to do.
      {ScaleMode::ExactFit, 0, wide, 1, {0, 0}, {800, 300}},
      {ScaleMode::ExactFit, B | R, small, 1, {0, 0}, {200, 100}},
      // noScale: one stage pixel a view pixel (or `pixelScale` device pixels).
      {ScaleMode::NoScale, 0, wide, 1, {200, 0}, {600, 300}},
      {ScaleMode::NoScale, T | L, wide, 1, {0, 0}, {400, 300}},
      {ScaleMode::NoScale, T | L, QRect(10, 20, 800, 300), 1, {10, 20}, {410, 320}},
      {ScaleMode::NoScale, B | R, small, 1, {-200, -200}, {200, 100}},
      {ScaleMode::NoScale, 0, small, 1, {-100, -100}, {300, 200}},
      {ScaleMode::NoScale, T | L, wide, 2, {0, 0}, {800, 600}},
      // Both sides named: left and top win.
      {ScaleMode::NoScale, T | B | L | R, small, 1, {0, 0}, {400, 300}},
  };
  for (const Case& c : cases) {
    const QTransform t = Renderer::stageTransform(stage, c.target, {c.mode, c.align}, c.pixelScale);
    const std::string what = "mode " + std::to_string(int(c.mode)) + " align " + std::to_string(c.align) +
                             " target " + std::to_string(c.target.width()) + "x" +
                             std::to_string(c.target.height());
    EXPECT_EQ(t.map(QPointF(0, 0)), c.topLeft) << what;
    EXPECT_EQ(t.map(QPointF(8000, 6000)), c.bottomRight) << what;
    EXPECT_EQ(t.inverted().map(c.topLeft), QPointF(0, 0)) << what << ": the mouse maps back";
  }
  // A stage that does not start at 0 keeps its own corner on the view's edge.
  EXPECT_EQ(Renderer::stageTransform({-2000, 6000, 400, 6400}, wide, {ScaleMode::NoScale, T | L})
                .map(QPointF(-2000, 400)),
            QPointF(0, 0));
  // Unset, the fitting is showAll centred, the same as the default arguments give.
  EXPECT_EQ(Renderer::stageTransform(stage, wide, {}), Renderer::stageTransform(stage, wide));
}

TEST(StageView, ChangingTheFittingPaintsTheWholePictureAgain) {
  swfgen::Movie m(8, 100, 100, 12);
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill({255, 0, 0, 255}));
  m.defineShape(s);
  auto def = rtest::decodeMovie(m);
  rtest::Node root;
  root.add(1, 1);
  Renderer r(def->library);
  const movie::Rect stage{0, 2000, 0, 2000};
  const QRect target(0, 0, 200, 100);
  r.render(root, stage, {0, 0, 255, 255}, target, 1);
  r.render(root, stage, {0, 0, 255, 255}, target, 1);
  EXPECT_TRUE(r.lastStats().reusedFrame);
  EXPECT_EQ(QColor(r.picture().pixel(55, 5)), QColor(255, 0, 0)) << "showAll: the stage at x 50..150";
  r.setStageView({ScaleMode::NoScale, StageView::kTop | StageView::kLeft});
  r.render(root, stage, {0, 0, 255, 255}, target, 1);
  EXPECT_FALSE(r.lastStats().reusedFrame);
  EXPECT_EQ(r.lastStats().changed, target);
  const QImage& img = r.picture();
  EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(255, 0, 0)) << "noScale: the square 1:1 in the corner";
  EXPECT_EQ(QColor(img.pixel(25, 5)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(img.pixel(55, 5)), QColor(0, 0, 255));
}
