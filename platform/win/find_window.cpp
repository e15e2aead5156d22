/*
 * Finds a window by caption among this user's running instances and asks it to close.
 * RunningInstances lists the sockets in the runtime folder, Connect opens one and verifies its
 * owner, and SendAll and ReceiveAll carry one request and one reply per connection, the reply
 * ending when the peer closes. FindWindowA sends LIST and reads the answer through ParseList;
 * SendMessageTimeoutA sends CLOSE with the id found. Windows of the calling process are reached
 * directly, without a socket.
 */
#include "win/find_window.h"

#include "win/runtime_folder.h"
#include "win/window_protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

// How long an instance may take to list its windows before it is passed over (it may be
// busy ending its run).
constexpr int kListTimeoutMs = 3000;

// Owns the descriptor and closes it once, on whichever way the scope is left. A negative value
// from Connect is allowed and means no connection.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct Instance {
  pid_t pid;
  std::string path;
  timespec mtime;
};

// Takes instances from socket file names of the form prefix, decimal pid, suffix. The list is
// newest first, so the most recent instance wins when captions are equal. An unknown or unreadable
// folder gives an empty list.
std::vector<Instance> RunningInstances() {
  std::vector<Instance> out;
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  const std::string prefix = detail::kSocketPrefix, suffix = detail::kSocketSuffix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // The folder string must already end with a slash, as none is added here.
    const std::string path = folder + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) continue;
    out.push_back({static_cast<pid_t>(std::stol(digits)), path, st.st_mtim});
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const Instance& a, const Instance& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
    return a.pid > b.pid;
  });
  return out;
}

// Connects to an instance's socket and checks that the listener is a process of this user
// with the pid the socket is named after. Removes a socket nobody listens on any more.
int Connect(const std::string& path, pid_t expectedPid) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its closing NUL must fit into sun_path; exactly sizeof characters is already too
  // long.
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // On a non-blocking Unix socket connect does not stay pending: a full backlog fails with EAGAIN,
  // and that instance is skipped without removing its socket.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == ECONNREFUSED) ::unlink(path.c_str());  // stale: its process is gone
    ::close(fd);
    return -1;
  }
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid() ||
      cred.pid != expectedPid) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kListTimeoutMs) <= 0) return false;
    // send may take only a part, so done advances by n. MSG_NOSIGNAL turns a closed peer into an
    // error return instead of SIGPIPE.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes the connection, for at most timeoutMs in all (< 0: as long as
// the peer lives). *timedOut tells a wait that ran out from a peer that failed.
bool ReceiveAll(int fd, std::string& out, int timeoutMs, std::size_t limit, bool* timedOut = nullptr) {
  using Clock = std::chrono::steady_clock;
  // One fixed deadline: with 3000 ms and data after 1000 ms, the next wait is 2000 ms, so a slow
  // trickle cannot extend it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  char buffer[4096];
  if (timedOut) *timedOut = false;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, wait);
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0 && timedOut) *timedOut = true;
    if (rc <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
    // Bounds the memory an endless reply can take; the text may exceed limit by at most one buffer
    // before this fails.
    if (out.size() > limit) return false;
  }
}

// Parses a LIST reply into (id, caption) pairs; false when it is not one.
bool ParseList(const std::string& reply, std::vector<std::pair<std::uint32_t, std::string>>& windows) {
  // After a line with the protocol name and a count, each entry is an id, a blank, a byte count
  // and a newline, followed by that many caption bytes. The entry 7 5 followed by Hello yields id
  // 7, and the next entry starts right after the o. Counting bytes lets a caption hold newlines.
  std::size_t pos = 0;
  auto line = [&](std::string& text) {
    const auto end = reply.find('\n', pos);
    if (end == std::string::npos) return false;
    text = reply.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string header;
  const std::string prefix = std::string(detail::kProtocol) + ' ';
  if (!line(header) || header.rfind(prefix, 0) != 0) return false;
  try {
    const unsigned long count = std::stoul(header.substr(prefix.size()));
    for (unsigned long i = 0; i < count; ++i) {
      std::string entry;
      if (!line(entry)) return false;
      const auto blank = entry.find(' ');
      if (blank == std::string::npos) return false;
      const auto id = static_cast<std::uint32_t>(std::stoul(entry.substr(0, blank)));
      const std::size_t size = std::stoul(entry.substr(blank + 1));
      // Compared by subtraction, as pos + size could wrap round; pos never passes the end of
      // reply.
      if (size > reply.size() - pos) return false;
      windows.emplace_back(id, reply.substr(pos, size));
      pos += size;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

HWND FindWindowA(const char* className, const char* windowName) {
  if (className != nullptr || windowName == nullptr) return {};
  const std::string caption = windowName;
  for (const Instance& instance : RunningInstances()) {
    if (instance.pid == ::getpid()) {
      for (const auto& [id, text] : detail::LocalWindows())
        if (text == caption) return {instance.pid, instance.path, id};
      continue;
    }
    Socket socket(Connect(instance.path, instance.pid));
    if (!socket.valid()) continue;
    std::string reply;
    if (!SendAll(socket.fd(), std::string(detail::kProtocol) + " LIST\n") ||
        !ReceiveAll(socket.fd(), reply, kListTimeoutMs, 1 << 20))
      continue;
    std::vector<std::pair<std::uint32_t, std::string>> windows;
    if (!ParseList(reply, windows)) continue;
    for (const auto& [id, text] : windows)
      if (text == caption) return {instance.pid, instance.path, id};
  }
  return {};
}

LRESULT SendMessageTimeoutA(const HWND& hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeoutMs, DWORD_PTR* result) {
  (void)flags;
  if (result) *result = 0;
  SetLastError(ERROR_SUCCESS);
  if (!hWnd) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The low four bits of wParam are ignored, so 0xF063 counts as 0xF060. Any other message returns
  // 1 without reaching the window.
  if (msg != WM_SYSCOMMAND || (wParam & 0xFFF0) != SC_CLOSE) return 1;
  (void)lParam;
  if (hWnd.pid == ::getpid()) {
    // A window of this process: the platform calls its handler directly.
    if (!detail::LocalClose(hWnd.id)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    return 1;
  }
  Socket socket(Connect(hWnd.endpoint, hWnd.pid));
  if (!socket.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::string reply;
  bool timedOut = false;
  // A negative wait means no limit, so large values are capped: 4000000000 becomes 2147483647
  // instead of turning negative.
  const int wait = timeoutMs == kInfinite ? -1 : static_cast<int>(std::min<UINT>(timeoutMs, 0x7FFFFFFF));
  // Only ReceiveAll sets timedOut, so a send that stalls is reported as ERROR_INVALID_HANDLE. The
  // reply must be exactly DONE and a newline, then the end of the connection.
  if (!SendAll(socket.fd(), std::string(detail::kProtocol) + " CLOSE " + std::to_string(hWnd.id) + "\n") ||
      !ReceiveAll(socket.fd(), reply, wait, 64, &timedOut) || reply != "DONE\n") {
    SetLastError(timedOut ? ERROR_TIMEOUT : ERROR_INVALID_HANDLE);
    return 0;
  }
  return 1;
}

LRESULT SendMessageA(const HWND& hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The result is dropped; a failure can still be read from GetLastError().
  SendMessageTimeoutA(hWnd, msg, wParam, lParam, 0, kInfinite, nullptr);
  return 0;
}

}  // namespace win
