#pragma once
// Warnings a movie can cause over and over (each action, each frame): each kind is said once,
// and how often it came is said when the movie ends, so a looping movie cannot flood the log.
#include <cstddef>
#include <map>
#include <string>

namespace movie::rt {

class WarnLog {
 public:
  WarnLog() = default;
  ~WarnLog();  // says the counts of the kinds that came more than once
  WarnLog(const WarnLog&) = delete;
  WarnLog& operator=(const WarnLog&) = delete;

  // Logs `message` the first time `kind` comes up; only counts it after.
  void warn(const std::string& kind, const char* message);
  std::size_t count(const std::string& kind) const;

 private:
  std::map<std::string, std::size_t> counts_;
};

}  // namespace movie::rt
