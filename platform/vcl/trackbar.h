// TTrackBar: a horizontal (or vertical) trackbar over QSlider with the platform's rules:
//   SetMax(v) below Min and SetMin(v) above Max are ignored; otherwise the position is
//   clamped into the range; OnChange runs inside the setting call (unguarded) only when the
//   stored position changes; every scroll notification from the user (key, wheel, click,
//   drag step, release) runs OnChange (guarded), whether the position changed or not.
//   trk = new vcl::TTrackBar(this, "trk"); trk->SetBounds(0, 40, 409, 33);
//   trk->OnChange = [this](vcl::TObject* s) { trkChange(s); };
#pragma once

#include <QSlider>

#include "vcl/control.h"

namespace vcl {

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle { tsNone, tsAuto, tsManual };

class TTrackBar : public QSlider, public TControl {
  Q_OBJECT
 public:
  explicit TTrackBar(QWidget* parent, const std::string& name = {});

  QWidget* Widget() override { return this; }
  const QWidget* Widget() const override { return this; }

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMin(int v);
  void SetMax(int v);
  void SetPosition(int v);

  int Frequency() const { return frequency_; }
  void SetFrequency(int v);
  int LineSize() const { return singleStep(); }
  void SetLineSize(int v) { setSingleStep(v); }
  int PageSize() const { return pageStep(); }
  void SetPageSize(int v) { setPageStep(v); }
  TTickMark TickMarks() const { return tickMarks_; }
  void SetTickMarks(TTickMark t);
  TTickStyle TickStyle() const { return tickStyle_; }
  void SetTickStyle(TTickStyle t);
  TTrackBarOrientation Orientation() const {
    return orientation() == Qt::Horizontal ? trHorizontal : trVertical;
  }
  void SetOrientation(TTrackBarOrientation o) {
    setOrientation(o == trHorizontal ? Qt::Horizontal : Qt::Vertical);
  }

  TNotifyEvent OnChange;

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void SyncSlider();
  void ApplyTicks();
  void UserScroll(int action);

  int min_ = 0;
  int max_ = 10;
  int position_ = 0;
  int frequency_ = 1;
  TTickMark tickMarks_ = tmBottomRight;
  TTickStyle tickStyle_ = tsAuto;
};

}  // namespace vcl
