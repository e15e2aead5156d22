// TSlider_: the common-controls slider as the volume group uses it: vertical, 0..65535,
// `Value` 0 at the TOP end. OnChange runs when the user moves it (guarded) and when
// SetValue from code changes the value (unguarded); setting the same value raises nothing.
//   vol = new TSlider_(grp, "vol"); vol->SetBounds(8, 16, 42, 89);
//   vol->OnChange = [this](vcl::TObject* s) { volChange(s); };
//   vol->SetValue(65535 - volume);
#pragma once

#include <QSlider>

#include "vcl/control.h"

class TSlider_ : public QSlider, public vcl::TControl {
  Q_OBJECT
 public:
  static constexpr int kMax = 65535;

  explicit TSlider_(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  int Value() const { return value(); }
  void SetValue(int v);  // clamped into Min..Max
  int Min() const { return minimum(); }
  int Max() const { return maximum(); }
  void SetRange(int min, int max);
  void SetSmallChange(int v) { setSingleStep(v); }
  void SetLargeChange(int v) { setPageStep(v); }

  vcl::TNotifyEvent OnChange;

 private:
  bool fromCode_ = false;  // inside SetValue: the signal is not the user's move
};
