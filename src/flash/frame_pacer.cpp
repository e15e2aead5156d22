#include "flash/frame_pacer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace flash {

FramePacer::FramePacer(Clock clock) : clock_(std::move(clock)) {}

void FramePacer::setFrameRate(double fps) {
  frameMs_ = fps > 0 && std::isfinite(fps) ? std::max(kFloorMs, 1000.0 / fps) : kFloorMs;
}

bool FramePacer::followRate(double fps) {
  const double before = frameMs_;
  setFrameRate(fps);
  if (frameMs_ == before) return false;
  nextDue_ = clock_() + frameMs_;
  return true;
}

void FramePacer::restart() {
  nextDue_ = clock_() + frameMs_;
  lastHeard_ = -1;
  lastHeardAt_ = 0;
  streamSeen_ = true;  // until the first tick tells, a stream may start with frame 0
}

int FramePacer::framesDue(std::optional<int> heard, int current) {
  const double now = clock_();
  int steps = 0;
  streamSeen_ = heard.has_value();
  // The stream sets the pace while its clock moves: the picture catches up with what has been
  // heard and never runs more than a frame ahead. A clock that stands still (the stream's data
  // has run out) hands the pace back to the frame rate.
  if (heard && *heard != lastHeard_) {
    lastHeard_ = *heard;
    lastHeardAt_ = now;
  }
  const bool streamLeads = heard && now - lastHeardAt_ < kStreamStallMs;
  if (streamLeads) {
    const int behind = *heard - current;
    if (behind > 0) {
      steps = std::min(behind, kMaxStreamCatchUp);
      nextDue_ = now + frameMs_;
    } else if (behind == 0 && now >= nextDue_) {
      steps = 1;
      nextDue_ = now + frameMs_;
    }
    return steps;
  }
  while (now >= nextDue_ && steps < kMaxCatchUp) {
    nextDue_ += frameMs_;
    ++steps;
  }
  if (now >= nextDue_) nextDue_ = now + frameMs_;  // too far behind: drop frames
  return steps;
}

int FramePacer::intervalMs() const {
  return static_cast<int>(std::floor(streamSeen_ ? std::min(frameMs_, kFloorMs) : frameMs_));
}

}  // namespace flash
