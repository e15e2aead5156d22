#include "vcl/timer.h"

#include <algorithm>

#include "vcl/control.h"
#include "vcl/guard.h"

namespace vcl {

TTimer::TTimer(QObject* owner, const std::string& name) : QObject(owner) {
  if (!name.empty()) setObjectName(ToQ(name));
  // Qt's repeating timer coalesces late ticks into one and never delivers a tick of a
  // timer whose handler is still running (one that lets messages run, say).
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  Update();
}

void TTimer::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  Update();
}

void TTimer::SetInterval(int ms) {
  if (interval_ == ms) return;
  interval_ = ms;
  Update();
}

void TTimer::Update() {
  timer_.stop();
  if (enabled_ && interval_ > 0) timer_.start(std::max(interval_, kMinimumInterval));
}

void TTimer::Tick() {
  if (!enabled_ || interval_ <= 0) return;
  FireGuarded(OnTimer, this);
}

}  // namespace vcl
