#include "forms/loop_count.h"

#include <limits>

void LoopCount::Observe(std::int32_t frame, const std::function<int()>& frameCount) {
  const std::optional<std::int32_t> seen = seen_;
  seen_ = frame;
  if (!seen || frame >= *seen) {
    return;
  }
  const std::int64_t count = frameCount();
  if (count <= 0 || *seen >= count || frame < 0) {
    return;  // not a frame of this movie: no loop to speak of
  }
  const std::int64_t back = std::int64_t{*seen} - frame;
  const std::int64_t round = count - *seen + frame;
  if (round <= back) {
    looped_ += count;
  }
}

std::int32_t LoopCount::Take() {
  const std::int64_t out = looped_;
  looped_ = 0;
  // A reading one second apart never sees this many, but the label must not wrap.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(out > kMax ? kMax : out);
}
