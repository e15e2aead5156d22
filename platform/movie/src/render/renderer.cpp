#include "movie/render/renderer.h"

#include <QPainter>
#include <QPaintDevice>
#include <cmath>
#include <functional>
#include <vector>

#include "character_cache.h"
#include "paint.h"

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
  s.insert(s.end(), {double(n.characterId()), double(n.depth()), m.a, m.b, m.c, m.d, m.tx, m.ty,
                     double(c.rm), double(c.gm), double(c.bm), double(c.am), double(c.ra), double(c.ga),
                     double(c.ba), double(c.aa), double(n.ratio()), double(n.clipDepth()),
                     double(n.visible()), double(n.childCount())});
  if (const std::string* t = n.editText()) {
    s.push_back(double(t->size()));
    s.push_back(double(std::hash<std::string>()(*t) & 0xFFFFFFFFFFFFull));
  }
  for (std::size_t i = 0; i < n.childCount(); ++i) {
    if (const DisplayNode* ch = n.child(i)) addSignature(s, *ch, level + 1);
  }
}

}  // namespace

struct Renderer::Impl {
  explicit Impl(const CharacterLibrary& lib) : cache(lib) {}

  CharacterCache cache;
  Quality quality = Quality::High;
  DrawStats stats;

  // The previous frame, to copy when nothing changed.
  QImage frame;
  std::vector<double> signature;
  Rect lastStage;
  Rgba lastBackground;
  Quality lastQuality = Quality::High;
  bool smoothPending = false;  // bitmaps were drawn rough because the scene moved

  // Per draw
  bool animating = false;
  bool roughBitmaps = false;
  double stageScale = 1;  // device pixels per stage twip
  std::vector<QPainterPath> clips;  // device coordinates, intersected
  QPainterPath stageClip;

