#include "movie/sound/audio_output.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "movie/sound/mixer.h"

namespace movie::sound {
namespace {

using Clock = std::chrono::steady_clock;

// A machine without sound is normal for a player: ALSA's own complaints stay unprinted.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser {
  void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

PcmHandle openDevice(const std::string& name, unsigned rate) {
  snd_pcm_t* raw = nullptr;
  if (snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return {};
  PcmHandle pcm(raw);
  if (snd_pcm_set_params(raw, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, rate, 1,
                         AudioOutput::kBufferMicroseconds) < 0)
    return {};
  return pcm;
}

}  // namespace

AudioOutput::AudioOutput(Mixer& mixer, std::string device) : mixer_(mixer), device_(std::move(device)) {
  thread_ = std::thread([this] { run(); });
}

AudioOutput::~AudioOutput() {
  stop_ = true;
  mixer_.wake();
  thread_.join();
}

void AudioOutput::run() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(quietAlsa); });

  const int rate = mixer_.outputRate();
  const std::size_t chunk = std::size_t(std::max(rate / 100, 1));
  const auto chunkTime = std::chrono::microseconds(1000000LL * std::int64_t(chunk) / rate);
  std::vector<std::int16_t> buf(chunk * 2);
  PcmHandle pcm;
  bool needPrepare = false;
  auto retryAt = Clock::now();
  auto backoff = std::chrono::milliseconds(500);
  auto silentSince = Clock::now() - std::chrono::seconds(60);  // idle from the start
  auto nullClock = Clock::now();

  auto lose = [&] {
    pcm.reset();
    deviceOpen_ = false;
    retryAt = Clock::now() + backoff;
    backoff = std::min(backoff * 2, std::chrono::milliseconds(16000));
  };

  while (!stop_) {
    const auto now = Clock::now();
    if (!mixer_.active()) {
      // Nothing to play: after a second of written silence (so that nothing audible is cut)
      // the device is stopped, after ten it is closed for other programs, and the thread
      // sleeps until a sound starts.
      if (now - silentSince > std::chrono::seconds(1)) {
        if (pcm && !needPrepare) {
          snd_pcm_drop(pcm.get());
          needPrepare = true;
        }
        if (pcm && now - silentSince > std::chrono::seconds(10)) {
          pcm.reset();
          deviceOpen_ = false;
          retryAt = now;
        }
        mixer_.waitForActivity(std::chrono::milliseconds(200));
        nullClock = Clock::now();
        continue;
      }
    } else {
      silentSince = now;
    }
    if (!pcm && now >= retryAt) {
      pcm = openDevice(device_, unsigned(rate));
      if (pcm) {
        deviceOpen_ = true;
        needPrepare = false;
        backoff = std::chrono::milliseconds(500);
      } else {
        lose();
      }
    }
    if (!pcm) {
      // No device: keep the real-time pace so that stream clocks run, and play nothing.
      mixer_.render(buf);
      nullClock += chunkTime;
      if (nullClock < now - std::chrono::milliseconds(200)) nullClock = now;
      std::this_thread::sleep_until(nullClock);
      continue;
    }
    if (needPrepare) {
      snd_pcm_prepare(pcm.get());
      needPrepare = false;
    }
    mixer_.render(buf);
    std::size_t done = 0;
    auto progress = Clock::now();
    while (done < chunk && !stop_ && pcm) {
      const snd_pcm_sframes_t r = snd_pcm_writei(pcm.get(), buf.data() + 2 * done, chunk - done);
      if (r == -EAGAIN) {
        // A full buffer that has not started playing yet: start it.
        if (snd_pcm_state(pcm.get()) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm.get());
        // A device that takes nothing for seconds (a stuck sound server) would stop the
        // stream clocks and with them the movie: drop it and go on silent. (A sound server
        // can hold a new stream for a second or two before it starts.)
        if (Clock::now() - progress > std::chrono::seconds(3)) {
          lose();
          break;
        }
        snd_pcm_wait(pcm.get(), 100);
      } else if (r < 0) {
        if (snd_pcm_recover(pcm.get(), int(r), 1) < 0) lose();
      } else {
        done += std::size_t(r);
        progress = Clock::now();
      }
    }
  }
  if (pcm) snd_pcm_drop(pcm.get());
}

}  // namespace movie::sound
