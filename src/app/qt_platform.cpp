#include "app/qt_platform.h"

#include <QByteArray>
#include <QtGlobal>

void ChooseWindowingPlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    return;
  }
  // Without an X display (no X server, no XWayland) xcb cannot start; leave Qt's own
  // choice then rather than fail.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    return;
  }
  qputenv("QT_QPA_PLATFORM", QByteArray("xcb"));
}
