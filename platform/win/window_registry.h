#pragma once
// Receiver side of the window find and send stand-in: the windows this process shows to a
// later instance, in the order the program registers them (the application window first,
// then its forms). Requests are served on the Qt event loop of the thread that registered
// the first window (the UI thread); a close handler runs there and the sender's wait ends
// after it returns.

#include <cstdint>
#include <functional>
#include <string>

namespace win {

using CaptionGetter = std::function<std::string()>;
using CloseHandler = std::function<void()>;

// Registers a top-level window: its caption as it stands when asked, and what the close
// command does to it. Starts answering on this process's socket with the first window
// (needs a QCoreApplication). Returns the window's number, > 0.
std::uint32_t RegisterWindow(CaptionGetter caption, CloseHandler onClose);

// Removes a window; the socket stays open while windows remain.
void UnregisterWindow(std::uint32_t id);

// Forgets every window and closes this process's socket (for tests and the end of a run;
// the socket file is also removed at exit).
void UnregisterAllWindows();

// The socket path this process answers on, or "" while none is open.
std::string WindowEndpoint();

}  // namespace win
