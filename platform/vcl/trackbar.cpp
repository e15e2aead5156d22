/*
 * Keeps the trackbar's own range and position in min_, max_ and position_ and treats the Qt slider
 * as a display of them. Setters change the fields first, then SyncSlider and ApplyTicks push them
 * into the slider. User input travels the other way: Qt's actionTriggered or a release event
 * reaches UserScroll, which takes over the slider's position and runs OnChange.
 */
#include "vcl/trackbar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <algorithm>

#include "vcl/form.h"
#include "vcl/guard.h"

namespace vcl {

TTrackBar::TTrackBar(QWidget* parent, const std::string& name)
    : QSlider(Qt::Horizontal, ClientParent(parent)) {
  setSingleStep(1);
  setPageStep(2);
  setTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  SyncSlider();
  ApplyTicks();
  // Every scroll step the user causes is a notification, whether it moved the thumb or not.
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { UserScroll(action); });
  // Keep the widget on the stored position (a change handler may have moved it meanwhile).
  connect(this, &QAbstractSlider::valueChanged, this, [this](int v) {
    if (v != position_) SyncSlider();
  });
  InitControl(name);
}

void TTrackBar::SyncSlider() {
  // Without the blocker, setRange or setValue could emit valueChanged and re-enter the handler
  // that called this.
  const QSignalBlocker block(this);
  setRange(min_, max_);
  setValue(position_);
}

// Must run again after a range change, because with frequency 0 the tick interval is the whole
// range: Min 0 and Max 10 give 10.
void TTrackBar::ApplyTicks() {
  if (tickStyle_ == tsNone) {
    setTickPosition(NoTicks);
    return;
  }
  switch (tickMarks_) {
    case tmBottomRight:
      setTickPosition(TicksBelow);
      break;
    case tmTopLeft:
      setTickPosition(TicksAbove);
      break;
    case tmBoth:
      setTickPosition(TicksBothSides);
      break;
  }
  // Frequency 0 leaves only the end ticks.
  setTickInterval(frequency_ > 0 ? frequency_ : std::max(1, max_ - min_));
}

void TTrackBar::SetMin(int v) {
  if (v > max_) return;
  min_ = v;
  // SetPosition returns early when the position stays, so the new range still needs the SyncSlider
  // below. Raising Min from 0 to 5 with position 3 stores 5 and runs OnChange.
  SetPosition(position_ < min_ ? min_ : position_);
  SyncSlider();
  ApplyTicks();
}

void TTrackBar::SetMax(int v) {
  if (v < min_) return;
  max_ = v;
  SetPosition(position_ > max_ ? max_ : position_);
  SyncSlider();
  ApplyTicks();
}

void TTrackBar::SetPosition(int v) {
  const int p = std::clamp(v, min_, max_);
  if (p == position_) return;
  position_ = p;
  SyncSlider();
  Fire(OnChange, this);
}

void TTrackBar::SetFrequency(int v) {
  frequency_ = v;
  ApplyTicks();
}

void TTrackBar::SetTickMarks(TTickMark t) {
  tickMarks_ = t;
  ApplyTicks();
}

void TTrackBar::SetTickStyle(TTickStyle t) {
  tickStyle_ = t;
  ApplyTicks();
}

void TTrackBar::UserScroll(int action) {
  // actionTriggered comes before Qt updates value(), so the pending sliderPosition() is read. A
  // release passes SliderNoAction and keeps the stored position.
  if (action != SliderNoAction) position_ = std::clamp(sliderPosition(), min_, max_);
  FireGuarded(OnChange, this);
}

void TTrackBar::keyReleaseEvent(QKeyEvent* e) {
  QSlider::keyReleaseEvent(e);
  if (e->isAutoRepeat()) return;
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      UserScroll(SliderNoAction);
      break;  // the end of a scroll
    default:
      break;
  }
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* e) {
  QSlider::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton) UserScroll(SliderNoAction);
}

}  // namespace vcl
