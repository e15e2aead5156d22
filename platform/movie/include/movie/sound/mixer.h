#pragma once
// The mixer: every event sound and stream of the movie summed into one 16-bit stereo signal
// at the output rate. The output thread (or a test) pulls samples with render(); the player
// adds and stops sounds from its own thread. One lock guards the channel lists; decoding
// happens before a sound reaches the mixer, so the lock is held only to copy or mix samples.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "movie/sound/pcm.h"
#include "movie/sound/sound_info.h"

namespace movie::sound {

class Mixer {
 public:
  using SoundKey = const void*;      // identifies a DefineSound (its body's address)
  using StreamKey = std::uintptr_t;  // a timeline

  // Limits: event sounds playing at once (a further start ends the oldest), and stream
  // samples queued ahead of the output (a runtime that runs ahead loses the oldest).
  static constexpr std::size_t kMaxVoices = 64;
  static constexpr double kMaxQueuedSeconds = 4.0;
  // A block up to this late (plus the stream's slack) plays whole, a little behind; a later
  // one loses its overdue start so that the sound keeps pace with the time line.
  static constexpr double kLateToleranceSeconds = 0.04;
  // A new stream's time starts with its first samples; one with slack (MP3) once its blocks
  // cover the clock's lead, or after this long without.
  static constexpr double kStartWaitSeconds = 0.2;

  // How a stream's blocks map onto time, in frames at the stream's own rate.
  struct StreamTiming {
    double samplesPerFrame = 0;  // the head's average block length; 0: no clock
    double lead = 0;             // the clock runs this far ahead of the mixed position, so that the next
                                 // frame's block arrives before it is due
    double slack = 0;            // how far decoded blocks may trail the frame grid (MP3 frames and
                                 // the skipped encoder delay)
    bool operator==(const StreamTiming&) const = default;
  };

  explicit Mixer(int outputRate = 44100);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
  int outputRate() const { return outputRate_; }

  // Event sounds.
  // `owner` (a script's Sound object, 0 for none) lets setOwnerLevels reach the sound later.
  void startSound(std::shared_ptr<const Pcm> pcm, SoundKey key, const SoundInfo& info,
                  std::uintptr_t owner = 0);
  // The owner's playing sounds take these levels (0..1 a channel) from now on, held.
  void setOwnerLevels(std::uintptr_t owner, double left, double right);
  void stopSound(SoundKey key);
  void stopOwner(std::uintptr_t owner);
  void stopAllSounds();
  std::size_t playingSounds() const;
  bool isPlaying(SoundKey key) const;

  // Streams. `frame` is the timeline frame the samples belong to; the first block after a
  // reset starts the stream's clock. Frames without a block in between become silence; a
  // block for an earlier frame (or one far ahead) starts the stream over.
  void streamAppend(StreamKey key, int frame, const StreamTiming& timing, double rate, int channels,
                    std::span<const std::int16_t> samples);
  void streamReset(StreamKey key);
  void resetAllStreams();
  // Silences what the streams have queued; their clocks run on and later blocks play.
  void flushAllStreams();
  // Frames since the stream's first block, running with the output; nullopt: no stream.
  std::optional<double> streamClock(StreamKey key) const;

  // Mixes the next frames into out (interleaved stereo, out.size() / 2 frames).
  void render(std::span<std::int16_t> out);
  // Whether anything plays; waitForActivity blocks until something does or the time is up.
  bool active() const;
  bool waitForActivity(std::chrono::milliseconds timeout);
  void wake();  // lets a waiting output thread look again (shutdown)

 private:
  struct Voice;
  struct Stream;
  void mixVoice(Voice& v, std::int32_t* acc, std::size_t frames);
  void mixStream(Stream& s, std::int32_t* acc, std::size_t frames);
  bool activeLocked() const;

  int outputRate_;
  mutable std::mutex mutex_;
  std::condition_variable activity_;
  std::vector<std::unique_ptr<Voice>> voices_;
  std::unordered_map<StreamKey, std::unique_ptr<Stream>> streams_;
  std::vector<std::int32_t> acc_;
};

}  // namespace movie::sound
