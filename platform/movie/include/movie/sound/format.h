#pragma once
// How a sound's samples are stored: the 4/2/1/1 bit pack that DefineSound and the stream
// heads share (codec, rate, sample size, channels).
#include <cstdint>

namespace movie::sound {

// Codec codes as the file stores them.
enum Codec : unsigned {
  kPcmNative = 0,  // uncompressed, "native" byte order: little-endian in practice
  kAdpcm = 1,
  kMp3 = 2,
  kPcmLittle = 3,
  kNelly16k = 4,
  kNelly8k = 5,
  kNelly = 6,
  kSpeex = 11,
};

struct SoundFormat {
  unsigned codec = kPcmNative;
  double rate = 5512.5;     // Hz; code 0 is 5512.5 Hz, not 5500
  bool sixteenBit = false;  // uncompressed only; compressed codecs decode to 16 bit
  bool stereo = false;
  int channels() const { return stereo ? 2 : 1; }
};

double rateFromCode(unsigned code);  // 0..3 -> 5512.5, 11025, 22050, 44100

// One byte: codec UB[4], rate UB[2], size UB[1], type UB[1], most significant bit first.
inline SoundFormat formatFromByte(std::uint8_t b) {
  SoundFormat f;
  f.codec = b >> 4;
  f.rate = rateFromCode((b >> 2) & 3u);
  f.sixteenBit = (b & 2u) != 0;
  f.stereo = (b & 1u) != 0;
  return f;
}

}  // namespace movie::sound
