/*
 * Builds named mutexes and start turns from flock() locks on files in the runtime folder. It is
 * the lock that counts, not the file's presence: the files are left in place when a handle closes.
 * CreateMutexA keeps a shared lock for the handle's life, while WaitForStartTurn polls for an
 * exclusive lock on a separate file, so the two do not block each other.
 */
#include "win/mutex.h"

#include "win/runtime_folder.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace win {

namespace {

// O_CLOEXEC keeps the descriptor, and with it the lock, from passing to a program started by exec.
// O_NOFOLLOW makes the open fail if the path's last part is a symbolic link.
int OpenLockFile(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Repeats a call interrupted by a signal. On other failures errno is left for the caller to
// examine.
int FlockRetry(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

MutexHandle::~MutexHandle() { Close(); }

MutexHandle::MutexHandle(MutexHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(std::exchange(other.owned_, false)) {}

MutexHandle& MutexHandle::operator=(MutexHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

void MutexHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owned_ = false;
}

MutexHandle CreateMutexA(const void* security, BOOL initialOwner, const std::string& name) {
  MutexHandle handle;
  // The name becomes part of a file name, so a '/' would lead to another folder.
  if (security != nullptr || name.empty() || name.find('/') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return handle;
  }
  const std::string folder = RuntimeFolder();
  if (folder.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return handle;
  }
  // Every handle holds a shared lock on the mutex file; whether anyone else holds one is
  // tested by trying an exclusive lock. The guard file serialises that test against other
  // creators, so the exclusive-to-shared change cannot be overtaken.
  const int guard = OpenLockFile(folder + "mutex-" + name + ".guard");
  if (guard < 0) {
    SetLastError(ErrorFromErrno(errno));
    return handle;
  }
  const int fd = OpenLockFile(folder + "mutex-" + name);
  if (fd < 0 || FlockRetry(guard, LOCK_EX) != 0) {
    // Recorded before the closes below, which could change errno.
    SetLastError(ErrorFromErrno(errno));
    if (fd >= 0) ::close(fd);
    ::close(guard);
    return handle;
  }
  bool existed = false;
  // The exclusive lock is granted only if no other handle holds its shared one. The first creator
  // gets it and existed stays false; a second one is refused at once and finds existed true. Both
  // end up with a shared lock.
  if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
    FlockRetry(fd, LOCK_SH);
  } else {
    existed = true;
    FlockRetry(fd, LOCK_SH);
  }
  ::close(guard);  // releases the guard lock

  handle.fd_ = fd;
  // Asking for ownership of a mutex that already existed does not give it.
  handle.owned_ = !existed && initialOwner;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

StartTurn::~StartTurn() { Release(); }

StartTurn::StartTurn(StartTurn&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StartTurn& StartTurn::operator=(StartTurn&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void StartTurn::Release() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
  fd_ = -1;
}

// Tries the lock every 5 ms. The deadline is checked after an attempt, so a timeout of 0 still
// tries once, and the wait can slightly overrun timeoutMs.
StartTurn WaitForStartTurn(const std::string& name, unsigned timeoutMs) {
  StartTurn turn;
  if (name.empty() || name.find('/') != std::string::npos) return turn;
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return turn;
  const int fd = OpenLockFile(folder + "mutex-" + name + ".turn");
  if (fd < 0) return turn;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
      turn.fd_ = fd;
      return turn;
    }
    // Only a lock held elsewhere is worth waiting for; any other error ends the wait immediately.
    if (errno != EWOULDBLOCK || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(fd);
  return turn;
}

}  // namespace win
