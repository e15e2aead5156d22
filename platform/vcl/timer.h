// TTimer: Enabled (default on), Interval in ms (default 1000; 0 stops it), OnTimer (guarded).
// Like the platform's timer service it never ticks faster than every 10 ms and late ticks
// are coalesced: a 1 ms timer ticks about 100 times a second.
//   Timer1 = new vcl::TTimer(this, "Timer1"); Timer1->SetInterval(1);
//   Timer1->OnTimer = [this](vcl::TObject* s) { Timer1Timer(s); };
#pragma once

#include <QObject>
#include <QTimer>
#include <string>

#include "vcl/object.h"

namespace vcl {

class TTimer : public QObject, public TObject {
  Q_OBJECT
 public:
  static constexpr int kMinimumInterval = 10;

  explicit TTimer(QObject* owner, const std::string& name = {});

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  int Interval() const { return interval_; }
  void SetInterval(int ms);

  TNotifyEvent OnTimer;

 private:
  void Update();
  void Tick();

  QTimer timer_;
  bool enabled_ = true;
  int interval_ = 1000;
};

}  // namespace vcl
