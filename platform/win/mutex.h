#pragma once
// Named mutex stand-in. A mutex of a name exists as long as some process holds a handle of
// it; the kernel drops a process's handles when it ends, a crash included. The first
// creator owns it.
//
// Built on flock() of a lock file per name in RuntimeFolder(): every handle holds a shared
// lock on it; creation tests for other holders under a short exclusive guard lock.

#include "win/types.h"

#include <string>

namespace win {

class MutexHandle {
public:
    MutexHandle() = default;
    ~MutexHandle();
    MutexHandle(MutexHandle&& other) noexcept;
    MutexHandle& operator=(MutexHandle&& other) noexcept;
    MutexHandle(const MutexHandle&) = delete;
    MutexHandle& operator=(const MutexHandle&) = delete;

    bool Valid() const { return fd_ >= 0; }
    explicit operator bool() const { return Valid(); }
    // True for the handle that created the mutex (with initial ownership asked for).
    bool Owned() const { return owned_; }
    // Closes the handle; the mutex goes away when no process holds one any more.
    void Close();

private:
    friend MutexHandle CreateMutexA(const void*, BOOL, const std::string&);
    int fd_ = -1;
    bool owned_ = false;
};

// Creates the mutex `name`, or opens it when it exists. On success GetLastError() is
// ERROR_ALREADY_EXISTS when it existed (the handle then refers to it, without ownership)
// and ERROR_SUCCESS when this call created it. On failure (no private runtime folder, a
// name with '/') the handle is invalid and GetLastError() says why.
// `security` must be nullptr (default security).
MutexHandle CreateMutexA(const void* security, BOOL initialOwner, const std::string& name);

}  // namespace win
