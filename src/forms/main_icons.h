#pragma once
// The eleven 16 x 16 pictures of the main window's image list, drawn in code.
#include <QPixmap>

namespace main_icons {

// Image-list order, shared by the tool bar and the menu.
enum Icon {
  Stop = 0,
  Play = 1,
  Pause = 2,
  ToEnd = 3,
  ToStart = 4,
  Exit = 5,
  About = 6,
  OpenFile = 7,
  OpenUrl = 8,
  Playlist = 9,
  ExportHtml = 10,
  IconCount = 11
};

QPixmap Pixmap(Icon which);

}  // namespace main_icons
