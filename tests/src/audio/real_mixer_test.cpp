// The master volume against a real mixer: a private PulseAudio server with a null sink,
// reached through ALSA's default device by a private ALSA configuration.

#include "audio/master_volume.h"
#include "win/mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return out;
}

class PulseServer {
 public:
  PulseServer() {
    std::string pattern = (fs::temp_directory_path() / "vfp-pulse-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    dir_ = pattern;
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    const std::string socket = (dir_ / "native").string();
    std::ofstream(dir_ / "default.pa")
        << "load-module module-null-sink sink_name=vfp_null\n"
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
        << "set-default-sink vfp_null\n";
    std::ofstream(dir_ / "asound.conf") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    std::ofstream(dir_ / "client.conf") << "autospawn = no\n";

    // The test process and its pactl calls talk to this server only.
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (dir_ / "client.conf").c_str(), 1);
    ::setenv("ALSA_CONFIG_PATH", (dir_ / "asound.conf").c_str(), 1);

    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that crashed
      const std::string home = dir_.string(), run = (dir_ / "run").string();
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
      ::setenv("PULSE_RUNTIME_PATH", run.c_str(), 1);
      ::setenv("PULSE_STATE_PATH", (home + "/state").c_str(), 1);
      const std::string config = (dir_ / "default.pa").string();
      const std::string log = (dir_ / "pulse.log").string();
      if (!std::freopen(log.c_str(), "w", stderr)) ::_exit(126);
      // --system=false: as root the server otherwise refuses a per-user run (it warns only).
      ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--system=false",
               "--use-pid-file=false", "--disallow-exit", "-F", config.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      int rc = -1;
      Shell("pactl info", &rc);
      if (rc == 0) {
        up_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  ~PulseServer() {
    Stop();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  bool Up() const { return up_; }
  std::string Log() const {
    std::ifstream in(dir_ / "pulse.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  bool up_ = false;
};

// The raw volume of every channel of the null sink, as pactl reports it.
std::vector<long> SinkVolumes() {
  const std::string out = Shell("pactl get-sink-volume vfp_null");
  std::vector<long> volumes;
  const std::regex channel(R"(:\s*(\d+)\s*/)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), channel); it != std::sregex_iterator(); ++it)
    volumes.push_back(std::stol((*it)[1]));
  return volumes;
}

class RealMixer : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new PulseServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server->Up())
      GTEST_SKIP() << "PulseAudio could not be started here, so there is no mixer to test against. "
                      "Server log:\n"
                   << server->Log();
  }
  static PulseServer* server;
};

PulseServer* RealMixer::server = nullptr;

}  // namespace

TEST_F(RealMixer, SettingTheVolumeMovesTheSinkVolume) {
  EXPECT_EQ(FindVolumeControl(), win::kMasterVolumeControlId);
  struct Case {
    win::DWORD volume;
    long raw;
  };
  // Pulse's range is 0..65536 (100 %).
  for (const Case c : {Case{65535, 65536}, Case{32768, 32769}, Case{13107, 13107}, Case{0, 0}}) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(SetMasterVolume(c.volume), 1);
    const auto volumes = SinkVolumes();
    ASSERT_FALSE(volumes.empty());
    for (long v : volumes) EXPECT_EQ(v, c.raw);
    EXPECT_EQ(GetMasterVolume(), c.volume);
  }
}

TEST_F(RealMixer, MuteSetsZeroAndReadsFollowOtherPrograms) {
  ASSERT_EQ(SetMasterVolume(40000), 1);
  ASSERT_EQ(SetMasterVolume(0), 1);
  for (long v : SinkVolumes()) EXPECT_EQ(v, 0);
  EXPECT_NE(Shell("pactl get-sink-volume vfp_null").find(" 0%"), std::string::npos);

  // Nothing is cached: a change by another program is what the next read sees.
  Shell("pactl set-sink-volume vfp_null 30000");
  EXPECT_EQ(GetMasterVolume(), win::RawToVolume(30000, 0, 65536));
}

TEST_F(RealMixer, WithoutTheServerReadsGiveZeroAndWritesFail) {
  server->Stop();
  EXPECT_EQ(FindVolumeControl(), 34u);
  EXPECT_EQ(GetMasterVolume(), 0u);
  EXPECT_EQ(SetMasterVolume(1000), 0);
}