  void applyClips(QPainter& p) {
    p.setTransform(QTransform());
    p.setClipPath(stageClip, Qt::ReplaceClip);
    for (const QPainterPath& c : clips) p.setClipPath(c, Qt::IntersectClip);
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

  void drawBitmapFill(QPainter& p, const QPainterPath& path, const FillStyle& fill,
                      const ColorTransform& cx, const QTransform& t) {
    if (fill.bitmapId == 0xFFFF) return;
    const QImage* img = cache.bitmap(fill.bitmapId, cx);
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
      struct Piece { QRectF dst, src; };
      const Piece pieces[] = {
          {{0, 0, w, h}, {0, 0, w, h}},
          {{l, 0, -l, h}, {0, 0, 1, h}},          {{w, 0, r - w, h}, {w - 1, 0, 1, h}},
          {{0, tp, w, -tp}, {0, 0, w, 1}},        {{0, h, w, b - h}, {0, h - 1, w, 1}},
          {{l, tp, -l, -tp}, {0, 0, 1, 1}},       {{w, tp, r - w, -tp}, {w - 1, 0, 1, 1}},
          {{l, h, -l, b - h}, {0, h - 1, 1, 1}},  {{w, h, r - w, b - h}, {w - 1, h - 1, 1, 1}},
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
        const QImage* img = line.fill.bitmapId == 0xFFFF ? nullptr : cache.bitmap(line.fill.bitmapId, cx);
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

  void drawRuns(QPainter& p, const std::vector<TextRun>& runs, const QTransform& t, const ColorTransform& cx) {
    ++stats.nodesDrawn;
    p.setTransform(t);
    for (const TextRun& run : runs) {
      Rgba c = cx.apply(run.color);
      if (c.a != 0) p.fillPath(run.path, toQColor(c));
    }
  }

  void drawEditText(QPainter& p, const DisplayNode& n, const QTransform& t, const ColorTransform& cx) {
    const EditTextDef* def = cache.editText(n.characterId());
    const EditTextLayout* layout = cache.editLayout(n.characterId(), n.editText());
    if (!def || !layout) return;
    ++stats.nodesDrawn;
    QRectF box(def->bounds.xmin, def->bounds.ymin, def->bounds.width(), def->bounds.height());
    p.save();
    p.setTransform(t);
    if (def->border) {
      QPen pen(toQColor(cx.apply({0, 0, 0, 255})), 1);
      pen.setCosmetic(true);
      p.setPen(pen);
      p.setBrush(toQColor(cx.apply({255, 255, 255, 255})));
      p.drawRect(box);
    }
    p.setClipRect(box, Qt::IntersectClip);
    Rgba c = cx.apply(layout->color);
    if (c.a != 0) p.fillPath(layout->glyphs, toQColor(c));
    p.restore();
  }

  void drawBitmapCharacter(QPainter& p, std::uint16_t id, const QTransform& t, const ColorTransform& cx) {
    const QImage* img = cache.bitmap(id, cx);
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
    QTransform t = toQt(n.matrix()) * parent;
    if (const QPainterPath* o = cache.outline(n.characterId(), n.ratio())) {
      QPainterPath mapped = t.map(*o);
      out = out.isEmpty() ? mapped : out.united(mapped);
    } else if (cache.kind(n.characterId()) == CharacterKind::Bitmap) {
      if (const QImage* img = cache.bitmap(n.characterId())) {
        QPainterPath r;
        r.addRect(QRectF(0, 0, img->width() * 20.0, img->height() * 20.0));
        out = out.isEmpty() ? t.map(r) : out.united(t.map(r));
      }
    }
    for (std::size_t i = 0; i < n.childCount(); ++i) {
      const DisplayNode* ch = n.child(i);
      if (ch && ch->visible() && ch->clipDepth() == 0) collectOutline(*ch, t, out, level + 1);
    }
  }

  void drawNode(QPainter& p, const DisplayNode& n, const QTransform& parent, const ColorTransform& pc, int level) {
    if (level > kMaxDepth) return;
    QTransform t = toQt(n.matrix()) * parent;
    ColorTransform cx = n.colorTransform().then(pc);
    std::uint16_t id = n.characterId();
    if (id != 0) {
      switch (cache.kind(id)) {
        case CharacterKind::Shape:
          if (const ShapeModel* m = cache.shape(id)) drawShape(p, *m, t, cx);
          break;
        case CharacterKind::Morph:
          if (const ShapeModel* m = cache.morph(id, n.ratio())) drawShape(p, *m, t, cx);
          break;
        case CharacterKind::Text:
          if (const StaticText* s = cache.text(id)) drawRuns(p, s->runs, t, cx);
          break;
        case CharacterKind::EditText:
          drawEditText(p, n, t, cx);
          break;
        case CharacterKind::Bitmap:
          drawBitmapCharacter(p, id, t, cx);
          break;
        default:
          break;
      }
    }
    if (n.childCount() > 0) drawChildren(p, n, t, cx, level + 1);
  }

  void drawChildren(QPainter& p, const DisplayNode& n, const QTransform& t, const ColorTransform& cx, int level) {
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

Renderer::Renderer(const CharacterLibrary& library) : d_(std::make_unique<Impl>(library)) {}
Renderer::~Renderer() = default;

void Renderer::setQuality(Quality quality) { d_->quality = quality; }
Quality Renderer::quality() const { return d_->quality; }
ShapeGeometry& Renderer::geometry() { return d_->cache; }
const ShapeGeometry& Renderer::geometry() const { return d_->cache; }
const DrawStats& Renderer::lastStats() const { return d_->stats; }
void Renderer::invalidateFrame() { d_->frame = QImage(); }

QTransform Renderer::stageTransform(const Rect& stage, QRect target) {
  double sw = std::max(1, stage.width()), sh = std::max(1, stage.height());
  double s = std::min(target.width() / sw, target.height() / sh);
  if (!(s > 0)) s = 1.0 / 20;
  double ox = target.x() + (target.width() - sw * s) / 2 - stage.xmin * s;
  double oy = target.y() + (target.height() - sh * s) / 2 - stage.ymin * s;
  return QTransform(s, 0, 0, s, ox, oy);
}

void Renderer::draw(QPainter& painter, const DisplayNode& root, const Rect& stage, Rgba background, QRect target) {
  Impl& d = *d_;
  d.stats = {};
  if (target.isEmpty()) return;
  qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QSize size(std::max(1, static_cast<int>(std::lround(target.width() * dpr))),
             std::max(1, static_cast<int>(std::lround(target.height() * dpr))));
  std::vector<double> sig;
  sig.reserve(d.signature.size());
  addSignature(sig, root, 0);
  bool sameScene = sig == d.signature;
  bool sameParams = !d.frame.isNull() && d.frame.size() == size && d.lastStage == stage &&
                    d.lastBackground == background && d.lastQuality == d.quality;
  if (sameScene && sameParams && !d.smoothPending) {
    painter.drawImage(QRectF(target), d.frame);
    d.stats.reusedFrame = true;
    return;
  }
  d.animating = !sameScene && !d.signature.empty();  // a first frame is a still picture
  d.roughBitmaps = false;
  if (d.frame.size() != size) d.frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&d.frame);
    p.fillRect(QRect(QPoint(0, 0), size), toQColor(background));
    QTransform stageT = stageTransform(stage, QRect(QPoint(0, 0), size));
    d.stageScale = stageT.m11();
    d.stageClip = QPainterPath();
    d.stageClip.addRect(stageT.mapRect(QRectF(stage.xmin, stage.ymin, stage.width(), stage.height())));
    d.clips.clear();
    d.applyClips(p);
    d.setShapeHints(p);
    d.drawNode(p, root, stageT, ColorTransform{}, 0);
  }
  painter.drawImage(QRectF(target), d.frame);
  d.signature = std::move(sig);
  d.lastStage = stage;
  d.lastBackground = background;
  d.lastQuality = d.quality;
  d.smoothPending = d.roughBitmaps;
}

}  // namespace movie::render
