/*
 * Computes the keys under which clip layers are cached and manages the cache's lifetime. A caller
 * hashes a node's content, combines it with transform, scale and quality in layerKey, and passes
 * that key to find, then to store after a miss. endDraw must follow each draw, because it advances
 * the counter that the age of every entry is measured against.
 */
#include "layers.h"

#include <bit>
#include <cmath>
#include <functional>
#include <vector>

#include "filters.h"

namespace movie::render {
namespace {

// Layers not drawn for this many draws are let go (a clip that left the stage).
constexpr std::uint64_t kIdleDraws = 30;
// 128 MiB, room for eight layers of the largest allowed size at 4 bytes per pixel.
constexpr std::size_t kMaxCacheBytes = std::size_t{128} << 20;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}
std::uint64_t mixd(std::uint64_t h, double v) { return mix(h, std::bit_cast<std::uint64_t>(v + 0.0)); }

// `own` marks the top node, whose placement, tint and other per-node settings are left out; for
// descendants they count. With levels at 0 only the number of children is added, so changes
// further down go unnoticed.
std::uint64_t nodeHash(std::uint64_t h, const DisplayNode& n, bool own, int levels) {
  h = mix(h, std::uint64_t(n.characterId()) | std::uint64_t(n.ratio()) << 16 |
                 std::uint64_t(n.depth()) << 32 | std::uint64_t(n.clipDepth()) << 48);
  if (!own) {
    const Matrix& m = n.matrix();
    for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) h = mixd(h, v);
    const ColorTransform& c = n.colorTransform();
    for (int v : {c.rm, c.gm, c.bm, c.am, c.ra, c.ga, c.ba, c.aa})
      h = mix(h, std::uint64_t(std::uint16_t(v)));
    h = mix(h, std::uint64_t(n.visible()) | std::uint64_t(n.blendMode()) << 8 |
                   std::uint64_t(n.cacheAsBitmap()) << 16);
    if (const FilterList* f = n.filters()) h = mix(h, filterHash(*f));
  }
  if (const std::string* t = n.editText()) h = mix(h, std::hash<std::string>()(*t));
  h = mix(h, n.childCount());
  if (levels <= 0) return h;
  for (std::size_t i = 0; i < n.childCount(); ++i) {
    if (const DisplayNode* ch = n.child(i)) h = nodeHash(h, *ch, false, levels - 1);
  }
  return h;
}

}  // namespace

std::uint64_t contentHash(const DisplayNode& n, int levels) { return nodeHash(0x51ED, n, true, levels); }

std::uint64_t layerKey(std::uint64_t content, const QTransform& t, int quality, double stageScale) {
  std::uint64_t h = mixd(mix(content, std::uint64_t(quality)), stageScale);
  // Only the fraction of the position counts: 10.25 and 37.25 give the same key, so a clip moved
  // by whole pixels keeps its layer.
  for (double v :
       {t.m11(), t.m12(), t.m21(), t.m22(), t.dx() - std::floor(t.dx()), t.dy() - std::floor(t.dy())})
    h = mixd(h, v);
  return h;
}

// A hit also marks the entry as used in this draw. An entry with another key stays until store
// replaces it or it ages out.
const LayerCache::Entry* LayerCache::find(const DisplayNode* node, std::uint64_t key) {
  auto it = entries_.find(node);
  if (it == entries_.end() || it->second.key != key) return nullptr;
  it->second.lastUsed = draw_;
  return &it->second;
}

void LayerCache::store(const DisplayNode* node, std::uint64_t key, const QImage& image, QPoint offset) {
  Entry& e = entries_[node];
  // Take off the old image's size before it is replaced; a new entry holds a null image of 0
  // bytes.
  bytes_ -= std::size_t(e.image.sizeInBytes());
  e = {key, image, offset, draw_};
  bytes_ += std::size_t(image.sizeInBytes());
}

void LayerCache::endDraw() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (draw_ - it->second.lastUsed > kIdleDraws) {
      bytes_ -= std::size_t(it->second.image.sizeInBytes());
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  // Still over the cap, so drop the least recently used first, even if it was drawn just now.
  while (bytes_ > kMaxCacheBytes && !entries_.empty()) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second.lastUsed < oldest->second.lastUsed) oldest = it;
    bytes_ -= std::size_t(oldest->second.image.sizeInBytes());
    entries_.erase(oldest);
  }
  ++draw_;
}

}  // namespace movie::render
