/*
 * Decodes the characters of a library on first use and keeps the results for drawing, hit tests
 * and bounds. Plain definitions are stored even when decoding failed, as an empty optional, so a
 * broken tag is tried once. Morphs, edit layouts and outlines sit in maps that are emptied when
 * full, while images leave one by one, least recently used first, to keep to a byte budget. The
 * methods are const yet change these caches, and a pointer from a bounded one holds only until a
 * later call makes room there.
 */
#include "character_cache.h"

#include <QPainterPathStroker>
#include <cmath>

namespace movie::render {
namespace {

// Morph shapes at many ratios, laid-out texts: bounded so that a long animation cannot grow the
// caches without end. Beyond these counts the cache starts over.
constexpr std::size_t kMaxMorphs = 512;
// What a cached image costs beyond its pixels, so that countless tiny tinted copies are bounded too.
constexpr std::size_t kImageOverhead = 256;
constexpr std::size_t kMaxLayouts = 256;  // edit texts: a counter shows a new text every frame

template <typename Map>
void bound(Map& m, std::size_t limit) {
  // Call this before inserting: the map then never grows past the limit, and the new entry is not
  // cleared along with the old ones.
  if (m.size() >= limit) m.clear();
}

// Starts the cache over when it is full by count or when the next entry would take it past the
// element budget.
template <typename Map>
void bound(Map& m, std::size_t limit, std::size_t& elements, std::size_t adding) {
  // `elements` must be the running total of this map alone. An entry larger than the whole budget
  // is still let in after the clearing, so the caller always gets its result.
  if (m.size() >= limit || elements + adding > kMaxCachedShapeElements) {
    m.clear();
    elements = 0;
  }
  elements += adding;
}

// The number of path elements stands in for the memory a model takes.
std::size_t elementsOf(const ShapeModel& m) {
  std::size_t n = 0;
  for (const auto& layer : m.layers) {
    for (const auto& [style, path] : layer.fills) n += static_cast<std::size_t>(path.elementCount());
    for (const auto& [style, path] : layer.strokes) n += static_cast<std::size_t>(path.elementCount());
  }
  return n;
}

QImage applyTint(const QImage& src, const ColorTransform& c) {
  // A deep copy, so the untinted image in the cache is not changed.
  QImage out = src.copy();
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      // The transform works on plain colours, so alpha is divided out before it and multiplied
      // back in after it.
      QRgb p = qUnpremultiply(line[x]);
      Rgba v = c.apply({static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                        static_cast<std::uint8_t>(qBlue(p)), static_cast<std::uint8_t>(qAlpha(p))});
      line[x] = qPremultiply(qRgba(v.r, v.g, v.b, v.a));
    }
  }
  return out;
}

}  // namespace

// A point counts as hit when any fill or stroke of any layer contains it; stacking order plays no
// part.
bool hitModel(const ShapeModel& m, QPointF p) {
  for (const auto& layer : m.layers) {
    for (const auto& [style, path] : layer.fills) {
      if (path.contains(p)) return true;
    }
    for (const auto& [style, path] : layer.strokes) {
      // Building a stroke outline is costly, so a point outside the path's widened control
      // rectangle is dismissed first.
      if (!path.controlPointRect().adjusted(-style.width, -style.width, style.width, style.width).contains(p))
        continue;
      QPainterPathStroker stroker;
      // Thinner lines are tested as 20 units wide, which is one pixel at the scale bounds() uses
      // for bitmaps.
      stroker.setWidth(std::max(style.width, 20.0));
      if (stroker.createStroke(path).contains(p)) return true;
    }
  }
  return false;
}

CharacterCache::CharacterCache(const CharacterLibrary& library, std::size_t bitmapBudget)
    : lib_(library), imageBudget_(bitmapBudget) {}

CharacterKind CharacterCache::kind(std::uint16_t id) const { return characterKind(lib_.find(id)); }

const ShapeModel* CharacterCache::shape(std::uint16_t id) const {
  auto it = shapes_.find(id);
  if (it == shapes_.end()) {
    const TagRef* t = lib_.find(id);
    // A missing tag and a failed decode are both stored as an empty optional, and later calls
    // return null without looking again.
    it = shapes_.emplace(id, t ? decodeShape(*t) : std::nullopt).first;
  }
  return it->second ? &*it->second : nullptr;
}

const ShapeModel* CharacterCache::morph(std::uint16_t id, std::uint16_t ratio) const {
  // Id in the upper half, ratio in the lower: id 3 at ratio 5 gives 0x00030005.
  auto key = (std::uint32_t(id) << 16) | ratio;
  if (auto m = morphs_.find(key); m != morphs_.end()) return &m->second;
  // The parsed definition is kept apart from the built shapes, so a new ratio only needs
  // morphAt(), even after morphs_ was emptied.
  auto it = morphDefs_.find(id);
  if (it == morphDefs_.end()) {
    const TagRef* t = lib_.find(id);
    it = morphDefs_.emplace(id, t ? decodeMorph(*t) : std::nullopt).first;
  }
  if (!it->second) return nullptr;
  ShapeModel m = morphAt(*it->second, ratio);
  // May empty morphs_, which ends the life of every pointer handed out by earlier calls of
  // morph().
  bound(morphs_, kMaxMorphs, morphElements_, elementsOf(m));
  return &morphs_.emplace(key, std::move(m)).first->second;
}

