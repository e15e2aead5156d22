/*
 * Runs copies of a graphical program on a virtual X display and acts on them as a user would.
 * XServer supplies the display name, which Player puts into the program's environment and RunTool
 * into that of each helper tool. Window lookups start xdotool anew and parse its text, so a Window
 * is a snapshot that goes stale once the real one moves or resizes. An XServer has to outlive the
 * Players made with it, as they keep a reference.
 */
#include "x_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e {
namespace {

void Pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

QStringList ToQ(const std::vector<std::string>& args) {
  QStringList out;
  for (const std::string& a : args) {
    out << QString::fromStdString(a);
  }
  return out;
}

}  // namespace

XServer::XServer() {
  // -displayfd: the server picks a free display and writes its number once it accepts.
  // -noreset: a server that resets when its last client leaves refuses the clients that
  // connect meanwhile, which players started one after another run into.
  xvfb_.setProgram(QStringLiteral("Xvfb"));
  xvfb_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-noreset")});
  xvfb_.start();
  if (!xvfb_.waitForStarted(5000)) {
    return;
  }
  QElapsedTimer t;
  t.start();
  QByteArray out;
  // The number can arrive in pieces, so only the newline shows that it is complete.
  while (t.elapsed() < 10000 && !out.contains('\n')) {
    xvfb_.waitForReadyRead(200);
    out += xvfb_.readAllStandardOutput();
  }
  const QByteArray number = out.trimmed();
  // Output "99\n" becomes ":99". With no output display_ stays empty, which is what Ok() reports
  // as failure.
  if (!number.isEmpty()) {
    display_ = ":" + number.toStdString();
  }
}

XServer::~XServer() {
  xvfb_.terminate();
  if (!xvfb_.waitForFinished(3000)) {
    xvfb_.kill();
    xvfb_.waitForFinished(1000);
  }
}

std::string RunTool(const std::string& display, const std::vector<std::string>& args, int* exitCode) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
  p.setProcessEnvironment(env);
  // The first element is the program itself, so args must not be empty.
  p.start(QString::fromStdString(args.front()), ToQ(std::vector<std::string>(args.begin() + 1, args.end())));
  p.waitForFinished(10000);
  if (exitCode) {
    *exitCode = p.exitCode();
  }
  return p.readAllStandardOutput().toStdString();
}

FileWatch::FileWatch(const std::string& folder, const std::string& name) : name_(name) {
  // Non-blocking, so that Count() returns once the queue is empty instead of waiting for the next
  // write.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) {
    // The watch is on the folder because one on the file would stay with the old inode after a
    // rename. Writes made before this point are not counted.
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

int FileWatch::Count() {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = fd_ >= 0 ? ::read(fd_, buf, sizeof buf) : -1;
    if (n <= 0) {
      return count_;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // The kernel pads the name with zero bytes, so it is compared as a C string and not by len.
      if (e->len > 0 && name_ == e->name) {
        ++count_;
      }
      // Records vary in length: "vfp.ini" is padded to 16 bytes after a 16-byte header, so the
      // next record begins 32 bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

RuntimeDir::RuntimeDir() {
  path_ = dir_.path().toStdString();
  ::chmod(path_.c_str(), 0700);
}

Player::Player(const XServer& x, const std::string& runtimeDir) : x_(x), runtime_(runtimeDir) {
  folder_ = dir_.path().toStdString() + "/";
  // A hard link is enough (the program finds its folder by the path it was started by);
  // across file systems it takes a copy.
  const std::string program = folder_ + "vfp";
  if (::link(VFP_PROGRAM, program.c_str()) != 0) {
    QFile::copy(QStringLiteral(VFP_PROGRAM), QString::fromStdString(program));
    ::chmod(program.c_str(), 0755);
  }
}

Player::~Player() {
  // The process has to be gone before dir_ deletes the folder it runs from.
  if (Running()) {
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
      process_.kill();
      process_.waitForFinished(1000);
    }
  }
}

void Player::Start(const std::vector<std::string>& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_.Display()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_));
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.start(QString::fromStdString(folder_ + "vfp"), ToQ(args));
  // A failed start is not reported here; WaitReady() then finds nothing running and returns false.
  process_.waitForStarted(5000);
}

bool Player::WaitReady(int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    if (!Running()) {
      return false;
    }
    if (Windows().size() >= 2) {
      Pause(300);  // let the first show finish its steps
      return true;
    }
    Pause(100);
  }
  return false;
}

bool Player::WaitExit(int timeoutMs) {
  // waitForFinished() returns false for a process that has already ended, so this check keeps
  // repeated calls true.
  if (!Running()) {
    return true;
  }
  return process_.waitForFinished(timeoutMs);
}

std::vector<Window> Player::Windows() const {
  std::vector<Window> out;
  const std::string ids =
      RunTool(x_.Display(), {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(Pid()), "--name",
                             "^Vellory's Flash Player$"});
  std::istringstream in(ids);
  unsigned long id = 0;
  while (in >> id) {
    Window w;
    w.id = id;
    const std::string geo =
        RunTool(x_.Display(), {"xdotool", "getwindowgeometry", "--shell", std::to_string(id)});
    std::istringstream g(geo);
    std::string line;
    while (std::getline(g, line)) {
      // "WIDTH=492" splits into the key WIDTH and the value 492; keys not listed below are
      // dropped.
      const auto eq = line.find('=');
      if (eq == std::string::npos) {
        continue;
      }
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") w.x = value;
      if (key == "Y") w.y = value;
      if (key == "WIDTH") w.width = value;
      if (key == "HEIGHT") w.height = value;
    }
    out.push_back(w);
  }
  return out;
}

Window Player::MainWindow() const {
  Window best;
  for (const Window& w : Windows()) {
    // Heights 373 and 150 give the window of 150. With no windows the result keeps id 0, which
    // callers can test for.
    if (best.id == 0 || w.height < best.height) {
      best = w;
    }
  }
  return best;
}

void Player::Click(const Window& w, int x, int y) const {
  // With --window the coordinates count from that window's top left corner, not the screen's.
  RunTool(x_.Display(), {"xdotool", "mousemove", "--window", std::to_string(w.id), std::to_string(x),
                         std::to_string(y), "click", "1"});
  Pause(300);
}

void Player::Key(const std::string& key) const {
  // No window is named, so the key goes to whatever has the focus; click or open the target first.
  RunTool(x_.Display(), {"xdotool", "key", key});
  Pause(300);
}

void Player::Screenshot(const std::string& path) const {
  RunTool(x_.Display(), {"import", "-window", "root", path});
}

std::string ReadFile(const std::string& path) {
  // A missing file reads as an empty string, just like an empty one; FileExists() tells them
  // apart.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps "\r\n" as given. Closing the stream also counts as a write for a FileWatch
  // already set on this file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace e2e
