#include "movie/render/renderer.h"

#include <QPainter>
#include <QPaintDevice>
#include <QRegion>
#include <map>
#include <optional>
#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>
#include <functional>
#include <unordered_set>
#include <vector>

#include "blend.h"
#include "character_cache.h"
#include "drawing_model.h"
#include "filters.h"
#include "layers.h"
#include "paint.h"
#include "scale9.h"
#include "video_cache.h"

namespace movie::render {
namespace {

// Sprites nest sprites; a tree deeper than this is not drawn further (guards against a
// runtime that builds a cycle or runaway nesting).
constexpr int kMaxDepth = 64;

Qt::PenCapStyle capOf(int c) { return c == 1 ? Qt::FlatCap : c == 2 ? Qt::SquareCap : Qt::RoundCap; }
Qt::PenJoinStyle joinOf(int j) { return j == 1 ? Qt::BevelJoin : j == 2 ? Qt::SvgMiterJoin : Qt::RoundJoin; }

void addSignature(std::vector<double>& s, const DisplayNode& n, int level) {
  if (level > kMaxDepth) return;
  const Matrix& m = n.matrix();
  const ColorTransform& c = n.colorTransform();
  s.insert(s.end(), {double(n.characterId()),
                     double(n.depth()),
                     m.a,
                     m.b,
                     m.c,
                     m.d,
                     m.tx,
                     m.ty,
                     double(c.rm),
                     double(c.gm),
                     double(c.bm),
                     double(c.am),
                     double(c.ra),
                     double(c.ga),
                     double(c.ba),
                     double(c.aa),
                     double(n.ratio()),
                     double(n.clipDepth()),
                     double(n.visible()),
                     double(n.childCount())});
  if (hasEffects(n)) {
    s.push_back(double(n.blendMode()) + (n.cacheAsBitmap() ? 100 : 0));
    if (const FilterList* f = n.filters()) s.push_back(double(filterHash(*f) & 0xFFFFFFFFFFFFull));
  }
  if (const VideoSource* v = n.videoSource()) s.push_back(double(v->serial() & 0xFFFFFFFFFFFFull));
  if (const std::string* t = n.editText()) {
    s.push_back(double(t->size()));
    s.push_back(double(std::hash<std::string>()(*t) & 0xFFFFFFFFFFFFull));
  }
  if (const Drawing* d = n.drawing()) s.push_back(double(d->revision));
  if (const TextLook* look = n.textLook()) s.push_back(double(look->revision));
  if (const TextRestyle* r = n.textRestyle()) s.push_back(double(r->revision));
  if (const BitmapPixels* px = n.bitmapPixels())
    s.push_back(double(px->revision) + (n.bitmapSmoothing() ? 0.5 : 0));
  if (const Drawing* d = n.drawing())
    for (const DrawingPath& path : d->paths)
      if (path.fill && path.fill->pixels) s.push_back(double(path.fill->pixels->revision));
  if (const Rect* g = n.scale9Grid())
    s.insert(s.end(), {double(g->xmin), double(g->xmax), double(g->ymin), double(g->ymax)});
  if (const Rect* r = n.scrollRect())
    s.insert(s.end(), {double(r->xmin), double(r->xmax), double(r->ymin), double(r->ymax)});
  for (std::size_t i = 0; i < n.childCount(); ++i) {
    if (const DisplayNode* ch = n.child(i)) addSignature(s, *ch, level + 1);
  }
  if (const CharacterLibrary* lib = n.library())
    s.push_back(double(reinterpret_cast<std::uintptr_t>(lib) & 0xFFFFFFFFFFFFull));
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}
std::uint64_t mixDouble(std::uint64_t h, double v) { return mix(h, std::bit_cast<std::uint64_t>(v + 0.0)); }

// A drawn character in a frame: everything that decides its pixels, and where they go.
struct Item {
  std::uint64_t hash;
  QRect bounds;  // device pixels
  auto key() const { return std::tuple(hash, bounds.x(), bounds.y(), bounds.width(), bounds.height()); }
};

enum class Plain { No, NoEffects, InOwnLayer };

// Each open layer holds a picture while the clips inside it draw; deeper ones draw plainly.
constexpr int kMaxLayerNesting = 8;

// Filter work per frame (pixel operations; about a tenth of a second on one core).
constexpr std::int64_t kFilterBudget = std::int64_t{96} << 20;

// Script drawings drawn per frame, in segments: past it the rest of the drawings are left out
// of that frame (a script can make far more than a frame can fill in time).
constexpr std::int64_t kDrawingBudget = 100000;

// Beyond these, painting the whole frame is cheaper than working out regions.
constexpr std::size_t kMaxDirtyItems = 256;
constexpr double kMaxDirtyShare = 0.6;

}  // namespace

struct Renderer::Impl {
  explicit Impl(const CharacterLibrary& lib) : baseCache(lib), grids(lib), videos(lib), geometry(*this) {}

  // Characters of the first movie, and of each movie loaded into a clip (by its library,
  // which the display tree's owner keeps alive as long as the tree shows it).
  CharacterCache baseCache;
  mutable std::unordered_map<const CharacterLibrary*, std::unique_ptr<CharacterCache>> loadedCaches;
  CharacterCache* current = &baseCache;
  CharacterCache& cache() { return *current; }
  CharacterCache& cacheFor(const CharacterLibrary& lib) const {
    if (&lib == &baseCache.library()) return const_cast<CharacterCache&>(baseCache);
    auto& c = loadedCaches[&lib];
    if (!c) c = std::make_unique<CharacterCache>(lib);
    return *c;
  }
  // Inside a node that shows a loaded movie, its children's ids name that movie's characters.
  struct LibraryScope {
    Impl& d;
    CharacterCache* saved;
    LibraryScope(Impl& impl, const DisplayNode& n) : d(impl), saved(impl.current) {
      if (const CharacterLibrary* lib = n.library()) d.current = &d.cacheFor(*lib);
    }
    ~LibraryScope() { d.current = saved; }
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;
  };
  // Hit tests and bounds, answered from the right movie's characters.
  struct Geometry : ShapeGeometry {
    explicit Geometry(const Impl& impl) : d(impl) {}
    const Impl& d;
    bool hitTest(std::uint16_t id, double x, double y, std::uint16_t ratio) const override {
      return d.baseCache.hitTest(id, x, y, ratio);
    }
    std::optional<Rect> bounds(std::uint16_t id) const override { return d.baseCache.bounds(id); }
    const ShapeGeometry& of(const CharacterLibrary& lib) const override { return d.cacheFor(lib); }
    bool textSize(const TextLook& look, const std::string& text, double& width,
                  double& height) const override {
      const EditTextLayout l = d.layoutLook(d.baseCache, look, text, false);
      width = l.textWidth;
      height = l.textHeight;
      return true;
    }
    std::optional<bool> hitsDrawing(const Drawing& drawing, double x, double y) const override {
      return hitModel(const_cast<Impl&>(d).drawings.model(drawing), QPointF(x, y));
    }
    bool libraryBitmap(std::uint16_t id, BitmapPixels& out) const override;
    bool drawInto(const DisplayNode& node, const Matrix& toPixels, const ColorTransform& cx, bool smooth,
                  BitmapPixels& into) const override {
      return const_cast<Impl&>(d).drawInto(node, toPixels, cx, smooth, into);
    }
  };
  DrawingCache drawings;  // script drawings as shape models
  // The layout of each script-made text field lately drawn, with the look revision and the
  // text (by hash and length) it was made for.
  struct ScriptTextLayout {
    std::uint64_t revision = 0;
    std::size_t textHash = 0, textSize = 0;
    EditTextLayout layout;
  };
  std::map<const DisplayNode*, ScriptTextLayout> scriptTextLayouts;
  // Pictures of scripts' bitmaps, by their pixels; the revision tells a stale one.
  struct ScriptImage {
    std::uint64_t revision = 0;
    ColorTransform cx;
    QImage image;
  };
  std::map<const BitmapPixels*, ScriptImage> scriptImages;
  std::size_t scriptImageBytes = 0;
  static constexpr std::size_t kMaxScriptImageBytes = std::size_t{256} << 20;

