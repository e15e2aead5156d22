/*
 * Mixes event sounds and streamed blocks into interleaved 16-bit stereo at one output rate.
 * startSound() adds voices that read a shared Pcm, and streamAppend() fills a queue per key and
 * keeps it aligned with the movie's frames. render() adds all of them into a 32-bit accumulator,
 * drops finished voices and clamps the sum. Each source moves by a 32.32 step, which resamples it
 * with linear interpolation. One mutex guards voices and streams, so control calls and rendering
 * exclude each other.
 */
#include "movie/sound/mixer.h"

#include <algorithm>
#include <cmath>

namespace movie::sound {
namespace {

constexpr std::uint64_t kOne = std::uint64_t(1) << 32;  // 32.32 fixed point

// Source frames per output frame: 22050 Hz into 44100 Hz gives half of kOne, so every source frame
// lasts two output frames.
std::uint64_t stepFor(double sourceRate, int outputRate) {
  return static_cast<std::uint64_t>(std::llround(sourceRate / outputRate * double(kOne)));
}

// The product needs 64 bits: a difference of up to 65535 times a 32-bit fraction. From 100 to 200
// with frac at half of kOne gives 150.
inline std::int32_t lerp(std::int32_t a, std::int32_t b, std::uint64_t frac) {
  return a + static_cast<std::int32_t>((std::int64_t(b - a) * std::int64_t(frac)) >> 32);
}

}  // namespace

struct Mixer::Voice {
  std::shared_ptr<const Pcm> pcm;
  SoundKey key = nullptr;
  std::uintptr_t owner = 0;
  std::uint64_t pos = 0;  // 32.32, in frames from the start of the sound
  std::uint64_t step = kOne;
  std::size_t begin = 0, end = 0;  // frames played: [begin, end)
  // Passes still to play, the current one included.
  unsigned loopsLeft = 1;
  std::vector<EnvelopePoint> envelope;
  std::size_t segment = 0;  // envelope point at or before the position
  // A sound at 22050 Hz has 2.0 here, since envelope points count in 44.1 kHz positions whatever
  // the sound's rate.
  double to44 = 1;          // frames of the sound to 44.1 kHz positions
  bool done = false;
};

// One queue of blocks and its clock. `head` moves by whole frames, so it stays a multiple of
// `channels` and never passes the end of `queue`.
struct Mixer::Stream {
  int firstFrame = 0;
  int lastFrame = 0;
  StreamTiming timing;
  double rate = 44100;
  int channels = 1;
  std::uint64_t step = kOne;
  std::vector<std::int16_t> queue;  // interleaved; consumed from `head`
  std::size_t head = 0;
  std::uint64_t consumed = 0;  // frames of the stream's time gone by, silence included
  std::uint64_t frac = 0;
  // The stream's time starts once enough blocks are there (MP3 blocks can yield nothing at
  // first), or after kStartWait of waiting for them.
  bool running = false;
  double waited = 0;  // seconds
  std::size_t queuedFrames() const { return (queue.size() - head) / std::size_t(channels); }
};

Mixer::Mixer(int outputRate) : outputRate_(outputRate > 0 ? outputRate : 44100) {}
Mixer::~Mixer() = default;

void Mixer::startSound(std::shared_ptr<const Pcm> pcm, SoundKey key, const SoundInfo& info,
                       std::uintptr_t owner) {
  // Handled before the checks on pcm, so a stop works without any sound data.
  if (info.syncStop) {
    stopSound(key);
    return;
  }
  if (!pcm || pcm->frames() == 0 || pcm->rate <= 0) return;
  auto v = std::make_unique<Voice>();
  const double rate = pcm->rate;
  const std::size_t frames = pcm->frames();
  // In and out points are 44.1 kHz positions. For a sound at 22050 Hz, an out point of 44100 is
  // frame 22050, and the added 1 makes the exclusive end 22051, so that frame still plays.
  v->begin = info.inPoint ? std::size_t(double(*info.inPoint) * rate / 44100.0) : 0;
  v->end =
      info.outPoint ? std::min(frames, std::size_t(double(*info.outPoint) * rate / 44100.0) + 1) : frames;
  if (v->begin >= v->end) return;
  v->pcm = std::move(pcm);
  v->key = key;
  v->owner = owner;
  v->pos = std::uint64_t(v->begin) << 32;
  v->step = stepFor(rate, outputRate_);
  // A loop count of 0 still plays once; mixVoice() decrements before testing, so a 0 here would
  // wrap around.
  v->loopsLeft = std::max<unsigned>(info.loops, 1);
  v->envelope = info.envelope;
  v->to44 = 44100.0 / rate;

  std::lock_guard lock(mutex_);
  if (info.noMultiple &&
      std::any_of(voices_.begin(), voices_.end(), [&](const auto& o) { return o->key == key; }))
    return;
  // Voices are appended in order of starting, so the first is the oldest and gives way.
  if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
  voices_.push_back(std::move(v));
  activity_.notify_all();
}

// Replaces the envelope of the owner's voices with one constant level, where 32768 is full volume;
// 0.5 becomes 16384. Values that are not finite count as silence. Owner 0 is never matched.
void Mixer::setOwnerLevels(std::uintptr_t owner, double left, double right) {
  if (owner == 0) return;
  auto level = [](double x) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0) * 32768));
  };
  const EnvelopePoint held{0, level(left), level(right)};
  std::lock_guard lock(mutex_);
  for (auto& v : voices_)
    if (v->owner == owner) {
      v->envelope.assign(1, held);
      // The old index could point past the single point left.
      v->segment = 0;
    }
}

