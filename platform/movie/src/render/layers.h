#pragma once
// Off-screen layers of clips drawn with filters, blend modes or cacheAsBitmap, and the cache
// that keeps a cacheAsBitmap clip's layer from one frame to the next.
#include <QImage>
#include <QPoint>
#include <QTransform>
#include <cstdint>
#include <unordered_map>

#include "movie/display_node.h"

namespace movie::render {

// Whether a node is drawn through an off-screen layer.
inline bool hasEffects(const DisplayNode& n) {
  const FilterList* f = n.filters();
  return (f && !f->empty()) || n.blendMode() != BlendMode::Normal || n.cacheAsBitmap();
}

// Everything under a node that decides its layer's pixels, except the node's own matrix and
// colour transform (those place and tint the layer).
std::uint64_t contentHash(const DisplayNode& n, int levels);

// Larger layers are refused (the clip is drawn plainly): a filtered layer briefly needs about
// 40 bytes per pixel.
constexpr std::int64_t kMaxLayerPixels = std::int64_t{2048} * 2048;
constexpr int kMaxLayerSide = 8192;
inline bool layerTooLarge(QSize s) {
  return s.width() > kMaxLayerSide || s.height() > kMaxLayerSide ||
         std::int64_t(s.width()) * s.height() > kMaxLayerPixels;
}

class LayerCache {
 public:
  struct Entry {
    std::uint64_t key = 0;
    QImage image;   // filtered, before the colour transform
    QPoint offset;  // of the layer's top left from the node's whole-pixel origin
    std::uint64_t lastUsed = 0;
  };
  // The layer kept for `node` when it was built under the same key; null otherwise.
  const Entry* find(const DisplayNode* node, std::uint64_t key);
  void store(const DisplayNode* node, std::uint64_t key, const QImage& image, QPoint offset);
  // After each draw: drops layers not drawn for a while, and the oldest beyond the byte cap.
  void endDraw();
  void clear() {
    entries_.clear();
    bytes_ = 0;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<const DisplayNode*, Entry> entries_;
  std::uint64_t draw_ = 0;
  std::size_t bytes_ = 0;
};

// The key of a cached layer: the content, the linear part of the node's device transform and
// where inside a device pixel it stands, the scale and quality.
std::uint64_t layerKey(std::uint64_t content, const QTransform& t, int quality, double stageScale);

}  // namespace movie::render
