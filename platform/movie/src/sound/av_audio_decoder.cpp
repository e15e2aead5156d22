#include "movie/sound/av_audio_decoder.h"

#include <speex/speex.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace movie::sound {

struct AvAudioDecoder::Av {
  // Speex: libspeex itself. Its data in a movie is a run of frames with no packet sizes, and
  // libavcodec's decoders take one frame per packet.
  void* speex = nullptr;
  SpeexBits bits{};
  int speexFrame = 0;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<std::uint8_t> buffer;
  ~Av() {
    if (speex) {
      speex_decoder_destroy(speex);
      speex_bits_destroy(&bits);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
};

namespace {

constexpr std::size_t kNellyBlock = 64;  // bytes of one Nellymoser block (256 samples)
constexpr std::size_t kNellyPacketBlocks = 32;
constexpr unsigned kAacFormat = 10;

std::int16_t toS16(float v) {
  const float s = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::lrint(s));
}

}  // namespace

std::optional<AvAudioDecoder::Codec> avCodecOf(unsigned soundFormat, double& rate) {
  switch (soundFormat) {
    case kNelly16k:
      rate = 16000;
      return AvAudioDecoder::Codec::Nellymoser;
    case kNelly8k:
      rate = 8000;
      return AvAudioDecoder::Codec::Nellymoser;
    case kNelly:
      return AvAudioDecoder::Codec::Nellymoser;
    case kSpeex:
      rate = 16000;
      return AvAudioDecoder::Codec::Speex;
    case kAacFormat:
      return AvAudioDecoder::Codec::Aac;
    default:
      return std::nullopt;
  }
}

std::unique_ptr<AvAudioDecoder> AvAudioDecoder::create(Codec codec, double rate, int channels,
                                                       std::span<const std::uint8_t> config) {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
  if (codec == Codec::Speex) {
    auto av = std::make_unique<Av>();
    av->speex = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    if (!av->speex) return nullptr;
    speex_bits_init(&av->bits);
    int enhance = 1;
    speex_decoder_ctl(av->speex, SPEEX_SET_ENH, &enhance);
    speex_decoder_ctl(av->speex, SPEEX_GET_FRAME_SIZE, &av->speexFrame);
    if (av->speexFrame <= 0 || av->speexFrame > 4096) return nullptr;
    return std::unique_ptr<AvAudioDecoder>(new AvAudioDecoder(codec, std::move(av), 16000, 1));
  }
  const AVCodec* c = nullptr;
  switch (codec) {
    case Codec::Nellymoser:
      c = avcodec_find_decoder(AV_CODEC_ID_NELLYMOSER);
      break;
    case Codec::Speex:
      break;
    case Codec::Aac:
      c = avcodec_find_decoder(AV_CODEC_ID_AAC);
      break;
  }
  if (!c) return nullptr;
  auto av = std::make_unique<Av>();
  av->ctx = avcodec_alloc_context3(c);
  av->packet = av_packet_alloc();
  av->frame = av_frame_alloc();
  if (!av->ctx || !av->packet || !av->frame) return nullptr;
  channels = codec == Codec::Aac ? std::clamp(channels, 1, 2) : 1;
  av->ctx->sample_rate = int(std::lround(rate > 0 ? rate : 16000));
  av_channel_layout_default(&av->ctx->ch_layout, channels);
  if (!config.empty()) {
    av->ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!av->ctx->extradata) return nullptr;
    std::copy(config.begin(), config.end(), av->ctx->extradata);
    av->ctx->extradata_size = int(config.size());
  }
  if (avcodec_open2(av->ctx, c, nullptr) != 0) return nullptr;
  const double r = av->ctx->sample_rate > 0 ? av->ctx->sample_rate : rate;
  const int ch = std::clamp(av->ctx->ch_layout.nb_channels, 1, 2);
  return std::unique_ptr<AvAudioDecoder>(new AvAudioDecoder(codec, std::move(av), r, ch));
}

AvAudioDecoder::AvAudioDecoder(Codec codec, std::unique_ptr<Av> av, double rate, int channels)
    : codec_(codec), av_(std::move(av)), rate_(rate), channels_(channels) {}

AvAudioDecoder::~AvAudioDecoder() = default;