void Mixer::stopSound(SoundKey key) {
  std::lock_guard lock(mutex_);
  std::erase_if(voices_, [&](const auto& v) { return v->key == key; });
}

void Mixer::stopOwner(std::uintptr_t owner) {
  if (owner == 0) return;
  std::lock_guard lock(mutex_);
  std::erase_if(voices_, [&](const auto& v) { return v->owner == owner; });
}

void Mixer::stopAllSounds() {
  std::lock_guard lock(mutex_);
  voices_.clear();
}

std::size_t Mixer::playingSounds() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

bool Mixer::isPlaying(SoundKey key) const {
  std::lock_guard lock(mutex_);
  return std::any_of(voices_.begin(), voices_.end(), [&](const auto& v) { return v->key == key; });
}

void Mixer::streamAppend(StreamKey key, int frame, const StreamTiming& timing, double rate, int channels,
                         std::span<const std::int16_t> samples) {
  if (rate <= 0 || (channels != 1 && channels != 2)) return;
  std::lock_guard lock(mutex_);
  auto& slot = streams_[key];
  const double maxQueued = kMaxQueuedSeconds * rate;
  // A repeated or earlier frame, or a change of rate, channels or timing, replaces the stream:
  // queue and clock begin again at this block.
  bool restart = !slot || frame <= slot->lastFrame || slot->rate != rate || slot->channels != channels ||
                 !(slot->timing == timing);
  Stream* s = slot.get();
  if (!restart && timing.samplesPerFrame > 0) {
    // Where this block belongs on the stream's time line, against where the queue ends.
    const double due = double(frame - s->firstFrame) * timing.samplesPerFrame;
    // Silence already played counts in `consumed`, so this compares directly with `due`.
    const double end = double(s->consumed + s->queuedFrames());
    const double missing = double(frame - s->lastFrame - 1) * timing.samplesPerFrame;
    if (due - end > maxQueued) {
      restart = true;  // a seek nobody told us about
    } else if (missing > 0 && due - end > timing.slack) {
      // Frames without a block: silence for them (MP3 data that spans frames leaves the
      // queue long enough already, give or take the slack).
      const double gap = std::min(due - end - timing.slack, missing);
      // With 1000 samples per frame, no slack, first frame 10 and last frame 12, a block for frame
      // 15 is due at 5000. If the queue ends at 3000, two frames are missing and 2000 samples of
      // silence go in.
      s->queue.insert(s->queue.end(), std::size_t(gap) * std::size_t(channels), 0);
    } else if (s->queuedFrames() == 0) {
      // The queue ran dry and the clock went on without sound. Past the tolerance, the whole
      // lateness is cut from the front of this block, so that what follows is back in time.
      const double late = double(s->consumed) - due;
      if (late > kLateToleranceSeconds * rate + timing.slack) {
        const std::size_t drop = std::min(samples.size() / std::size_t(channels), std::size_t(late));
        samples = samples.subspan(drop * std::size_t(channels));
      }
    }
  }
  if (restart) {
    slot = std::make_unique<Stream>();
    s = slot.get();
    s->firstFrame = frame;
    s->timing = timing;
    s->rate = rate;
    s->channels = channels;
    s->step = stepFor(rate, outputRate_);
  }
  s->lastFrame = frame;
  s->queue.insert(s->queue.end(), samples.begin(), samples.end());
  const std::size_t queued = s->queuedFrames();
  // Too much queued: the oldest frames go, the newest stay.
  if (double(queued) > maxQueued) s->head += (queued - std::size_t(maxQueued)) * std::size_t(channels);
  activity_.notify_all();
}

