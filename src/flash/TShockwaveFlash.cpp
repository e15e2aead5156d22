#include "flash/TShockwaveFlash.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <vector>

#include "flash/movie_probe.h"

namespace {

// Local movie files larger than this are not opened.
constexpr qint64 kMaxLocalFile = 256ll << 20;
// The platform's timer service never ticks faster than this.
constexpr int kTimerFloorMs = 10;

// A local path or a file: URL as a path; empty for anything else.
QString localPathOf(const QString& movie) {
  if (movie.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return QUrl(movie).toLocalFile();
  const QUrl url(movie);
  if (url.scheme().size() > 1) return {};  // http:, https: and other schemes
  return movie;
}

std::vector<std::uint8_t> readLocalFile(const QString& path) {
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly) || f.size() > kMaxLocalFile) return {};
  const QByteArray bytes = f.readAll();
  return {bytes.begin(), bytes.end()};
}

}  // namespace

struct TShockwaveFlash::Impl {
  QString movie;
  QString quality = QStringLiteral("High");
  bool loop = true;
  bool menu = true;

  std::vector<std::uint8_t> file;
  std::optional<flash::MovieProbe> probe;
  int frame = 0;
  bool playing = false;
  QTimer clock;

  int frameCount() const { return probe ? probe->frameCount : 0; }
  int intervalMs() const {
    const double rate = probe ? probe->frameRate : 0;
    if (rate <= 0) return kTimerFloorMs;
    return std::max(kTimerFloorMs, static_cast<int>(1000.0 / rate + 0.5));
  }
};

TShockwaveFlash::TShockwaveFlash(QWidget* parent) : QWidget(parent), d_(std::make_unique<Impl>()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  d_->clock.setTimerType(Qt::PreciseTimer);
  connect(&d_->clock, &QTimer::timeout, this, [this] {
    Impl& d = *d_;
    if (!d.playing) return;
    if (d.frame + 1 < d.frameCount()) {
      ++d.frame;
    } else if (d.loop && d.frameCount() > 1) {
      d.frame = 0;
    } else {
      d.playing = false;
      d.clock.stop();
    }
    update();
  });
}

TShockwaveFlash::~TShockwaveFlash() = default;

QString TShockwaveFlash::Movie() const { return d_->movie; }

void TShockwaveFlash::SetMovie(const QString& movie) {
  Impl& d = *d_;
  d.movie = movie;
  d.clock.stop();
  d.playing = false;
  d.frame = 0;
  d.file = readLocalFile(localPathOf(movie));
  d.probe = flash::probeMovie(d.file);
  if (d.probe && d.probe->frameCount > 0) Play();
  update();
}

int TShockwaveFlash::FrameCount() const { return d_->frameCount(); }

bool TShockwaveFlash::Playing() const { return d_->playing; }

QString TShockwaveFlash::Quality2() const { return d_->quality; }

void TShockwaveFlash::SetQuality2(const QString& q) {
  for (const char* name : {"Low", "Medium", "High", "Best"}) {
    if (q.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
      d_->quality = QLatin1String(name);
      update();
      return;
    }
  }
}

void TShockwaveFlash::Play() {
  Impl& d = *d_;
  if (d.frameCount() == 0) return;
  d.playing = true;
  d.clock.start(d.intervalMs());
}

void TShockwaveFlash::Stop() {
  d_->playing = false;
  d_->clock.stop();
}

void TShockwaveFlash::StopPlay() { Stop(); }

void TShockwaveFlash::GotoFrame(int frame) {
  Impl& d = *d_;
  if (d.frameCount() == 0) return;
  d.frame = std::clamp(frame, 0, d.frameCount() - 1);
  update();
}

int TShockwaveFlash::CurrentFrame() { return d_->frame; }

void TShockwaveFlash::RunPrimaryVerb() {
  // Re-activating lays the movie out in the control's current bounds; the window that was
  // active keeps activation and its focus.
  QWidget* previous = QApplication::activeWindow();
  QWidget* focus = QApplication::focusWidget();
  updateGeometry();
  update();
  if (previous) {
    previous->activateWindow();
    if (focus) focus->setFocus(Qt::OtherFocusReason);
  }
}

bool TShockwaveFlash::Loop() const { return d_->loop; }
void TShockwaveFlash::SetLoop(bool on) { d_->loop = on; }
bool TShockwaveFlash::Menu() const { return d_->menu; }
void TShockwaveFlash::SetMenu(bool on) { d_->menu = on; }

movie::Player* TShockwaveFlash::player() const { return nullptr; }

void TShockwaveFlash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const movie::Rgba bg = d_->probe ? d_->probe->background : movie::Rgba{255, 255, 255, 255};
  p.fillRect(rect(), QColor(bg.r, bg.g, bg.b));
}
