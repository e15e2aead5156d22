// TGroupBox: a plain frame with an optional caption; controls created with it as parent
// stand in its coordinates.
//   GroupBox1 = new vcl::TGroupBox(this, "GroupBox1"); GroupBox1->SetBounds(8, 8, 321, 249);
#pragma once

#include <QGroupBox>

#include "vcl/control.h"

namespace vcl {

class TGroupBox : public QGroupBox, public TControl {
  Q_OBJECT
 public:
  explicit TGroupBox(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  std::string Caption() const override;
  void SetCaption(const std::string& c) override;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace vcl
