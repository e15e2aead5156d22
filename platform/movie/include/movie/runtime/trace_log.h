#pragma once
// The program's log of what movies trace: the Qt logging category "vfp.trace", one line for
// each trace action of either script engine, so a user running the player from a terminal
// sees it and tests can read it. Install logTrace as PlayerHooks::trace.
#include <QLoggingCategory>
#include <string>

namespace movie {

Q_DECLARE_LOGGING_CATEGORY(traceLog)

// Lines longer than this are cut there.
constexpr std::size_t kMaxTraceLine = 4096;

// Logs `text` as one line: line breaks show as \n and \r, other control characters (a
// terminal's escape sequences among them) as spaces, so a movie cannot forge log lines.
void logTrace(const std::string& text);

}  // namespace movie
