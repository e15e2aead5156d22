#pragma once
// The frame a window manager will draw round a top-level window, asked for before the window
// is mapped, so a window can be placed by its real outer size without a visible jump.
#include <QMargins>
#include <optional>

class QWidget;

namespace vcl {

// The frame's left, top, right and bottom widths, from the window manager's answer to an
// EWMH frame-extents request; nothing when no window manager answers (none runs, it does
// not support the request, or the platform is not X11). Creates w's native window; waits
// at most a few tenths of a second.
std::optional<QMargins> RequestWindowFrame(QWidget* w);

}  // namespace vcl
