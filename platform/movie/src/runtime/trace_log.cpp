#include "movie/runtime/trace_log.h"

namespace movie {

Q_LOGGING_CATEGORY(traceLog, "vfp.trace", QtInfoMsg)

void logTrace(const std::string& text) {
  if (!traceLog().isInfoEnabled()) return;
  std::string line;
  line.reserve(std::min(text.size(), kMaxTraceLine) + 8);
  for (std::size_t i = 0; i < text.size() && line.size() < kMaxTraceLine; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else if (c < 0x20 || c == 0x7f)
      line += ' ';
    else
      line += static_cast<char>(c);
  }
  if (line.size() < text.size() && line.size() >= kMaxTraceLine) line += "...";
  qCInfo(traceLog, "%s", line.c_str());
}

}  // namespace movie
