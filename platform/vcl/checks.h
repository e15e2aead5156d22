// Check boxes and radio buttons with the platform's click semantics:
//   TCheckBox::SetChecked runs OnClick on every change (from code: unguarded); a user click
//   toggles and runs OnClick (guarded).
//   TRadioButton::SetChecked(true) on an unchecked one unchecks the radio buttons with the
//   same parent and runs OnClick; unchecking never runs it; a user click on an unchecked one
//   does the same, on a checked one nothing. To assistive technology the radio buttons of one
//   parent are one group of radio buttons; its toggle action counts as a user's click.
//   CheckBox2 = new vcl::TCheckBox(grp, "CheckBox2"); CheckBox2->SetChecked(true);
#pragma once

#include <QCheckBox>
#include <QRadioButton>

#include "vcl/control.h"

namespace vcl {

class TCheckBox : public QCheckBox, public TControl {
  Q_OBJECT
 public:
  explicit TCheckBox(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  std::string Caption() const override;
  void SetCaption(const std::string& c) override;
  bool Checked() const { return isChecked(); }
  void SetChecked(bool on);

  TNotifyEvent OnClick;

 protected:
  void nextCheckState() override;

 private:
  bool setting_ = false;  // inside SetChecked
};

class TRadioButton : public QRadioButton, public TControl {
  Q_OBJECT
 public:
  explicit TRadioButton(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  std::string Caption() const override;
  void SetCaption(const std::string& c) override;
  bool Checked() const { return isChecked(); }
  void SetChecked(bool on);

  TNotifyEvent OnClick;

 protected:
  void nextCheckState() override;
  // The arrow keys move to the next or previous radio button of the parent and check it.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void UncheckSiblings();  // without click events
  bool setting_ = false;   // inside SetChecked
};

}  // namespace vcl
