#include "movie/sound/sound_player.h"

#include <algorithm>
#include <functional>

#include "movie/decode/definition.h"
#include "movie/decode/sound_records.h"
#include "movie/reader.h"
#include "background_decoder.h"
#include "movie/sound/audio_output.h"

namespace movie::sound {
namespace {

constexpr std::uint16_t kDefineSound = 14;
constexpr std::size_t kMaxBlockFrames = std::size_t(1) << 20;  // one stream block, decoded
// How far a stream's clock runs ahead of the mixed position: the runtime's next block must
// reach the mixer before the queue runs dry, across timer jitter and one mixing step.
constexpr double kClockLeadSeconds = 0.02;

// Enough of a body to tell a cached sound of no known movie from another one later put at the
// same address.
std::uint64_t fingerprint(std::span<const std::uint8_t> body) {
  std::uint64_t h = 1469598103934665603ull ^ body.size();
  auto mix = [&](std::span<const std::uint8_t> part) {
    for (std::uint8_t b : part) h = (h ^ b) * 1099511628211ull;
  };
  const std::size_t edge = std::min<std::size_t>(body.size(), 4096);
  mix(body.first(edge));
  mix(body.last(edge));
  return h;
}

// The body lies inside the buffer.
bool holds(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> body) {
  const auto* b = buffer.data();
  return !body.empty() && std::less_equal<>()(b, body.data()) &&
         std::less_equal<>()(body.data() + body.size(), b + buffer.size());
}

}  // namespace

SoundPlayer::SoundPlayer(Output output, int outputRate)
    : mixer_(outputRate), background_(std::make_unique<BackgroundDecoder>()) {
  if (output == Output::Device) output_ = std::make_unique<AudioOutput>(mixer_);
}

SoundPlayer::~SoundPlayer() { output_.reset(); }

bool SoundPlayer::deviceOpen() const { return output_ && output_->deviceOpen(); }

void SoundPlayer::movieOpened(const std::shared_ptr<const Definition>& movie) {
  if (!movie) return;
  forgetEndedMovies();
  for (const OpenedMovie& m : movies_)
    if (m.movie.lock() == movie) return;
  movies_.push_back({movie, nextMovie_++});
}

void SoundPlayer::forgetEndedMovies() {
  std::vector<std::uint64_t> ended;
  std::erase_if(movies_, [&](const OpenedMovie& m) {
    if (!m.movie.expired()) return false;
    ended.push_back(m.number);
    return true;
  });
  if (ended.empty()) return;
  std::erase_if(cache_, [&](const auto& entry) {
    if (std::find(ended.begin(), ended.end(), entry.first.movie) == ended.end()) return false;
    cacheBytes_ -= entry.second.pcm->samples.size() * sizeof(std::int16_t);
    return true;
  });
}

SoundPlayer::SoundKey SoundPlayer::keyOf(const TagRef& tag) {
  // The movie whose bytes (or whose rewritten tags) hold the body: alive while it is looked
  // at, so no other movie's bytes can stand there.
  if (tag.body.size() >= 2) {
    const std::uint16_t id = std::uint16_t(tag.body[0] | tag.body[1] << 8);
    for (const OpenedMovie& m : movies_) {
      const auto movie = m.movie.lock();
      if (!movie) continue;
      bool found = holds(movie->bytes, tag.body);
      for (auto it = movie->rewritten.begin(); !found && it != movie->rewritten.end(); ++it)
        found = holds(*it, tag.body);
      if (found) return {m.number, id, nullptr};
    }
  }
  return {0, 0, tag.body.data()};
}

std::shared_ptr<const Pcm> SoundPlayer::decoded(const TagRef& tag) {
  const SoundKey key = keyOf(tag);
  const std::uint64_t fp = key.movie ? 0 : fingerprint(tag.body);
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    if (key.movie || (it->second.size == tag.body.size() && it->second.fingerprint == fp))
      return it->second.pcm;
    cacheBytes_ -= it->second.pcm->samples.size() * sizeof(std::int16_t);
    cache_.erase(it);
  }
  std::shared_ptr<const Pcm> pcm = background_->start(tag.body);
  if (!pcm) pcm = std::make_shared<const Pcm>(decodeDefineSound(tag.body));
  cacheBytes_ += pcm->samples.size() * sizeof(std::int16_t);
  cache_[key] = CacheEntry{tag.body.size(), fp, pcm};
  trimCache();
  return pcm;
}

