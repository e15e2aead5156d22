#pragma once
// Plays a mixer on ALSA's "default" playback device (the sound server where one runs) from
// a thread of its own. Without a device the mixer still runs at the real-time pace, so stream
// clocks advance and the movie plays silent; the device is tried again with growing pauses.
// Nothing is reported either way.
#include <atomic>
#include <string>
#include <thread>

namespace movie::sound {

class Mixer;

class AudioOutput {
 public:
  // About 10 ms periods and a 50 ms buffer: the delay from mixer to ear stays under 100 ms.
  static constexpr unsigned kBufferMicroseconds = 50000;
  static constexpr int kChunkFrames = 441;  // mixing step, 10 ms at 44.1 kHz

  explicit AudioOutput(Mixer& mixer, std::string device = "default");
  ~AudioOutput();  // stops the thread; returns within about 100 ms
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  bool deviceOpen() const { return deviceOpen_.load(); }

 private:
  void run();
  Mixer& mixer_;
  std::string device_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> deviceOpen_{false};
  std::thread thread_;
};

}  // namespace movie::sound
