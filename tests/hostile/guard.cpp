#include "guard.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VFP_HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VFP_HOSTILE_ASAN 1
#endif
#endif

namespace hostile {

std::string GuardResult::describe() const {
  char text[160];
  switch (outcome) {
    case Outcome::Finished:
      std::snprintf(text, sizeof text, "finished with code %d in %lld ms, peak %zu KiB", exitCode,
                    static_cast<long long>(elapsed.count()), peakBytes / 1024);
      break;
    case Outcome::Crashed:
      std::snprintf(text, sizeof text, "crashed with signal %d after %lld ms, peak %zu KiB", signal,
                    static_cast<long long>(elapsed.count()), peakBytes / 1024);
      break;
    case Outcome::TimedOut:
      std::snprintf(text, sizeof text, "still running after %lld ms, peak %zu KiB",
                    static_cast<long long>(elapsed.count()), peakBytes / 1024);
      break;
  }
  return text;
}

GuardResult runGuarded(const std::function<int()>& body, Limits limits) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    GuardResult failed;
    failed.outcome = Outcome::Crashed;
    return failed;
  }
  if (pid == 0) {
#ifndef VFP_HOSTILE_ASAN
    const rlimit as{static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
    setrlimit(RLIMIT_AS, &as);
#endif
    int code = 0;
    try {
      code = body();
    } catch (...) {
      code = 3;
    }
    std::fflush(nullptr);
    _exit(code);
  }

  GuardResult result;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    result.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (done == pid) break;
    if (result.elapsed >= limits.time) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      result.outcome = Outcome::TimedOut;
      result.peakBytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.peakBytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.outcome = Outcome::Crashed;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

}  // namespace hostile
