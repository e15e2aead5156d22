#pragma once
// What the X server and the window manager say about top-level windows: stacking, focus,
// frames and places, read with Xlib; and a window manager to run for a test.
#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Frame {
  int left = 0, right = 0, top = 0, bottom = 0;
};

class XQuery {
 public:
  explicit XQuery(const std::string& display);
  ~XQuery();
  XQuery(const XQuery&) = delete;
  XQuery& operator=(const XQuery&) = delete;
  bool Ok() const { return display_ != nullptr; }

  // The client windows bottom to top: the window manager's list when one runs, else the
  // root's children.
  std::vector<unsigned long> Stacking() const;
  // The active window (_NET_ACTIVE_WINDOW) when a window manager runs, else the focus.
  unsigned long Active() const;
  std::optional<Frame> FrameExtents(unsigned long window) const;
  // The top-left corner of the window's client area on the screen.
  void ClientOrigin(unsigned long window, int& x, int& y) const;
  bool WindowManagerRuns() const;

 private:
  std::vector<unsigned long> Property(unsigned long window, const char* name, unsigned long type) const;
  void* display_ = nullptr;
};

// openbox on the display for the lifetime of the object, with its stock settings.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool Ok() const { return ok_; }

 private:
  QTemporaryDir home_;
  QProcess process_;
  bool ok_ = false;
};

}  // namespace e2e
