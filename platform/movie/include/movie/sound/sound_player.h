#pragma once
// The movie's sound: the SoundSink the runtime reports to. It decodes event sounds (cached
// per DefineSound) and stream blocks, and hands them to the mixer, which plays on the audio
// device from its own thread. Call it from one thread (the runtime's).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

#include "movie/sound/av_audio_decoder.h"
#include "movie/sound/codecs.h"
#include "movie/sound/format.h"
#include "movie/sound/mixer.h"
#include "movie/sound_sink.h"

namespace movie::sound {

class AudioOutput;
class BackgroundDecoder;

class SoundPlayer final : public SoundSink {
 public:
  enum class Output {
    Device,  // play on ALSA's default device
    Manual,  // no thread: the owner pulls samples with mixer().render() (tests, tools)
  };
  // Decoded event sounds kept for reuse, in bytes of samples; sounds not playing are dropped
  // beyond it.
  static constexpr std::size_t kCacheBytes = std::size_t(256) << 20;

  explicit SoundPlayer(Output output = Output::Device, int outputRate = 44100);
  ~SoundPlayer() override;
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  void startSound(const TagRef& defineSound, std::span<const std::uint8_t> soundInfo) override;
  void startOwnedSound(std::uintptr_t owner, const TagRef& defineSound,
                       std::span<const std::uint8_t> soundInfo) override;
  void setOwnerLevels(std::uintptr_t owner, double left, double right) override;
  void stopOwnedSounds(std::uintptr_t owner) override;
  void stopAllSounds() override;
  void streamHead(TimelineKey timeline, std::span<const std::uint8_t> head) override;
  void streamBlock(TimelineKey timeline, int frame, std::span<const std::uint8_t> block) override;
  void streamStop(TimelineKey timeline) override;
  void flvAudio(TimelineKey stream, std::span<const std::uint8_t> tagBody) override;
  std::optional<double> flvAudioSeconds(TimelineKey stream) const override;
  void flvAudioReset(TimelineKey stream) override;
  std::optional<double> streamClock(TimelineKey timeline) const override;
  void setMovieHalted(bool halted) override;
  void movieOpened(const std::shared_ptr<const Definition>& movie) override;

  // Forgets the movie: every sound and stream stops, stream heads, decoded sounds and the
  // movies opened are dropped. Call it before the movie's bytes go away (another movie,
  // player torn down).
  void reset();

  Mixer& mixer() { return mixer_; }
  void finishDecoding();  // waits until long sounds started so far are decoded to the end
  bool deviceOpen() const;

 private:
  struct StreamState {
    SoundFormat format;
    double samplesPerFrame = 0;
    int latencySeek = 0;
    bool fresh = true;      // the next block starts the stream (after a head, stop or seek)
    bool sinceHead = true;  // no block decoded since the head: the latency seek applies
    std::size_t pendingSkip = 0;
    std::unique_ptr<Mp3Decoder> mp3;
    std::unique_ptr<AvAudioDecoder> av;  // Nellymoser and Speex
  };
  struct FlvAudioState {
    unsigned format = 99;
    double rate = 0;
    int channels = 0;
    long long samples = 0;  // appended so far: the position of the next block
    long long base = 0;     // samples appended before the mixer's stream last started
    std::unique_ptr<Mp3Decoder> mp3;
    std::unique_ptr<AvAudioDecoder> av;
  };
  std::unordered_map<TimelineKey, FlvAudioState> flvAudio_;
  // A decoded sound: the movie it belongs to (a number never given twice) and its character
  // id; a tag of no movie opened is known by its address, its size and a fingerprint.
  struct SoundKey {
    std::uint64_t movie = 0;  // 0: no movie opened holds the tag
    std::uint16_t id = 0;
    const void* address = nullptr;  // only without a movie
    bool operator==(const SoundKey&) const = default;
  };
  struct SoundKeyHash {
    std::size_t operator()(const SoundKey& k) const {
      return std::hash<const void*>()(k.address) ^ (std::hash<std::uint64_t>()(k.movie) * 31 + k.id);
    }
  };
  struct CacheEntry {
    std::size_t size = 0;
    std::uint64_t fingerprint = 0;
    std::shared_ptr<const Pcm> pcm;
  };
  struct OpenedMovie {
    std::weak_ptr<const Definition> movie;
    std::uint64_t number = 0;
  };
  SoundKey keyOf(const TagRef& tag);
  std::shared_ptr<const Pcm> decoded(const TagRef& tag);
  void trimCache();
  void forgetEndedMovies();

  Mixer mixer_;
  std::unordered_map<TimelineKey, StreamState> streams_;
  std::unordered_map<SoundKey, CacheEntry, SoundKeyHash> cache_;
  std::vector<OpenedMovie> movies_;
  std::uint64_t nextMovie_ = 1;
  std::size_t cacheBytes_ = 0;
  bool halted_ = false;
  std::unique_ptr<BackgroundDecoder> background_;
  std::unique_ptr<AudioOutput> output_;  // last: stops before the mixer goes
};

}  // namespace movie::sound
