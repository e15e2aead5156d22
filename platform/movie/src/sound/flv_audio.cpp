// The sound of FLV files: each audio tag decoded with the codec it names and queued on a
// mixer stream of its own, whose clock (in samples) tells the video how far the sound is.
#include <QtGlobal>

#include "movie/decode/flv.h"
#include "movie/sound/sound_player.h"

namespace movie::sound {
namespace {

constexpr std::size_t kMaxTagFrames = std::size_t(1) << 18;  // one tag, decoded
constexpr unsigned kFlvMp38k = 14;
constexpr unsigned kFlvAac = 10;
// Mixer positions count samples: one "frame" per sample keeps every block where the last ended.
const Mixer::StreamTiming kSampleTiming{1, 0, 0};

}  // namespace

void SoundPlayer::flvAudio(TimelineKey stream, std::span<const std::uint8_t> tagBody) {
  const auto a = flv::audioData(tagBody);
  if (!a) return;
  FlvAudioState& st = flvAudio_[stream];
  SoundFormat f;
  f.codec = a->format;
  f.rate = rateFromCode(a->rateCode);
  f.sixteenBit = a->sixteenBit;
  f.stereo = a->stereo;
  if (a->format != st.format) {
    st = FlvAudioState{};
    st.format = a->format;
  }
  std::vector<std::int16_t> pcm;
  double rate = f.rate;
  int channels = f.channels();
  switch (a->format) {
    case kPcmNative:
    case kPcmLittle:
      decodeUncompressed(a->data, f, kMaxTagFrames, pcm);
      break;
    case kAdpcm:
      decodeAdpcm(a->data, channels, kMaxTagFrames, pcm);
      break;
    case kMp3:
    case kFlvMp38k:
      if (!st.mp3) st.mp3 = std::make_unique<Mp3Decoder>();
      st.mp3->decode(a->data, pcm, channels, kMaxTagFrames);
      if (st.mp3->rate() > 0) rate = st.mp3->rate();
      break;
    case kFlvAac:
      if (a->aacPacketType == 0) {  // AudioSpecificConfig: the decoder starts with it
        st.av = AvAudioDecoder::create(AvAudioDecoder::Codec::Aac, f.rate, channels, a->data);
        return;
      }
      if (!st.av) return;
      st.av->decode(a->data, pcm, kMaxTagFrames);
      rate = st.av->rate();
      channels = st.av->channels();
      break;
    default: {
      double avRate = f.rate;
      const auto codec = avCodecOf(a->format, avRate);
      if (!codec) {
        reportIfUnsupported(a->format);
        return;
      }
      if (!st.av) st.av = AvAudioDecoder::create(*codec, avRate, 1);
      if (!st.av) return;
      std::vector<std::int16_t> mono;
      st.av->decode(a->data, mono, kMaxTagFrames);
      rate = avRate;
      if (channels == 2) {
        for (std::int16_t v : mono) pcm.insert(pcm.end(), {v, v});
      } else {
        pcm = std::move(mono);
      }
      break;
    }
  }
  if (pcm.empty() || rate <= 0) return;
  if (st.rate != rate || st.channels != channels) {
    st.rate = rate;
    st.channels = channels;
    st.samples = 0;
    mixer_.streamReset(stream);
  }
  if (st.samples > (1ll << 30)) return;  // some 6 hours at 44.1 kHz: the clock's range
  // A stream the mixer dropped meanwhile (the movie torn down, say) starts again where the
  // sound is, and its clock counts on from there.
  if (!mixer_.streamClock(stream)) st.base = st.samples;
  mixer_.streamAppend(stream, int(st.samples), kSampleTiming, rate, channels, pcm);
  st.samples += static_cast<long long>(pcm.size() / std::size_t(channels));
}

std::optional<double> SoundPlayer::flvAudioSeconds(TimelineKey stream) const {
  auto it = flvAudio_.find(stream);
  if (it == flvAudio_.end() || it->second.rate <= 0) return std::nullopt;
  const auto clock = mixer_.streamClock(stream);
  if (!clock) return std::nullopt;
  return (double(it->second.base) + *clock) / it->second.rate;
}

void SoundPlayer::flvAudioReset(TimelineKey stream) {
  flvAudio_.erase(stream);
  mixer_.streamReset(stream);
}

}  // namespace movie::sound
