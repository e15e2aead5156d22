// Plays a 12 fps movie with an MP3 stream (44.1 kHz stereo) and an event sound every two
// seconds, once with the sound on and once with it off, and prints the extra CPU the audio
// path takes (decoding, mixing, the output thread and the sound server client), as a share of
// one core. A private PulseAudio with a null sink stands in for the desktop's sound server
// where it can be started; otherwise ALSA's default device (or none) is used.
//   sound_bench [seconds per run, default 8]
#include <algorithm>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "movie/sound/sound_player.h"
#include "swfgen/movie.h"
#include "test_support.h"

using namespace sound_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFps = 12;
constexpr int kSpf = 44100 / kFps;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::optional<std::vector<std::uint8_t>> buildMovie(const TempDir& dir, int seconds) {
  const std::string len = std::to_string(seconds + 1);
  if (!run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.file("music.wav"), "synth", len,
            "sine", "220-880", "sine", "330-660", "tremolo", "3"}) ||
      !run({"lame", "--quiet", "-t", "--cbr", "-b", "128", dir.file("music.wav"), dir.file("music.mp3")}))
    return std::nullopt;
  const auto mp3 = readFile(dir.file("music.mp3"));

  swfgen::Movie movie(8, 320, 240, kFps);
  swfgen::Sound beep;
  beep.format = 3;
  beep.rate = 3;
  beep.sampleCount = 44100 * 3 / 10;
  for (std::uint32_t i = 0; i < beep.sampleCount; ++i) {
    const auto v = std::int16_t(8000 * std::sin(2 * M_PI * 1000 * i / 44100.0));
    beep.data.push_back(std::uint8_t(v));
    beep.data.push_back(std::uint8_t(std::uint16_t(v) >> 8));
  }
  const auto beepId = movie.defineSound(beep);
  movie.soundStreamHead(2, 3, true, true, kSpf, 0);
  std::vector<int> counts;
  const auto blocks = mp3Blocks(mp3, kSpf, &counts);
  for (int f = 0; f < seconds * kFps; ++f) {
    if (std::size_t(f) < blocks.size() && !blocks[std::size_t(f)].empty()) {
      const int n = counts[std::size_t(f)];
      const auto& frames = blocks[std::size_t(f)];
      std::vector<std::uint8_t> block(4 + frames.size(), 0);
      block[0] = std::uint8_t(n);
      block[1] = std::uint8_t(n >> 8);
      std::copy(frames.begin(), frames.end(), block.begin() + 4);
      movie.soundStreamBlock(block);
    }
    if (f % (2 * kFps) == 0) movie.startSound(beepId);
    movie.showFrame();
  }
  return movie.bytes();
}

// CPU seconds per wall second while the movie plays for `seconds`.
double play(const std::shared_ptr<const movie::Definition>& def, movie::SoundSink* sink, int seconds,
            bool* deviceSeen = nullptr) {
  movie::Player player(def);
  player.setSoundSink(sink);
  player.start();
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  auto next = t0;
  for (int f = 0; f < seconds * kFps; ++f) {
    next += std::chrono::microseconds(1000000 / kFps);
    std::this_thread::sleep_until(next);
    player.advance();
    if (deviceSeen && f == kFps) {
      // A second in: the output is open and the runtime's stream is running.
      auto* sound = static_cast<movie::sound::SoundPlayer*>(sink);
      *deviceSeen = sound->deviceOpen();
      if (!sound->streamClock(0)) std::printf("sound_bench: the movie's stream did not start\n");
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return (cpuSeconds() - cpu0) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::min(60, std::atoi(argv[1]))) : 8;
  TempDir dir;
  const auto bytes = buildMovie(dir, seconds);
  if (!bytes) {
    std::printf("sound_bench: sox and lame are needed to write the movie; skipped\n");
    return 0;
  }
  const auto decoded = movie::decode(*bytes);
  if (!decoded.movie) {
    std::printf("sound_bench: the movie did not decode\n");
    return 1;
  }

  // A private sound server, as in the end-to-end test, when one can be started.
  const std::string socket = dir.file("native");
  std::filesystem::create_directories(dir.path() / "run");
  std::ofstream(dir.file("default.pa"))
      << "load-module module-null-sink sink_name=vfp_null rate=44100 channels=2\n"
         "set-default-sink vfp_null\n"
         "load-module module-native-protocol-unix auth-anonymous=1 socket="
      << socket << "\n";
  std::ofstream(dir.file("asound.conf")) << "pcm.!default { type pulse server \"unix:" << socket << "\" }\n";
  setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
  setenv("PULSE_RUNTIME_PATH", dir.file("run").c_str(), 1);
  std::optional<Child> server, recorder;
  if (run({"sh", "-c", "command -v pulseaudio"})) {
    server.emplace(std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                            "--system=false", "--use-pid-file=false", "--disable-shm=yes",
                                            "-F", dir.file("default.pa")},
                   dir.file("pa.out"), dir.file("pa.err"));
    for (int i = 0; i < 100 && server->running() && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (std::filesystem::exists(socket)) {
      setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
      // A listener on the monitor keeps the null sink at a desktop's low latency.
      recorder.emplace(std::vector<std::string>{"parec", "--server=unix:" + socket, "-d", "vfp_null.monitor",
                                                "--latency-msec=10"},
                       "/dev/null", "/dev/null");
    } else {
      server.reset();
    }
  }

  const bool privateServer = server && std::filesystem::exists(socket);
  const double off = play(decoded.movie, nullptr, seconds);
  if (server && !server->running())
    std::printf("sound_bench: the sound server ended early; its log: %s\n", dir.file("pa.err").c_str());
  bool device = false;
  double on = 0;
  {
    movie::sound::SoundPlayer sound;
    on = play(decoded.movie, &sound, seconds, &device);
    sound.stopAllSounds();
  }
  recorder.reset();
  server.reset();
  std::printf("sound_bench: %d s of a %d fps movie, MP3 stream 44.1 kHz stereo + event sounds, output: %s\n",
              seconds, kFps,
              device ? (privateServer ? "private PulseAudio null sink" : "ALSA default")
                     : "no device (silent, real-time pace)");
  std::printf("  sound off: %.2f %% of one core\n", off * 100);
  std::printf("  sound on:  %.2f %% of one core\n", on * 100);
  std::printf("  audio path: %.2f %% of one core extra (goal: under 5 %%)\n", (on - off) * 100);
  return 0;
}
