#pragma once
// Draws a movie's display tree with QPainter. Characters are decoded from their defining tags
// on first use and kept (shape paths, glyphs, bitmaps). Frames are painted into the one
// picture the renderer keeps from one frame to the next: an unchanged frame leaves it as it
// is, and a frame where only some characters moved or changed paints just the regions they
// left and entered.
#include <QImage>
#include <QRect>
#include <QTransform>
#include <memory>

#include "movie/display_node.h"
#include "movie/library.h"
#include "movie/types.h"

class QPainter;

namespace movie::render {

class CharacterCache;

// Counters of the last draw, for tests and benchmarks.
struct DrawStats {
  bool reusedFrame = false;  // the cached picture of the previous frame was copied
  bool partial = false;      // only the regions that changed were painted again
  int nodesDrawn = 0;        // characters painted (shapes, texts, bitmaps)
  int layersDrawn = 0;       // off-screen layers put on the picture (filters, blends, caching)
  int layersFromCache = 0;   // of those, cacheAsBitmap layers kept from an earlier draw
  bool treeWalked = false;   // the tree was read: its revision moved, or it keeps none
  // Where the picture differs from the previous draw's, in target coordinates: empty when
  // the frame was reused, the whole target unless partial.
  QRect changed;
};

class Renderer {
 public:
  // The library (and the bytes it points into) must outlive the renderer.
  explicit Renderer(const CharacterLibrary& library);
  // Keeps the library (usually aliasing the Definition that holds it) alive itself.
  explicit Renderer(std::shared_ptr<const CharacterLibrary> library);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Takes effect at the next draw. Initial quality: High.
  void setQuality(Quality quality);
  Quality quality() const;

  // How the stage fits the target from the next render on (Stage.scaleMode and align as the
  // player keeps them). Initial: "showAll", centred.
  void setStageView(StageView view);
  StageView stageView() const;

  // Brings the picture of the tree under `root` (its children in ascending depth) up to date
  // for `target` at `devicePixelRatio`, fitted as the stage view says (stageTransform); the
  // margins and the stage behind the picture are filled with `background`. Outside "noScale"
  // nothing is drawn beyond the stage's edges; under it the whole target shows the movie. A root that keeps a
  // tree revision is read only when that has moved since the last render; any other tree is compared by
  // value. The stats say whether and where the picture changed.
  const DrawStats& render(const DisplayNode& root, const Rect& stage, Rgba background, QRect target,
                          qreal devicePixelRatio);
  // The picture of the last render, in device pixels; null before the first.
  const QImage& picture() const;
  // Puts that picture on `painter` at `target`; only what the painter's clip lets through
  // is copied.
  void paint(QPainter& painter, QRect target) const;
  // render() at the painter's device pixel ratio, then paint().
  void draw(QPainter& painter, const DisplayNode& root, const Rect& stage, Rgba background, QRect target);

  // The mapping from stage twips to target coordinates for `view`; its inverse maps a mouse
  // position in the target back into stage twips. "showAll" fits the whole stage, aspect
  // kept; "noBorder" covers the target, aspect kept; "exactFit" stretches the stage onto the
  // target; "noScale" shows a stage pixel as `pixelScale` target units (the device pixel
  // ratio for a target in device pixels) at a whole-unit offset. Where the stage does not
  // fill the target (or overflows it) the alignment says which edges it keeps to.
  static QTransform stageTransform(const Rect& stage, QRect target, StageView view = {},
                                   double pixelScale = 1);

  // Forgets the cached picture, so that the next draw paints everything (the tree is compared
  // by value, so callers need this only when they change character bytes in place).
  void invalidateFrame();

  // Exact hit tests and bounds of shapes, morph shapes, texts and edit texts in their own
  // coordinates. Sprites and buttons answer false / nullopt: their content is the runtime's.
  ShapeGeometry& geometry();
  const ShapeGeometry& geometry() const;

  const DrawStats& lastStats() const;

 private:
  struct Impl;
  std::shared_ptr<const CharacterLibrary> library_;  // null when the caller keeps it
  std::unique_ptr<Impl> d_;
};

}  // namespace movie::render