  const QImage* scriptImage(const BitmapPixels& px, const ColorTransform& cx) {
    if (px.width <= 0 || px.height <= 0 || px.argb.size() != std::size_t(px.width) * std::size_t(px.height))
      return nullptr;
    auto it = scriptImages.find(&px);
    if (it != scriptImages.end() && it->second.revision == px.revision && it->second.cx == cx)
      return &it->second.image;
    const std::size_t bytes = std::size_t(px.width) * std::size_t(px.height) * 4;
    if (it != scriptImages.end()) scriptImageBytes -= std::size_t(it->second.image.sizeInBytes());
    if (it == scriptImages.end() &&
        (scriptImages.size() >= 64 || scriptImageBytes + bytes > kMaxScriptImageBytes)) {
      scriptImages.clear();
      scriptImageBytes = 0;
    }
    ScriptImage& e = scriptImages[&px];
    e.revision = px.revision;
    e.cx = cx;
    e.image = QImage(px.width, px.height, QImage::Format_ARGB32);
    for (int y = 0; y < px.height; ++y) {
      auto* row = reinterpret_cast<QRgb*>(e.image.scanLine(y));
      const std::uint32_t* from = px.argb.data() + std::size_t(y) * std::size_t(px.width);
      for (int x = 0; x < px.width; ++x) {
        const std::uint32_t c = from[x];
        Rgba v{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(c >> 24)};
        if (!cx.isIdentity()) v = cx.apply(v);
        row[x] = qRgba(v.r, v.g, v.b, v.a);
      }
    }
    e.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    scriptImageBytes += std::size_t(e.image.sizeInBytes());
    return &e.image;
  }
  ScalingGrids grids;
  VideoCache videos;
  Geometry geometry;
  LayerCache layerCache;
  int layerNesting = 0;  // off-screen layers open around the node being drawn
  std::unordered_set<std::uint16_t> oversizeWarned, costWarned;
  std::int64_t filterBudget = 0;   // pixel operations the filters of this draw may still spend
  std::int64_t drawingBudget = 0;  // drawing segments this draw may still fill
  bool drawingWarned = false;
  Quality quality = Quality::High;
  DrawStats stats;

  // The previous frame, to copy when nothing changed.
  QImage frame;
  std::vector<double> signature;              // of a tree compared by value
  std::optional<std::uint64_t> lastRevision;  // of a tree that counts its changes
  const DisplayNode* lastRoot = nullptr;      // null: nothing drawn yet
  Rect lastStage;
  Rgba lastBackground;
  Quality lastQuality = Quality::High;
  StageView view, lastView;
  bool smoothPending = false;  // bitmaps were drawn rough because the scene moved

  // Per draw
  bool animating = false;
  bool roughBitmaps = false;
  double stageScale = 1;            // device pixels per stage twip
  std::vector<QPainterPath> clips;  // device coordinates, intersected
  QPainterPath stageClip;
  std::vector<Item> items, lastItems;
  bool partial = false;
  QRegion dirty;  // what a partial frame paints

  void applyClips(QPainter& p) {
    p.setTransform(QTransform());
    if (partial) {
      p.setClipRegion(dirty, Qt::ReplaceClip);
      p.setClipPath(stageClip, Qt::IntersectClip);
    } else {
      p.setClipPath(stageClip, Qt::ReplaceClip);
    }
    for (const QPainterPath& c : clips) p.setClipPath(c, Qt::IntersectClip);
  }

  // Device pixels a character can touch, with room for antialiasing and hairlines; empty for
  // what draws nothing.
  QRect deviceBounds(const DisplayNode& n, const QTransform& t) {
    std::uint16_t id = n.characterId();
    QRectF extent;
    double stroke = 0;
    if (const Drawing* d = n.drawing()) {
      const ShapeModel& m = drawings.model(*d);
      extent = m.extent;
      stroke = m.maxStroke;
    } else if (const TextLook* look = n.textLook()) {
      extent = QRectF(look->bounds.xmin, look->bounds.ymin, look->bounds.width(), look->bounds.height());
    } else if (const BitmapPixels* px = n.bitmapPixels()) {
      extent = QRectF(0, 0, px->width * 20.0, px->height * 20.0);
    } else
      switch (id == 0 ? CharacterKind::None : cache().kind(id)) {
        case CharacterKind::Shape:
        case CharacterKind::MorphShape: {
          const ShapeModel* m =
              cache().kind(id) == CharacterKind::Shape ? cache().shape(id) : cache().morph(id, n.ratio());
          if (!m) return {};
          extent = m->extent;
          stroke = m->maxStroke;
          break;
        }
        case CharacterKind::StaticText:
          if (const StaticText* st = cache().text(id)) {
            for (const TextRun& run : st->runs) extent |= run.path.boundingRect();
          }
          break;
        case CharacterKind::EditText:
          if (const EditTextDef* e = cache().editText(id)) {
            extent = QRectF(e->bounds.xmin, e->bounds.ymin, e->bounds.width(), e->bounds.height());
          }
          break;
        case CharacterKind::Bitmap:
          if (const auto size = cache().bitmapSize(id))
            extent = QRectF(0, 0, size->width() * 20.0, size->height() * 20.0);
          break;
        case CharacterKind::None:
        case CharacterKind::Button:
        case CharacterKind::Sprite:
          break;
        default:  // video streams, and the characters a script's video is placed over
          extent = videos.extent(id);
          break;
      }
    if (extent.isNull()) return {};
    double pad = 2 + stroke / 2 * stageScale;
    QRectF r = t.mapRect(extent).adjusted(-pad, -pad, pad, pad);
    constexpr double kLimit = 1e7;  // keeps absurd coordinates inside int range
    r = r.intersected(QRectF(-kLimit, -kLimit, 2 * kLimit, 2 * kLimit));
    return r.toAlignedRect();
  }

