#include "components/slider.h"

#include <QSignalBlocker>
#include <algorithm>

#include "vcl/form.h"
#include "vcl/guard.h"

TSlider_::TSlider_(QWidget* parent, const std::string& name)
    : QSlider(Qt::Vertical, vcl::ClientParent(parent)) {
  {
    const QSignalBlocker block(this);
    setRange(0, kMax);
    setValue(0);
  }
  // Value 0 at the top; the keys move the thumb the way their arrows point.
  setInvertedAppearance(true);
  setInvertedControls(true);
  setSingleStep(kMax / 100);
  setPageStep(kMax / 10);
  setTickPosition(NoTicks);
  setFocusPolicy(Qt::StrongFocus);
  // Moves by the user arrive here; SetValue raises its own event outside the signal.
  connect(this, &QAbstractSlider::valueChanged, this, [this] {
    if (!fromCode_) vcl::FireGuarded(OnChange, this);
  });
  InitControl(name);
}

void TSlider_::SetValue(int v) {
  v = std::clamp(v, minimum(), maximum());
  if (v == value()) return;
  fromCode_ = true;
  setValue(v);
  fromCode_ = false;
  vcl::Fire(OnChange, this);
}

void TSlider_::SetRange(int min, int max) {
  if (max < min) return;
  setRange(min, max);
}
