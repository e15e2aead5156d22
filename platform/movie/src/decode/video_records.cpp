/*
 * Reads the fixed fields of video stream and video frame tags, giving nothing when the body is too
 * short for them.
 */
#include "movie/decode/video_records.h"

#include "movie/reader.h"

namespace movie {

std::optional<VideoStreamDef> readDefineVideoStream(std::span<const std::uint8_t> body) {
  Reader r(body);
  VideoStreamDef d;
  d.id = r.u16();
  d.numFrames = r.u16();
  d.width = r.u16();
  d.height = r.u16();
  r.ub(4);  // reserved
  d.deblocking = static_cast<std::uint8_t>(r.ub(3));
  d.smoothing = r.ub(1) != 0;
  d.codec = r.u8();
  if (r.failed()) return std::nullopt;
  return d;
}

std::optional<VideoFrameRecord> readVideoFrame(std::span<const std::uint8_t> body) {
  // Checking first keeps both reads and the subspan in range; a body of exactly 4 bytes gives a
  // frame with empty data.
  if (body.size() < 4) return std::nullopt;
  Reader r(body);
  VideoFrameRecord f;
  f.streamId = r.u16();
  f.frameNum = r.u16();
  f.data = body.subspan(4);
  return f;
}

}  // namespace movie
