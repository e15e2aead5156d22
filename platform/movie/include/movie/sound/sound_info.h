#pragma once
// SOUNDINFO: how one start of an event sound plays.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movie::sound {

struct EnvelopePoint {
  std::uint32_t pos44 = 0;    // position in 44.1 kHz samples from the start of the sound
  std::uint16_t left = 32768;  // 0..32768 (full)
  std::uint16_t right = 32768;
};

struct SoundInfo {
  bool syncStop = false;    // stop this sound instead of starting it
  bool noMultiple = false;  // do not start it while it already plays
  std::optional<std::uint32_t> inPoint;   // in 44.1 kHz samples, like the envelope positions
  std::optional<std::uint32_t> outPoint;  // last sample to play, same units
  std::uint16_t loops = 1;                // times to play; 0 counts as 1
  std::vector<EnvelopePoint> envelope;
};

// An empty record means defaults (play once, whole); a truncated one is nullopt.
std::optional<SoundInfo> parseSoundInfo(std::span<const std::uint8_t> data);

}  // namespace movie::sound
