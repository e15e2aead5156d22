#pragma once
// The Flash movie control as the program sees it: a child window that shows a movie and the
// operations the forms use. Backed by the project's own SWF engine (platform/movie).
// Operations are virtual so that tests can put a scripted control in its place.
#include <QString>
#include <QWidget>
#include <memory>

namespace movie {
class Player;
}

class TShockwaveFlash : public QWidget {
  Q_OBJECT
 public:
  explicit TShockwaveFlash(QWidget* parent = nullptr);
  ~TShockwaveFlash() override;

  // Movie (dispatch id 102): a local path, a file: URL or an http(s): URL. Writing it loads
  // the movie and, autoplay being on, plays it. Reading gives the text last written.
  virtual QString Movie() const;
  virtual void SetMovie(const QString& movie);
  virtual int FrameCount() const;              // 124; 0 while no movie is loaded
  virtual bool Playing() const;                // 125
  virtual QString Quality2() const;            // 141
  virtual void SetQuality2(const QString& q);  // "Low", "Medium", "High", "Best"
  virtual void Play();
  virtual void Stop();
  virtual void StopPlay();
  virtual void GotoFrame(int frame);  // counted from 0; clamped into the movie
  virtual int CurrentFrame();
  virtual void RunPrimaryVerb();  // verb 0: re-activate in the current bounds

  // Persisted start-up settings of the control.
  bool Loop() const;
  void SetLoop(bool on);
  bool Menu() const;
  void SetMenu(bool on);

  movie::Player* player() const;  // null while no movie is loaded
  // Frames the control's clock has advanced the movie since it was created: for tests and
  // benchmarks (a halted movie that stands still costs no ticks).
  long long framesAdvanced() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // An ActionScript 3 movie keeps Tab and Shift+Tab for its own tab order.
  bool focusNextPrevChild(bool next) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
