/*
 * Rebuilds a path that the command line split at its blanks: "my" and "film.swf" become "my
 * film.swf".
 */
#include "app/start_path.h"

std::string JoinStartPath(const std::vector<std::string>& args) {
  std::string path;
  for (const std::string& arg : args) {
    path += arg;
    path += ' ';
  }
  // Without arguments there is no trailing blank, and pop_back on an empty string is undefined.
  if (!path.empty()) {
    path.pop_back();
  }
  return path;
}

std::vector<std::string> ArgumentsAfterProgramName(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i] ? argv[i] : "");
  }
  return args;
}
