#pragma once
// Characters decoded on first use from their defining tags and kept for the life of the
// renderer; answers the runtime's geometry questions from the same data.
#include <QImage>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "bitmap.h"
#include "edit_text.h"
#include "morph.h"
#include "movie/display_node.h"
#include "movie/library.h"
#include "shape.h"
#include "text.h"

namespace movie::render {

enum class CharacterKind { None, Shape, Morph, Text, EditText, Bitmap, Container, Other };

class CharacterCache : public ShapeGeometry {
 public:
  explicit CharacterCache(const CharacterLibrary& library);

  CharacterKind kind(std::uint16_t id) const;
  const ShapeModel* shape(std::uint16_t id) const;
  const ShapeModel* morph(std::uint16_t id, std::uint16_t ratio) const;
  const StaticText* text(std::uint16_t id) const;
  const EditTextDef* editText(std::uint16_t id) const;
  const EditTextLayout* editLayout(std::uint16_t id, const std::string* current) const;
  const Font* font(std::uint16_t id) const;
  // The bitmap with a colour transform applied (cached per transform). Null when broken.
  const QImage* bitmap(std::uint16_t id, const ColorTransform& cx = {}) const;
  // What fills, for clip layers (shape twips).
  const QPainterPath* outline(std::uint16_t id, std::uint16_t ratio) const;

  bool hitTest(std::uint16_t characterId, double x, double y, std::uint16_t ratio = 0) const override;
  std::optional<Rect> bounds(std::uint16_t characterId) const override;

 private:
  const CharacterLibrary& lib_;
  mutable std::unordered_map<std::uint16_t, std::optional<ShapeModel>> shapes_;
  mutable std::unordered_map<std::uint16_t, std::optional<MorphDefinition>> morphDefs_;
  mutable std::map<std::uint32_t, ShapeModel> morphs_;  // (id << 16) | ratio
  mutable std::unordered_map<std::uint16_t, std::optional<StaticText>> texts_;
  mutable std::unordered_map<std::uint16_t, std::optional<EditTextDef>> edits_;
  mutable std::map<std::pair<std::uint16_t, std::string>, EditTextLayout> editLayouts_;
  mutable std::unordered_map<std::uint16_t, std::optional<Font>> fonts_;
  mutable std::unordered_map<std::uint16_t, QImage> bitmaps_;  // null image: broken
  using TintKey = std::tuple<std::uint16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                             std::int16_t, std::int16_t, std::int16_t, std::int16_t>;
  mutable std::map<TintKey, QImage> tinted_;
  mutable std::size_t tintedBytes_ = 0;
  mutable std::map<std::uint32_t, QPainterPath> outlines_;
};

}  // namespace movie::render
