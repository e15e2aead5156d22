#pragma once
// The sound codecs beyond PCM, ADPCM and MP3: Nellymoser (all its rates) and AAC (FLV files)
// through libavcodec, Speex (16 kHz wideband) through libspeex, whose bit reader finds the
// frames in data that carries no packet sizes. Data in, interleaved 16-bit samples out;
// damaged data gives no samples, never a crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "movie/sound/codecs.h"

namespace movie::sound {

class AvAudioDecoder {
 public:
  enum class Codec { Nellymoser, Speex, Aac };
  // `rate` and `channels` as the file states them (AAC takes them from its configuration,
  // `config`: the AudioSpecificConfig). Null when libavcodec cannot decode the codec.
  static std::unique_ptr<AvAudioDecoder> create(Codec codec, double rate, int channels,
                                                std::span<const std::uint8_t> config = {});
  ~AvAudioDecoder();
  AvAudioDecoder(const AvAudioDecoder&) = delete;
  AvAudioDecoder& operator=(const AvAudioDecoder&) = delete;

  // Decodes `data` (Nellymoser: any run of 64-byte blocks, cut into packets here; Speex and
  // AAC: one packet) and appends at most maxFrames frames of `channels()` channels to out.
  std::size_t decode(std::span<const std::uint8_t> data, std::vector<std::int16_t>& out,
                     std::size_t maxFrames = kMaxSoundFrames);
  double rate() const { return rate_; }
  int channels() const { return channels_; }

 private:
  struct Av;
  AvAudioDecoder(Codec codec, std::unique_ptr<Av> av, double rate, int channels);
  std::size_t decodePacket(std::span<const std::uint8_t> packet, std::vector<std::int16_t>& out,
                           std::size_t maxFrames);
  std::size_t decodeSpeex(std::span<const std::uint8_t> data, std::vector<std::int16_t>& out,
                          std::size_t maxFrames);
  Codec codec_;
  std::unique_ptr<Av> av_;
  double rate_;
  int channels_;
  bool warned_ = false;
};

// The codec of a SoundFormat code that goes through AvAudioDecoder, if it is one; the rate a
// Nellymoser or Speex format fixes is stored in `rate`.
std::optional<AvAudioDecoder::Codec> avCodecOf(unsigned soundFormat, double& rate);

}  // namespace movie::sound
