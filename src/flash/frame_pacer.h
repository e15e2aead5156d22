#pragma once
// When the control advances its movie: the movie's frame rate on a timer that never ticks
// faster than the platform's 10 ms, a stream sound's clock leading while it moves, and how
// long the timer may sleep. Pure logic over an injected clock, so it can be tested without
// waiting.
#include <functional>
#include <optional>

namespace flash {

class FramePacer {
 public:
  using Clock = std::function<double()>;  // milliseconds from any fixed start

  // The platform's timer never ticks faster than this; a frame rate of 0 plays at this pace.
  static constexpr double kFloorMs = 10.0;
  // A late clock catches up at most this many frames per tick, then drops the rest.
  static constexpr int kMaxCatchUp = 3;
  // Behind a playing stream the picture skips ahead up to this many frames per tick.
  static constexpr int kMaxStreamCatchUp = 8;
  // A stream clock that has not moved for this long no longer sets the pace.
  static constexpr double kStreamStallMs = 250;

  explicit FramePacer(Clock clock);

  void setFrameRate(double framesPerSecond);
  double frameMs() const { return frameMs_; }
  // The rate changed while playing (a script set it): the next frame is due one new frame from
  // now. Returns whether anything changed.
  bool followRate(double framesPerSecond);

  // The clock starts (again): the first frame is due one frame from now.
  void restart();

  // Frames to advance now. `heard`: the root frame a playing stream has reached (none while
  // no stream paces the movie); `current`: the frame the movie stands on.
  int framesDue(std::optional<int> heard, int current);

  // How long the timer may wait before the next call: a frame without a stream, the floor
  // (or a faster frame) while a stream may lead, so the picture follows what is heard.
  int intervalMs() const;

  // A halted movie that nothing moves on needs no timer until something wakes it.
  static bool maySleep(bool playing, bool idle) { return !playing && idle; }

 private:
  Clock clock_;
  double frameMs_ = kFloorMs;
  double nextDue_ = 0;
  int lastHeard_ = -1;
  double lastHeardAt_ = 0;
  bool streamSeen_ = true;  // the last call had a stream clock to follow
};

}  // namespace flash
