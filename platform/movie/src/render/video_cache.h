#pragma once
// The embedded video streams of a movie as the renderer draws them: one decoder per video
// character, made when the character is first drawn.
#include <QImage>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "movie/library.h"
#include "movie/video/embedded_video.h"

namespace movie::render {

class VideoCache {
 public:
  explicit VideoCache(const CharacterLibrary& library) : lib_(library) {}

  bool isVideo(std::uint16_t id) const;
  // The video's rectangle in its own twips (its declared pixel size).
  QRectF extent(std::uint16_t id) const;
  // The picture for the placing ratio, or null; smoothing as the stream asks.
  const QImage* picture(std::uint16_t id, std::uint16_t ratio, bool* smoothing = nullptr);

 private:
  // Streams decoding at once; a movie with more has the oldest dropped (decoded again on need).
  static constexpr std::size_t kMaxLiveStreams = 16;
  video::EmbeddedVideo* stream(std::uint16_t id);
  const CharacterLibrary& lib_;
  std::unordered_map<std::uint16_t, std::unique_ptr<video::EmbeddedVideo>> streams_;
};

}  // namespace movie::render

class QPainter;
class QTransform;

namespace movie {
struct ColorTransform;
class VideoSource;
}  // namespace movie

namespace movie::render {

// Draws the video character `id` at `ratio` into its rectangle under `t`, smoothed when the
// stream asks for it and `smoothAllowed`. False when there is no picture to draw.
bool drawVideo(QPainter& p, VideoCache& videos, std::uint16_t id, std::uint16_t ratio, const QTransform& t,
               const ColorTransform& cx, bool smoothAllowed);
// Likewise for the picture of an external stream, into the video character's rectangle
// `box` (twips).
bool drawVideoSource(QPainter& p, VideoSource& source, const QRectF& box, const QTransform& t,
                     const ColorTransform& cx, bool smoothAllowed);

}  // namespace movie::render
