/*
 * Splits the bodies of sound tags into records, reading the fields in stored order through a
 * Reader. Failure is checked after a run of reads, not after each one, because a failed read moves
 * the Reader to the end and the reads after it fail too. The sample data has no length of its own:
 * it is whatever follows the fixed fields.
 */
#include "movie/decode/sound_records.h"

#include "movie/reader.h"

namespace movie {

std::optional<SoundInfo> parseSoundInfo(std::span<const std::uint8_t> data, std::size_t* size) {
  SoundInfo info;
  if (size) *size = 0;
  // Empty data is a valid record with default values, not a failure, and the size stays 0.
  if (data.empty()) return info;
  Reader r(data);
  const std::uint8_t flags = r.u8();
  info.syncStop = flags & 0x20;
  info.noMultiple = flags & 0x10;
  if (flags & 0x01) info.inPoint = r.u32();
  if (flags & 0x02) info.outPoint = r.u32();
  if (flags & 0x04) info.loops = r.u16();
  // A stored loop count of 0 is taken as 1.
  if (info.loops == 0) info.loops = 1;
  if (flags & 0x08) {
    const unsigned n = r.u8();
    info.envelope.reserve(n);
    for (unsigned i = 0; i < n && !r.failed(); ++i) {
      EnvelopePoint p;
      p.pos44 = r.u32();
      p.left = r.u16();
      p.right = r.u16();
      info.envelope.push_back(p);
    }
  }
  // A cut-off record is dropped whole, and `size` keeps the 0 set at the start.
  if (r.failed()) return std::nullopt;
  if (size) *size = r.pos();
  return info;
}

std::optional<DefineSoundRecord> readDefineSound(std::span<const std::uint8_t> body) {
  Reader r(body);
  DefineSoundRecord s;
  s.id = r.u16();
  s.format = r.u8();
  s.sampleCount = r.u32();
  if (r.failed()) return std::nullopt;
  s.data = body.subspan(r.pos());
  return s;
}

std::optional<StreamHeadRecord> readStreamHead(std::span<const std::uint8_t> body) {
  Reader r(body);
  StreamHeadRecord h;
  h.playbackFormat = r.u8();
  h.streamFormat = r.u8();
  h.samplesPerFrame = r.u16();
  if (r.failed()) return std::nullopt;
  // The codec is the upper half of the format byte, so 0x2F gives 2. A missing latency field
  // leaves the default and is no failure.
  if ((h.streamFormat >> 4) == kSoundCodecMp3 && r.remaining() >= 2) h.latencySeek = r.s16();
  return h;
}

std::optional<Mp3SoundData> readMp3SoundData(std::span<const std::uint8_t> data) {
  Reader r(data);
  Mp3SoundData m;
  m.seekSamples = r.s16();
  if (r.failed()) return std::nullopt;
  m.frames = data.subspan(r.pos());
  return m;
}

std::optional<Mp3StreamBlock> readMp3StreamBlock(std::span<const std::uint8_t> body) {
  Reader r(body);
  Mp3StreamBlock b;
  b.sampleCount = r.u16();
  if (r.failed()) return std::nullopt;
  const auto data = readMp3SoundData(body.subspan(r.pos()));
  if (!data) return std::nullopt;
  b.data = *data;
  return b;
}

}  // namespace movie
