#pragma once
// The seam between the runtime (display lists, timelines, buttons, scripts) and the renderer:
// the runtime exposes its display tree through this read-only view, the renderer draws it and
// answers geometry questions through ShapeGeometry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "movie/bitmap_pixels.h"
#include "movie/drawing.h"
#include "movie/effects.h"
#include "movie/text_look.h"
#include "movie/types.h"
#include "movie/video_source.h"

namespace movie {

struct CharacterLibrary;

class DisplayNode {
 public:
  virtual ~DisplayNode() = default;
  virtual std::uint16_t characterId() const = 0;  // 0 for the root
  virtual std::uint16_t depth() const = 0;
  virtual const Matrix& matrix() const = 0;                  // relative to the parent
  virtual const ColorTransform& colorTransform() const = 0;  // relative to the parent
  virtual std::uint16_t ratio() const = 0;                   // morph ratio 0..65535
  virtual std::uint16_t clipDepth() const = 0;               // 0: not a clip layer
  virtual bool visible() const = 0;
  // Sprites and the root: the display list; buttons: the records of the current state.
  // Ascending depth order.
  virtual std::size_t childCount() const = 0;
  virtual const DisplayNode* child(std::size_t i) const = 0;
  // Edit texts: the current text (UTF-8, HTML when the field is HTML); otherwise null.
  virtual const std::string* editText() const = 0;
  // Flash 8 drawing: filters (applied in order), blend mode and bitmap caching of this node
  // and its children. Nodes that never carry them keep the defaults.
  virtual const FilterList* filters() const { return nullptr; }  // null or empty: none
  virtual BlendMode blendMode() const { return BlendMode::Normal; }
  virtual bool cacheAsBitmap() const { return false; }
  // Video objects showing a NetStream: what they show instead of their embedded frames.
  virtual VideoSource* videoSource() const { return nullptr; }
  // A clip that shows a movie loaded into it: the dictionary its children's character ids
  // refer to (null: the same as the parent's). The tree's owner keeps it alive.
  virtual const CharacterLibrary* library() const { return nullptr; }
  // A clip's script drawing: a child node of its own, drawn under the clip's other children.
  virtual const Drawing* drawing() const { return nullptr; }
  // A scale-9 grid a script set on this node (local twips); null: the character's own, if any.
  virtual const Rect* scale9Grid() const { return nullptr; }
  // A clip a script set as this node's mask (setMask), which may stand anywhere in the tree:
  // `toParent` gets the matrix from the mask's parent to this node's parent.
  // A text field a script made: drawn from this instead of a character (characterId 0).
  virtual const TextLook* textLook() const { return nullptr; }
  // A placed text field's colours and box as a script changed them (null: as defined).
  virtual const TextRestyle* textRestyle() const { return nullptr; }
  // A bitmap a script made (attachBitmap of a BitmapData): drawn instead of a character.
  virtual const BitmapPixels* bitmapPixels() const { return nullptr; }
  // Whether that bitmap is drawn smoothed when scaled (ActionScript 3's Bitmap.smoothing).
  virtual bool bitmapSmoothing() const { return false; }
  // A scrollRect a script set: what the node draws is cut to this box of its own twips
  // (matrix() already shifts the box's corner to the node's origin).
  virtual const Rect* scrollRect() const { return nullptr; }
  virtual const DisplayNode* mask(Matrix& toParent) const {
    (void)toParent;
    return nullptr;
  }
  // The root of a tree whose owner counts every change it makes to the tree (places,
  // removals, moves, properties, drawings, texts, bitmaps, video frames, effects): that
  // count, which the renderer compares instead of reading the tree again. nullopt: not
  // counted, the tree is compared by value.
  virtual std::optional<std::uint64_t> treeRevision() const { return std::nullopt; }
};

// Exact geometry of characters, answered by the renderer (which decodes the shapes).
class ShapeGeometry {
 public:
  virtual ~ShapeGeometry() = default;
  // Point in the character's own coordinates (twips). Shapes, morphs (at ratio), texts.
  virtual bool hitTest(std::uint16_t characterId, double x, double y, std::uint16_t ratio = 0) const = 0;
  virtual std::optional<Rect> bounds(std::uint16_t characterId) const = 0;
  // The geometry of another movie's characters (one loaded into a clip); by default this one.
  virtual const ShapeGeometry& of(const CharacterLibrary& library) const {
    (void)library;
    return *this;
  }
  // The size (twips) of a script field's text laid out in its look: the widest line and the
  // lines' height together; false when this geometry lays out no text.
  virtual bool textSize(const TextLook& look, const std::string& text, double& width, double& height) const {
    (void)look, (void)text, (void)width, (void)height;
    return false;
  }
  // What script drawings and script bitmaps ask of the renderer. Whether (x, y), in the
  // drawing's twips, falls on its fills or strokes; none when the geometry cannot tell.
  virtual std::optional<bool> hitsDrawing(const Drawing&, double /*x*/, double /*y*/) const {
    return std::nullopt;
  }
  // The decoded pixels of the library bitmap `id`; false when it is no bitmap.
  virtual bool libraryBitmap(std::uint16_t /*id*/, BitmapPixels& /*out*/) const { return false; }
  // Draws `node` (with its children, without its own matrix) into `into` through
  // `toPixels` (the node's twips to the bitmap's pixels) and `cx`; false when it cannot.
  virtual bool drawInto(const DisplayNode& /*node*/, const Matrix& /*toPixels*/, const ColorTransform& /*cx*/,
                        bool /*smooth*/, BitmapPixels& /*into*/) const {
    return false;
  }
};

}  // namespace movie
