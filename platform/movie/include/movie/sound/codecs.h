#pragma once
// Decoders for the sound codecs a movie may carry. All of them read through bounds checks:
// damaged data decodes as far as it is sound and the rest is silence; nothing here throws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "movie/sound/format.h"
#include "movie/sound/pcm.h"

namespace movie::sound {

// The longest sound we decode, in frames per sound (about 12.7 minutes at 44.1 kHz, 128 MB
// of stereo samples). A longer DefineSound is cut there.
inline constexpr std::size_t kMaxSoundFrames = std::size_t(1) << 25;

// Uncompressed samples (codecs 0 and 3): 8-bit unsigned (0x80 is silence) or 16-bit signed
// little-endian. Appends at most maxFrames frames to out; a trailing partial frame is dropped.
// Returns the frames appended.
std::size_t decodeUncompressed(std::span<const std::uint8_t> data, const SoundFormat& format,
                               std::size_t maxFrames, std::vector<std::int16_t>& out);

// ADPCMSOUNDDATA (its 2-bit code-size header, then 4096-sample packets). Appends at most
// maxFrames frames; stops where the bits run out. Returns the frames appended.
std::size_t decodeAdpcm(std::span<const std::uint8_t> data, int channels, std::size_t maxFrames,
                        std::vector<std::int16_t>& out);

// MPEG audio frames through libmpg123, fed piece by piece (stream blocks split frames
// anywhere). Output is 16-bit at the stream's own rate and channel count.
class Mp3Decoder {
 public:
  Mp3Decoder();
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  bool valid() const;
  // Feeds bytes and appends every sample that can be decoded so far to out, converted to
  // `channels` channels when that is not 0 (the decoder's own count otherwise). Returns
  // frames appended.
  std::size_t decode(std::span<const std::uint8_t> data, std::vector<std::int16_t>& out, int channels = 0,
                     std::size_t maxFrames = kMaxSoundFrames);
  double rate() const { return rate_; }       // 0 until the first frame header
  int channels() const { return channels_; }  // 0 until the first frame header

 private:
  friend std::size_t countMp3Frames(std::span<const std::uint8_t> data);
  struct Handle;
  std::unique_ptr<Handle> handle_;
  double rate_ = 0;
  int channels_ = 0;
};

// The sample frames (per channel) that the MPEG audio frames in `data` hold, counted by parsing
// each frame without decoding it: what decoding the data can give at most, whatever a tag
// claims. Costs a small fraction of decoding.
std::size_t countMp3Frames(std::span<const std::uint8_t> data);

// A DefineSound body (starting with its SoundId) decoded whole: SoundSampleCount frames at
// most, MP3 with its SeekSamples skipped; Nellymoser and Speex through libavcodec (mono).
// Unknown codecs and broken data give an empty Pcm; unknown codecs are reported once per run.
Pcm decodeDefineSound(std::span<const std::uint8_t> body);

// True for codecs we cannot decode; the first call writes one warning.
bool reportIfUnsupported(unsigned codec);

}  // namespace movie::sound
