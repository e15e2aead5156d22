#include "warn_log.h"

#include <QtGlobal>

namespace movie::rt {

WarnLog::~WarnLog() {
  for (const auto& [kind, n] : counts_)
    if (n > 1) qWarning("movie: \"%s\" came %zu times in all", kind.c_str(), n);
}

void WarnLog::warn(const std::string& kind, const char* message) {
  if (counts_[kind]++ == 0) qWarning("%s", message);
}

std::size_t WarnLog::count(const std::string& kind) const {
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace movie::rt
