/*
 * Turns an open file into a mapping object and then into views, on top of mmap().
 * CreateFileMappingA checks the request, grows the file if needed and gives the mapping its own
 * descriptor; MapViewOfFile then maps a range of it. Both classes are move-only owners that
 * release their resource on destruction. Failures come back as an invalid object with the reason
 * in SetLastError.
 */
#include "win/mapping.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace win {

FileMapping::~FileMapping() { Close(); }

// The source is left with -1, so its destructor has nothing to close and the descriptor is closed
// once.
FileMapping::FileMapping(FileMapping&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      writable_(std::exchange(other.writable_, false)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    writable_ = std::exchange(other.writable_, false);
  }
  return *this;
}

// Can be called repeatedly, since fd_ becomes -1. Existing views stay usable: mmap() keeps the
// file referenced without the descriptor.
void FileMapping::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  writable_ = false;
}

FileMapping CreateFileMappingA(const FileHandle& file, const void* security, DWORD protect, DWORD maxSizeHigh,
                               DWORD maxSizeLow, const char* name) {
  FileMapping mapping;
  if (!file.Valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mapping;
  }
  const bool writable = protect == PAGE_READWRITE;
  // Read access is needed even for a read-write mapping, because mmap() requires a readable
  // descriptor for every file mapping.
  if (security || name || (protect != PAGE_READONLY && !writable) ||
      (writable && !(file.Access() & GENERIC_WRITE)) || !(file.Access() & GENERIC_READ)) {
    SetLastError(writable ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return mapping;
  }
  struct stat st {};
  if (::fstat(file.Fd(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return mapping;
  }
  const std::uint64_t asked = (std::uint64_t(maxSizeHigh) << 32) | maxSizeLow;
  const auto current = static_cast<std::uint64_t>(st.st_size);
  // A non-zero size below the file's length maps only the start of the file and leaves the file as
  // it is.
  const std::uint64_t size = asked == 0 ? current : asked;
  if (size == 0) {
    SetLastError(ERROR_FILE_INVALID);
    return mapping;
  }
  if (size > current) {
    if (!writable) {
      SetLastError(ERROR_ACCESS_DENIED);
      return mapping;
    }
    // Reserve the space now, as the platform does, so a full disk fails here and not as a
    // fault while the view is written.
    const int rc = ::posix_fallocate(file.Fd(), 0, static_cast<off_t>(size));
    // posix_fallocate returns the error number and does not set errno, so rc is what gets
    // translated.
    if (rc != 0) {
      // A failed allocation may already have lengthened the file, so it is cut back to its former
      // length.
      if (::ftruncate(file.Fd(), static_cast<off_t>(current)) != 0) {
        // Nothing more to undo.
      }
      SetLastError(rc == ENOSPC ? ERROR_DISK_FULL : ErrorFromErrno(rc));
      return mapping;
    }
  }
  const int fd = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return mapping;
  }
  mapping.fd_ = fd;
  mapping.size_ = static_cast<std::size_t>(size);
  mapping.writable_ = writable;
  SetLastError(ERROR_SUCCESS);
  return mapping;
}

MappedView::~MappedView() { Unmap(); }

MappedView::MappedView(MappedView&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedView::Unmap() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

MappedView MapViewOfFile(const FileMapping& mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                         std::size_t bytes) {
  MappedView view;
  if (!mapping.Valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return view;
  }
  // FILE_MAP_ALL_ACCESS contains the FILE_MAP_WRITE bit, so it counts as a request to write.
  const bool write = (access & FILE_MAP_WRITE) != 0;
  if (write && !mapping.Writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return view;
  }
  const std::uint64_t offset = (std::uint64_t(offsetHigh) << 32) | offsetLow;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // The order matters: once offset is known to be below the size, the subtraction cannot wrap.
  // With 4096-byte pages, a size of 10000 and offset 8192, at most 1808 bytes may be asked for,
  // and 0 gives exactly those 1808.
  if (offset % page != 0 || offset >= mapping.Size() || bytes > mapping.Size() - offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return view;
  }
  const std::size_t length = bytes == 0 ? mapping.Size() - static_cast<std::size_t>(offset) : bytes;
  // MAP_SHARED is what carries writes to the file; a private mapping would keep them in this
  // process.
  void* data = ::mmap(nullptr, length, write ? (PROT_READ | PROT_WRITE) : PROT_READ, MAP_SHARED, mapping.Fd(),
                      static_cast<off_t>(offset));
  if (data == MAP_FAILED) {
    SetLastError(ErrorFromErrno(errno));
    return view;
  }
  view.data_ = data;
  view.size_ = length;
  SetLastError(ERROR_SUCCESS);
  return view;
}

}  // namespace win
