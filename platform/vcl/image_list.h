// TImageList: icons of one size (16 x 16 by default), drawn by the program.
//   ImageList1 = new vcl::TImageList(this, "ImageList1");
//   ImageList1->Add(pixmap);  ImageList1->Icon(3);
#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <string>
#include <vector>

#include "vcl/object.h"

namespace vcl {

class TImageList : public QObject, public TObject {
  Q_OBJECT
 public:
  explicit TImageList(QObject* owner, const std::string& name = {});

  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetSize(int width, int height);
  int Count() const { return static_cast<int>(images_.size()); }
  int Add(const QPixmap& image);  // scaled to the list's size; returns the index
  int Add(const QIcon& icon);
  QPixmap Pixmap(int index) const;  // null pixmap when out of range
  QIcon Icon(int index) const;      // null icon when out of range
  void Clear() { images_.clear(); }

 private:
  int width_ = 16;
  int height_ = 16;
  std::vector<QPixmap> images_;
};

}  // namespace vcl
