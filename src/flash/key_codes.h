#pragma once
// Qt keys as the movie's key codes (buttons' key conditions, clip key events); 0: none.
#include <QKeyEvent>

namespace flash {

inline int movieKeyCode(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Left:
      return 1;
    case Qt::Key_Right:
      return 2;
    case Qt::Key_Home:
      return 3;
    case Qt::Key_End:
      return 4;
    case Qt::Key_Insert:
      return 5;
    case Qt::Key_Delete:
      return 6;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Up:
      return 14;
    case Qt::Key_Down:
      return 15;
    case Qt::Key_PageUp:
      return 16;
    case Qt::Key_PageDown:
      return 17;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:  // Shift+Tab: the Shift is in the event's modifiers
      return 18;
    case Qt::Key_Escape:
      return 19;
    default:
      break;
  }
  const QString t = e.text();
  if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() <= 126) return t[0].unicode();
  return 0;
}

// Shift, Control and Alt as the Key object's codes (16, 17, 18); 0 for any other key.
inline int modifierKeyCode(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    default:
      return 0;
  }
}

}  // namespace flash
