// Runs one piece of hostile input in a child process under a time and memory watchdog, so a
// hang or a runaway allocation fails that one case instead of the whole test program.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace hostile {

enum class Outcome { Finished, Crashed, TimedOut };

struct GuardResult {
  Outcome outcome = Outcome::Finished;
  int exitCode = 0;           // the child's exit code when it finished
  int signal = 0;             // the signal that ended it when it crashed
  std::size_t peakBytes = 0;  // the child's peak resident memory
  std::chrono::milliseconds elapsed{0};

  std::string describe() const;
};

struct Limits {
  std::chrono::milliseconds time{10000};
  std::size_t memoryBytes = std::size_t(1) << 30;  // address space; ignored under ASan
};

// `body` runs in a forked child; its return value is the child's exit code. An exception that
// escapes it ends the child with exit code 3.
GuardResult runGuarded(const std::function<int()>& body, Limits limits = {});

}  // namespace hostile
