#include <algorithm>
#include <array>

#include "movie/sound/codecs.h"

namespace movie::sound {
namespace {

constexpr std::array<int, 89> kStep = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kIndex2[] = {-1, 2};
constexpr int kIndex3[] = {-1, -1, 2, 4};
constexpr int kIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
constexpr const int* kIndexTables[] = {kIndex2, kIndex3, kIndex4, kIndex5};

// MSB-first bit reader that knows how many bits are left.
class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> d) : data_(d) {}
  std::size_t left() const { return data_.size() * 8 - pos_; }
  unsigned read(unsigned n) {  // callers check left() first
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i, ++pos_) v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
    return v;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

struct Channel {
  int sample = 0;
  int index = 0;
};

inline std::int16_t step(Channel& c, unsigned code, unsigned bits, const int* indexTable) {
  const int st = kStep[std::size_t(c.index)];
  int diff = st >> (bits - 1);
  for (unsigned k = 0; k + 1 < bits; ++k)
    if (code & (1u << (bits - 2 - k))) diff += st >> k;
  c.sample += (code & (1u << (bits - 1))) ? -diff : diff;
  c.sample = std::clamp(c.sample, -32768, 32767);
  c.index = std::clamp(c.index + indexTable[code & ((1u << (bits - 1)) - 1)], 0, 88);
  return static_cast<std::int16_t>(c.sample);
}

}  // namespace

std::size_t decodeAdpcm(std::span<const std::uint8_t> data, int channelCount, std::size_t maxFrames,
                        std::vector<std::int16_t>& out) {
  const unsigned channels = channelCount == 2 ? 2 : 1;
  Bits in(data);
  if (in.left() < 2) return 0;
  const unsigned bits = in.read(2) + 2;
  const int* indexTable = kIndexTables[bits - 2];
  std::size_t frames = 0;
  Channel ch[2];
  while (frames < maxFrames && in.left() >= 22u * channels) {
    for (unsigned c = 0; c < channels; ++c) {
      ch[c].sample = static_cast<std::int16_t>(in.read(16));
      ch[c].index = std::min<int>(int(in.read(6)), 88);
      out.push_back(static_cast<std::int16_t>(ch[c].sample));
    }
    ++frames;
    for (int k = 1; k < 4096 && frames < maxFrames; ++k) {
      if (in.left() < bits * channels) return frames;
      for (unsigned c = 0; c < channels; ++c) out.push_back(step(ch[c], in.read(bits), bits, indexTable));
      ++frames;
    }
  }
  return frames;
}

}  // namespace movie::sound
