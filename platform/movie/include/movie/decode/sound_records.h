#pragma once
// Sounds as typed records: DefineSound's header and data, the stream heads, the MP3 data of a
// DefineSound or a stream block, and SOUNDINFO (how one start of an event sound plays). What
// the format byte and the samples mean is the sound code's business.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movie {

struct EnvelopePoint {
  std::uint32_t pos44 = 0;     // position in 44.1 kHz samples from the start of the sound
  std::uint16_t left = 32768;  // 0..32768 (full)
  std::uint16_t right = 32768;
};

struct SoundInfo {
  bool syncStop = false;                  // stop this sound instead of starting it
  bool noMultiple = false;                // do not start it while it already plays
  std::optional<std::uint32_t> inPoint;   // in 44.1 kHz samples, like the envelope positions
  std::optional<std::uint32_t> outPoint;  // last sample to play, same units
  std::uint16_t loops = 1;                // times to play; 0 counts as 1
  std::vector<EnvelopePoint> envelope;
};

// An empty record means defaults (play once, whole); a truncated one is nullopt. `size`, when
// given, is set to the bytes the record takes.
std::optional<SoundInfo> parseSoundInfo(std::span<const std::uint8_t> data, std::size_t* size = nullptr);

// The codec in the high nibble of a sound format byte that stores MP3.
inline constexpr unsigned kSoundCodecMp3 = 2;

struct DefineSoundRecord {
  std::uint16_t id = 0;
  std::uint8_t format = 0;  // codec UB[4], rate UB[2], size UB[1], type UB[1]
  std::uint32_t sampleCount = 0;
  std::span<const std::uint8_t> data;  // SoundData
};
// Null when the body is too short for the fixed fields.
std::optional<DefineSoundRecord> readDefineSound(std::span<const std::uint8_t> body);

struct StreamHeadRecord {
  std::uint8_t playbackFormat = 0;  // advisory
  std::uint8_t streamFormat = 0;    // as DefineSoundRecord::format
  std::uint16_t samplesPerFrame = 0;
  std::optional<std::int16_t> latencySeek;  // MP3 streams
};
// SoundStreamHead and SoundStreamHead2 share a layout; null when the body is too short.
std::optional<StreamHeadRecord> readStreamHead(std::span<const std::uint8_t> body);

// MP3SOUNDDATA: samples to skip, then the MP3 frames (a DefineSound's data).
struct Mp3SoundData {
  std::int16_t seekSamples = 0;
  std::span<const std::uint8_t> frames;
};
std::optional<Mp3SoundData> readMp3SoundData(std::span<const std::uint8_t> data);

// An MP3 SoundStreamBlock: SampleCount, then MP3SOUNDDATA.
struct Mp3StreamBlock {
  std::uint16_t sampleCount = 0;
  Mp3SoundData data;
};
std::optional<Mp3StreamBlock> readMp3StreamBlock(std::span<const std::uint8_t> body);

}  // namespace movie
