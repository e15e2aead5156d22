#include "x_stack.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {

namespace {
Display* D(void* d) { return static_cast<Display*>(d); }
}  // namespace

XQuery::XQuery(const std::string& display) { display_ = XOpenDisplay(display.c_str()); }

XQuery::~XQuery() {
  if (display_) XCloseDisplay(D(display_));
}

std::vector<unsigned long> XQuery::Property(unsigned long window, const char* name,
                                            unsigned long type) const {
  std::vector<unsigned long> out;
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom prop = XInternAtom(D(display_), name, False);
  if (XGetWindowProperty(D(display_), window, prop, 0, 4096, False, type, &actual, &format, &n, &after,
                         &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);  // Xlib gives longs
    out.assign(items, items + n);
  }
  if (data) XFree(data);
  return out;
}

bool XQuery::WindowManagerRuns() const {
  return !Property(DefaultRootWindow(D(display_)), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

std::vector<unsigned long> XQuery::Stacking() const {
  const Window root = DefaultRootWindow(D(display_));
  if (WindowManagerRuns()) return Property(root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  Window r = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  std::vector<unsigned long> out;
  if (XQueryTree(D(display_), root, &r, &parent, &children, &n)) out.assign(children, children + n);
  if (children) XFree(children);
  return out;
}

unsigned long XQuery::Active() const {
  if (WindowManagerRuns()) {
    const auto v = Property(DefaultRootWindow(D(display_)), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return v.empty() ? 0 : v.front();
  }
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(D(display_), &focus, &revert);
  return focus;
}

std::optional<Frame> XQuery::FrameExtents(unsigned long window) const {
  const auto v = Property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (v.size() != 4) return std::nullopt;
  return Frame{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
               static_cast<int>(v[3])};
}

void XQuery::ClientOrigin(unsigned long window, int& x, int& y) const {
  Window child = 0;
  XTranslateCoordinates(D(display_), window, DefaultRootWindow(D(display_)), 0, 0, &x, &y, &child);
}

WindowManager::WindowManager(const std::string& display) {
  // A home of its own: no settings of whoever runs the tests.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
  env.insert(QStringLiteral("HOME"), home_.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path() + QStringLiteral("/.cache"));
  process_.setProcessEnvironment(env);
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(QProcess::nullDevice());
  process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  if (!process_.waitForStarted(5000)) return;
  XQuery q(display);
  QElapsedTimer t;
  t.start();
  while (q.Ok() && t.elapsed() < 10000) {
    if (q.WindowManagerRuns()) {
      ok_ = true;
      return;
    }
    QThread::msleep(50);
  }
}

WindowManager::~WindowManager() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(1000);
  }
}

}  // namespace e2e