void SoundPlayer::trimCache() {
  for (auto it = cache_.begin(); it != cache_.end() && cacheBytes_ > kCacheBytes;) {
    if (it->second.pcm.use_count() == 1) {  // not playing, not the sound just decoded
      cacheBytes_ -= it->second.pcm->samples.size() * sizeof(std::int16_t);
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

void SoundPlayer::startSound(const TagRef& defineSound, std::span<const std::uint8_t> soundInfo) {
  startOwnedSound(0, defineSound, soundInfo);
}

void SoundPlayer::setOwnerLevels(std::uintptr_t owner, double left, double right) {
  mixer_.setOwnerLevels(owner, left, right);
}

void SoundPlayer::stopOwnedSounds(std::uintptr_t owner) { mixer_.stopOwner(owner); }

void SoundPlayer::startOwnedSound(std::uintptr_t owner, const TagRef& defineSound,
                                  std::span<const std::uint8_t> soundInfo) {
  if (defineSound.code != kDefineSound) return;
  const auto info = parseSoundInfo(soundInfo);
  if (!info) return;
  const void* key = defineSound.body.data();
  if (info->syncStop) {
    mixer_.stopSound(key);
    return;
  }
  if (info->noMultiple && mixer_.isPlaying(key)) return;  // spares the decode
  mixer_.startSound(decoded(defineSound), key, *info, owner);
}

void SoundPlayer::stopAllSounds() {
  // The StopSounds action silences the streams too, but their timelines go on: the clocks
  // keep running so that the playhead keeps its pace, and the next blocks are heard.
  mixer_.stopAllSounds();
  mixer_.flushAllStreams();
}

void SoundPlayer::finishDecoding() { background_->finish(); }

void SoundPlayer::reset() {
  background_->cancelAll();
  mixer_.stopAllSounds();
  mixer_.resetAllStreams();
  streams_.clear();
  flvAudio_.clear();
  cache_.clear();
  cacheBytes_ = 0;
  movies_.clear();
  halted_ = false;
}

void SoundPlayer::streamHead(TimelineKey timeline, std::span<const std::uint8_t> head) {
  const auto rec = readStreamHead(head);
  const SoundFormat format = formatFromByte(rec ? rec->streamFormat : 0);
  const double samplesPerFrame = rec ? rec->samplesPerFrame : 0;
  const int latencySeek = rec ? rec->latencySeek.value_or(0) : 0;
  if (!rec || reportIfUnsupported(format.codec)) {
    streams_.erase(timeline);
    mixer_.streamReset(timeline);
    return;
  }
  auto it = streams_.find(timeline);
  if (it != streams_.end()) {
    const StreamState& cur = it->second;
    // The same head met again (a timeline that loops) leaves a playing stream alone.
    if (cur.format.codec == format.codec && cur.format.rate == format.rate &&
        cur.format.sixteenBit == format.sixteenBit && cur.format.stereo == format.stereo &&
        cur.samplesPerFrame == samplesPerFrame && cur.latencySeek == latencySeek)
      return;
  }
  StreamState& st = streams_[timeline];
  st = StreamState{};
  st.format = format;
  st.samplesPerFrame = samplesPerFrame;
  st.latencySeek = latencySeek;
  mixer_.streamReset(timeline);
}

void SoundPlayer::streamBlock(TimelineKey timeline, int frame, std::span<const std::uint8_t> block) {
  if (halted_) return;
  auto it = streams_.find(timeline);
  if (it == streams_.end()) return;
  StreamState& st = it->second;
  const int channels = st.format.channels();
  double rate = st.format.rate;
  std::vector<std::int16_t> pcm;
  switch (st.format.codec) {
    case kPcmNative:
    case kPcmLittle:
      decodeUncompressed(block, st.format, kMaxBlockFrames, pcm);
      break;
    case kAdpcm: {
      const std::size_t frames = decodeAdpcm(block, channels, kMaxBlockFrames, pcm);
      // The padding bits of a block's last byte can pass for a few short codes.
      const std::size_t expected = std::size_t(st.samplesPerFrame);
      if (expected > 0 && frames > expected && frames - expected < 8)
        pcm.resize(expected * std::size_t(channels));
      break;
    }
    case kMp3: {
      const auto mp3Block = readMp3StreamBlock(block);  // its SampleCount: the decoder knows
      if (!mp3Block) return;
      const int seek = mp3Block->data.seekSamples;
      if (st.fresh || !st.mp3) {
        st.mp3 = std::make_unique<Mp3Decoder>();
        st.pendingSkip = std::size_t(std::max(st.sinceHead && st.latencySeek > 0 ? st.latencySeek : seek, 0));
      }
      st.mp3->decode(mp3Block->data.frames, pcm, channels, kMaxBlockFrames);
      if (st.mp3->rate() > 0) rate = st.mp3->rate();
      const std::size_t frames = pcm.size() / std::size_t(channels);
      const std::size_t skip = std::min(st.pendingSkip, frames);
      pcm.erase(pcm.begin(), pcm.begin() + std::ptrdiff_t(skip * std::size_t(channels)));
      st.pendingSkip -= skip;
      break;
    }
    case kNelly16k:
    case kNelly8k:
    case kNelly:
    case kSpeex: {
      double avRate = rate;
      const auto codec = avCodecOf(st.format.codec, avRate);
      if (st.fresh || !st.av) st.av = codec ? AvAudioDecoder::create(*codec, avRate, 1) : nullptr;
      if (!st.av) return;
      rate = avRate;
      // These codecs are mono whatever the head says.
      std::vector<std::int16_t> mono;
      st.av->decode(block, mono, kMaxBlockFrames);
      if (channels == 2) {
        for (std::int16_t v : mono) pcm.insert(pcm.end(), {v, v});
      } else {
        pcm = std::move(mono);
      }
      break;
    }
    default:
      return;
  }
  st.fresh = false;
  st.sinceHead = false;
  Mixer::StreamTiming timing;
  timing.samplesPerFrame = st.samplesPerFrame;
  timing.lead = kClockLeadSeconds * rate;
  if (st.format.codec == kMp3) {
    // Decoded MP3 comes in whole frames (1152 samples, 576 below 32 kHz) and trails the frame
    // grid by the skipped samples: the clock leads by that much more so that the queue never
    // runs dry.
    timing.slack = (rate >= 32000 ? 1152 : 576) + std::max(st.latencySeek, 0);
    timing.lead += timing.slack;
  }
  mixer_.streamAppend(timeline, frame, timing, rate, channels, pcm);
}

void SoundPlayer::streamStop(TimelineKey timeline) {
  mixer_.streamReset(timeline);
  auto it = streams_.find(timeline);
  if (it != streams_.end()) {
    it->second.fresh = true;
    it->second.mp3.reset();  // a removed clip's decoder is not kept; a new start makes one
    it->second.av.reset();
  }
}

std::optional<double> SoundPlayer::streamClock(TimelineKey timeline) const {
  if (halted_) return std::nullopt;
  return mixer_.streamClock(timeline);
}

void SoundPlayer::setMovieHalted(bool halted) {
  halted_ = halted;
  if (halted) {
    // The timeline's streams only: an FLV stream plays on while the timeline stands.
    for (auto& [key, st] : streams_) {
      mixer_.streamReset(key);
      st.fresh = true;
    }
  }
}

}  // namespace movie::sound