  QRect subtreeBounds(const DisplayNode& n, const QTransform& parent, int level) {
    if (level > kMaxDepth) return {};
    LibraryScope scope(*this, n);
    QTransform t = toQt(n.matrix()) * parent;
    QRect b = deviceBounds(n, t);
    for (std::size_t i = 0; i < n.childCount(); ++i) {
      const DisplayNode* ch = n.child(i);
      if (ch && ch->visible() && ch->clipDepth() == 0) b |= subtreeBounds(*ch, t, level + 1);
    }
    const FilterList* f = n.filters();
    if (f && !f->empty() && !b.isEmpty()) b = b.marginsAdded(filterMargins(*f, stageScale * 20, quality));
    return b;
  }

  // The frame's characters in drawing order, walked the way drawChildren walks them. A
  // character's hash covers its place in the tree and the clip layers over it, so that a
  // change of either marks it changed.
  void collectItems(const DisplayNode& n, const QTransform& t, const ColorTransform& cx,
                    std::uint64_t context, int level) {
    if (level > kMaxDepth) return;
    LibraryScope scope(*this, n);
    if (const CharacterLibrary* lib = n.library())
      context = mix(context, reinterpret_cast<std::uintptr_t>(lib));
    std::vector<std::pair<std::uint16_t, std::uint64_t>> active;
    for (std::size_t i = 0; i < n.childCount(); ++i) {
      const DisplayNode* ch = n.child(i);
      if (!ch) continue;
      std::erase_if(active, [&](const auto& a) { return ch->depth() > a.first; });
      if (!ch->visible()) continue;
      std::uint64_t h = context;
      for (const auto& a : active) h = mix(h, a.second);
      QTransform ct = toQt(ch->matrix()) * t;
      ColorTransform ccx = ch->colorTransform().then(cx);
      h = mix(h, std::uint64_t(ch->depth()) << 32 | std::uint64_t(ch->characterId()) << 16 | ch->ratio());
      for (double v : {ct.m11(), ct.m12(), ct.m21(), ct.m22(), ct.dx(), ct.dy()}) h = mixDouble(h, v);
      for (int v : {ccx.rm, ccx.gm, ccx.bm, ccx.am, ccx.ra, ccx.ga, ccx.ba, ccx.aa})
        h = mix(h, std::uint64_t(std::uint16_t(v)));
      if (const std::string* text = ch->editText())
        h = mix(h, std::uint64_t(std::hash<std::string>()(*text)));
      if (const VideoSource* v = ch->videoSource()) h = mix(h, v->serial());
      if (const Drawing* d = ch->drawing()) h = mix(h, d->revision);
      if (const TextLook* look = ch->textLook()) h = mix(h, look->revision);
      if (const TextRestyle* r = ch->textRestyle()) h = mix(h, r->revision);
      if (const BitmapPixels* px = ch->bitmapPixels()) h = mix(mix(h, px->revision), ch->bitmapSmoothing());
      // A scroll box cuts everything inside: its change marks what it holds changed.
      if (const Rect* r = ch->scrollRect())
        for (Twips v : {r->xmin, r->xmax, r->ymin, r->ymax}) h = mix(h, std::uint64_t(std::uint32_t(v)));
      Matrix maskToParent;
      if (const DisplayNode* mk = ch->mask(maskToParent)) {
        const Matrix& mm = mk->matrix();
        for (double v : {maskToParent.a, maskToParent.b, maskToParent.c, maskToParent.d, maskToParent.tx,
                         maskToParent.ty, mm.a, mm.b, mm.c, mm.d, mm.tx, mm.ty})
          h = mixDouble(h, v);
      }
      if (ch->clipDepth() > 0) {
        h = mix(h, std::uint64_t(ch->clipDepth()) | std::uint64_t(0xC11B) << 16);
        items.push_back({h, subtreeBounds(*ch, t, level)});
        active.emplace_back(ch->clipDepth(), h);
        continue;
      }
      if (hasEffects(*ch)) {
        // Filters and blends draw the clip as one picture: one item covers it all.
        std::vector<Item> outer;
        std::swap(items, outer);
        QRect b = deviceBounds(*ch, ct);
        if (!b.isEmpty()) items.push_back({h, b});
        if (ch->childCount() > 0) collectItems(*ch, ct, ccx, h, level + 1);
        std::uint64_t group =
            mix(h, std::uint64_t(ch->blendMode()) | std::uint64_t(ch->cacheAsBitmap()) << 8);
        if (const FilterList* f = ch->filters()) group = mix(group, filterHash(*f));
        QRect all;
        for (const Item& it : items) {
          group = mix(mix(group, it.hash),
                      std::uint64_t(std::uint32_t(it.bounds.x())) << 32 | std::uint32_t(it.bounds.y()));
          all |= it.bounds;
        }
        std::swap(items, outer);
        if (const FilterList* f = ch->filters(); f && !all.isEmpty())
          all = all.marginsAdded(filterMargins(*f, stageScale * 20, quality));
        if (!all.isEmpty()) items.push_back({group, all});
        continue;
      }
      QRect b = deviceBounds(*ch, ct);
      if (!b.isEmpty()) items.push_back({h, b});
      if (ch->childCount() > 0) collectItems(*ch, ct, ccx, h, level + 1);
    }
  }

  // What changed between two frames: the places of characters that are not in both.
  static std::optional<QRegion> changedRegion(std::vector<Item> a, std::vector<Item> b) {
    auto less = [](const Item& x, const Item& y) { return x.key() < y.key(); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    std::vector<QRect> rects;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
      if (j == b.size() || (i < a.size() && less(a[i], b[j]))) {
        rects.push_back(a[i++].bounds);
      } else if (i == a.size() || less(b[j], a[i])) {
        rects.push_back(b[j++].bounds);
      } else {
        ++i;
        ++j;
      }
      if (rects.size() > kMaxDirtyItems) return std::nullopt;
    }
    QRegion r;
    for (const QRect& rect : rects) r += rect;
    return r;
  }

  bool smoothBitmap(bool fillSmooth) {
    if (!fillSmooth || quality == Quality::Low || quality == Quality::Medium) return false;
    if (quality == Quality::High && animating) {
      roughBitmaps = true;
      return false;
    }
    return true;
  }

