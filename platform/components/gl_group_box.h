// TglGroupBox: a group box whose caption is a small box 8 px from the left edge (button-
// shadow fill, highlight-text colour text). A collapsible one toggles on a left click on that
// caption box (nowhere else): collapsing remembers the full height and the focused child,
// shrinks to the caption box's height + 1 and hides every child; expanding restores the
// height, shows every child and gives the remembered child the focus again. The auto-sized
// form it stands on then re-fits.
//   glGroupBox1 = new TglGroupBox(this, "glGroupBox1"); glGroupBox1->SetBounds(3, 112, 406, 169);
//   glGroupBox1->SetCaption("Дополнительно");  ... children ...;  glGroupBox1->SetCollapsed(true);
#pragma once

#include <QGroupBox>
#include <QPointer>

#include "vcl/control.h"

class TglGroupBox : public QGroupBox, public vcl::TControl {
  Q_OBJECT
 public:
  explicit TglGroupBox(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& c) override;

  bool Collapsible() const { return collapsible_; }
  void SetCollapsible(bool on) { collapsible_ = on; }
  bool Collapsed() const { return collapsed_; }
  void SetCollapsed(bool on);
  void Collapse() { SetCollapsed(true); }
  void Expand() { SetCollapsed(false); }
  void Toggle() { SetCollapsed(!collapsed_); }
  // Height when expanded (the designed height until the first collapse).
  int FullHeight() const { return collapsed_ ? fullHeight_ : Height(); }
  void SetFullHeight(int h) { fullHeight_ = h; }

  QRect CaptionBoxRect() const;
  int CaptionBoxHeight() const;

  // Runs after every collapse or expand (guarded when the user clicked).
  vcl::TNotifyEvent OnCollapseChange;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  std::string caption_;
  bool collapsible_ = true;
  bool collapsed_ = false;
  int fullHeight_ = 0;
  QPointer<QWidget> focusChild_;
};