void Mixer::streamReset(StreamKey key) {
  std::lock_guard lock(mutex_);
  streams_.erase(key);
}

void Mixer::resetAllStreams() {
  std::lock_guard lock(mutex_);
  streams_.clear();
}

void Mixer::flushAllStreams() {
  std::lock_guard lock(mutex_);
  // Only the queued sound goes; the streams and their clocks remain, unlike with a reset.
  for (auto& [key, s] : streams_) s->head = s->queue.size();
}

std::optional<double> Mixer::streamClock(StreamKey key) const {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(key);
  if (it == streams_.end() || it->second->timing.samplesPerFrame <= 0) return std::nullopt;
  const Stream& s = *it->second;
  // In movie frames since the stream's first block: 2500 consumed plus a lead of 500, at 1000
  // samples per frame, reads 3.0.
  return (double(s.consumed) + s.timing.lead) / s.timing.samplesPerFrame;
}

bool Mixer::activeLocked() const { return !voices_.empty() || !streams_.empty(); }

bool Mixer::active() const {
  std::lock_guard lock(mutex_);
  return activeLocked();
}

bool Mixer::waitForActivity(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The wait may end early, through wake() or spuriously, so the answer is taken afresh below.
  if (!activeLocked()) activity_.wait_for(lock, timeout);
  return activeLocked();
}

void Mixer::wake() { activity_.notify_all(); }

void Mixer::mixVoice(Voice& v, std::int32_t* acc, std::size_t frames) {
  const Pcm& pcm = *v.pcm;
  const std::int16_t* data = pcm.samples.data();
  const bool stereo = pcm.channels == 2;
  const std::size_t n = v.envelope.size();
  // A sound still decoding plays what is ready and waits (silent) at its edge.
  std::size_t end = v.end;
  bool more = false;
  if (pcm.progress) {
    // `complete` must be read before `ready`. The other way round, an old `ready` could meet a new
    // `complete`, and the sound would end early.
    const bool complete = pcm.progress->complete.load(std::memory_order_acquire);
    const std::size_t ready = pcm.progress->ready.load(std::memory_order_acquire);
    if (ready < end) {
      end = ready;
      more = !complete;
    }
  }
  for (std::size_t i = 0; i < frames; ++i) {
    std::size_t idx = std::size_t(v.pos >> 32);
    // Interpolation needs the next frame too. Returning leaves the position alone, so the voice
    // resumes here once more is decoded.
    if (more && idx + 1 >= end) return;
    if (idx >= end) {
      if (--v.loopsLeft == 0) {
        v.done = true;
        return;
      }
      // Back to the in point for the next pass, keeping the fraction; the envelope starts over as
      // well.
      v.pos = (std::uint64_t(v.begin) << 32) | (v.pos & (kOne - 1));
      v.segment = 0;
      idx = v.begin;
      if (idx >= end) {  // a damaged sound came out shorter than its in point
        v.done = true;
        return;
      }
    }
    const std::uint64_t frac = v.pos & (kOne - 1);
    const std::size_t nxt = idx + 1 < end ? idx + 1 : idx;
    std::int32_t l, r;
    if (stereo) {
      l = lerp(data[2 * idx], data[2 * nxt], frac);
      r = lerp(data[2 * idx + 1], data[2 * nxt + 1], frac);
    } else {
      l = r = lerp(data[idx], data[nxt], frac);
    }
    if (n > 0) {
      const double p = double(idx) * v.to44;
      while (v.segment + 1 < n && double(v.envelope[v.segment + 1].pos44) <= p) ++v.segment;
      const EnvelopePoint& a = v.envelope[v.segment];
      std::int32_t gl = std::min<std::int32_t>(a.left, 32768);
      std::int32_t gr = std::min<std::int32_t>(a.right, 32768);
      // Between two points the gain is linear: from 0 at position 0 to 32768 at 44100, position
      // 22050 gives 16384, and a sample of 10000 becomes 5000. The divisor cannot be 0, as the
      // loop above left b beyond p and p is beyond a. Outside the points, the nearest one holds.
      if (v.segment + 1 < n && p > double(a.pos44)) {
        const EnvelopePoint& b = v.envelope[v.segment + 1];
        const double t = (p - a.pos44) / double(b.pos44 - a.pos44);
        gl += std::int32_t(t * (std::min<std::int32_t>(b.left, 32768) - gl));
        gr += std::int32_t(t * (std::min<std::int32_t>(b.right, 32768) - gr));
      }
      l = std::int32_t((std::int64_t(l) * gl) >> 15);
      r = std::int32_t((std::int64_t(r) * gr) >> 15);
    }
    acc[2 * i] += l;
    acc[2 * i + 1] += r;
    v.pos += v.step;
  }
}

