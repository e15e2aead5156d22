/*
 * Turns an "open" request into one detached xdg-open process, or into a call of the launcher a
 * test has installed. Verb and target are checked before either is started, and the outcome
 * becomes one number: 42 for a start, an SE_ERR code otherwise.
 */
#include "win/shell.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstring>
#include <mutex>

namespace win {

namespace {

std::mutex launcherMutex;
ShellLauncher testLauncher;

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  QStringList args;
  for (const auto& a : arguments) args << QString::fromStdString(a);
  return QProcess::startDetached(QString::fromStdString(program), args);
}

}  // namespace

void SetShellLauncherForTesting(ShellLauncher launcher) {
  std::lock_guard lock(launcherMutex);
  testLauncher = std::move(launcher);
}

std::intptr_t ShellExecuteA(const void* owner, const char* operation, const char* file,
                            const char* parameters, const char* directory, int showCmd) {
  if (operation && std::strcmp(operation, "open") != 0) return SE_ERR_NOASSOC;
  if (!file || file[0] == '\0' || file[0] == '-') return SE_ERR_FNF;
  const std::string program = "xdg-open";
  const std::vector<std::string> arguments{file};
  ShellLauncher launcher;
  {
    // Copied out so that the lock is released before the launcher runs; a launcher that itself
    // calls SetShellLauncherForTesting would otherwise lock the same mutex twice.
    std::lock_guard lock(launcherMutex);
    launcher = testLauncher;
  }
  const bool started = launcher ? launcher(program, arguments) : StartDetached(program, arguments);
  return started ? 42 : SE_ERR_NOASSOC;
}

}  // namespace win
