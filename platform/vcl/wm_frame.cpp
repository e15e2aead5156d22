/*
 * Asks the X11 window manager how wide a border it will draw round a window and turns the answer
 * into Qt margins. RequestWindowFrame first makes sure a manager is running that lists the
 * request, then sends the message to the root window and polls the window's extents property until
 * it appears. Atom and Property32 wrap the blocking xcb round trips, and a step that fails ends in
 * nullopt.
 */
#include "vcl/wm_frame.h"

#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vcl {

namespace {

constexpr int kPolls = 30;  // of 10 ms each
constexpr unsigned long kPollMs = 10;

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit items of a property, empty when it is absent or of another kind.
std::vector<uint32_t> Property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                 uint32_t max) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, max), nullptr));
  if (!r || r->format != 32) return {};
  const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  // The length is in bytes, so 16 bytes make four items.
  const int n = xcb_get_property_value_length(r.get()) / 4;
  return std::vector<uint32_t>(data, data + n);
}

}  // namespace

std::optional<QMargins> RequestWindowFrame(QWidget* w) {
  if (!w || QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return std::nullopt;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (!screens.rem) return std::nullopt;
  const xcb_window_t root = screens.data->root;

  // Only a running window manager that says it answers the request is asked.
  const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
  const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
  const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  if (!check || !supported || !request || !extents) return std::nullopt;
  if (Property32(c, root, check, XCB_ATOM_WINDOW, 1).empty()) return std::nullopt;
  bool answers = false;
  for (uint32_t a : Property32(c, root, supported, XCB_ATOM_ATOM, 4096)) answers = answers || a == request;
  if (!answers) return std::nullopt;

  // winId() creates the native window if it does not exist yet; the manager needs its id to set
  // the property on it.
  const auto window = static_cast<xcb_window_t>(w->winId());
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = request;
  // EWMH requests go to the root with these two masks, which is how the window manager receives
  // them.
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
  // At most 30 sleeps of 10 ms, about 300 ms plus the round trips.
  for (int i = 0; i < kPolls; ++i) {
    const std::vector<uint32_t> v = Property32(c, window, extents, XCB_ATOM_CARDINAL, 4);
    if (v.size() == 4) {
      // left, right, top, bottom; a frame wider than a screen is no answer to trust.
      for (uint32_t x : v)
        if (x > 1000) return std::nullopt;
      // The server counts device pixels; Qt places windows in its own, scaled ones.
      const qreal scale = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
      auto px = [scale](uint32_t x) { return qRound(x / scale); };
      // QMargins wants left, top, right, bottom, hence the swapped middle indices: 2, 2, 60, 4 at
      // scale 2 becomes 1, 30, 1, 2.
      return QMargins(px(v[0]), px(v[2]), px(v[1]), px(v[3]));
    }
    QThread::msleep(kPollMs);
  }
  return std::nullopt;
}

}  // namespace vcl
