/*
 * Measures regions of a screenshot by brightness or colour thresholds, so that tests can judge
 * labels and pictures without recognising text. Areas are in image coordinates and are clipped to
 * the image. Words cuts a label into crops that SameStart can compare, while CloseWindow talks to
 * the X server directly.
 */
#include "screen.h"

#include <cstdlib>
#include <set>

#include "x_session.h"

// Last: Xlib defines names (Bool, Status) that Qt headers use.
#include <X11/Xlib.h>

namespace walk {

QImage Screenshot(const std::string& display, const std::string& path) {
  e2e::RunTool(display, {"import", "-window", "root", path});
  return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

bool IsBlue(QRgb c) { return qBlue(c) > 170 && qRed(c) < 100 && qGreen(c) < 170; }
bool IsRed(QRgb c) { return qRed(c) > 170 && qGreen(c) < 80 && qBlue(c) < 80; }

int DarkPixels(const QImage& img, const QRect& area) {
  int n = 0;
  const QRect a = area.intersected(img.rect());
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x)
      if (qGray(img.pixel(x, y)) < 100) ++n;
  return n;
}

int Colours(const QImage& img, const QRect& area) {
  std::set<QRgb> seen;
  const QRect a = area.intersected(img.rect());
  for (int y = a.top(); y <= a.bottom() && seen.size() < 64; ++y)
    for (int x = a.left(); x <= a.right() && seen.size() < 64; ++x) seen.insert(img.pixel(x, y));
  return static_cast<int>(seen.size());
}

double Share(const QImage& img, const QRect& area, bool (*test)(QRgb)) {
  const QRect a = area.intersected(img.rect());
  // Nothing of the area lies in the image, so there is no pixel count to divide by.
  if (a.isEmpty()) return 0;
  long n = 0;
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x)
      if (test(img.pixel(x, y))) ++n;
  return static_cast<double>(n) / (static_cast<double>(a.width()) * a.height());
}

int BlueLeftEdge(const QImage& img, const QRect& area, int y) {
  const QRect a = area.intersected(img.rect());
  // The scan starts at the clipped edge, but the result counts from the area's own left: an area
  // at 100 with blue from 130 gives 30.
  for (int x = a.left(); x <= a.right(); ++x)
    if (IsBlue(img.pixel(x, area.top() + y))) return x - area.left();
  return -1;
}

std::vector<QImage> Words(const QImage& img, const QRect& area) {
  const QRect a = area.intersected(img.rect());
  std::vector<QImage> out;
  int start = -1;
  // One column past the right edge counts as blank, which closes a word touching that edge. Ink in
  // columns 3 to 7 gives a crop 5 wide.
  for (int x = a.left(); x <= a.right() + 1; ++x) {
    bool ink = false;
    for (int y = a.top(); x <= a.right() && y <= a.bottom() && !ink; ++y) ink = qGray(img.pixel(x, y)) < 200;
    if (ink && start < 0) {
      start = x;
    } else if (!ink && start >= 0) {
      out.push_back(img.copy(start, a.top(), x - start, a.height()));
      start = -1;
    }
  }
  return out;
}

bool SameStart(const QImage& a, const QImage& b, int columns) {
  if (a.height() != b.height() || a.width() < columns || b.width() < columns) return false;
  long diff = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < columns; ++x) diff += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
  // Allows a mean grey difference of 24 per pixel: 5 columns by 10 rows may differ by 1200 in
  // total.
  return diff <= 24L * columns * a.height();
}

bool CloseWindow(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window. A nonzero
  // status does not mean that the window has closed.
  const Status ok = XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return ok != 0;
}

}  // namespace walk
