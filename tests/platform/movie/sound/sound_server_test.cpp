// The whole path to a real sound server: a private PulseAudio with a null sink, ALSA's default
// device pointed at it, and its monitor recorded while the player plays a movie's sound.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "movie/sound/sound_player.h"
#include "test_support.h"
#include "need.h"

using namespace movie::sound;
using namespace sound_test;
using Clock = std::chrono::steady_clock;

namespace {

bool onPath(const std::string& tool) { return run({"sh", "-c", "command -v " + tool}); }

// Sets environment variables for the test's lifetime, then puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<std::uint8_t> sine16(double freq, double seconds, double amplitude) {
  std::vector<std::uint8_t> b;
  const int n = int(44100 * seconds);
  for (int i = 0; i < n; ++i) {
    const auto v = std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * freq * i / 44100)));
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(std::uint16_t(v) >> 8));
  }
  return b;
}

}  // namespace

TEST(SoundServer, StreamAndEventTonesArriveOnTimeAndHaltSilencesTheStream) {
  VFP_NEED_TOOL(onPath("pulseaudio") && onPath("parec"), "pulseaudio or parec is not installed");
  TempDir dir;
  const std::string socket = dir.file("native");
  std::filesystem::create_directories(dir.path() / "run");
  {
    std::ofstream pa(dir.file("default.pa"));
    pa << "load-module module-null-sink sink_name=vfp_null rate=44100 channels=2\n"
          "set-default-sink vfp_null\n"
          "load-module module-native-protocol-unix auth-anonymous=1 socket="
       << socket << "\n";
    std::ofstream alsa(dir.file("asound.conf"));
    alsa << "pcm.!default { type pulse server \"unix:" << socket
         << "\" }\n"
            "ctl.!default { type pulse server \"unix:"
         << socket << "\" }\n";
  }
  ScopedEnv env;
  env.set("HOME", dir.path().string());
  env.set("XDG_RUNTIME_DIR", dir.file("run"));
  env.set("PULSE_RUNTIME_PATH", dir.file("run"));
  env.set("PULSE_SERVER", "unix:" + socket);
  env.set("ALSA_CONFIG_PATH", dir.file("asound.conf"));
  // As root the server warns that it is meant for a user session, and runs.
  Child server({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                "--use-pid-file=false", "--disable-shm=yes", "-F", dir.file("default.pa")},
               dir.file("pa.out"), dir.file("pa.err"));
  for (int i = 0; i < 100 && server.running() && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!server.running() || !std::filesystem::exists(socket))
    GTEST_SKIP() << "the PulseAudio server did not start; its log: " << dir.file("pa.err");

  Child recorder({"parec", "--server=unix:" + socket, "-d", "vfp_null.monitor", "--rate=44100",
                  "--channels=2", "--format=s16le", "--latency-msec=10"},
                 dir.file("rec.raw"), dir.file("parec.err"));
  // The recording runs once data arrives (the null sink's monitor sends silence meanwhile).
  auto recorded = [&] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(dir.file("rec.raw"), ec);
    return ec ? 0 : n;
  };
  for (int i = 0; i < 100 && recorder.running() && recorded() < 8820; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(recorder.running());
  ASSERT_GE(recorded(), 8820u) << "parec records nothing";

  // A 12 fps movie: a 440 Hz stream from frame 0, a 1 kHz event sound started at frame 10,
  // halted at frame 20. The loop stands in for the runtime and follows the stream clock.
  constexpr int kSpf = 3675, kEventFrame = 10, kHaltFrame = 20;
  const std::vector<std::uint8_t> head = {0x0E, 0x3E, kSpf & 0xFF, kSpf >> 8};
  const auto stream = sine16(440, 3.0, 0.3);
  auto eventBody = defineSound(1, formatByte(kPcmLittle, 3, true, false), 88200, sine16(1000, 2.0, 0.3));
  {
    SoundPlayer player;
    player.streamHead(0, head);
    int next = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      const auto clock = player.streamClock(0);
      const int due = clock ? int(*clock) : 0;
      while (next <= due && next < kHaltFrame) {
        player.streamBlock(0, next, std::span(stream).subspan(std::size_t(next) * kSpf * 2, kSpf * 2));
        if (next == kEventFrame) player.startSound({14, 0, eventBody}, {});
        ++next;
      }
      if (clock && due >= kHaltFrame) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    player.setMovieHalted(true);
    EXPECT_TRUE(player.deviceOpen());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  recorder.stop();
  server.stop();

  const auto left = channel(s16le(readFile(dir.file("rec.raw"))), 0);
  ASSERT_GT(left.size(), 44100u) << "the recording is too short";
  // Tone presence per 10 ms window.
  const std::size_t win = 441;
  auto windows = [&](double freq) {
    std::vector<bool> on;
    for (std::size_t i = 0; i + win <= left.size(); i += win)
      on.push_back(tonePower(std::span(left).subspan(i, win), 44100, freq) > 0.09 / 4);
    return on;
  };
  const auto a440 = windows(440), a1k = windows(1000);
  auto first = [](const std::vector<bool>& v) { return std::find(v.begin(), v.end(), true) - v.begin(); };
  auto last = [](const std::vector<bool>& v) {
    return long(v.rend() - std::find(v.rbegin(), v.rend(), true)) - 1;
  };
  const long on440 = first(a440), off440 = last(a440), on1k = first(a1k), off1k = last(a1k);
  std::printf("windows: 440 Hz %ld..%ld, 1 kHz %ld..%ld\n", on440, off440, on1k, off1k);
  ASSERT_LT(on440, long(a440.size())) << "no 440 Hz tone recorded";
  ASSERT_LT(on1k, long(a1k.size())) << "no 1 kHz tone recorded";
  const double frame = 100.0 / 12;  // one frame in 10 ms windows
  EXPECT_NEAR(double(on1k - on440), kEventFrame * frame, frame) << "event sound start";
  EXPECT_NEAR(double(off440 - on440), kHaltFrame * frame, frame) << "stream end at the halt";
  // The halt silenced the stream but not the event sound, which plays its two seconds.
  EXPECT_GT(on440, 0) << "the recording started late";
  // A loaded machine can starve the output now and then; the tones stay at their times, and
  // a dropout shows as a stretch of a few windows.
  EXPECT_NEAR(double(off1k - on1k), 200, 10);
  EXPECT_GT(off1k, off440 + 30);
  long gaps = 0;
  std::string where;
  for (long i = on440; i <= off440; ++i)
    if (!a440[std::size_t(i)]) {
      ++gaps;
      where += " " + std::to_string(i - on440);
    }
  EXPECT_LE(gaps, 10) << "the stream tone has dropouts at windows" << where;
}

TEST(SoundServer, WithoutADeviceTheMoviePlaysSilentAndUnreported) {
  // ALSA's default device points at a sound server that is not there.
  TempDir dir;
  std::ofstream(dir.file("asound.conf"))
      << "pcm.!default { type pulse server \"unix:" << dir.file("nobody") << "\" }\n";
  ScopedEnv env;
  env.set("ALSA_CONFIG_PATH", dir.file("asound.conf"));
  env.set("PULSE_SERVER", "unix:" + dir.file("nobody"));
  testing::internal::CaptureStderr();
  const auto started = Clock::now();
  {
    SoundPlayer player;
    constexpr int kSpf = 3675;
    player.streamHead(0, std::vector<std::uint8_t>{0x0E, 0x3E, kSpf & 0xFF, kSpf >> 8});
    const auto tone = sine16(440, 0.1, 0.3);
    player.streamBlock(0, 0, tone);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(player.deviceOpen());
    // The stream clock keeps the real-time pace, so the playhead does not stall.
    const auto clock = player.streamClock(0);
    ASSERT_TRUE(clock);
    EXPECT_GT(*clock, 3.0);  // half a second is six frames; the machine may be slow
    EXPECT_LT(*clock, 12.0);
  }
  const double teardown = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_LT(teardown, 5.0) << "shutting the output down hung";
}