  void setShapeHints(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, quality != Quality::Low);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  }

  void drawBitmapFill(QPainter& p, const QPainterPath& path, const FillStyle& fill, const ColorTransform& cx,
                      const QTransform& t) {
    if (!fill.pixels && fill.bitmapId == 0xFFFF) return;
    const QImage* img = fill.pixels ? scriptImage(*fill.pixels, cx) : cache().bitmap(fill.bitmapId, cx);
    if (!img) return;
    QTransform bm = toQt(fill.matrix);
    bool smooth = smoothBitmap(fill.smooth);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.setRenderHint(QPainter::Antialiasing, quality != Quality::Low);
    if (fill.repeat) {
      QBrush brush(*img);
      brush.setTransform(bm);
      p.setTransform(t);
      p.fillPath(path, brush);
    } else if (bm.isInvertible()) {
      // Clipped: the image once, its edge pixels stretched over the rest of the shape.
      p.save();
      p.setTransform(t);
      p.setClipPath(path, Qt::IntersectClip);
      p.setTransform(bm * t);
      QRectF area = bm.inverted().mapRect(path.boundingRect()).united(QRectF(img->rect()));
      const double w = img->width(), h = img->height();
      const double l = area.left(), r = area.right(), tp = area.top(), b = area.bottom();
      struct Piece {
        QRectF dst, src;
      };
      const Piece pieces[] = {
          {{0, 0, w, h}, {0, 0, w, h}},
          {{l, 0, -l, h}, {0, 0, 1, h}},
          {{w, 0, r - w, h}, {w - 1, 0, 1, h}},
          {{0, tp, w, -tp}, {0, 0, w, 1}},
          {{0, h, w, b - h}, {0, h - 1, w, 1}},
          {{l, tp, -l, -tp}, {0, 0, 1, 1}},
          {{w, tp, r - w, -tp}, {w - 1, 0, 1, 1}},
          {{l, h, -l, b - h}, {0, h - 1, 1, 1}},
          {{w, h, r - w, b - h}, {w - 1, h - 1, 1, 1}},
      };
      for (const Piece& piece : pieces) {
        if (piece.dst.width() > 0 && piece.dst.height() > 0) p.drawImage(piece.dst, *img, piece.src);
      }
      p.restore();
    }
    setShapeHints(p);
  }

  QPen makePen(const LineStyle& line, const ColorTransform& cx, const QTransform& t) {
    QBrush brush;
    if (line.hasFill) {
      if (line.fill.kind == FillStyle::Kind::Bitmap) {
        const QImage* img = line.fill.pixels               ? scriptImage(*line.fill.pixels, cx)
                            : line.fill.bitmapId == 0xFFFF ? nullptr
                                                           : cache().bitmap(line.fill.bitmapId, cx);
        if (img) {
          brush = QBrush(*img);
          brush.setTransform(toQt(line.fill.matrix));
        }
      } else {
        brush = gradientBrush(line.fill, cx);
      }
    } else {
      brush = QBrush(toQColor(cx.apply(line.color)));
    }
    QPen pen(brush, line.width, Qt::SolidLine, capOf(line.startCap), joinOf(line.join));
    if (line.join == 2) pen.setMiterLimit(std::max(1.0, line.miterLimit));
    double scale = std::sqrt(std::abs(t.determinant()));
    if (line.noHScale || line.noVScale) {
      pen.setCosmetic(true);
      pen.setWidthF(std::max(1.0, line.width * stageScale));
    } else if (line.width * scale < 1.0) {
      // Hairlines and strokes scaled below a pixel stay one device pixel wide.
      pen.setCosmetic(true);
      pen.setWidthF(1.0);
    }
    return pen;
  }

  void drawShape(QPainter& p, const ShapeModel& m, const QTransform& t, const ColorTransform& cx) {
    ++stats.nodesDrawn;
    for (const ShapeLayer& layer : m.layers) {
      for (const auto& [fill, path] : layer.fills) {
        if (fill.kind == FillStyle::Kind::Bitmap) {
          drawBitmapFill(p, path, fill, cx, t);
          continue;
        }
        if (fill.kind == FillStyle::Kind::Solid && cx.apply(fill.color).a == 0) continue;
        p.setTransform(t);
        p.fillPath(path, gradientBrush(fill, cx));
      }
      for (const auto& [line, path] : layer.strokes) {
        if (!line.hasFill && cx.apply(line.color).a == 0) continue;
        p.setTransform(t);
        p.strokePath(path, makePen(line, cx, t));
      }
    }
  }

  void drawRuns(QPainter& p, const std::vector<TextRun>& runs, const QTransform& t,
                const ColorTransform& cx) {
    ++stats.nodesDrawn;
    p.setTransform(t);
    for (const TextRun& run : runs) {
      Rgba c = cx.apply(run.color);
      if (c.a != 0) p.fillPath(run.path, toQColor(c));
    }
  }

  // A script's text field as the definition a DefineEditText would give, laid out with the
  // device font.
  static EditTextDef defOf(const TextLook& look) {
    EditTextDef d;
    d.bounds = look.bounds;
    d.hasText = true;
    d.wordWrap = look.wordWrap;
    d.multiline = look.multiline;
    d.password = look.password;
    d.border = look.border || look.background;
    d.html = look.html;
    d.height = look.height;
    d.color = look.color;
    d.align = look.align;
    d.leftMargin = look.leftMargin;
    d.rightMargin = look.rightMargin;
    d.indent = look.indent;
    d.leading = look.leading;
    d.deviceName = look.font;
    d.deviceBold = look.bold;
    d.deviceItalic = look.italic;
    d.underline = look.underline;
    d.fontId = look.fontId;
    d.hasFont = d.useOutlines = look.fontId != 0;
    return d;
  }

  // A script's field laid out with its spans, its embedded fonts from `c`.
  static EditTextLayout layoutLook(const CharacterCache& c, const TextLook& look, const std::string& text,
                                   bool glyphs = true) {
    const FontLookup fonts = [&c](std::uint16_t id) {
      const Font* f = c.font(id);
      return f && f->hasOutlines ? f : nullptr;
    };
    return layoutEditText(defOf(look), text, look.fontId ? fonts(look.fontId) : nullptr, &look.spans, &fonts,
                          glyphs);
  }

  const EditTextLayout& scriptTextLayout(const DisplayNode& n, const TextLook& look,
                                         const std::string& text) {
    const std::size_t hash = std::hash<std::string>()(text);
    auto it = scriptTextLayouts.find(&n);
    if (it != scriptTextLayouts.end() && it->second.revision == look.revision &&
        it->second.textHash == hash && it->second.textSize == text.size())
      return it->second.layout;
    if (it == scriptTextLayouts.end() && scriptTextLayouts.size() >= 256) scriptTextLayouts.clear();
    ScriptTextLayout& e = scriptTextLayouts[&n];
    e = {look.revision, hash, text.size(), layoutLook(cache(), look, text)};
    return e.layout;
  }

