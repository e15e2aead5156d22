/*
 * Gives the sound and video tests their files, child processes and reference data. Both ways of
 * running a program go through one fork-and-exec helper; one waits for the exit status, the other
 * keeps the process id until the child is reaped. The remaining functions are stateless: they pack
 * and unpack little-endian bytes, measure a tone and cut MP3 data at frame boundaries. Failures
 * come back as false, an empty path or empty data, so the calling test has to check.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace sound_test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vfp-sound-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl itself. On failure path_ stays empty, which the
  // destructor takes as nothing to remove.
  if (mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // A test that dies must not leave a sound server behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come; a changed parent id
    // reveals that.
    if (getppid() != parent) _exit(127);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o >= 0) dup2(o, 1);
    if (e >= 0) dup2(e, 2);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  return pid;
}

}  // namespace

bool run(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv, "/dev/null", "/dev/null");
  if (pid < 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Child::Child(const std::vector<std::string>& argv, const std::string& stdoutFile,
             const std::string& stderrFile)
    : pid_(spawn(argv, stdoutFile, stderrFile)) {}

Child::~Child() { stop(); }

bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // A successful wait also reaps the child, so its id is forgotten at once: the system may reuse
  // it, and stop() must not signal a stranger.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Child::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Polls for about one second (50 times 20 ms) before resorting to SIGKILL.
  for (int i = 0; i < 50; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::int16_t> s16le(std::span<const std::uint8_t> b) {
  std::vector<std::int16_t> v(b.size() / 2);
  // Bytes FF FF make 65535, which wraps to -1. An odd last byte is dropped.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::int16_t(b[2 * i] | (b[2 * i + 1] << 8));
  return v;
}

std::vector<std::uint8_t> defineSound(std::uint16_t id, std::uint8_t format, std::uint32_t count,
                                      std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> b = {
      std::uint8_t(id),         std::uint8_t(id >> 8),    format,
      std::uint8_t(count),      std::uint8_t(count >> 8), std::uint8_t(count >> 16),
      std::uint8_t(count >> 24)};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

double tonePower(std::span<const std::int16_t> x, double rate, double freq) {
  // Goertzel filter: the squared magnitude of one DFT bin.
  if (x.empty()) return 0;
  const double w = 2 * M_PI * freq / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::int16_t v : x) {
    const double s0 = v / 32768.0 + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  const double n = double(x.size());
  return power / (n * n / 4);  // a full-scale sine gives 1
}

namespace {

// Length in bytes and samples of the Layer III frame at h (MPEG-1, 2 or 2.5); 0 if none.
std::size_t mp3Frame(const std::uint8_t* h, std::size_t left, std::size_t* samples) {
  static const int kBitrate1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kBitrate2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int kRate[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  // Needs four header bytes, eleven set sync bits and the layer bits 01, which mean Layer III.
  if (left < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1) return 0;
  const unsigned version = (h[1] >> 3) & 3, rateIndex = (h[2] >> 2) & 3;
  if (version == 1 || rateIndex == 3) return 0;
  const bool mpeg1 = version == 3;
  const int br = (mpeg1 ? kBitrate1 : kBitrate2)[h[2] >> 4], rate = kRate[version][rateIndex];
  // Bitrate indexes 0 and 15 give no computable length, so they count as no frame.
  if (!br) return 0;
  *samples = mpeg1 ? 1152 : 576;
  // The division truncates, then the padding bit adds a byte: MPEG-2 at 64 kbit/s and 22050 Hz
  // gives 208 or 209 bytes.
  return std::size_t((mpeg1 ? 144 : 72) * br * 1000 / rate + ((h[2] >> 1) & 1));
}

}  // namespace

std::vector<std::vector<std::uint8_t>> mp3Blocks(std::span<const std::uint8_t> mp3, int samplesPerFrame,
                                                 std::vector<int>* sampleCounts) {
  std::vector<std::vector<std::uint8_t>> blocks;
  std::size_t pos = 0, samples = 0;
  for (std::size_t f = 0; pos < mp3.size(); ++f) {
    std::vector<std::uint8_t> block;
    int count = 0;
    // The target is cumulative, so surplus samples carry over. With 735 per movie frame and
    // 576-sample MP3 frames, the first blocks take 2, 1, 1 and 2 frames; with 1152-sample frames
    // the third block is empty.
    while (samples < (f + 1) * std::size_t(samplesPerFrame)) {
      std::size_t frameSamples = 0;
      const std::size_t n = mp3Frame(mp3.data() + pos, mp3.size() - pos, &frameSamples);
      if (n == 0 || pos + n > mp3.size()) {
        // Unrecognised or truncated data ends the cutting; the block gathered so far, perhaps
        // empty, is still stored.
        pos = mp3.size();
        break;
      }
      block.insert(block.end(), mp3.begin() + long(pos), mp3.begin() + long(pos + n));
      pos += n;
      samples += frameSamples;
      count += int(frameSamples);
    }
    blocks.push_back(std::move(block));
    if (sampleCounts) sampleCounts->push_back(count);
  }
  return blocks;
}

std::vector<std::int16_t> channel(std::span<const std::int16_t> stereo, int which) {
  std::vector<std::int16_t> v(stereo.size() / 2);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = stereo[2 * i + std::size_t(which)];
  return v;
}

}  // namespace sound_test
