#pragma once
// Decoded sound: interleaved signed 16-bit samples at the sound's own rate.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace movie::sound {

// A sound still being decoded in the background: its first `ready` frames are final. The
// samples are sized once, before decoding starts, and never reallocated while it runs.
struct DecodeProgress {
  std::atomic<std::size_t> ready{0};
  std::atomic<bool> complete{false};  // ready is the sound's final length
};

struct Pcm {
  double rate = 44100;
  int channels = 1;                          // 1 or 2
  std::vector<std::int16_t> samples;         // frames * channels values
  std::shared_ptr<DecodeProgress> progress;  // null: decoded whole
  std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

}  // namespace movie::sound
