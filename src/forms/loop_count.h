#pragma once
// The frames a looping movie plays across its end, for the fps readout: without them a
// reading that straddles a loop would show the frame number falling back (e.g. -71 fps).
//
// The timers feed every frame they read while the movie plays. A step back that the program
// did not ask for counts as a loop when going on round the end of the movie is the shorter
// way there (a movie's own short loop near its start stays a step back). Seeks and loads by
// the program are forgotten, so they keep the plain frame difference.
#include <cstdint>
#include <functional>
#include <optional>

class LoopCount {
 public:
  // A frame read while the movie plays; frameCount is asked only on a step back.
  void Observe(std::int32_t frame, const std::function<int()>& frameCount);
  // The program moved the playhead or loaded a movie: the next frame read is no step.
  void Forget() { seen_.reset(); }
  // The frames added by loops since the last call.
  std::int32_t Take();

 private:
  std::optional<std::int32_t> seen_;
  std::int64_t looped_ = 0;
};

// Forgets the playhead of `count` when the scope ends, however it ends (a load that fails
// half-way may still have changed the movie).
class ForgetPlayheadAfter {
 public:
  explicit ForgetPlayheadAfter(LoopCount& count) : count_(count) {}
  ~ForgetPlayheadAfter() { count_.Forget(); }
  ForgetPlayheadAfter(const ForgetPlayheadAfter&) = delete;
  ForgetPlayheadAfter& operator=(const ForgetPlayheadAfter&) = delete;

 private:
  LoopCount& count_;
};
