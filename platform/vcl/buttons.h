// Push buttons. TButton: Caption, OnClick (a user click runs it guarded; Click() from code
// runs it unguarded). TBitBtn adds Kind (bkOK: check-mark picture, Default; bkCancel: cross
// picture, Cancel). On a form, Enter (no Shift/Ctrl/Alt) clicks the focused button, or the
// Default button when the focus is elsewhere (an edit box); Esc clicks the Cancel button.
//   BitBtn1 = new vcl::TBitBtn(this, "BitBtn1"); BitBtn1->SetKind(vcl::bkOK);
//   BitBtn1->SetCaption("OK"); BitBtn1->OnClick = [this](vcl::TObject* s) { BitBtn1Click(s); };
#pragma once

#include <QPushButton>

#include "vcl/control.h"

namespace vcl {

enum TBitBtnKind { bkCustom, bkOK, bkCancel };

class TButton : public QPushButton, public TControl {
  Q_OBJECT
 public:
  explicit TButton(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  std::string Caption() const override;
  void SetCaption(const std::string& c) override;

  bool Default() const { return default_; }
  void SetDefault(bool on);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }

  // Runs OnClick as a click from code does (exceptions reach the caller).
  void Click();

  TNotifyEvent OnClick;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool default_ = false;
  bool cancel_ = false;
};

class TBitBtn : public TButton {
  Q_OBJECT
 public:
  explicit TBitBtn(QWidget* parent, const std::string& name = {});

  TBitBtnKind Kind() const { return kind_; }
  // Sets the picture and Default (bkOK) or Cancel (bkCancel); the caption becomes "OK" or
  // "Cancel" when it is empty.
  void SetKind(TBitBtnKind kind);

 private:
  TBitBtnKind kind_ = bkCustom;
};

// The form's Default / Cancel button under w (nullptr when none).
TButton* FindDefaultButton(QWidget* form);
TButton* FindCancelButton(QWidget* form);

}  // namespace vcl
