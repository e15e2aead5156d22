#pragma once
// The seam between what plays external video (a NetStream attached to a Video object) and the
// renderer: the picture to show now, and a serial that changes whenever the picture does, so
// an unchanged frame can still be copied from the last one.
#include <cstdint>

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

}  // namespace movie
