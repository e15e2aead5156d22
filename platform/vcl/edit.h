// TEdit: a one-line edit box. Text as UTF-8; OnChange on every change of the text.
//   Edit1 = new vcl::TEdit(grp, "Edit1"); Edit1->SetBounds(8, 24, 369, 21);
#pragma once

#include <QLineEdit>

#include "vcl/control.h"

namespace vcl {

class TEdit : public QLineEdit, public TControl {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  std::string Text() const;
  void SetText(const std::string& t);
  std::string Caption() const override { return Text(); }
  void SetCaption(const std::string& c) override { SetText(c); }
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int n);  // 0: no limit of its own

  TNotifyEvent OnChange;

 private:
  int maxLength_ = 0;
};

}  // namespace vcl
