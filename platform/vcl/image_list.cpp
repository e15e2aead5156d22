/*
 * Stores pixmaps fitted to the list's size when they are added and returns them by index, as
 * pixmaps or wrapped in icons.
 */
#include "vcl/image_list.h"

#include "vcl/control.h"

namespace vcl {

TImageList::TImageList(QObject* owner, const std::string& name) : QObject(owner) {
  if (!name.empty()) setObjectName(ToQ(name));
}

void TImageList::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
}

int TImageList::Add(const QPixmap& image) {
  // The proportions are kept, so a 32 x 16 image becomes 16 x 8 in a 16 x 16 list. Images stored
  // before a SetSize keep their old size.
  images_.push_back(image.size() == QSize(width_, height_)
                        ? image
                        : image.scaled(width_, height_, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

int TImageList::Add(const QIcon& icon) { return Add(icon.pixmap(width_, height_)); }

QPixmap TImageList::Pixmap(int index) const {
  if (index < 0 || index >= Count()) return {};
  return images_[static_cast<size_t>(index)];
}

QIcon TImageList::Icon(int index) const {
  if (index < 0 || index >= Count()) return {};
  return QIcon(images_[static_cast<size_t>(index)]);
}

}  // namespace vcl