  void drawEditText(QPainter& p, const DisplayNode& n, const QTransform& t, const ColorTransform& cx) {
    std::optional<EditTextDef> own;
    const TextLook* look = n.textLook();
    if (look) own = defOf(*look);
    const EditTextDef* def = look ? &*own : cache().editText(n.characterId());
    const EditTextLayout* layout = look
                                       ? (n.editText() ? &scriptTextLayout(n, *look, *n.editText()) : nullptr)
                                       : cache().editLayout(n.characterId(), n.editText());
    if (!def || !layout) return;
    ++stats.nodesDrawn;
    QRectF box(def->bounds.xmin, def->bounds.ymin, def->bounds.width(), def->bounds.height());
    p.save();
    p.setTransform(t);
    const TextRestyle* restyle = look ? nullptr : n.textRestyle();
    if (restyle && (restyle->border || restyle->background)) {
      const bool border = restyle->border.value_or(def->border),
                 background = restyle->background.value_or(def->border);
      QPen pen(toQColor(cx.apply(restyle->borderColor)), 1);
      pen.setCosmetic(true);
      p.setPen(border ? pen : QPen(Qt::NoPen));
      p.setBrush(background ? QBrush(toQColor(cx.apply(restyle->backgroundColor))) : QBrush(Qt::NoBrush));
      if (border || background) p.drawRect(box);
    } else if (look && (look->border || look->background)) {
      QPen pen(toQColor(cx.apply(look->borderColor)), 1);
      pen.setCosmetic(true);
      p.setPen(look->border ? pen : QPen(Qt::NoPen));
      p.setBrush(look->background ? QBrush(toQColor(cx.apply(look->backgroundColor))) : QBrush(Qt::NoBrush));
      p.drawRect(box);
    } else if (def->border) {
      QPen pen(toQColor(cx.apply({0, 0, 0, 255})), 1);
      pen.setCosmetic(true);
      p.setPen(pen);
      p.setBrush(toQColor(cx.apply({255, 255, 255, 255})));
      p.drawRect(box);
    }
    p.setClipRect(box, Qt::IntersectClip);
    for (const TextRun& run : layout->runs) {
      Rgba c = cx.apply(restyle && restyle->color ? *restyle->color : run.color);
      if (c.a != 0) p.fillPath(run.path, toQColor(c));
    }
    p.restore();
  }

