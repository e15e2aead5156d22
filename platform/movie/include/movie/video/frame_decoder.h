#pragma once
// One video codec context of libavcodec: packets in the layout a movie or an FLV file
// stores them, pictures out as QImages. Damaged packets are refused, never a crash.
#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "movie/decode/video_records.h"

namespace movie::video {

// Pictures larger than this on either side are refused before decoding.
inline constexpr int kMaxVideoSide = 4096;
// At most this many packets are decoded for one picture request: a jump far from any key
// frame gets there over several requests instead of holding up one frame.
inline constexpr int kMaxDecodesPerRequest = 300;

struct DecoderOptions {
  bool deblockingOff = false;  // DefineVideoStream deblocking 1: skip the loop filter
  bool flvLayout = false;      // packets as FLV stores them (VP6 adjustment byte, AVC header)
};

class FrameDecoder {
 public:
  // Null for a codec libavcodec cannot decode here.
  static std::unique_ptr<FrameDecoder> create(VideoCodec codec, DecoderOptions options = {});
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // Decodes one packet. True when it gave a picture (image() is then that picture); false for
  // a damaged packet, a picture over kMaxVideoSide, or a packet that only configures the
  // decoder (an AVC sequence header). `key`: whether the container marks it a key frame
  // (Screen Video 2 keeps key frames as the base of later ones); unknown: read from the
  // packet where it says, else the first packet after a flush counts as one.
  bool decode(std::span<const std::uint8_t> packet, std::optional<bool> key = std::nullopt);
  // Forgets the reference pictures (before decoding from a key frame after a seek).
  void flush();
  // The last picture: ARGB32 premultiplied for VP6 with alpha, RGB32 otherwise.
  const QImage& image() const { return image_; }
  bool lastWasKey() const { return lastKey_; }
  VideoCodec codec() const { return codec_; }

 private:
  struct Av;
  FrameDecoder(VideoCodec codec, DecoderOptions options, std::unique_ptr<Av> av);
  bool open(std::span<const std::uint8_t> extradata);
  VideoCodec codec_;
  DecoderOptions options_;
  std::unique_ptr<Av> av_;
  QImage image_;
  bool lastKey_ = false;
  bool afterFlush_ = true;
};

// Whether a packet starts a picture that needs no earlier one, read from its header without
// decoding; nullopt where the packet does not say (Screen Video 2).
std::optional<bool> isKeyFrame(VideoCodec codec, std::span<const std::uint8_t> packet);

// Silences libavcodec's own log (our callers write one line per damaged stream instead).
void quietLibav();

}  // namespace movie::video
