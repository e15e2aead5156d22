#include "vcl/edit.h"

#include "vcl/form.h"
#include "vcl/guard.h"

namespace vcl {

TEdit::TEdit(QWidget* parent, const std::string& name) : QLineEdit(ClientParent(parent)) {
  setMaxLength(32767 * 1024);  // no limit of its own; Qt's default of 32767 would cut long addresses
  connect(this, &QLineEdit::textChanged, this, [this] {
    // From the user (typing) the loop runs it; from SetText the caller sees any error.
    FireGuarded(OnChange, this);
  });
  InitControl(name);
}

std::string TEdit::Text() const { return FromQ(text()); }

void TEdit::SetText(const std::string& t) { setText(ToQ(t)); }

void TEdit::SetMaxLength(int n) {
  maxLength_ = n;
  setMaxLength(n > 0 ? n : 32767 * 1024);
}

}  // namespace vcl
