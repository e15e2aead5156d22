#pragma once
// The seam between the runtime and the sound code: the runtime reports the sound tags and
// actions it meets as the playhead moves; the sound code decodes, mixes and plays them.
// The runtime works without a sink (silent movie).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "movie/library.h"

namespace movie {

class Definition;

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  using TimelineKey = std::uintptr_t;  // 0 for the root timeline, else a sprite instance

  // StartSound, StartSound2 and button sounds: the sound's DefineSound tag and the raw
  // SOUNDINFO record that goes with the start.
  virtual void startSound(const TagRef& defineSound, std::span<const std::uint8_t> soundInfo) = 0;
  virtual void stopAllSounds() = 0;  // StopSounds action, new movie, player torn down
  // A script's Sound object: the sounds it starts are its own (owner: never 0), and a change
  // of its levels (0..1 a channel) reaches those still playing. Sinks without it play the
  // sound as startSound does and keep the levels it started with.
  virtual void startOwnedSound(std::uintptr_t owner, const TagRef& defineSound,
                               std::span<const std::uint8_t> soundInfo) {
    (void)owner;
    startSound(defineSound, soundInfo);
  }
  virtual void setOwnerLevels(std::uintptr_t owner, double left, double right) {
    (void)owner;
    (void)left;
    (void)right;
  }
  // Ends the owner's sounds only (an ActionScript 3 SoundChannel's stop).
  virtual void stopOwnedSounds(std::uintptr_t owner) { (void)owner; }

  // Stream sound of one timeline: its SoundStreamHead(2) body, then one block per frame.
  virtual void streamHead(TimelineKey timeline, std::span<const std::uint8_t> head) = 0;
  virtual void streamBlock(TimelineKey timeline, int frame, std::span<const std::uint8_t> block) = 0;
  virtual void streamStop(TimelineKey timeline) = 0;  // seek, halt, removal of the clip
  // How far the stream of a timeline has got, in frames since its first block (the first one
  // after its head, a streamStop or a halt); the playhead follows it so that the picture keeps
  // pace with the sound: show frame (first block's frame + floor(clock)), skipping the drawing
  // of frames in between when behind. The clock runs with the audio output, a little ahead of
  // what is mixed so that the next frame's block arrives in time, and keeps running while
  // blocks are missing (also without an audio device). nullopt: no stream playing (none yet,
  // stopped or halted), so the playhead keeps its own timer.
  virtual std::optional<double> streamClock(TimelineKey timeline) const = 0;
  virtual void setMovieHalted(bool halted) = 0;  // halted: streams silent, event sounds go on

  // The sound of an external FLV stream (a NetStream), keyed by the stream: its audio tag
  // bodies in file order, decoded and queued by the sink; the seconds of it heard so far
  // (nullopt: none yet), which the stream's video follows; a reset drops what is queued
  // (seek, pause, close). Sinks that do not play them keep these defaults.
  virtual void flvAudio(TimelineKey stream, std::span<const std::uint8_t> tagBody) {}
  virtual std::optional<double> flvAudioSeconds(TimelineKey stream) const { return std::nullopt; }
  virtual void flvAudioReset(TimelineKey stream) {}

  // The movies whose tags reach this sink: the first one and each one loaded into it. A sink
  // that keeps decoded sounds knows each by its movie and character id, so that a sound of
  // a movie gone is never heard for one of another movie that took its place in memory.
  virtual void movieOpened(const std::shared_ptr<const Definition>& movie) { (void)movie; }
};

}  // namespace movie
