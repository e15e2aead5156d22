/*
 * Decodes long MP3 sounds piecewise into a Pcm whose full size is fixed up front, so that its
 * front can be played while the rest fills in. start() decodes about the first second on the
 * caller's thread and queues the remainder as a Job; one worker thread takes the jobs in turn. The
 * mutex guards the queue, the flags and the generation, while samples are handed over through the
 * atomics in the Pcm's progress: samples first, then ready, then complete.
 */
#include "background_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "movie/decode/sound_records.h"
#include "movie/sound/codecs.h"

namespace movie::sound {

struct BackgroundDecoder::Job {
  std::shared_ptr<Pcm> pcm;
  std::vector<std::uint8_t> mp3;
  std::size_t fed = 0;
  std::size_t skip = 0;     // SeekSamples still to drop
  std::size_t written = 0;  // frames final in pcm
  Mp3Decoder decoder;
  std::vector<std::int16_t> piece;
  std::uint64_t generation = 0;
};

BackgroundDecoder::BackgroundDecoder() = default;

BackgroundDecoder::~BackgroundDecoder() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that run() cannot test stop_ and then sleep past the wake-up below.
    stop_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool BackgroundDecoder::step(Job& job) {
  Pcm& pcm = *job.pcm;
  const std::size_t ch = std::size_t(pcm.channels);
  const std::size_t capacity = pcm.frames();
  const std::size_t n = std::min<std::size_t>(16384, job.mp3.size() - job.fed);
  job.piece.clear();
  job.decoder.decode(std::span(job.mp3).subspan(job.fed, n), job.piece, pcm.channels);
  job.fed += n;
  std::size_t frames = job.piece.size() / ch;
  // The skip can span pieces: with 1500 to skip and pieces of 1152 frames, the first goes whole
  // and the second loses 348.
  std::size_t from = std::min(job.skip, frames);
  job.skip -= from;
  const std::size_t take = std::min(frames - from, capacity - job.written);
  std::memcpy(pcm.samples.data() + job.written * ch, job.piece.data() + from * ch,
              take * ch * sizeof(std::int16_t));
  job.written += take;
  // Release order: whoever acquires this count also sees the samples copied above.
  pcm.progress->ready.store(job.written, std::memory_order_release);
  if (job.fed >= job.mp3.size() || job.written >= capacity || !job.decoder.valid()) {
    pcm.progress->complete.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

std::shared_ptr<const Pcm> BackgroundDecoder::start(std::span<const std::uint8_t> body) {
  const auto rec = readDefineSound(body);
  if (!rec) return nullptr;
  const auto data = readMp3SoundData(rec->data);
  const SoundFormat format = formatFromByte(rec->format);
  const std::size_t count = std::min<std::size_t>(rec->sampleCount, kMaxSoundFrames);
  if (!data || format.codec != kMp3 || double(count) < kBackgroundSeconds * format.rate) return nullptr;
  const int seek = data->seekSamples;
  // The buffer is allocated whole before decoding (the mixer reads it while it fills), so it
  // is sized from what the data holds: the tag's sample count may be a lie.
  const auto mp3 = data->frames;
  const std::size_t skip = std::size_t(std::max(seek, 0));
  const std::size_t held = countMp3Frames(mp3);
  // With a count of 200000, 150000 held and 1000 to skip, 149000 remain. The test keeps the
  // unsigned subtraction from wrapping.
  const std::size_t frames = std::min(count, held > skip ? held - skip : 0);
  if (double(frames) < kBackgroundSeconds * format.rate) return nullptr;

  auto job = std::make_unique<Job>();
  job->mp3.assign(mp3.begin(), mp3.end());
  job->skip = skip;
  auto pcm = std::make_shared<Pcm>();
  pcm->rate = format.rate;
  pcm->channels = format.channels();
  // step() writes into this vector in place; resizing it later would pull the memory from under a
  // reader.
  pcm->samples.assign(frames * std::size_t(pcm->channels), 0);
  pcm->progress = std::make_shared<DecodeProgress>();
  job->pcm = pcm;
  // The first second now: it gives the stream's true rate before anyone plays it, and a
  // head start on the background.
  while (job->written < std::size_t(format.rate) && step(*job)) {
  }
  // rate is a plain field, so it must be settled before the Pcm is returned or its job queued.
  if (job->decoder.rate() > 0) pcm->rate = job->decoder.rate();
  if (pcm->progress->complete.load()) return pcm;

  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  job->generation = generation_;
  jobs_.push_back(std::move(job));
  wake_.notify_all();
  return pcm;
}

void BackgroundDecoder::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (jobs_.empty()) {
      busy_ = false;
      idle_.notify_all();
      wake_.wait(lock);
      continue;
    }
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    const std::uint64_t generation = generation_;
    if (job->generation != generation) {
      job->pcm->progress->complete.store(true, std::memory_order_release);
      continue;
    }
    busy_ = true;
    // The job now belongs to this thread alone, out of cancelAll()'s reach; the generation test
    // after relocking catches a cancel made meanwhile.
    lock.unlock();
    // One piece at a time, so that cancelling and other sounds get their turn; a sound
    // nobody holds any more (its movie is gone) is dropped.
    bool more = job->pcm.use_count() > 1 && step(*job);
    if (!more) job->pcm->progress->complete.store(true, std::memory_order_release);
    lock.lock();
    busy_ = false;
    if (more && !stop_ && job->generation == generation_) {
      // To the back, so that the waiting sounds take turns.
      jobs_.push_back(std::move(job));
    } else {
      job->pcm->progress->complete.store(true, std::memory_order_release);
    }
    idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

void BackgroundDecoder::finish() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the job being decoded is not in it, and may come back.
  idle_.wait(lock, [&] { return stop_ || (jobs_.empty() && !busy_); });
}

void BackgroundDecoder::cancelAll() {
  std::unique_lock lock(mutex_);
  ++generation_;
  for (auto& job : jobs_) job->pcm->progress->complete.store(true, std::memory_order_release);
  jobs_.clear();
  // Waits out the piece in hand, which is still writing samples.
  idle_.wait(lock, [&] { return stop_ || !busy_; });
}

}  // namespace movie::sound
