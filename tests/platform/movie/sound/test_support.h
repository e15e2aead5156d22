#pragma once
// Helpers for the sound tests: reference data from Debian's own tools (sox, lame), tag bodies
// built by hand, a child process that cannot outlive the test, and tone detection.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace sound_test {

// A private temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs a program with arguments (no shell); true when it exits with 0.
bool run(const std::vector<std::string>& argv);

// A program running in the background, ended (TERM, then KILL) by the destructor.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& stdoutFile, const std::string& stderrFile);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }
  bool running();
  void stop();

 private:
  pid_t pid_ = -1;
};

std::vector<std::uint8_t> readFile(const std::string& path);
std::vector<std::int16_t> s16le(std::span<const std::uint8_t> bytes);

// A DefineSound body: id, format byte, sample count, data.
std::vector<std::uint8_t> defineSound(std::uint16_t id, std::uint8_t format, std::uint32_t count,
                                      std::span<const std::uint8_t> data);
inline std::uint8_t formatByte(unsigned codec, unsigned rateCode, bool sixteen, bool stereo) {
  return std::uint8_t(codec << 4 | rateCode << 2 | (sixteen ? 2 : 0) | (stereo ? 1 : 0));
}

// Power of one frequency in a stretch of mono samples, relative to a full-scale sine (1.0).
double tonePower(std::span<const std::int16_t> mono, double rate, double freq);

// MP3 data cut into stream blocks the way an authoring tool does it: whole Layer III
// frames, as many per block as keep the total at samplesPerFrame per movie frame. Each block
// is the frames alone (no SampleCount/SeekSamples header); sampleCounts gets their lengths.
std::vector<std::vector<std::uint8_t>> mp3Blocks(std::span<const std::uint8_t> mp3, int samplesPerFrame,
                                                 std::vector<int>* sampleCounts = nullptr);

// One channel of interleaved stereo.
std::vector<std::int16_t> channel(std::span<const std::int16_t> stereo, int which);

}  // namespace sound_test
