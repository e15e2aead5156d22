#pragma once
// Memory mappings over mmap(): a mapping object of a file and views of it.

#include "win/files.h"
#include "win/types.h"

#include <cstddef>

namespace win {

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// A mapping object: the file (its own duplicate of the descriptor, so it outlives the
// handle it was made from, as on the platform) and the mapped size.
class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping();
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  std::size_t Size() const { return size_; }
  bool Writable() const { return writable_; }
  int Fd() const { return fd_; }
  void Close();

 private:
  friend FileMapping CreateFileMappingA(const FileHandle&, const void*, DWORD, DWORD, DWORD, const char*);
  int fd_ = -1;
  std::size_t size_ = 0;
  bool writable_ = false;
};

// Makes a mapping of `file` of size (maxSizeHigh:maxSizeLow), or of the whole file when
// both are 0. A read-write mapping larger than the file makes the file that long (space is
// allocated, so a full disk fails here with ERROR_DISK_FULL). An empty file cannot be
// mapped with size 0 (ERROR_FILE_INVALID). `protect`: PAGE_READONLY or PAGE_READWRITE, which
// needs a handle opened with GENERIC_WRITE. `security` and `name` must be nullptr.
FileMapping CreateFileMappingA(const FileHandle& file, const void* security, DWORD protect, DWORD maxSizeHigh,
                               DWORD maxSizeLow, const char* name);

// A view of a mapping: a pointer to its bytes while it lives. Writes through a read-write
// view reach the file.
class MappedView {
 public:
  MappedView() = default;
  ~MappedView();
  MappedView(MappedView&& other) noexcept;
  MappedView& operator=(MappedView&& other) noexcept;
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  bool Valid() const { return data_ != nullptr; }
  explicit operator bool() const { return Valid(); }
  unsigned char* Data() const { return static_cast<unsigned char*>(data_); }
  std::size_t Size() const { return size_; }
  void Unmap();

 private:
  friend MappedView MapViewOfFile(const FileMapping&, DWORD, DWORD, DWORD, std::size_t);
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Views `bytes` bytes from the offset (a multiple of the page size), or everything from the
// offset to the mapping's end when `bytes` is 0. `access`: FILE_MAP_READ, FILE_MAP_WRITE or
// FILE_MAP_ALL_ACCESS (writing needs a read-write mapping).
MappedView MapViewOfFile(const FileMapping& mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                         std::size_t bytes);

inline BOOL UnmapViewOfFile(MappedView& view) {
  const bool was = view.Valid();
  view.Unmap();
  return was ? TRUE : FALSE;
}

inline BOOL CloseHandle(FileMapping& mapping) {
  const bool was = mapping.Valid();
  mapping.Close();
  return was ? TRUE : FALSE;
}

}  // namespace win
