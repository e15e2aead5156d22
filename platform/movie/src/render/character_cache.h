#pragma once
// Characters decoded on first use from their defining tags and kept for the life of the
// renderer; answers the runtime's geometry questions from the same data. Decoded bitmaps are the
// exception: they are big, so they share a budget of bytes and the least recently used go first.
#include <QImage>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "bitmap.h"
#include "edit_text.h"
#include "morph.h"
#include "movie/decode/character.h"
#include "movie/display_node.h"
#include "movie/library.h"
#include "shape.h"
#include "text.h"

namespace movie::render {

// Decoded and tinted bitmaps together, in bytes. A frame that shows more than this decodes some
// of its bitmaps again on every draw, which is slow but keeps the player's memory bounded.
inline constexpr std::size_t kBitmapCacheBytes = std::size_t{256} << 20;

// Path elements of the morph shapes (one per ratio drawn) and clip outlines kept, each: a shape
// may hold 250,000 edges and a tween show hundreds of ratios. Beyond it that cache starts over.
inline constexpr std::size_t kMaxCachedShapeElements = std::size_t{1} << 22;

// Whether the point (the model's twips) falls on its fills or strokes.
bool hitModel(const ShapeModel& m, QPointF p);

class CharacterCache : public ShapeGeometry {
 public:
  explicit CharacterCache(const CharacterLibrary& library, std::size_t bitmapBudget = kBitmapCacheBytes);

  const CharacterLibrary& library() const { return lib_; }
  CharacterKind kind(std::uint16_t id) const;
  const ShapeModel* shape(std::uint16_t id) const;
  const ShapeModel* morph(std::uint16_t id, std::uint16_t ratio) const;
  const StaticText* text(std::uint16_t id) const;
  const EditTextDef* editText(std::uint16_t id) const;
  const EditTextLayout* editLayout(std::uint16_t id, const std::string* current) const;
  const Font* font(std::uint16_t id) const;
  // The bitmap with a colour transform applied (cached per transform). Null when broken. The
  // image stays valid until the next call: that call may evict it.
  const QImage* bitmap(std::uint16_t id, const ColorTransform& cx = {}) const;
  // A bitmap's size in pixels from its header, without decoding it.
  std::optional<QSize> bitmapSize(std::uint16_t id) const;
  std::size_t bitmapBytes() const { return imageBytes_; }  // what the cached images hold now
  // Path elements held by the cached morph shapes and outlines, each against kMaxCachedShapeElements.
  std::size_t morphElements() const { return morphElements_; }
  std::size_t outlineElements() const { return outlineElements_; }
  // What fills, for clip layers (shape twips).
  const QPainterPath* outline(std::uint16_t id, std::uint16_t ratio) const;

  bool hitTest(std::uint16_t characterId, double x, double y, std::uint16_t ratio = 0) const override;
  std::optional<Rect> bounds(std::uint16_t characterId) const override;

 private:
  const CharacterLibrary& lib_;
  mutable std::unordered_map<std::uint16_t, std::optional<ShapeModel>> shapes_;
  mutable std::unordered_map<std::uint16_t, std::optional<MorphDefinition>> morphDefs_;
  mutable std::map<std::uint32_t, ShapeModel> morphs_;  // (id << 16) | ratio
  mutable std::size_t morphElements_ = 0;
  mutable std::unordered_map<std::uint16_t, std::optional<StaticText>> texts_;
  mutable std::unordered_map<std::uint16_t, std::optional<EditTextDef>> edits_;
  mutable std::map<std::pair<std::uint16_t, std::string>, EditTextLayout> editLayouts_;
  mutable std::unordered_map<std::uint16_t, std::optional<Font>> fonts_;
  // Bitmaps by id and colour transform (the identity for the bitmap as decoded), most recently
  // used at the front of lru_.
  using ImageKey = std::tuple<std::uint16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                              std::int16_t, std::int16_t, std::int16_t, std::int16_t>;
  struct CachedImage {
    QImage image;
    std::size_t bytes = 0;
    std::list<ImageKey>::iterator lru;
  };
  const QImage* keepImage(const ImageKey& key, QImage image) const;
  std::size_t imageBudget_;
  mutable std::map<ImageKey, CachedImage> images_;
  mutable std::list<ImageKey> lru_;
  mutable std::size_t imageBytes_ = 0;
  mutable std::unordered_set<std::uint16_t> brokenBitmaps_;
  mutable std::unordered_map<std::uint16_t, std::optional<QSize>> bitmapSizes_;
  mutable std::map<std::uint32_t, QPainterPath> outlines_;
  mutable std::size_t outlineElements_ = 0;
};

}  // namespace movie::render
