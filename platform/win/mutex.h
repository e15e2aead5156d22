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

// One start's turn at the hand-over. Starts of the player that happen at once would each
// find no window of the others yet and all stay running; holding the turn from before the
// mutex is made until this start's windows can be found makes them hand over one after the
// other, so the last one to get its turn is the one left running.
class StartTurn {
 public:
  StartTurn() = default;
  ~StartTurn();
  StartTurn(StartTurn&& other) noexcept;
  StartTurn& operator=(StartTurn&& other) noexcept;
  StartTurn(const StartTurn&) = delete;
  StartTurn& operator=(const StartTurn&) = delete;

  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  friend StartTurn WaitForStartTurn(const std::string&, unsigned);
  int fd_ = -1;
};

// Waits up to timeoutMs for the turn of the mutex `name` (a lock file beside it). When the
// turn does not come in time, or there is no private runtime folder, the start goes on
// without it (Held() false) rather than not at all. The kernel ends a turn whose process ends.
StartTurn WaitForStartTurn(const std::string& name, unsigned timeoutMs);

}  // namespace win