  void drawBitmapCharacter(QPainter& p, std::uint16_t id, const QTransform& t, const ColorTransform& cx) {
    const QImage* img = cache().bitmap(id, cx);
    if (!img) return;
    ++stats.nodesDrawn;
    p.setTransform(QTransform::fromScale(20, 20) * t);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smoothBitmap(true));
    p.drawImage(QPointF(0, 0), *img);
    setShapeHints(p);
  }

  // What a clip layer lets through, in device coordinates.
  void collectOutline(const DisplayNode& n, const QTransform& parent, QPainterPath& out, int level) {
    if (level > kMaxDepth) return;
    LibraryScope scope(*this, n);
    QTransform t = toQt(n.matrix()) * parent;
    if (const Drawing* d = n.drawing()) {
      QPainterPath mapped = t.map(drawings.model(*d).outline());
      if (!mapped.isEmpty()) out = out.isEmpty() ? mapped : unite(out, mapped);
    } else if (const QPainterPath* o = cache().outline(n.characterId(), n.ratio())) {
      QPainterPath mapped = t.map(*o);
      out = out.isEmpty() ? mapped : unite(out, mapped);
    } else if (cache().kind(n.characterId()) == CharacterKind::Bitmap) {
      if (const auto size = cache().bitmapSize(n.characterId())) {
        QPainterPath r;
        r.addRect(QRectF(0, 0, size->width() * 20.0, size->height() * 20.0));
        out = out.isEmpty() ? t.map(r) : unite(out, t.map(r));
      }
    }
    for (std::size_t i = 0; i < n.childCount(); ++i) {
      const DisplayNode* ch = n.child(i);
      if (ch && ch->visible() && ch->clipDepth() == 0) collectOutline(*ch, t, out, level + 1);
    }
  }

  // The node and its children drawn into a transparent image covering `area` (device pixels
  // of `p`), with the parent's transform but none of the colour transforms above it.
  QImage renderLayer(const DisplayNode& n, const QTransform& parent, int level, QRect area) {
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    std::vector<QPainterPath> outerClips = std::move(clips);
    clips.clear();
    QPainterPath outerStage = stageClip;
    const bool outerPartial = partial;
    stageClip = QPainterPath();
    stageClip.addRect(QRectF(0, 0, area.width(), area.height()));
    partial = false;
    ++layerNesting;
    {
      QPainter lp(&layer);
      applyClips(lp);
      setShapeHints(lp);
      drawNode(lp, n, parent * QTransform::fromTranslate(-area.x(), -area.y()), ColorTransform{}, level,
               nullptr, Plain::InOwnLayer);
    }
    --layerNesting;
    clips = std::move(outerClips);
    stageClip = outerStage;
    partial = outerPartial;
    return layer;
  }

  // Filters, blend modes and cacheAsBitmap: the clip through an off-screen layer. False when
  // the layer would be too large; the clip is then drawn plainly.
  bool drawLayered(QPainter& p, const DisplayNode& n, const QTransform& parent, const ColorTransform& pc,
                   int level) {
    const BlendMode mode = n.blendMode();
    // Alpha and erase work on the layer of a parent; on the stage itself they have nothing to cut.
    if ((mode == BlendMode::Alpha || mode == BlendMode::Erase) && layerNesting == 0) return true;
    if (layerNesting >= kMaxLayerNesting) return false;
    const FilterList* filters = n.filters();
    const bool filtered = filters && !filters->empty();
    const QRect content = subtreeBounds(n, parent, level);  // grown by the filters already
    if (content.isEmpty() || (partial && !dirty.intersects(content))) return true;
    const QMargins pad = filtered ? filterMargins(*filters, stageScale * 20, quality) : QMargins();
    const QRect visible = QRect(0, 0, p.device()->width(), p.device()->height()).marginsAdded(pad);
    bool cached = n.cacheAsBitmap();
    QRect area = content;
    if (!cached || layerTooLarge(area.size())) {
      cached = false;
      area = content.intersected(visible);
    }
    if (area.isEmpty()) return true;
    if (layerTooLarge(area.size())) {
      if (oversizeWarned.insert(n.characterId()).second)
        qWarning(
            "movie: the layer of character %u (%d x %d pixels) is too large; drawn without its filters and "
            "blend",
            unsigned(n.characterId()), area.width(), area.height());
      return false;
    }
    const QTransform t = toQt(n.matrix()) * parent;
    // Whole device pixels of the node's origin (kept inside int range for absurd matrices).
    const QPoint origin(int(std::clamp(std::floor(t.dx()), -1e7, 1e7)),
                        int(std::clamp(std::floor(t.dy()), -1e7, 1e7)));
    std::uint64_t key = 0;
    QImage layer;
    if (cached) {
      key = layerKey(contentHash(n, kMaxDepth - level), t, int(quality), stageScale);
      if (const LayerCache::Entry* e = layerCache.find(&n, key)) {
        layer = e->image;
        area = QRect(origin + e->offset, e->image.size());
        ++stats.layersFromCache;
      }
    }
    if (layer.isNull()) {
      layer = renderLayer(n, parent, level, area);
      if (filtered) {
        const std::int64_t cost = filterCost(*filters, area.size(), stageScale * 20, quality);
        if (cost <= filterBudget) {
          filterBudget -= cost;
          applyFilters(layer, *filters, stageScale * 20, quality);
        } else {
          cached = false;  // try again on a later frame
          if (costWarned.insert(n.characterId()).second)
            qWarning("movie: the filters of character %u cost more than a frame allows; drawn without them",
                     unsigned(n.characterId()));
        }
      }
      if (cached) layerCache.store(&n, key, layer, area.topLeft() - origin);
    }
    ++stats.layersDrawn;
    ++stats.nodesDrawn;
    applyColorTransform(layer, n.colorTransform().then(pc));
    compositeLayer(p, layer, area.topLeft(), mode);
    return true;
  }

  // A sprite or button with a scale-9 grid, scaled on axis-aligned matrices: each of the nine
  // cells drawn under its own matrix and clipped to its place, edges on whole device pixels.
  bool drawScaleGrid(QPainter& p, const DisplayNode& n, const QTransform& parent, const ColorTransform& pc,
                     int level, Plain plain) {
    if (n.childCount() == 0) return false;
    const Rect* grid = n.scale9Grid()    ? n.scale9Grid()
                       : n.characterId() ? grids.find(n.characterId())
                                         : nullptr;
    const Matrix& m = n.matrix();
    if (!grid || m.b != 0 || m.c != 0 || parent.type() > QTransform::TxScale) return false;
    if (std::abs(m.a - 1) < 1e-9 && std::abs(m.d - 1) < 1e-9) return false;
    QRectF local;
    for (std::size_t i = 0; i < n.childCount(); ++i) {
      const DisplayNode* ch = n.child(i);
      if (ch && ch->visible() && ch->clipDepth() == 0)
        local |= QRectF(subtreeBounds(*ch, QTransform(), level + 1));
    }
    std::vector<GridCell> cells = gridCells(local, *grid, m);
    if (cells.empty()) return false;
    constexpr double kFar = 1e7;
    for (const GridCell& c : cells) {
      const QRectF d = parent.mapRect(c.dest);
      const double l = c.open[0] ? -kFar : std::round(d.left()), tp = c.open[1] ? -kFar : std::round(d.top());
      const double r = c.open[2] ? kFar : std::round(d.right()),
                   b = c.open[3] ? kFar : std::round(d.bottom());
      if (r <= l || b <= tp) continue;
      QPainterPath cell;
      cell.addRect(QRectF(QPointF(l, tp), QPointF(r, b)));
      clips.push_back(cell);
      applyClips(p);
      drawNode(p, n, parent, pc, level, &c.own, plain == Plain::No ? Plain::NoEffects : plain);
      clips.pop_back();
    }
    applyClips(p);
    return true;
  }

  // `own` stands in for the node's matrix (the cells of a scale-9 grid); `plain` leaves out
  // the filters and blend, and inside the node's own layer its colour transform too (the
  // layer gets it).
  void drawNode(QPainter& p, const DisplayNode& n, const QTransform& parent, const ColorTransform& pc,
                int level, const QTransform* own = nullptr, Plain plain = Plain::No, bool masked = false) {
    if (level > kMaxDepth) return;
    LibraryScope scope(*this, n);
    Matrix maskToParent;
    const bool outer = !masked && !own && plain == Plain::No;
    const DisplayNode* mk = outer ? n.mask(maskToParent) : nullptr;
    const Rect* scroll = outer ? n.scrollRect() : nullptr;
    if (mk || scroll) {
      // A script's mask and scrollRect: the node is drawn clipped to the mask's outline and
      // to the box.
      const std::size_t base = clips.size();
      if (mk) {
        QPainterPath outline;
        collectOutline(*mk, toQt(maskToParent) * parent, outline, level + 1);
        clips.push_back(outline);
      }
      if (scroll) {
        QPainterPath box;
        box.addRect(QRectF(scroll->xmin, scroll->ymin, scroll->width(), scroll->height()));
        clips.push_back((toQt(n.matrix()) * parent).map(box));
      }
      applyClips(p);
      drawNode(p, n, parent, pc, level, nullptr, Plain::No, true);
      clips.resize(base);
      applyClips(p);
      return;
    }
    if (plain == Plain::No && hasEffects(n) && drawLayered(p, n, parent, pc, level)) return;
    if (!own && drawScaleGrid(p, n, parent, pc, level, plain)) return;
    QTransform t = (own ? *own : toQt(n.matrix())) * parent;
    ColorTransform cx = plain == Plain::InOwnLayer ? pc : n.colorTransform().then(pc);
    std::uint16_t id = n.characterId();
    if (id != 0 && (!partial || dirty.intersects(deviceBounds(n, t)))) {
      switch (cache().kind(id)) {
        case CharacterKind::Shape:
          if (const ShapeModel* m = cache().shape(id)) drawShape(p, *m, t, cx);
          break;
        case CharacterKind::MorphShape:
          if (const ShapeModel* m = cache().morph(id, n.ratio())) drawShape(p, *m, t, cx);
          break;
        case CharacterKind::StaticText:
          if (const StaticText* s = cache().text(id)) drawRuns(p, s->runs, t, cx);
          break;
        case CharacterKind::EditText:
          drawEditText(p, n, t, cx);
          break;
        case CharacterKind::Bitmap:
          drawBitmapCharacter(p, id, t, cx);
          break;
        case CharacterKind::None:
        case CharacterKind::Button:
        case CharacterKind::Sprite:
          break;
        default:  // video streams, and the characters a script's video is placed over
          if (VideoSource* source = n.videoSource()) {
            if (drawVideoSource(p, *source, videos.extent(id), t, cx, quality != Quality::Low))
              ++stats.nodesDrawn;
          } else if (videos.isVideo(id) &&
                     drawVideo(p, videos, id, n.ratio(), t, cx, quality != Quality::Low)) {
            ++stats.nodesDrawn;
          }
          setShapeHints(p);
          break;
      }
    }
    // A script's Video (no character): the picture at its own size, under the node's matrix.
    if (VideoSource* source = id == 0 ? n.videoSource() : nullptr) {
      if (drawVideoSource(p, *source, QRectF(), t, cx, quality != Quality::Low)) ++stats.nodesDrawn;
      setShapeHints(p);
    }
    if (const Drawing* d = n.drawing(); d && (!partial || dirty.intersects(deviceBounds(n, t)))) {
      std::int64_t segments = 0;
      for (const DrawingPath& path : d->paths) segments += std::int64_t(path.segments.size());
      if (segments <= drawingBudget) {
        drawingBudget -= segments;
        drawShape(p, drawings.model(*d), t, cx);
      } else if (!drawingWarned) {
        drawingWarned = true;
        qWarning("movie: script drawings beyond 100,000 segments in a frame are not drawn");
      }
    }
    // A placed field that took a script's look was drawn above as its character.
    if (n.textLook() && id == 0 && (!partial || dirty.intersects(deviceBounds(n, t))))
      drawEditText(p, n, t, cx);
    if (const BitmapPixels* px = n.bitmapPixels(); px && (!partial || dirty.intersects(deviceBounds(n, t)))) {
      if (const QImage* img = scriptImage(*px, cx)) {
        ++stats.nodesDrawn;
        p.setTransform(QTransform::fromScale(20, 20) * t);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smoothBitmap(n.bitmapSmoothing()));
        p.drawImage(QPointF(0, 0), *img);
        setShapeHints(p);
      }
    }
    if (n.childCount() > 0) drawChildren(p, n, t, cx, level + 1);
  }

  // A script's BitmapData.draw: the node and its children (without its own matrix, colour
  // transform and effects) painted over the pixels, with the per-draw state of a frame
  // saved around it.
  bool drawInto(const DisplayNode& node, const Matrix& toPixels, const ColorTransform& cx, bool smooth,
                BitmapPixels& into) {
    const int w = into.width, h = into.height;
    if (w <= 0 || h <= 0 || into.argb.size() != std::size_t(w) * std::size_t(h)) return false;
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
      std::copy_n(into.argb.data() + std::size_t(y) * std::size_t(w), w,
                  reinterpret_cast<QRgb*>(img.scanLine(y)));
    img.convertTo(QImage::Format_ARGB32_Premultiplied);
    auto savedClips = std::move(clips);
    const QPainterPath savedStage = stageClip;
    const bool savedPartial = partial, savedAnimating = animating, savedRough = roughBitmaps;
    const double savedScale = stageScale;
    const std::int64_t savedBudget = filterBudget;
    const DrawStats savedStats = stats;
    const Quality savedQuality = quality;
    clips.clear();
    stageClip = QPainterPath();
    stageClip.addRect(QRectF(0, 0, w, h));
    partial = false;
    animating = false;
    const QTransform t = toQt(toPixels);
    stageScale = std::sqrt(std::abs(t.determinant()));
    filterBudget = kFilterBudget;
    const std::int64_t savedDrawing = drawingBudget;
    drawingBudget = kDrawingBudget;
    if (smooth) quality = Quality::Best;
    {
      QPainter p(&img);
      applyClips(p);
      setShapeHints(p);
      const QTransform identity;
      drawNode(p, node, t, cx, 1, &identity, Plain::InOwnLayer);
    }
    clips = std::move(savedClips);
    stageClip = savedStage;
    partial = savedPartial;
    animating = savedAnimating;
    roughBitmaps = savedRough;
    stageScale = savedScale;
    filterBudget = savedBudget;
    drawingBudget = savedDrawing;
    stats = savedStats;
    quality = savedQuality;
    img.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      std::uint32_t* out = into.argb.data() + std::size_t(y) * std::size_t(w);
      for (int x = 0; x < w; ++x) out[x] = into.transparent ? row[x] : row[x] | 0xFF000000u;
    }
    into.revision = nextPixelRevision();
    return true;
  }

  void drawChildren(QPainter& p, const DisplayNode& n, const QTransform& t, const ColorTransform& cx,
                    int level) {
    std::size_t base = clips.size();
    std::vector<std::pair<std::uint16_t, QPainterPath>> active;
    auto sync = [&] {
      clips.resize(base);
      for (const auto& a : active) clips.push_back(a.second);
      applyClips(p);
    };
    for (std::size_t i = 0; i < n.childCount(); ++i) {
      const DisplayNode* ch = n.child(i);
      if (!ch) continue;
      std::size_t before = active.size();
      std::erase_if(active, [&](const auto& a) { return ch->depth() > a.first; });
      if (active.size() != before) sync();
      if (!ch->visible()) continue;
      if (ch->clipDepth() > 0) {
        QPainterPath mask;
        collectOutline(*ch, t, mask, level);
        active.emplace_back(ch->clipDepth(), mask);
        sync();
        continue;
      }
      drawNode(p, *ch, t, cx, level);
    }
    if (!active.empty()) {
      active.clear();
      sync();
    }
  }
};

