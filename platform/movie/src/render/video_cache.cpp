#include "video_cache.h"

#include "movie/decode/tag_codes.h"

namespace movie::render {

bool VideoCache::isVideo(std::uint16_t id) const {
  const TagRef* t = lib_.find(id);
  return t && t->code == tag::DefineVideoStream;
}

QRectF VideoCache::extent(std::uint16_t id) const {
  const TagRef* t = lib_.find(id);
  if (!t || t->code != tag::DefineVideoStream) return {};
  const auto def = readDefineVideoStream(t->body);
  if (!def) return {};
  return QRectF(0, 0, def->width * 20.0, def->height * 20.0);
}

video::EmbeddedVideo* VideoCache::stream(std::uint16_t id) {
  auto it = streams_.find(id);
  if (it != streams_.end()) return it->second.get();
  const TagRef* t = lib_.find(id);
  if (!t || t->code != tag::DefineVideoStream) return nullptr;
  const auto def = readDefineVideoStream(t->body);
  if (!def) return nullptr;
  if (streams_.size() >= kMaxLiveStreams) streams_.clear();
  std::span<const TagRef> frames;
  if (auto f = lib_.videoFrames.find(id); f != lib_.videoFrames.end()) frames = f->second;
  auto& slot = streams_[id];
  slot = std::make_unique<video::EmbeddedVideo>(*def, frames);
  return slot.get();
}

const QImage* VideoCache::picture(std::uint16_t id, std::uint16_t ratio, bool* smoothing) {
  video::EmbeddedVideo* s = stream(id);
  if (!s) return nullptr;
  if (smoothing) *smoothing = s->definition().smoothing;
  return s->picture(ratio);
}

}  // namespace movie::render

#include <QPainter>

#include "movie/types.h"
#include "movie/video_source.h"

namespace movie::render {
namespace {

QImage tinted(const QImage& src, const ColorTransform& cx) {
  QImage img = src.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = row[x];
      const Rgba o = cx.apply(
          {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)), std::uint8_t(qAlpha(c))});
      row[x] = qRgba(o.r, o.g, o.b, o.a);
    }
  }
  return img;
}

}  // namespace

namespace {

bool drawPicture(QPainter& p, const QImage& img, const QRectF& box, const QTransform& t,
                 const ColorTransform& cx, bool smooth) {
  if (box.isEmpty()) return false;
  // Codecs code whole macroblocks: a picture a little larger than the declared size is
  // cropped to it, any other size is fitted into it.
  QRectF source(img.rect());
  const double w = box.width() / 20, h = box.height() / 20;
  if (img.width() >= w && img.width() < w + 16 && img.height() >= h && img.height() < h + 16)
    source = QRectF(0, 0, w, h);
  p.setTransform(t);
  p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  if (cx.isIdentity()) {
    p.drawImage(box, img, source);
  } else {
    p.drawImage(box, tinted(img, cx), source);
  }
  return true;
}

}  // namespace

bool drawVideo(QPainter& p, VideoCache& videos, std::uint16_t id, std::uint16_t ratio, const QTransform& t,
               const ColorTransform& cx, bool smoothAllowed) {
  bool smoothing = false;
  const QImage* img = videos.picture(id, ratio, &smoothing);
  return img && drawPicture(p, *img, videos.extent(id), t, cx, smoothing && smoothAllowed);
}

bool drawVideoSource(QPainter& p, VideoSource& source, const QRectF& box, const QTransform& t,
                     const ColorTransform& cx, bool smoothAllowed) {
  const QImage* img = source.picture();
  if (!img) return false;
  // A Video object made by script has no declared size: the picture's own.
  const QRectF area = box.isEmpty() ? QRectF(0, 0, img->width() * 20.0, img->height() * 20.0) : box;
  return drawPicture(p, *img, area, t, cx, source.smoothing() && smoothAllowed);
}

}  // namespace movie::render
