#pragma once
// DefineVideoStream and VideoFrame as typed records. The frame data itself is the codec's
// packet; the video code (movie/video) decodes it.
#include <cstdint>
#include <optional>
#include <span>

namespace movie {

// CodecID of DefineVideoStream (and the low nibble of an FLV video tag's first byte).
enum class VideoCodec : std::uint8_t {
  SorensonH263 = 2,
  ScreenVideo = 3,
  Vp6 = 4,
  Vp6Alpha = 5,
  ScreenVideo2 = 6,
  Avc = 7,
};

struct VideoStreamDef {
  std::uint16_t id = 0;
  std::uint16_t numFrames = 0;
  std::uint16_t width = 0, height = 0;  // pixels
  std::uint8_t deblocking = 0;          // 0: as the stream says, 1: off, 2 and up: on
  bool smoothing = false;               // bilinear filtering when scaled
  std::uint8_t codec = 0;               // a VideoCodec value, or an unknown one as stored
};

struct VideoFrameRecord {
  std::uint16_t streamId = 0;
  std::uint16_t frameNum = 0;
  std::span<const std::uint8_t> data;  // the codec's packet
};

// Null when the body is too short for the fixed fields.
std::optional<VideoStreamDef> readDefineVideoStream(std::span<const std::uint8_t> body);
std::optional<VideoFrameRecord> readVideoFrame(std::span<const std::uint8_t> body);

}  // namespace movie
