#include <algorithm>

#include "movie/decode/sound_records.h"
#include "movie/sound/av_audio_decoder.h"
#include "movie/sound/codecs.h"

namespace movie::sound {

Pcm decodeDefineSound(std::span<const std::uint8_t> body) {
  Pcm pcm;
  const auto rec = readDefineSound(body);
  if (!rec) return pcm;
  const SoundFormat format = formatFromByte(rec->format);
  const std::size_t count = std::min<std::size_t>(rec->sampleCount, kMaxSoundFrames);
  pcm.rate = format.rate;
  pcm.channels = format.channels();
  const auto data = rec->data;
  switch (format.codec) {
    case kPcmNative:
    case kPcmLittle:
      pcm.samples.reserve(std::min(count, data.size()) * std::size_t(pcm.channels));
      decodeUncompressed(data, format, count, pcm.samples);
      break;
    case kAdpcm:
      // At least two bits per sample: a sample count beyond that is a lie, not a reason to
      // reserve memory.
      pcm.samples.reserve(std::min(count, data.size() * 4) * std::size_t(pcm.channels));
      decodeAdpcm(data, pcm.channels, count, pcm.samples);
      break;
    case kMp3: {
      const auto mp3 = readMp3SoundData(data);
      if (!mp3) break;
      const int seek = mp3->seekSamples;
      Mp3Decoder dec;
      std::vector<std::int16_t> all;
      // The channel count of the tag, so that a stray mono frame cannot shift the layout.
      const std::size_t skip = std::size_t(std::max(seek, 0));
      dec.decode(mp3->frames, all, pcm.channels, count + skip);
      if (dec.rate() > 0) pcm.rate = dec.rate();
      const std::size_t frames = all.size() / std::size_t(pcm.channels);
      const std::size_t first = std::min(skip, frames);
      const std::size_t last = std::min(frames, first + count);
      pcm.samples.assign(all.begin() + std::ptrdiff_t(first * std::size_t(pcm.channels)),
                         all.begin() + std::ptrdiff_t(last * std::size_t(pcm.channels)));
      break;
    }
    case kNelly16k:
    case kNelly8k:
    case kNelly:
    case kSpeex: {
      double rate = format.rate;
      const auto codec = avCodecOf(format.codec, rate);
      auto dec = codec ? AvAudioDecoder::create(*codec, rate, 1) : nullptr;
      if (!dec) break;
      pcm.rate = rate;   // 5512.5 Hz stays 5512.5 Hz, though libavcodec counts whole hertz
      pcm.channels = 1;  // mono codecs, whatever the type bit says
      // Nellymoser: 256 samples per 64-byte block, so the count bounds the reserve honestly.
      pcm.samples.reserve(std::min(count, data.size() * 4));
      dec->decode(data, pcm.samples, count);
      break;
    }
    default:
      reportIfUnsupported(format.codec);
      break;
  }
  return pcm;
}

}  // namespace movie::sound