void Mixer::mixStream(Stream& s, std::int32_t* acc, std::size_t frames) {
  const std::size_t ch = std::size_t(s.channels);
  if (!s.running) {
    // Blocks that may come short of the frame grid (MP3): start once those handed over cover
    // the clock's lead, so that the queue holds out until the next one comes.
    const double delivered = double(s.lastFrame - s.firstFrame + 1) * s.timing.samplesPerFrame;
    // With slack, 1000 samples per frame and a lead of 1500, one block is not enough but the
    // second starts the stream. Until then `consumed` stands still.
    const bool filled = s.queuedFrames() > 0 &&
                        (s.timing.slack <= 0 || s.timing.samplesPerFrame <= 0 || delivered > s.timing.lead);
    if (filled || s.waited >= kStartWaitSeconds) {
      s.running = true;
    } else {
      s.waited += double(frames) / outputRate_;
      return;
    }
  }
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t avail = s.queuedFrames();
    if (avail > 0) {
      const std::int16_t* a = s.queue.data() + s.head;
      const std::int16_t* b = avail > 1 ? a + ch : a;
      const std::int32_t l = lerp(a[0], b[0], s.frac);
      const std::int32_t r = ch == 2 ? lerp(a[1], b[1], s.frac) : l;
      acc[2 * i] += l;
      acc[2 * i + 1] += r;
    }
    s.frac += s.step;
    const std::uint64_t advance = s.frac >> 32;
    s.frac &= kOne - 1;
    // Counts on even when the queue is empty, so a gap in the sound does not stop the clock.
    s.consumed += advance;
    s.head += std::min<std::size_t>(std::size_t(advance), avail) * ch;
  }
  // Erasing only once half the queue is used keeps the moving of samples cheap relative to what
  // was played.
  if (s.head > 0 && s.head * 2 >= s.queue.size()) {
    s.queue.erase(s.queue.begin(), s.queue.begin() + std::ptrdiff_t(s.head));
    s.head = 0;
  }
}

void Mixer::render(std::span<std::int16_t> out) {
  const std::size_t frames = out.size() / 2;
  std::lock_guard lock(mutex_);
  // Voices and streams add to this, so it must start from zero; a waiting one just adds nothing.
  acc_.assign(frames * 2, 0);
  for (auto& v : voices_) mixVoice(*v, acc_.data(), frames);
  std::erase_if(voices_, [](const auto& v) { return v->done; });
  for (auto& [key, s] : streams_) mixStream(*s, acc_.data(), frames);
  for (std::size_t i = 0; i < frames * 2; ++i)
    out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(acc_[i], -32768, 32767));
  if (out.size() % 2) out.back() = 0;
}

}  // namespace movie::sound
