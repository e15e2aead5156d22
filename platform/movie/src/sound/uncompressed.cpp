/*
 * Expands raw PCM bytes into interleaved 16-bit samples appended to the caller's vector, and maps
 * two-bit rate codes to Hz.
 */
#include <algorithm>

#include "movie/sound/codecs.h"

namespace movie::sound {

double rateFromCode(unsigned code) {
  switch (code & 3u) {
    case 0:
      return 5512.5;
    case 1:
      return 11025;
    case 2:
      return 22050;
    default:
      return 44100;
  }
}

std::size_t decodeUncompressed(std::span<const std::uint8_t> data, const SoundFormat& format,
                               std::size_t maxFrames, std::vector<std::int16_t>& out) {
  const std::size_t channels = std::size_t(format.channels());
  const std::size_t bytesPerFrame = channels * (format.sixteenBit ? 2 : 1);
  // A trailing partial frame is dropped: 7 bytes of 16-bit stereo give 1 frame.
  const std::size_t frames = std::min(data.size() / bytesPerFrame, maxFrames);
  const std::size_t values = frames * channels;
  const std::size_t start = out.size();
  out.resize(start + values);
  std::int16_t* dst = out.data() + start;
  if (format.sixteenBit) {
    for (std::size_t i = 0; i < values; ++i)
      dst[i] = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  } else {
    // Unsigned bytes are centred on 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    for (std::size_t i = 0; i < values; ++i) dst[i] = static_cast<std::int16_t>((int(data[i]) - 128) * 256);
  }
  return frames;
}

}  // namespace movie::sound
