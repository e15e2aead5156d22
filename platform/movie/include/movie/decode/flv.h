#pragma once
// FLV files as typed records: the header, then tags (audio, video, script data) read as far
// as the bytes go, so a file still downloading is read again from where the last whole tag
// ended. Every size is checked against the bytes there are.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movie::flv {

struct Header {
  std::uint8_t version = 0;
  bool audio = false, video = false;
  std::size_t dataOffset = 9;  // where the first PreviousTagSize field is
};

enum TagType : std::uint8_t { kAudio = 8, kVideo = 9, kScript = 18 };

struct Tag {
  std::uint8_t type = 0;
  std::uint32_t timeMs = 0;  // Timestamp with its extension byte
  std::size_t offset = 0;    // of the tag header in the file
  std::span<const std::uint8_t> body;
};

// Audio tag: SoundFormat UB[4], SoundRate UB[2], SoundSize UB[1], SoundType UB[1]; AAC adds
// AACPacketType (0: AudioSpecificConfig, 1: raw frame).
struct AudioData {
  unsigned format = 0;
  unsigned rateCode = 0;
  bool sixteenBit = false, stereo = false;
  std::optional<std::uint8_t> aacPacketType;
  std::span<const std::uint8_t> data;
};

// Video tag: FrameType UB[4] (1 key, 2 inter, 3 disposable, 5 info), CodecID UB[4], then the
// codec's packet as the FLV stores it.
struct VideoData {
  unsigned frameType = 0;
  unsigned codec = 0;
  std::span<const std::uint8_t> packet;
  bool key() const { return frameType == 1; }
};

// More tags than this in one file are not read.
inline constexpr std::size_t kMaxTags = std::size_t(1) << 20;

std::optional<Header> readHeader(std::span<const std::uint8_t> file);

struct ReadResult {
  std::vector<Tag> tags;
  std::size_t next = 0;  // where reading goes on once more bytes are there
  bool damaged = false;  // a tag of an unknown type or with an impossible size: stop here
};
// Tags whole within `file` from `from` (a PreviousTagSize field: the header's dataOffset at
// first, `next` later), at most `maxTags`.
ReadResult readTags(std::span<const std::uint8_t> file, std::size_t from, std::size_t maxTags = kMaxTags);

std::optional<AudioData> audioData(std::span<const std::uint8_t> body);
std::optional<VideoData> videoData(std::span<const std::uint8_t> body);

}  // namespace movie::flv