bool Renderer::Impl::Geometry::libraryBitmap(std::uint16_t id, BitmapPixels& out) const {
  if (d.baseCache.kind(id) != CharacterKind::Bitmap) return false;
  const QImage* decoded = d.baseCache.bitmap(id);
  if (!decoded || decoded->isNull()) return false;
  const QImage img = decoded->convertToFormat(QImage::Format_ARGB32);
  out.width = img.width();
  out.height = img.height();
  out.transparent = img.hasAlphaChannel();
  out.argb.resize(std::size_t(out.width) * std::size_t(out.height));
  for (int y = 0; y < out.height; ++y)
    std::copy_n(reinterpret_cast<const QRgb*>(img.constScanLine(y)), out.width,
                out.argb.data() + std::size_t(y) * std::size_t(out.width));
  out.revision = nextPixelRevision();
  return true;
}

Renderer::Renderer(const CharacterLibrary& library) : d_(std::make_unique<Impl>(library)) {}
Renderer::Renderer(std::shared_ptr<const CharacterLibrary> library)
    : library_(std::move(library)), d_(std::make_unique<Impl>(*library_)) {}
Renderer::~Renderer() {
  d_.reset();  // the caches read the library to the end
}

void Renderer::setQuality(Quality quality) { d_->quality = quality; }
Quality Renderer::quality() const { return d_->quality; }
ShapeGeometry& Renderer::geometry() { return d_->geometry; }
const ShapeGeometry& Renderer::geometry() const { return d_->geometry; }
const DrawStats& Renderer::lastStats() const { return d_->stats; }
void Renderer::invalidateFrame() {
  d_->frame = QImage();
  d_->lastItems.clear();
  d_->layerCache.clear();
}

