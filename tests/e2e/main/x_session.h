#pragma once
// An X server for the test program, copies of the player in private folders, and the few
// things a person does with them (find a window, click, press a key).
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace e2e {

// An Xvfb on a free display, for the lifetime of the object.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool Ok() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }

 private:
  QProcess xvfb_;
  std::string display_;
};

struct Window {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// Runs a helper program (xdotool, import) on the display; its standard output.
std::string RunTool(const std::string& display, const std::vector<std::string>& args,
                    int* exitCode = nullptr);

// Counts the replacements of one file in a folder (each write renames a new file over it).
class FileWatch {
 public:
  FileWatch(const std::string& folder, const std::string& name);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  int Count();  // replacements seen so far

 private:
  int fd_ = -1;
  std::string name_;
  int count_ = 0;
};

// One copy of the player in a folder of its own; instances of a test meet in `runtime`.
class Player {
 public:
  Player(const XServer& x, const std::string& runtimeDir);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const std::string& Folder() const { return folder_; }
  std::string SettingsFile() const { return folder_ + "vfp.ini"; }

  void Start(const std::vector<std::string>& args = {});
  // Both windows shown (the main window's first show has run); false after the timeout.
  bool WaitReady(int timeoutMs = 15000);
  bool WaitExit(int timeoutMs = 15000);
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  int ExitCode() const { return process_.exitCode(); }
  qint64 Pid() const { return process_.processId(); }

  // The windows with the product caption, visible ones; the main one is the smaller.
  std::vector<Window> Windows() const;
  Window MainWindow() const;
  void Click(const Window& w, int x, int y) const;
  void Key(const std::string& key) const;
  void Screenshot(const std::string& path) const;

 private:
  const XServer& x_;
  std::string runtime_;
  QTemporaryDir dir_;
  std::string folder_;
  QProcess process_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// A fresh private folder where instances meet (mutex, window sockets).
class RuntimeDir {
 public:
  RuntimeDir();
  const std::string& Path() const { return path_; }

 private:
  QTemporaryDir dir_;
  std::string path_;
};

}  // namespace e2e
