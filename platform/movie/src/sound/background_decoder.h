#pragma once
// Decodes long MP3 event sounds (background music) on a thread of its own, so that starting
// one does not hold up the movie for seconds: the first second is decoded at once, the rest
// is filled in while the sound already plays (far faster than it plays).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "movie/sound/pcm.h"

namespace movie::sound {

class BackgroundDecoder {
 public:
  // MP3 sounds longer than this go to the background.
  static constexpr double kBackgroundSeconds = 3.0;

  BackgroundDecoder();
  ~BackgroundDecoder();
  BackgroundDecoder(const BackgroundDecoder&) = delete;
  BackgroundDecoder& operator=(const BackgroundDecoder&) = delete;

  // A DefineSound body: a sound with progress when it is one for the background (its MP3
  // data copied), else null and the caller decodes it whole.
  std::shared_ptr<const Pcm> start(std::span<const std::uint8_t> body);
  void finish();     // waits until every sound is decoded
  void cancelAll();  // stops decoding; what is decoded stays playable

 private:
  struct Job;
  static bool step(Job& job);  // decodes a little more; false when the sound is done
  void run();

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::unique_ptr<Job>> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::uint64_t generation_ = 0;  // bumped by cancelAll: older jobs are dropped
  std::thread thread_;
};

}  // namespace movie::sound
