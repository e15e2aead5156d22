#pragma once
// The seam between what plays external video (a NetStream attached to a Video object) and the
// renderer: the picture to show now, and a serial that changes whenever the picture does, so
// an unchanged frame can still be copied from the last one.
#include <cstddef>
#include <cstdint>
#include <span>

class QImage;

namespace movie {

class VideoSource {
 public:
  virtual ~VideoSource() = default;
  // Null while there is nothing to show (not started, cleared, nothing decodes).
  virtual const QImage* picture() = 0;
  virtual std::uint64_t serial() const = 0;
  virtual bool smoothing() const = 0;
};

// Where the host delivers the bytes of the file a NetStream plays: at once for a local file,
// piece by piece as a download comes. The host holds it weakly: a stream played again or
// gone drops what is still on its way.
class StreamReceiver {
 public:
  virtual ~StreamReceiver() = default;
  // `total`: the file's size, 0 when not known.
  virtual void receive(std::span<const std::uint8_t> bytes, std::size_t total) = 0;
  virtual void failed() = 0;  // not found, refused, or broken off
};

}  // namespace movie
