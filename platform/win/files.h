#pragma once
// File services stand-in: create/open with access, sharing and disposition; 32-bit sizes;
// deletion; the read-only attribute.
//
// Sharing is carried by advisory flock() locks that this program's processes honour: an
// open with share mode 0 takes an exclusive lock and fails with ERROR_SHARING_VIOLATION while
// any other handle (in any of our processes) has the file open; an open with a non-zero share
// mode takes a shared lock and fails only against an exclusive holder. Finer share modes
// (read-only sharing against writers) are not told apart.
//
// The read-only attribute is a file without any write permission bit. It is honoured for
// every user, root included: opening such a file for writing, replacing it or deleting it
// fails with ERROR_ACCESS_DENIED.

#include "win/types.h"

#include <string>

namespace win {

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// An open file. Closing it (destructor or Close()) releases its sharing lock.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  int Fd() const { return fd_; }
  DWORD Access() const { return access_; }
  void Close();

 private:
  friend FileHandle CreateFileA(const std::string&, DWORD, DWORD, const void*, DWORD, DWORD, const void*);
  friend FileHandle CreatePrivateFile(const std::string&);
  int fd_ = -1;
  DWORD access_ = 0;
};

// Opens or creates `path`. `access`: GENERIC_READ and/or GENERIC_WRITE. `share`: FILE_SHARE_*
// or 0 for exclusive. `disposition`: CREATE_NEW, CREATE_ALWAYS (create or truncate),
// OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING. `security` and `templateFile` must be
// nullptr; `flagsAndAttributes` is FILE_ATTRIBUTE_NORMAL or 0 (FILE_ATTRIBUTE_READONLY
// creates the file without write bits). On failure the handle is invalid and GetLastError()
// tells why (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION, ERROR_FILE_EXISTS, ...). Only regular files are opened: a folder,
// pipe, socket or device fails with ERROR_ACCESS_DENIED without blocking. A path holding a
// NUL byte is ERROR_INVALID_PARAMETER.
FileHandle CreateFileA(const std::string& path, DWORD access, DWORD share, const void* security,
                       DWORD disposition, DWORD flagsAndAttributes, const void* templateFile);

// Creates a new file for reading and writing that only this user may read or write (mode
// 0600), with an exclusive sharing lock. Never opens or replaces what exists at the path: a
// file, or a symbolic link even to nowhere, is ERROR_FILE_EXISTS. For files in folders that
// other users may write to.
FileHandle CreatePrivateFile(const std::string& path);

// The file's size: the low 32 bits, the high part into *sizeHigh when given.
// INVALID_FILE_SIZE on failure.
DWORD GetFileSize(const FileHandle& file, DWORD* sizeHigh);

// Deletes the file. Fails (FALSE) for a missing file, a read-only one (ERROR_ACCESS_DENIED),
// one held open by a handle of ours (ERROR_SHARING_VIOLATION), or a folder.
BOOL DeleteFileA(const std::string& path);

// FILE_ATTRIBUTE_READONLY when no write bit is set, FILE_ATTRIBUTE_DIRECTORY for a folder,
// else FILE_ATTRIBUTE_NORMAL; INVALID_FILE_ATTRIBUTES when the path does not exist.
DWORD GetFileAttributesA(const std::string& path);

// FILE_ATTRIBUTE_READONLY clears every write bit; without it the owner's write bit is set.
BOOL SetFileAttributesA(const std::string& path, DWORD attributes);

// Closes a handle early (the destructor does the same).
inline BOOL CloseHandle(FileHandle& file) {
  const bool was = file.Valid();
  file.Close();
  return was ? TRUE : FALSE;
}

}  // namespace win