const Font* CharacterCache::font(std::uint16_t id) const {
  auto it = fonts_.find(id);
  if (it == fonts_.end()) {
    const TagRef* t = lib_.find(id);
    // Font info tags are filed under the font's id and passed along, because the oldest font tag
    // has no name or character codes of its own.
    auto att = lib_.attachments.find(id);
    it = fonts_
             .emplace(id, t ? decodeFont(*t, att == lib_.attachments.end() ? nullptr : &att->second)
                            : std::nullopt)
             .first;
  }
  return it->second ? &*it->second : nullptr;
}

const StaticText* CharacterCache::text(std::uint16_t id) const {
  auto it = texts_.find(id);
  if (it == texts_.end()) {
    const TagRef* t = lib_.find(id);
    // Text refers to fonts by id. The callback goes through font(), so fonts are decoded once and
    // shared among all texts.
    it = texts_.emplace(id, t ? decodeText(*t, [this](std::uint16_t f) { return font(f); }) : std::nullopt)
             .first;
  }
  return it->second ? &*it->second : nullptr;
}

const EditTextDef* CharacterCache::editText(std::uint16_t id) const {
  auto it = edits_.find(id);
  if (it == edits_.end()) {
    const TagRef* t = lib_.find(id);
    it = edits_.emplace(id, t ? decodeEditText(*t) : std::nullopt).first;
  }
  return it->second ? &*it->second : nullptr;
}

const EditTextLayout* CharacterCache::editLayout(std::uint16_t id, const std::string* current) const {
  const EditTextDef* def = editText(id);
  if (!def) return nullptr;
  // The text itself is part of the key, so changed text is a new entry and old layouts need no
  // invalidation. A null `current` stands for the initial text and shares its entry.
  auto key = std::pair(id, current ? *current : def->initialText);
  if (auto it = editLayouts_.find(key); it != editLayouts_.end()) return &it->second;
  // Uses key.second, so it must come before the key is moved into the map.
  EditTextLayout layout = layoutEditText(*def, key.second, def->hasFont ? font(def->fontId) : nullptr);
  bound(editLayouts_, kMaxLayouts);
  return &editLayouts_.emplace(std::move(key), std::move(layout)).first->second;
}

// Looks for the image in this tint first, then decodes the plain bitmap, or builds the tint from
// the plain one through a second call of itself. Both versions are cached and count towards the
// budget separately.
const QImage* CharacterCache::bitmap(std::uint16_t id, const ColorTransform& cx) const {
  const ImageKey key{id, cx.rm, cx.gm, cx.bm, cx.am, cx.ra, cx.ga, cx.ba, cx.aa};
  if (auto it = images_.find(key); it != images_.end()) {
    // splice() moves the list node itself, so the iterator stored in the entry stays valid.
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    return &it->second.image;
  }
  // Broken ids are remembered without regard to tint, so no other tint tries to decode them again.
  if (brokenBitmaps_.count(id)) return nullptr;
  if (cx.isIdentity()) {
    const TagRef* t = lib_.find(id);
    QImage img = t ? decodeBitmap(*t, lib_.jpegTables) : QImage();
    if (img.isNull()) {
      brokenBitmaps_.insert(id);
      return nullptr;
    }
    return keepImage(key, std::move(img));
  }
  const QImage* plain = bitmap(id);
  if (!plain) return nullptr;
  // applyTint() finishes its copy before keepImage() runs, so it does no harm if the plain image
  // is evicted to make room for the tinted one.
  return keepImage(key, applyTint(*plain, cx));
}

// The key must not be cached yet, or lru_ would list it twice. With a budget of 1000 and 900 in
// use, a new entry of 300 evicts from the back until at most 700 remain.
const QImage* CharacterCache::keepImage(const ImageKey& key, QImage image) const {
  const std::size_t bytes =
      static_cast<std::size_t>(std::max<qsizetype>(image.sizeInBytes(), 0)) + kImageOverhead;
  // The least recently used go until the new one fits; an image larger than the whole budget
  // is kept alone, since the caller is about to draw it.
  while (!lru_.empty() && imageBytes_ + bytes > imageBudget_) {
    // The image is found through the key at the back of the list, so that key may be removed only
    // after the lookup.
    auto victim = images_.find(lru_.back());
    imageBytes_ -= victim->second.bytes;
    images_.erase(victim);
    lru_.pop_back();
  }
  lru_.push_front(key);
  imageBytes_ += bytes;
  auto& entry = images_[key];
  entry = CachedImage{std::move(image), bytes, lru_.begin()};
  // The pointer is good until a later call evicts this entry; callers should draw before asking
  // for more images.
  return &entry.image;
}

