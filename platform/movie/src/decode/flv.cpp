/*
 * Reads FLV data from a byte span: the file header, then tags in batches, then the leading bytes
 * of audio and video bodies. Tag reading starts at the four size bytes before a tag, and `next` is
 * where a later call resumes once more data has arrived. Tag bodies and packets are views into the
 * input.
 */
#include "movie/decode/flv.h"

namespace movie::flv {
namespace {

// Big-endian, so 00 01 02 gives 258. `n` is at most 4, and the caller must have checked the range.
std::uint32_t be(std::span<const std::uint8_t> p, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[at + std::size_t(i)];
  return v;
}

// No tag of a local or streamed file is anywhere near this; larger claims are damage.
constexpr std::uint32_t kMaxTagBody = 16u << 20;

}  // namespace

std::optional<Header> readHeader(std::span<const std::uint8_t> f) {
  if (f.size() < 9 || f[0] != 'F' || f[1] != 'L' || f[2] != 'V') return std::nullopt;
  Header h;
  h.version = f[3];
  h.audio = (f[4] & 0x04) != 0;
  h.video = (f[4] & 0x01) != 0;
  h.dataOffset = be(f, 5, 4);
  if (h.dataOffset < 9 || h.dataOffset > 1024) return std::nullopt;
  return h;
}

ReadResult readTags(std::span<const std::uint8_t> f, std::size_t from, std::size_t maxTags) {
  ReadResult out;
  std::size_t at = from;
  while (out.tags.size() < maxTags) {
    // PreviousTagSize UI32, then TagType UI8, DataSize UI24, Timestamp UI24,
    // TimestampExtended UI8, StreamID UI24, body.
    if (at + 4 + 11 > f.size()) break;
    const std::size_t head = at + 4;
    const std::uint8_t type = f[head] & 0x1F;  // the top bits are reserved / filter flags
    const std::uint32_t size = be(f, head + 1, 3);
    // Checked before waiting for the body; otherwise a damaged length would look like a tag still
    // on its way.
    if ((type != kAudio && type != kVideo && type != kScript) || size > kMaxTagBody) {
      out.damaged = true;
      break;
    }
    // An incomplete tag is not damage. `at` stays at its start, so a call with more data reads it
    // whole.
    if (head + 11 + size > f.size()) break;
    Tag t;
    t.type = type;
    // The separate byte supplies the top eight bits: 0x000010 with extension 1 gives 0x01000010.
    t.timeMs = be(f, head + 4, 3) | std::uint32_t(f[head + 7]) << 24;
    t.offset = head;
    t.body = f.subspan(head + 11, size);
    out.tags.push_back(t);
    at = head + 11 + size;
  }
  out.next = at;
  return out;
}

std::optional<AudioData> audioData(std::span<const std::uint8_t> b) {
  if (b.empty()) return std::nullopt;
  AudioData a;
  a.format = b[0] >> 4;
  a.rateCode = (b[0] >> 2) & 3u;
  a.sixteenBit = (b[0] & 2u) != 0;
  a.stereo = (b[0] & 1u) != 0;
  a.data = b.subspan(1);
  // Format 10 (AAC) has a packet type byte before its data.
  if (a.format == 10) {
    if (b.size() < 2) return std::nullopt;
    a.aacPacketType = b[1];
    a.data = b.subspan(2);
  }
  return a;
}

std::optional<VideoData> videoData(std::span<const std::uint8_t> b) {
  if (b.empty()) return std::nullopt;
  VideoData v;
  v.frameType = b[0] >> 4;
  v.codec = b[0] & 15u;
  v.packet = b.subspan(1);
  return v;
}

}  // namespace movie::flv
