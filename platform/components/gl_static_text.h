// TglStaticText: a link text. The form's font in bold and underlined, blue; red while the
// mouse is over it; a hand pointer; it takes no keyboard focus; sizes itself to its text.
// OnClick runs (guarded) on a left click.
//   glStaticText1 = new TglStaticText(this, "glStaticText1"); glStaticText1->SetLeft(8);
//   glStaticText1->SetTop(264); glStaticText1->SetCaption(url);
//   glStaticText1->OnClick = [this](vcl::TObject* s) { glStaticText1Click(s); };
#pragma once

#include <QLabel>

#include "vcl/control.h"

class TglStaticText : public QLabel, public vcl::TControl {
  Q_OBJECT
 public:
  explicit TglStaticText(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& c) override;
  bool Hot() const { return hot_; }
  QColor TextColor() const;

  vcl::TNotifyEvent OnClick;

 protected:
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void ApplyLook();
  std::string caption_;
  bool hot_ = false;
  bool pressed_ = false;
};