std::optional<QSize> CharacterCache::bitmapSize(std::uint16_t id) const {
  // Once bitmap() has failed for an id, no size is given either, even if the header reads well.
  if (brokenBitmaps_.count(id)) return std::nullopt;
  auto it = bitmapSizes_.find(id);
  if (it == bitmapSizes_.end()) {
    const TagRef* t = lib_.find(id);
    // The full name is needed because this member hides the free function of the same name.
    it = bitmapSizes_.emplace(id, t ? movie::render::bitmapSize(*t, lib_.jpegTables) : std::nullopt).first;
  }
  return it->second;
}

const QPainterPath* CharacterCache::outline(std::uint16_t id, std::uint16_t ratio) const {
  CharacterKind k = kind(id);
  // The ratio counts for morph shapes only; for other kinds it is set to 0 so that all ratios
  // share one entry.
  std::uint32_t key = (std::uint32_t(id) << 16) | (k == CharacterKind::MorphShape ? ratio : 0);
  if (auto it = outlines_.find(key); it != outlines_.end()) return &it->second;
  QPainterPath p;
  if (k == CharacterKind::Shape || k == CharacterKind::MorphShape) {
    const ShapeModel* m = k == CharacterKind::Shape ? shape(id) : morph(id, ratio);
    // Failures are not stored here, since the caches behind shape(), morph() and the text methods
    // already remember them.
    if (!m) return nullptr;
    p = m->outline();
  } else if (k == CharacterKind::StaticText) {
    const StaticText* t = text(id);
    if (!t) return nullptr;
    for (const auto& run : t->runs) p.addPath(run.path);
  } else if (k == CharacterKind::EditText) {
    const EditTextDef* d = editText(id);
    if (!d) return nullptr;
    // An edit field's outline is its box and does not depend on the text in it.
    p.addRect(QRectF(d->bounds.xmin, d->bounds.ymin, d->bounds.width(), d->bounds.height()));
  } else {
    return nullptr;
  }
  bound(outlines_, kMaxMorphs, outlineElements_, static_cast<std::size_t>(p.elementCount()));
  return &outlines_.emplace(key, std::move(p)).first->second;
}

// The point is in the character's own coordinates, so the caller has to undo any placement first.
// Kinds not listed, bitmaps among them, are never hit.
bool CharacterCache::hitTest(std::uint16_t id, double x, double y, std::uint16_t ratio) const {
  QPointF p(x, y);
  switch (kind(id)) {
    case CharacterKind::Shape: {
      const ShapeModel* m = shape(id);
      return m && hitModel(*m, p);
    }
    case CharacterKind::MorphShape: {
      const ShapeModel* m = morph(id, ratio);
      return m && hitModel(*m, p);
    }
    case CharacterKind::StaticText: {
      const StaticText* t = text(id);
      if (!t) return false;
      for (const auto& run : t->runs) {
        if (run.path.contains(p)) return true;
      }
      return false;
    }
    case CharacterKind::EditText: {
      const EditTextDef* d = editText(id);
      // The right and bottom edges are outside, so two fields that touch never both claim a point.
      return d && x >= d->bounds.xmin && x < d->bounds.xmax && y >= d->bounds.ymin && y < d->bounds.ymax;
    }
    default:
      return false;
  }
}

std::optional<Rect> CharacterCache::bounds(std::uint16_t id) const {
  switch (kind(id)) {
    case CharacterKind::Shape: {
      const ShapeModel* m = shape(id);
      return m ? std::optional<Rect>(m->bounds) : std::nullopt;
    }
    case CharacterKind::MorphShape: {
      // Copied at once: building the second shape may start the bounded cache over.
      const ShapeModel* a = morph(id, 0);
      if (!a) return std::nullopt;
      Rect first = a->bounds;
      // 65535 is the highest ratio. The result encloses both end shapes: left edges of 0 and -40
      // give -40.
      const ShapeModel* b = morph(id, 65535);
      if (!b) return std::nullopt;
      return Rect{std::min(first.xmin, b->bounds.xmin), std::max(first.xmax, b->bounds.xmax),
                  std::min(first.ymin, b->bounds.ymin), std::max(first.ymax, b->bounds.ymax)};
    }
    case CharacterKind::StaticText: {
      const StaticText* t = text(id);
      return t ? std::optional<Rect>(t->bounds) : std::nullopt;
    }
    case CharacterKind::EditText: {
      const EditTextDef* d = editText(id);
      return d ? std::optional<Rect>(d->bounds) : std::nullopt;
    }
    case CharacterKind::Bitmap: {
      const auto size = bitmapSize(id);
      if (!size) return std::nullopt;
      // Bounds are in units of 1/20 pixel, so a bitmap of 100 x 50 pixels is 2000 x 1000.
      return Rect{0, size->width() * 20, 0, size->height() * 20};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace movie::render
