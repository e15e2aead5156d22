#pragma once
// Decoded sound: interleaved signed 16-bit samples at the sound's own rate.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace movie::sound {

struct Pcm {
  double rate = 44100;
  int channels = 1;                   // 1 or 2
  std::vector<std::int16_t> samples;  // frames * channels values
  std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

}  // namespace movie::sound
