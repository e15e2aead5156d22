/*
 * Decodes single video packets into QImages with libavcodec and libswscale. create() opens a
 * context for the codec; decode() strips the FLV-specific leading bytes, reopens the context when
 * they carry a new configuration, sends the packet and converts what comes out. Packets must
 * arrive in stream order, and a jump needs flush() and then a key frame. isKeyFrame() reads just
 * enough header bits to classify a packet without decoding it.
 */
#include "movie/video/frame_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <mutex>
#include <vector>

namespace movie::video {

// The log level is global to the process, so one call covers every decoder.
void quietLibav() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Owns the libav objects. Their free functions accept null, so a partly built set can be dropped
// when create() gives up early.
struct FrameDecoder::Av {
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  std::vector<std::uint8_t> buffer;  // the packet with libavcodec's zero padding
  std::vector<std::uint8_t> extradata;
  QImage target;  // what libswscale writes into
  ~Av() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
};

namespace {

AVCodecID codecId(VideoCodec c) {
  switch (c) {
    case VideoCodec::SorensonH263:
      return AV_CODEC_ID_FLV1;
    case VideoCodec::ScreenVideo:
      return AV_CODEC_ID_FLASHSV;
    case VideoCodec::ScreenVideo2:
      return AV_CODEC_ID_FLASHSV2;
    case VideoCodec::Vp6:
      return AV_CODEC_ID_VP6F;
    case VideoCodec::Vp6Alpha:
      return AV_CODEC_ID_VP6A;
    case VideoCodec::Avc:
      return AV_CODEC_ID_H264;
  }
  return AV_CODEC_ID_NONE;
}

std::uint32_t be24(std::span<const std::uint8_t> p) {
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

}  // namespace

std::unique_ptr<FrameDecoder> FrameDecoder::create(VideoCodec codec, DecoderOptions options) {
  quietLibav();
  auto av = std::make_unique<Av>();
  const AVCodecID id = codecId(codec);
  if (id == AV_CODEC_ID_NONE) return nullptr;
  av->codec = avcodec_find_decoder(id);
  av->packet = av_packet_alloc();
  av->frame = av_frame_alloc();
  if (!av->codec || !av->packet || !av->frame) return nullptr;
  std::unique_ptr<FrameDecoder> d(new FrameDecoder(codec, options, std::move(av)));
  // Opened without extradata at first; decode() reopens it once the stream supplies some.
  if (!d->open({})) return nullptr;
  return d;
}

FrameDecoder::FrameDecoder(VideoCodec codec, DecoderOptions options, std::unique_ptr<Av> av)
    : codec_(codec), options_(options), av_(std::move(av)) {}

FrameDecoder::~FrameDecoder() = default;

// Replaces the whole context, so the reference pictures of the old one are lost.
bool FrameDecoder::open(std::span<const std::uint8_t> extradata) {
  avcodec_free_context(&av_->ctx);
  av_->ctx = avcodec_alloc_context3(av_->codec);
  if (!av_->ctx) return false;
  AVCodecContext* ctx = av_->ctx;
  // One thread: frames come out as they go in (no frame delay), which seeking relies on.
  ctx->thread_count = 1;
  ctx->max_pixels = std::int64_t(kMaxVideoSide) * kMaxVideoSide;
  if (options_.deblockingOff) ctx->skip_loop_filter = AVDISCARD_ALL;
  if (!extradata.empty()) {
    // This must come from libav's allocator, because the context frees it. The zeroed tail is the
    // padding libavcodec requires.
    ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->extradata) return false;
    std::copy(extradata.begin(), extradata.end(), ctx->extradata);
    ctx->extradata_size = int(extradata.size());
  }
  return avcodec_open2(ctx, av_->codec, nullptr) == 0;
}

void FrameDecoder::flush() {
  if (av_->ctx) avcodec_flush_buffers(av_->ctx);
  afterFlush_ = true;
}

bool FrameDecoder::decode(std::span<const std::uint8_t> packet, std::optional<bool> key) {
  if (options_.flvLayout && (codec_ == VideoCodec::Vp6 || codec_ == VideoCodec::Vp6Alpha)) {
    // The adjustment byte (pixels to crop right and bottom) is the decoder's extradata.
    if (packet.empty()) return false;
    const std::uint8_t adjust = packet[0];
    // Reopened only when the byte changes, since reopening discards the references that inter
    // frames need.
    if (av_->extradata.size() != 1 || av_->extradata[0] != adjust) {
      av_->extradata.assign(1, adjust);
      if (!open(av_->extradata)) return false;
    }
    packet = packet.subspan(1);
  }
  if (codec_ == VideoCodec::Avc) {
    // AVCPacketType, CompositionTime SI24, then a configuration record or NAL units.
    if (packet.size() < 4) return false;
    const std::uint8_t type = packet[0];
    const auto body = packet.subspan(4);
    if (type == 0) {
      const std::vector<std::uint8_t> record(body.begin(), body.end());
      // A repeated identical configuration is ignored to keep the references. Configuration
      // packets return false because they yield no picture.
      if (record == av_->extradata) return false;
      av_->extradata = record;
      open(av_->extradata);
      return false;
    }
    // Pictures that come before a configuration cannot be decoded and are refused.
    if (type != 1 || av_->extradata.empty()) return false;
    packet = body;
  }
  // The first three bytes give the length of the colour part, which must fit in the rest: a
  // 100-byte packet allows at most 97.
  if (codec_ == VideoCodec::Vp6Alpha && packet.size() >= 3 && be24(packet) > packet.size() - 3) return false;
  if (packet.empty() || !av_->ctx) return false;
  av_->buffer.assign(packet.begin(), packet.end());
  av_->buffer.resize(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket* pkt = av_->packet;
  av_packet_unref(pkt);
  pkt->data = av_->buffer.data();
  pkt->size = int(packet.size());
  if (!key) key = isKeyFrame(codec_, packet);
  // When neither the caller nor the header tells, the packet is taken for a key frame only if it
  // directly follows a flush.
  if (key.value_or(afterFlush_)) pkt->flags |= AV_PKT_FLAG_KEY;
  afterFlush_ = false;
  if (avcodec_send_packet(av_->ctx, pkt) < 0) {
    // A decoder in a bad state after damage: start it afresh for the next key frame.
    flush();
    return false;
  }
  AVFrame* f = av_->frame;
  bool got = false;
  // Drains the decoder; if several frames come out, the last one is kept.
  while (avcodec_receive_frame(av_->ctx, f) == 0) {
    got = true;
    if (f->width <= 0 || f->height <= 0 || f->width > kMaxVideoSide || f->height > kMaxVideoSide) {
      av_frame_unref(f);
      return false;
    }
    const bool alpha = f->format == AV_PIX_FMT_YUVA420P;
    // Reuses the converter while size and format stay the same, and replaces it otherwise.
    av_->sws = sws_getCachedContext(av_->sws, f->width, f->height, AVPixelFormat(f->format), f->width,
                                    f->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!av_->sws) {
      av_frame_unref(f);
      return false;
    }
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // libswscale writes whole vectors: rows padded to 32 pixels and a spare row keep its
    // stores inside the buffer; the picture handed out is cut from it.
    const int paddedW = (f->width + 31) / 32 * 32;
    if (av_->target.width() != paddedW || av_->target.height() != f->height + 1 ||
        av_->target.format() != format)
      av_->target = QImage(paddedW, f->height + 1, format);
    if (av_->target.isNull()) {
      av_frame_unref(f);
      return false;
    }
    std::uint8_t* dst[4] = {av_->target.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(av_->target.bytesPerLine()), 0, 0, 0};
    sws_scale(av_->sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    // The copy has its own pixels, so the next frame can overwrite target without touching
    // pictures already handed out.
    image_ = av_->target.copy(0, 0, f->width, f->height);
    lastKey_ = f->key_frame != 0;
    av_frame_unref(f);
  }
  // The converter writes straight alpha; this changes it to the premultiplied form.
  if (got && image_.format() == QImage::Format_ARGB32) image_.convertTo(QImage::Format_ARGB32_Premultiplied);
  return got;
}

// Gives nullopt when the packet is too short or its codec is not parsed here, leaving the answer
// to the caller or the decoder.
std::optional<bool> isKeyFrame(VideoCodec codec, std::span<const std::uint8_t> p) {
  switch (codec) {
    case VideoCodec::SorensonH263: {
      // PictureStartCode UB[17], Version UB[5], TemporalReference UB[8], PictureSize UB[3]
      // (0 and 1 add custom sizes of 8 or 16 bits each), PictureType UB[2]: 0 is intra.
      auto bitsAt = [&](unsigned at, unsigned n) {
        // Bits are counted from the most significant bit of the first byte.
        unsigned v = 0;
        for (unsigned i = at; i < at + n; ++i) v = v << 1 | ((p[i / 8] >> (7 - i % 8)) & 1u);
        return v;
      };
      if (p.size() < 5) return std::nullopt;
      const unsigned size = bitsAt(30, 3);
      // The size field starts at bit 30, after 17 + 5 + 8 bits. Size 0 adds two 8-bit sides,
      // putting the picture type at bit 49, so 7 bytes are needed.
      const unsigned at = 33 + (size == 0 ? 16 : size == 1 ? 32 : 0);
      if (p.size() * 8 < at + 2) return std::nullopt;
      return bitsAt(at, 2) == 0;
    }
    case VideoCodec::ScreenVideo: {
      // BlockWidth UB[4], ImageWidth UB[12], BlockHeight UB[4], ImageHeight UB[12], then a
      // UI16 (big-endian) size per block: a key frame has none empty.
      if (p.size() < 4) return std::nullopt;
      const unsigned bw = ((p[0] >> 4) + 1u) * 16u, w = (unsigned(p[0] & 15) << 8) | p[1];
      const unsigned bh = ((p[2] >> 4) + 1u) * 16u, h = (unsigned(p[2] & 15) << 8) | p[3];
      // Rounds up to count partial blocks: a width of 330 with 64-pixel blocks gives 6 columns.
      const unsigned blocks = ((w + bw - 1) / bw) * ((h + bh - 1) / bh);
      std::size_t at = 4;
      for (unsigned i = 0; i < blocks; ++i) {
        if (at + 2 > p.size()) return std::nullopt;
        const std::size_t size = std::size_t(p[at]) << 8 | p[at + 1];
        // An empty block keeps its earlier content, so the frame depends on a previous one.
        if (size == 0) return false;
        at += 2 + size;
      }
      return true;
    }
    case VideoCodec::Vp6:
      // The frame header's first bit: 0 for an intra frame.
      if (p.empty()) return std::nullopt;
      return (p[0] & 0x80) == 0;
    case VideoCodec::Vp6Alpha:
      if (p.size() < 4) return std::nullopt;
      // The same bit as for Vp6, found after the three length bytes.
      return (p[3] & 0x80) == 0;
    case VideoCodec::Avc: {
      // An IDR slice (NAL type 5) among the length-prefixed units.
      if (p.size() < 4 || p[0] != 1) return std::nullopt;  // configuration: no picture
      std::size_t at = 4;
      // Each step needs a four-byte length and the unit's first byte.
      while (at + 5 <= p.size()) {
        const std::size_t len =
            std::size_t(p[at]) << 24 | std::size_t(p[at + 1]) << 16 | std::size_t(p[at + 2]) << 8 | p[at + 3];
        // The type is in the low five bits, so 0x65 gives 5. It is tested before the length, so a
        // truncated IDR unit still counts.
        if ((p[at + 4] & 0x1F) == 5) return true;
        if (len > p.size() - at - 4) break;
        at += 4 + len;
      }
      return false;
    }
    case VideoCodec::ScreenVideo2:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace movie::video
