#pragma once
// A quick look at a movie file before the engine takes it: the header fields the control needs
// at once (frame count, rate, stage) and the background colour. Replaced by the decoder's own
// header read once that is in place.
#include <cstdint>
#include <optional>
#include <vector>

#include "movie/types.h"

namespace flash {

struct MovieProbe {
  std::uint8_t version = 0;
  movie::Rect stage;
  double frameRate = 0;
  int frameCount = 0;
  movie::Rgba background{255, 255, 255, 255};
  bool avm2 = false;
};

// The whole file as read from disk or network. Not a movie: nullopt.
std::optional<MovieProbe> probeMovie(const std::vector<std::uint8_t>& file);

}  // namespace flash
