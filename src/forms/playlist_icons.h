#pragma once
// Pictures of the playlist window, drawn in code so that they scale cleanly and need no files.
#include <QIcon>
#include <QPixmap>

namespace playlist_icons {

// Tool bar pictures, 16 x 16, in image-list order.
enum ToolIcon { Save = 0, Open = 1, New = 2, Add = 3, Remove = 4, ToolIconCount = 5 };
QPixmap ToolPixmap(ToolIcon which);

// The window icon, carried in 16, 24, 32, 48, 64 and 128 pixel sizes.
QIcon WindowIcon();
QPixmap WindowPixmap(int size);

}  // namespace playlist_icons
