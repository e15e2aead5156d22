#pragma once
// Sender side of the window find and send stand-in: finds a top-level window of a running
// instance of this player (same user) by caption and sends it the close command.
//
// Each instance that registered windows (win/window_registry.h) answers on a Unix socket in
// RuntimeFolder(). Both ends check the peer's credentials: only a process of the same user
// is spoken to or answered. Windows of other programs are never found.

#include "win/types.h"

#include <string>
#include <sys/types.h>

namespace win {

// A window of some instance: the process, its socket and the window's number there.
struct HWND {
  pid_t pid = 0;
  std::string endpoint;
  std::uint32_t id = 0;
  explicit operator bool() const { return pid != 0; }
};

constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr WPARAM SC_CLOSE = 0xF060;

// Finds the first top-level window whose caption is exactly `windowName`, hidden windows
// included. Instances are searched newest first, each one's windows in the order they were
// registered. `className` must be nullptr (this platform has no window classes); a
// non-null class name matches nothing. Returns an empty HWND when nothing matches.
// Works without a Qt event loop in the caller.
HWND FindWindowA(const char* className, const char* windowName);

// Sends a message to the window. Only WM_SYSCOMMAND with SC_CLOSE is delivered; other
// messages return 0 and do nothing. Blocks until the receiver's UI thread has run the
// window's close handler, and stops waiting (returning 0) if the receiver dies or closes
// the connection. Returns 0, as the close command does on the platform; GetLastError() is
// ERROR_SUCCESS when the command was handled.
LRESULT SendMessageA(const HWND& hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
constexpr UINT kInfinite = 0xFFFFFFFFu;

// SendMessageA with a bound on the wait: gives up after timeoutMs (kInfinite: never) when
// the receiver has not handled the command by then, which goes on handling it on its own.
// Returns non-zero when the command was handled in time; 0 otherwise, GetLastError() then
// ERROR_TIMEOUT for a wait that ran out, ERROR_INVALID_HANDLE for a receiver that is gone.
// `flags` (SMTO_*) change nothing here; `result` gets 0.
LRESULT SendMessageTimeoutA(const HWND& hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeoutMs, DWORD_PTR* result);

}  // namespace win