void Renderer::setStageView(StageView view) { d_->view = view; }
StageView Renderer::stageView() const { return d_->view; }

QTransform Renderer::stageTransform(const Rect& stage, QRect target, StageView view, double pixelScale) {
  double sw = std::max(1, stage.width()), sh = std::max(1, stage.height());
  double sx, sy;
  switch (view.mode) {
    case ScaleMode::ExactFit:
      sx = target.width() / sw;
      sy = target.height() / sh;
      break;
    case ScaleMode::NoBorder:
      sx = sy = std::max(target.width() / sw, target.height() / sh);
      break;
    case ScaleMode::NoScale:
      sx = sy = (std::isfinite(pixelScale) && pixelScale > 0 ? pixelScale : 1.0) / 20;
      break;
    case ScaleMode::ShowAll:
    default:
      sx = sy = std::min(target.width() / sw, target.height() / sh);
      break;
  }
  if (!(sx > 0)) sx = 1.0 / 20;
  if (!(sy > 0)) sy = 1.0 / 20;
  // Where a span of `size` goes in `room` starting at `start`: at either end, else centred.
  auto place = [](double start, double room, double size, bool low, bool high) {
    if (low) return start;
    if (high) return start + (room - size);
    return start + (room - size) / 2;
  };
  const bool top = view.align & StageView::kTop, left = view.align & StageView::kLeft;
  double ox = place(target.x(), target.width(), sw * sx, left, !left && (view.align & StageView::kRight)) -
              stage.xmin * sx;
  double oy = place(target.y(), target.height(), sh * sy, top, !top && (view.align & StageView::kBottom)) -
              stage.ymin * sy;
  if (view.mode == ScaleMode::NoScale) {
    // Whole units, so that a picture shown 1:1 stays sharp.
    ox = std::round(ox);
    oy = std::round(oy);
  }
  return QTransform(sx, 0, 0, sy, ox, oy);
}

const DrawStats& Renderer::render(const DisplayNode& root, const Rect& stage, Rgba background, QRect target,
                                  qreal dpr) {
  Impl& d = *d_;
  d.stats = {};
  if (target.isEmpty()) return d.stats;
  if (!(dpr > 0)) dpr = 1.0;
  QSize size(std::max(1, static_cast<int>(std::lround(target.width() * dpr))),
             std::max(1, static_cast<int>(std::lround(target.height() * dpr))));
  // A tree that counts its own changes is compared by that count; any other by value.
  const std::optional<std::uint64_t> revision = root.treeRevision();
  std::vector<double> sig;
  bool sameScene;
  if (revision) {
    sameScene = d.lastRevision == revision && d.lastRoot == &root;
  } else {
    sig.reserve(d.signature.size());
    addSignature(sig, root, 0);
    sameScene = !d.lastRevision && !d.signature.empty() && sig == d.signature;
  }
  bool sameParams = !d.frame.isNull() && d.frame.size() == size && d.lastStage == stage &&
                    d.lastBackground == background && d.lastQuality == d.quality && d.lastView == d.view;
  d.stats.treeWalked = !revision;  // compared by value: read already
  if (sameScene && sameParams && !d.smoothPending) {
    d.stats.reusedFrame = true;
    d.layerCache.endDraw();
    return d.stats;
  }
  d.stats.treeWalked = true;
  d.filterBudget = kFilterBudget;
  d.drawingBudget = kDrawingBudget;
  d.animating = !sameScene && d.lastRoot;  // a first frame is a still picture
  d.roughBitmaps = false;
  QTransform stageT = stageTransform(stage, QRect(QPoint(0, 0), size), d.view, dpr);
  d.stageScale = stageT.m11() == stageT.m22() ? stageT.m11() : std::sqrt(std::abs(stageT.determinant()));
  QTransform rootT = toQt(root.matrix()) * stageT;
  d.items.clear();
  d.collectItems(root, rootT, root.colorTransform(), 0, 1);
  d.partial = false;
  if (sameParams && !sameScene) {
    // The same picture size and settings: paint only where characters changed.
    if (auto changed = Impl::changedRegion(d.lastItems, d.items)) {
      double area = 0;
      for (const QRect& r : *changed) area += double(r.width()) * r.height();
      if (area <= kMaxDirtyShare * size.width() * size.height()) {
        d.partial = true;
        d.dirty = *changed;
      }
    }
  }
  if (d.frame.size() != size) d.frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
  if (!d.partial || !d.dirty.isEmpty()) {
    QPainter p(&d.frame);
    if (d.partial) p.setClipRegion(d.dirty);
    p.fillRect(QRect(QPoint(0, 0), size), toQColor(background));
    d.stageClip = QPainterPath();
    if (d.view.mode == ScaleMode::NoScale)
      d.stageClip.addRect(QRectF(QPoint(0, 0), size));  // the movie lays itself out for the view
    else
      d.stageClip.addRect(stageT.mapRect(QRectF(stage.xmin, stage.ymin, stage.width(), stage.height())));
    d.clips.clear();
    d.applyClips(p);
    d.setShapeHints(p);
    d.drawNode(p, root, stageT, ColorTransform{}, 0);
  }
  d.stats.partial = d.partial;
  d.layerCache.endDraw();
  if (d.partial && d.dirty.isEmpty()) {
    d.stats.changed = QRect();
  } else if (d.partial) {
    const QRectF r = d.dirty.boundingRect();
    const QRect inTarget = QRectF(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr)
                               .toAlignedRect()
                               .adjusted(-1, -1, 1, 1)
                               .translated(target.topLeft());
    d.stats.changed = inTarget & target;
  } else {
    d.stats.changed = target;
  }
  d.lastItems = std::move(d.items);
  d.signature = std::move(sig);
  d.lastRevision = revision;
  d.lastRoot = &root;
  d.lastStage = stage;
  d.lastBackground = background;
  d.lastQuality = d.quality;
  d.lastView = d.view;
  // Rough bitmaps stay on the picture until a whole frame paints them smooth.
  d.smoothPending = d.partial ? d.smoothPending || d.roughBitmaps : d.roughBitmaps;
  return d.stats;
}

const QImage& Renderer::picture() const { return d_->frame; }

void Renderer::paint(QPainter& painter, QRect target) const {
  if (target.isEmpty() || d_->frame.isNull()) return;
  painter.drawImage(QRectF(target), d_->frame, QRectF(d_->frame.rect()));
}

void Renderer::draw(QPainter& painter, const DisplayNode& root, const Rect& stage, Rgba background,
                    QRect target) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  render(root, stage, background, target, dpr);
  paint(painter, target);
}

}  // namespace movie::render