std::size_t AvAudioDecoder::decode(std::span<const std::uint8_t> data, std::vector<std::int16_t>& out,
                                   std::size_t maxFrames) {
  if (codec_ == Codec::Speex) return decodeSpeex(data, out, maxFrames);
  if (codec_ != Codec::Nellymoser) return decodePacket(data, out, maxFrames);
  std::size_t frames = 0;
  const std::size_t whole = data.size() / kNellyBlock * kNellyBlock;  // a partial block is noise
  for (std::size_t at = 0; at < whole && frames < maxFrames;) {
    const std::size_t n = std::min(whole - at, kNellyBlock * kNellyPacketBlocks);
    frames += decodePacket(data.subspan(at, n), out, maxFrames - frames);
    at += n;
  }
  return frames;
}

std::size_t AvAudioDecoder::decodeSpeex(std::span<const std::uint8_t> data, std::vector<std::int16_t>& out,
                                        std::size_t maxFrames) {
  if (data.empty() || data.size() > std::size_t(1) << 24) return 0;
  Av& a = *av_;
  std::vector<char> bytes(data.begin(), data.end());
  speex_bits_read_from(&a.bits, bytes.data(), int(bytes.size()));
  std::vector<spx_int16_t> frame(std::size_t(a.speexFrame));
  std::size_t frames = 0;
  while (frames < maxFrames && speex_bits_remaining(&a.bits) >= 5) {
    const int rc = speex_decode_int(a.speex, &a.bits, frame.data());
    if (rc == -2 || speex_bits_remaining(&a.bits) < 0) {
      if (!warned_) {
        warned_ = true;
        qWarning("Sound: damaged Speex data is skipped");
      }
      break;
    }
    if (rc == -1) {
      // A terminator: the packet ends here; the next one starts at the next byte.
      const int pad = (8 - a.bits.bitPtr) % 8;
      if (pad > 0) speex_bits_advance(&a.bits, pad);
      continue;
    }
    const std::size_t n = std::min(frame.size(), maxFrames - frames);
    out.insert(out.end(), frame.begin(), frame.begin() + std::ptrdiff_t(n));
    frames += n;
    // Packets are byte-aligned: padding bits (a 0, then 1s) up to the byte end are skipped.
    const int pad = (8 - a.bits.bitPtr) % 8;
    if (pad > 0 && speex_bits_remaining(&a.bits) >= pad &&
        speex_bits_peek_unsigned(&a.bits, pad) == (1u << (pad - 1)) - 1u)
      speex_bits_advance(&a.bits, pad);
  }
  return frames;
}

std::size_t AvAudioDecoder::decodePacket(std::span<const std::uint8_t> packet, std::vector<std::int16_t>& out,
                                         std::size_t maxFrames) {
  if (packet.empty() || packet.size() > std::size_t(1) << 24) return 0;
  av_->buffer.assign(packet.begin(), packet.end());
  av_->buffer.resize(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket* pkt = av_->packet;
  av_packet_unref(pkt);
  pkt->data = av_->buffer.data();
  pkt->size = int(packet.size());
  std::size_t frames = 0;
  if (avcodec_send_packet(av_->ctx, pkt) < 0) {
    if (!warned_) {
      warned_ = true;
      qWarning("Sound: a damaged packet of a compressed sound is skipped");
    }
    return 0;
  }
  AVFrame* f = av_->frame;
  while (avcodec_receive_frame(av_->ctx, f) == 0) {
    const int inCh = std::max(1, f->ch_layout.nb_channels);
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const std::size_t n = std::min<std::size_t>(std::size_t(std::max(f->nb_samples, 0)), maxFrames - frames);
    auto sample = [&](std::size_t i, int c) -> std::int16_t {
      c = std::min(c, inCh - 1);
      const int plane = planar ? c : 0;
      const std::size_t idx = planar ? i : i * std::size_t(inCh) + std::size_t(c);
      switch (fmt) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
          return toS16(reinterpret_cast<const float*>(f->extended_data[plane])[idx]);
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          return reinterpret_cast<const std::int16_t*>(f->extended_data[plane])[idx];
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
          return static_cast<std::int16_t>(
              reinterpret_cast<const std::int32_t*>(f->extended_data[plane])[idx] >> 16);
        default:
          return 0;
      }
    };
    for (std::size_t i = 0; i < n; ++i) {
      if (channels_ == 1 && inCh > 1) {
        out.push_back(static_cast<std::int16_t>((sample(i, 0) + sample(i, 1)) / 2));
      } else {
        for (int c = 0; c < channels_; ++c) out.push_back(sample(i, c));
      }
    }
    frames += n;
    av_frame_unref(f);
  }
  return frames;
}

}  // namespace movie::sound
