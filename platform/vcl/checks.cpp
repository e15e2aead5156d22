#include "vcl/checks.h"

#include <QKeyEvent>
#include <algorithm>
#include <vector>

#include "vcl/form.h"
#include "vcl/guard.h"

namespace vcl {

// ---- TCheckBox -----------------------------------------------------------------------

TCheckBox::TCheckBox(QWidget* parent, const std::string& name) : QCheckBox(ClientParent(parent)) {
  setFocusPolicy(Qt::StrongFocus);
  // A user click is SetChecked(!Checked) run by the message loop.
  connect(this, &QAbstractButton::clicked, this, [this] { Guard([this] { SetChecked(!Checked()); }); });
  // Changed past SetChecked (assistive technology's toggle action): a user's click.
  connect(this, &QAbstractButton::toggled, this, [this] {
    if (!setting_) FireGuarded(OnClick, this);
  });
  InitControl(name);
}

std::string TCheckBox::Caption() const { return FromQ(text()); }

void TCheckBox::SetCaption(const std::string& c) {
  setText(ToQ(c));
  UpdateAccessibleName();
}

void TCheckBox::SetChecked(bool on) {
  if (isChecked() == on) return;
  setting_ = true;
  setChecked(on);
  setting_ = false;
  Fire(OnClick, this);
}

void TCheckBox::nextCheckState() {
  // The state changes in SetChecked, run from the clicked signal.
}

// ---- TRadioButton --------------------------------------------------------------------

TRadioButton::TRadioButton(QWidget* parent, const std::string& name) : QRadioButton(ClientParent(parent)) {
  // Exclusive, so that assistive technology sees a radio button (Qt says check box
  // otherwise); SetChecked still unchecks the siblings itself, without click events.
  setAutoExclusive(true);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { Guard([this] { SetChecked(true); }); });
  // Checked past SetChecked (assistive technology's toggle action): a user's click on it.
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    if (setting_ || !on) return;
    Guard([this] {
      UncheckSiblings();
      Fire(OnClick, this);
    });
  });
  InitControl(name);
}

std::string TRadioButton::Caption() const { return FromQ(text()); }

void TRadioButton::SetCaption(const std::string& c) {
  setText(ToQ(c));
  UpdateAccessibleName();
}

void TRadioButton::SetChecked(bool on) {
  if (isChecked() == on) return;
  struct Setting {
    bool& flag;
    explicit Setting(bool& f) : flag(f) { flag = true; }
    ~Setting() { flag = false; }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
  } setting(setting_);
  if (!on) {
    // Qt keeps the checked button of an exclusive group checked; the form library lets
    // code uncheck it (none checked at all is a state of its own).
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(true);
    return;
  }
  setChecked(true);
  UncheckSiblings();
  Fire(OnClick, this);
}

void TRadioButton::UncheckSiblings() {
  if (QWidget* p = parentWidget()) {
    for (QObject* o : p->children()) {
      auto* r = qobject_cast<TRadioButton*>(o);
      if (r && r != this) r->SetChecked(false);
    }
  }
}

void TRadioButton::keyPressEvent(QKeyEvent* e) {
  int step = 0;
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      step = -1;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      step = 1;
      break;
    default:
      QRadioButton::keyPressEvent(e);
      return;
  }
  std::vector<TRadioButton*> group;
  if (QWidget* p = parentWidget())
    for (QObject* o : p->children())
      if (auto* r = qobject_cast<TRadioButton*>(o); r && r->isVisible() && r->isEnabled()) group.push_back(r);
  std::stable_sort(group.begin(), group.end(), [](const TRadioButton* a, const TRadioButton* b) {
    return a->TabOrder() < b->TabOrder();
  });
  const auto it = std::find(group.begin(), group.end(), this);
  if (group.size() < 2 || it == group.end()) return;
  const auto n = static_cast<long>(group.size());
  const long i = ((it - group.begin()) + step + n) % n;
  TRadioButton* next = group[static_cast<size_t>(i)];
  next->setFocus(Qt::TabFocusReason);
  Guard([next] { next->SetChecked(true); });
}

void TRadioButton::nextCheckState() {
  // Checking happens in SetChecked, run from the clicked signal; a click never unchecks.
}

}  // namespace vcl
