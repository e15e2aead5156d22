/*
 * Maps Win32-style file calls onto POSIX descriptors, with results reported through SetLastError.
 * CreateFileA checks the path, opens it, checks the opened descriptor again, takes a flock and
 * only then truncates; the returned FileHandle owns both descriptor and lock, so closing it ends
 * the sharing claim. DeleteFileA probes with the same kind of lock to find files still open, and
 * the attribute calls treat missing write bits as the read-only flag.
 */
#include "win/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace win {

namespace {

// 0222 is the write bit of owner, group and others: 0444 is read-only, 0464 is not.
bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// Retries when a signal interrupts the call. LOCK_NB makes a conflicting lock fail at once with
// EWOULDBLOCK instead of waiting.
int FlockNoWait(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

FileHandle Fail(DWORD error) {
  SetLastError(error);
  return {};
}

}  // namespace

FileHandle::~FileHandle() { Close(); }

// The source is left with -1, so only one handle closes the descriptor.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), access_(std::exchange(other.access_, 0)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    access_ = std::exchange(other.access_, 0);
  }
  return *this;
}

void FileHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  access_ = 0;
}

FileHandle CreateFileA(const std::string& path, DWORD access, DWORD share, const void* security,
                       DWORD disposition, DWORD flagsAndAttributes, const void* templateFile) {
  if (security || templateFile || path.empty() || path.find('\0') != std::string::npos ||
      (access & (GENERIC_READ | GENERIC_WRITE)) == 0 || disposition < CREATE_NEW ||
      disposition > TRUNCATE_EXISTING)
    return Fail(ERROR_INVALID_PARAMETER);
  const bool write = (access & GENERIC_WRITE) != 0;
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (truncates && !write) return Fail(ERROR_INVALID_PARAMETER);

  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Fail(ErrorFromErrno(errno));
  if (exists) {
    // A pipe or device would block the open or never end a read: only files are opened.
    if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
    // The read-only attribute binds every user, root included.
    if (write && IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    return Fail(ERROR_FILE_NOT_FOUND);
  }

  // O_NONBLOCK keeps a pipe swapped in after the test above from blocking the open; it
  // changes nothing for a regular file.
  int flags = O_CLOEXEC | O_NONBLOCK | (write ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY);
  // No O_TRUNC here: emptying the file has to wait until the lock is held, or a refused open would
  // destroy another holder's data.
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) flags |= O_CREAT;
  const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) {
    // When the disposition may create the file, ENOENT means that a folder in the path is missing.
    if (errno == ENOENT && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING)
      return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(ErrorFromErrno(errno));
  }
  FileHandle handle;
  handle.fd_ = fd;
  handle.access_ = access;
  struct stat opened {};
  // Tests the file actually opened, since the path may have changed after stat.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    handle.Close();
    return Fail(ERROR_ACCESS_DENIED);
  }
  // Sharing: an exclusive opener excludes everyone else and is excluded by anyone else.
  if (FlockNoWait(fd, share == 0 ? LOCK_EX : LOCK_SH) != 0) {
    // Saved first because close and unlink may overwrite errno.
    const int err = errno;
    handle.Close();
    // A file this call just made would be left behind; only CREATE_NEW can know that.
    if (disposition == CREATE_NEW) ::unlink(path.c_str());
    return Fail(err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(err));
  }
  if (truncates && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    handle.Close();
    return Fail(ErrorFromErrno(err));
  }
  // A successful open can still leave ERROR_ALREADY_EXISTS, which tells callers of the two ALWAYS
  // dispositions that the file was there before.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                      : ERROR_SUCCESS);
  return handle;
}

FileHandle CreatePrivateFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return Fail(ERROR_INVALID_PARAMETER);
  // The mode is given at creation, so there is no moment when other users could open the file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
  }
  FileHandle handle;
  handle.fd_ = fd;
  handle.access_ = GENERIC_READ | GENERIC_WRITE;
  // Nobody else can have it open yet, so the exclusive lock cannot fail for sharing.
  FlockNoWait(fd, LOCK_EX);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

DWORD GetFileSize(const FileHandle& file, DWORD* sizeHigh) {
  struct stat st {};
  if (!file.Valid() || ::fstat(file.Fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    if (sizeHigh) *sizeHigh = 0;
    return INVALID_FILE_SIZE;
  }
  // A 5 GiB file, 0x140000000 bytes, gives high part 1 and returns 0x40000000. A low half of
  // 0xFFFFFFFF equals INVALID_FILE_SIZE, so only GetLastError() separates that from failure.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL DeleteFileA(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself, as unlink does, so the target's mode plays no part.
  if (::lstat(path.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (S_ISREG(st.st_mode)) {
    // Held open by any handle of ours: an exclusive test lock does not get through.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
      // flock conflicts between separate opens even within one process, so this finds our own
      // handles too. Closing the probe drops its lock.
      const bool busy = FlockNoWait(fd, LOCK_EX) != 0;
      ::close(fd);
      if (busy) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
      }
    }
  }
  if (::unlink(path.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileAttributesA(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode))
    return FILE_ATTRIBUTE_DIRECTORY | (IsReadOnlyMode(st.st_mode) ? FILE_ATTRIBUTE_READONLY : 0);
  return IsReadOnlyMode(st.st_mode) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesA(const std::string& path, DWORD attributes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  // Setting and then clearing the flag does not restore every bit: 0666 becomes 0444, then 0644.
  const mode_t mode =
      (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
  // The mask drops the file type bits that st_mode also carries.
  if (::chmod(path.c_str(), mode & 07777) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace win
