#include "flash/TShockwaveFlash.h"

#include <QApplication>
#include <QColor>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "flash/frame_pacer.h"
#include "flash/key_codes.h"
#include "flash/movie_loads.h"
#include "flash/movie_session.h"
#include "flash/movie_source.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "movie/runtime/trace_log.h"
#include "movie/sound/sound_player.h"
#include "win/program_folder.h"
#include "win/shell.h"

namespace {

const char* const kQualityNames[] = {"Low", "Medium", "High", "Best"};

movie::Quality qualityOf(const QString& name) {
  for (int i = 0; i < 4; ++i)
    if (name == QLatin1String(kQualityNames[i])) return static_cast<movie::Quality>(i);
  return movie::Quality::High;
}

}  // namespace

struct TShockwaveFlash::Impl {
  explicit Impl(TShockwaveFlash& w) : self(w) { wall.start(); }
  TShockwaveFlash& self;
  QString movie;
  QString movieFolder;                  // a local movie's folder: where its FLV files are looked up
  QUrl movieUrl;                        // a downloaded movie's address, for its FLV files
  std::vector<QNetworkReply*> streams;  // FLV downloads under way
  QString quality = QStringLiteral("High");
  bool loop = true;
  bool menu = true;
  bool cursorHidden = false;  // Mouse.hide from the movie

  // The audio device stays open from one movie to the next; each session shares it.
  std::shared_ptr<movie::sound::SoundPlayer> sound;
  std::unique_ptr<flash::MovieSession> session;  // the open movie; null while none is
  movie::Player* player() const { return session ? &session->player() : nullptr; }

  QTimer clock;
  QElapsedTimer wall;
  flash::FramePacer pacer{[this] { return static_cast<double>(wall.nsecsElapsed()) / 1e6; }};
  long long advanced = 0;

  flash::MovieLoads loads;  // what the movie's scripts load
  QNetworkAccessManager* network = nullptr;
  QPointer<QNetworkReply> download;
  QTimer downloadTimeout;
  qint64 received = 0, total = -1;

  // A NetStream's FLV file: a local one at once, a web one as it downloads, under the rules
  // of the movie's own download (redirects, the 30 s silence timeout, the 64 MiB cap).
  void openStream(const QString& url, std::weak_ptr<movie::StreamReceiver> to) {
    const QString path = flash::streamPath(url, movieFolder);
    if (!path.isEmpty()) {
      const auto bytes = flash::readMovieFile(path);
      if (auto r = to.lock()) bytes.empty() ? r->failed() : r->receive(bytes, bytes.size());
      return;
    }
    const QUrl web = flash::streamUrl(url, movieUrl);
    if (!web.isValid()) {
      qWarning("movie: no FLV file at %s", qPrintable(url));
      if (auto r = to.lock()) r->failed();
      return;
    }
    if (!network) network = new QNetworkAccessManager(&self);
    QNetworkRequest req(web);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    req.setTransferTimeout(flash::kDownloadTimeoutMs);
    QNetworkReply* reply = network->get(req);
    streams.push_back(reply);
    auto got = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::readyRead, &self, [this, reply, to, got] {
      auto r = to.lock();
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (!r || (status && status != 200)) return dropStream(reply, r.get());
      const QByteArray bytes = reply->readAll();
      *got += bytes.size();
      if (*got > flash::kMaxMovieBytes) {
        qWarning("movie: the stream %s is larger than %lld bytes; cut there",
                 qPrintable(reply->url().toString()), static_cast<long long>(flash::kMaxMovieBytes));
        return dropStream(reply, r.get());
      }
      const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
      r->receive(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())),
          length > 0 && length <= flash::kMaxMovieBytes ? std::size_t(length) : 0);
    });
    QObject::connect(reply, &QNetworkReply::finished, &self, [this, reply, to] {
      auto r = to.lock();
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (reply->error() != QNetworkReply::NoError || (status && status != 200)) {
        qWarning("movie: the stream %s could not be loaded: %s", qPrintable(reply->url().toString()),
                 qPrintable(reply->errorString()));
        return dropStream(reply, r.get());
      }
      dropStream(reply, nullptr);
    });
  }

  // Ends a stream's download; `failed`: its receiver hears that it failed.
  void dropStream(QNetworkReply* reply, movie::StreamReceiver* failed) {
    std::erase(streams, reply);
    reply->disconnect(&self);
    if (reply->isRunning()) reply->abort();
    reply->deleteLater();
    if (failed) failed->failed();
  }

  void unload() {
    for (QNetworkReply* r : std::vector<QNetworkReply*>(streams)) dropStream(r, nullptr);
    clock.stop();
    loads.cancelAll();
    session.reset();
  }

  void cancelDownload() {
    downloadTimeout.stop();
    if (download) {
      QNetworkReply* r = download;
      download = nullptr;
      r->disconnect(&self);
      r->abort();
      r->deleteLater();
    }
    received = 0;
    total = -1;
  }

  void load(const std::vector<std::uint8_t>& bytes) {
    auto result = movie::decode(bytes);
    if (!result.movie) return;  // not a movie: FrameCount stays 0, nothing plays
    if (!result.issue.ok()) qWarning("movie: %s; playing what came before it", result.issue.detail.c_str());
    if (!sound) sound = std::make_shared<movie::sound::SoundPlayer>();
    session.reset();  // the old movie's sounds end before the new one's are named
    session = std::make_unique<flash::MovieSession>(result.movie, sound, qualityOf(quality));
    movie::Player* player = &session->player();
    player->setLoop(loop);
    movie::PlayerHooks hooks;
    hooks.openUrl = [](const std::string& url, const std::string&) {
      win::ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, win::SW_SHOWNORMAL);
    };
    hooks.fsCommand = [this](const std::string& command, const std::string& argument) {
      // Host commands change the control at most; none of them starts a program.
      if (QString::fromStdString(command).compare(QLatin1String("showmenu"), Qt::CaseInsensitive) == 0)
        menu = QString::fromStdString(argument).compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
      else
        qInfo("movie: fscommand \"%s\" ignored", command.c_str());
    };
    hooks.trace = movie::logTrace;  // the program's log, category "vfp.trace"
    hooks.load = [this](const movie::LoadRequest& request, movie::LoadAnswer answer) {
      loads.fetch(request, std::move(answer));
    };
    hooks.refusesLoad = [](const movie::LoadRequest& request) {
      return flash::resolveLoad(request.url, request.base).refused;
    };
    player->setUrl(movie.toStdString());
    player->setStorageFolder(flash::storageFolderFor(movie, win::UserDataFolder()));
    hooks.setQuality = [this](movie::Quality q) { self.SetQuality2(QLatin1String(kQualityNames[int(q)])); };
    hooks.toggleQuality = [this] {
      self.SetQuality2(quality == QLatin1String("Low") ? QStringLiteral("High") : QStringLiteral("Low"));
    };
    hooks.openStream = [this](const std::string& url, std::weak_ptr<movie::StreamReceiver> to) {
      openStream(QString::fromStdString(url), std::move(to));
    };
    if (cursorHidden) {  // a new movie starts with the pointer shown
      cursorHidden = false;
      self.setCursor(Qt::ArrowCursor);
    }
    hooks.showCursor = [this](bool shown) {
      cursorHidden = !shown;
      afterInput();
    };
    player->setHooks(std::move(hooks));
    pacer.setFrameRate(player->frameRate());
    player->setViewSize(self.width(), self.height());  // the first frame's scripts read the stage's size
    player->start();
    startClock();
  }

  void startClock() {
    if (!session) return;
    pacer.restart();
    clock.start(pacer.intervalMs());
  }

  void tick() {
    if (!session) return;
    movie::Player& player = session->player();
    const int steps = pacer.framesDue(player.streamTargetFrame(), player.currentFrame());
    for (int i = 0; i < steps; ++i) player.advance();
    advanced += steps;
    if (steps) repaintChanged();
    followRate();
    // A halted movie that nothing moves on needs no clock until input, Play or GotoFrame.
    if (flash::FramePacer::maySleep(player.playing(), player.idle())) {
      clock.stop();
      return;
    }
    const int interval = pacer.intervalMs();
    if (clock.interval() != interval) clock.setInterval(interval);
  }

  // A script may change the movie's rate while it plays: the next frame is due at the new one.
  void followRate() {
    if (session && pacer.followRate(session->player().frameRate()) && clock.isActive())
      clock.setInterval(pacer.intervalMs());
  }

  // After anything that may have set the movie going again.
  void wake() {
    if (session && !clock.isActive()) startClock();
  }

  // Brings the renderer's picture up to date with the movie; the renderer reads the tree
  // only when the player marked a change since the last time.
  const movie::render::DrawStats& render() {
    movie::Player& player = session->player();
    session->renderer().setStageView(player.stageView());  // a script may have changed it
    return session->renderer().render(player.root(), player.stage(), player.background(), self.rect(),
                                      self.devicePixelRatioF());
  }

  // Renders the frame ahead of the paint and asks for a repaint of what changed.
  void repaintChanged() {
    if (!session || self.size().isEmpty()) {
      self.update();
      return;
    }
    const QRect changed = render().changed;
    if (!changed.isEmpty()) self.update(changed);
  }

  QTransform toStage() const {
    if (!session) return {};
    const movie::Player& player = session->player();
    return movie::render::Renderer::stageTransform(player.stage(), self.rect(), player.stageView())
        .inverted();
  }

  // The player hears the view's size; under "noScale" its scripts may lay the movie out anew.
  void tellViewSize() {
    if (!session) return;
    session->player().setViewSize(self.width(), self.height());
    followRate();
    wake();
  }

  void modifiers(Qt::KeyboardModifiers m) {
    if (session)
      session->player().setModifierKeys(m & Qt::ShiftModifier, m & Qt::ControlModifier, m & Qt::AltModifier);
  }
  int wheelEighths = 0;  // turned but not yet a line

  void afterInput() {
    if (!session) return;
    followRate();
    wake();
    self.setCursor(cursorHidden                     ? Qt::BlankCursor
                   : session->player().overButton() ? Qt::PointingHandCursor
                                                    : Qt::ArrowCursor);
    self.update();
  }
};

TShockwaveFlash::TShockwaveFlash(QWidget* parent) : QWidget(parent), d_(std::make_unique<Impl>(*this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  d_->clock.setTimerType(Qt::PreciseTimer);
  connect(&d_->clock, &QTimer::timeout, this, [this] { d_->tick(); });
  d_->downloadTimeout.setSingleShot(true);
  connect(&d_->downloadTimeout, &QTimer::timeout, this, [this] {
    qWarning("movie: the download of %s took too long and was stopped", qPrintable(d_->movie));
    d_->cancelDownload();
    update();
  });
}

TShockwaveFlash::~TShockwaveFlash() {
  d_->cancelDownload();
  d_->unload();
}

QString TShockwaveFlash::Movie() const { return d_->movie; }

void TShockwaveFlash::SetMovie(const QString& movieText) {
  Impl& d = *d_;
  d.movie = movieText;
  d.cancelDownload();
  d.unload();
  const flash::MovieSource src = flash::classifyMovie(movieText);
  d.movieFolder.clear();
  d.movieUrl.clear();
  if (src.kind == flash::MovieSource::Kind::File) {
    d.movieFolder = QFileInfo(src.path).absolutePath();
    d.load(flash::readMovieFile(src.path));
  } else if (src.kind == flash::MovieSource::Kind::Web) {
    d.movieUrl = src.url;
    if (!d.network) d.network = new QNetworkAccessManager(this);
    QNetworkRequest req(src.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    req.setTransferTimeout(flash::kDownloadTimeoutMs);
    QNetworkReply* reply = d.network->get(req);
    d.download = reply;
    d.downloadTimeout.start(flash::kDownloadTimeoutMs);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 got, qint64 all) {
      if (d_->download != reply) return;
      d_->received = got;
      d_->total = all;
      if (got > flash::kMaxMovieBytes || all > flash::kMaxMovieBytes) {
        qWarning("movie: %s is larger than %lld bytes; not loaded", qPrintable(d_->movie),
                 static_cast<long long>(flash::kMaxMovieBytes));
        d_->cancelDownload();
      }
      update();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
      reply->deleteLater();
      if (d_->download != reply) return;
      d_->download = nullptr;
      d_->downloadTimeout.stop();
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (reply->error() != QNetworkReply::NoError || (status && status != 200)) {
        qWarning("movie: %s could not be loaded: %s", qPrintable(d_->movie),
                 qPrintable(reply->errorString()));
      } else {
        const QByteArray bytes = reply->read(flash::kMaxMovieBytes + 1);
        if (bytes.size() <= flash::kMaxMovieBytes) d_->load({bytes.begin(), bytes.end()});
      }
      update();
    });
  }
  update();
}

int TShockwaveFlash::FrameCount() const { return d_->player() ? d_->player()->frameCount() : 0; }

bool TShockwaveFlash::Playing() const { return d_->player() && d_->player()->playing(); }

QString TShockwaveFlash::Quality2() const { return d_->quality; }

void TShockwaveFlash::SetQuality2(const QString& q) {
  for (const char* name : kQualityNames) {
    if (q.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
      d_->quality = QLatin1String(name);
      if (d_->session) d_->session->renderer().setQuality(qualityOf(d_->quality));
      update();
      return;
    }
  }
}

void TShockwaveFlash::Play() {
  if (!d_->player()) return;
  d_->player()->play();
  d_->wake();
  update();
}

void TShockwaveFlash::Stop() {
  if (!d_->player()) return;
  d_->player()->stop();
  update();
}

void TShockwaveFlash::StopPlay() { Stop(); }

void TShockwaveFlash::GotoFrame(int frame) {
  if (!d_->player()) return;
  d_->player()->gotoFrame(frame);
  d_->wake();
  update();
}

int TShockwaveFlash::CurrentFrame() { return d_->player() ? d_->player()->currentFrame() : 0; }

void TShockwaveFlash::RunPrimaryVerb() {
  // Re-activating lays the movie out in the control's current bounds; the window that was
  // active keeps activation and its focus.
  QWidget* previous = QApplication::activeWindow();
  QWidget* focus = QApplication::focusWidget();
  updateGeometry();
  d_->tellViewSize();
  update();
  if (previous) {
    previous->activateWindow();
    if (focus) focus->setFocus(Qt::OtherFocusReason);
  }
}

bool TShockwaveFlash::Loop() const { return d_->loop; }
void TShockwaveFlash::SetLoop(bool on) {
  d_->loop = on;
  if (d_->player()) d_->player()->setLoop(on);
}
bool TShockwaveFlash::Menu() const { return d_->menu; }
void TShockwaveFlash::SetMenu(bool on) { d_->menu = on; }

movie::Player* TShockwaveFlash::player() const { return d_->player(); }
long long TShockwaveFlash::framesAdvanced() const { return d_->advanced; }

void TShockwaveFlash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Impl& d = *d_;
  if (d.session) {
    // After a tick the picture is already up to date; only the region asked for is copied.
    d.render();
    d.session->renderer().paint(p, rect());
    return;
  }
  p.fillRect(rect(), Qt::white);
  if (d.download) {
    // Progress of the download, centred.
    QString text;
    if (d.total > 0)
      text = QStringLiteral("Загрузка фильма… %1%").arg(d.received * 100 / d.total);
    else
      text = QStringLiteral("Загрузка фильма… %1 КБ").arg(d.received / 1024);
    p.setPen(Qt::darkGray);
    p.drawText(rect(), Qt::AlignCenter, text);
    if (d.total > 0) {
      const int w = std::min(width() - 40, 300);
      const QRect bar((width() - w) / 2, height() / 2 + 14, w, 8);
      p.drawRect(bar.adjusted(0, 0, -1, -1));
      p.fillRect(bar.adjusted(1, 1, -1, -1)
                     .adjusted(0, 0, static_cast<int>(-(w - 2) * (d.total - d.received) / d.total), 0),
                 Qt::darkGray);
    }
  }
}

void TShockwaveFlash::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  d_->tellViewSize();
}

void TShockwaveFlash::mouseMoveEvent(QMouseEvent* e) {
  if (!d_->player()) return;
  const QPointF s = d_->toStage().map(e->position());
  d_->modifiers(e->modifiers());
  d_->player()->mouseMove(s.x(), s.y());
  d_->afterInput();
}

void TShockwaveFlash::mousePressEvent(QMouseEvent* e) {
  if (!d_->player() || e->button() != Qt::LeftButton) return;
  const QPointF s = d_->toStage().map(e->position());
  d_->modifiers(e->modifiers());
  d_->player()->mouseMove(s.x(), s.y());
  d_->player()->mouseDown();
  d_->afterInput();
}

// The second press of a double click, which Qt sends instead of a press.
void TShockwaveFlash::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!d_->player() || e->button() != Qt::LeftButton) return;
  const QPointF s = d_->toStage().map(e->position());
  d_->modifiers(e->modifiers());
  d_->player()->mouseMove(s.x(), s.y());
  d_->player()->mouseDown(true);
  d_->afterInput();
}

void TShockwaveFlash::wheelEvent(QWheelEvent* e) {
  if (!d_->player()) return;
  // A notch (120 eighths of a degree) scrolls three lines, as the desktop's wheels do.
  d_->wheelEighths += e->angleDelta().y();
  const int lines = d_->wheelEighths / 40;
  if (lines == 0) return;
  d_->wheelEighths -= lines * 40;
  const QPointF s = d_->toStage().map(e->position());
  d_->modifiers(e->modifiers());
  d_->player()->mouseMove(s.x(), s.y());
  d_->player()->mouseWheel(lines);
  d_->afterInput();
}

void TShockwaveFlash::mouseReleaseEvent(QMouseEvent* e) {
  if (!d_->player() || e->button() != Qt::LeftButton) return;
  const QPointF s = d_->toStage().map(e->position());
  d_->modifiers(e->modifiers());
  d_->player()->mouseMove(s.x(), s.y());
  d_->player()->mouseUp();
  d_->afterInput();
}

void TShockwaveFlash::leaveEvent(QEvent*) {
  if (!d_->player()) return;
  d_->player()->mouseLeave();
  d_->afterInput();
}

bool TShockwaveFlash::focusNextPrevChild(bool next) {
  if (d_->player() && !d_->player()->scriptsEnabled()) return false;
  return QWidget::focusNextPrevChild(next);
}

void TShockwaveFlash::keyPressEvent(QKeyEvent* e) {
  if (const int modifier = flash::modifierKeyCode(*e); modifier && d_->player()) {
    d_->player()->modifierKey(modifier, true);
    d_->afterInput();
    return;
  }
  const int code = flash::movieKeyCode(*e);
  if (!d_->player() || (code == 0 && e->text().isEmpty())) {
    QWidget::keyPressEvent(e);
    return;
  }
  d_->modifiers(e->modifiers());
  if (code) d_->player()->keyPress(code);
  const QString text = e->text();
  if (!text.isEmpty() && text[0].unicode() >= 32 && text[0].unicode() != 127)
    d_->player()->typeText(text.toStdString());
  d_->afterInput();
}

void TShockwaveFlash::keyReleaseEvent(QKeyEvent* e) {
  if (const int modifier = flash::modifierKeyCode(*e); modifier && d_->player()) {
    d_->player()->modifierKey(modifier, false);
    d_->afterInput();
    return;
  }
  const int code = flash::movieKeyCode(*e);
  if (!d_->player() || code == 0 || e->isAutoRepeat()) {
    QWidget::keyReleaseEvent(e);
    return;
  }
  d_->modifiers(e->modifiers());
  d_->player()->keyRelease(code);
  d_->afterInput();
}

void TShockwaveFlash::contextMenuEvent(QContextMenuEvent* e) {
  if (!d_->menu) return;
  const bool loaded = d_->player() != nullptr;
  QMenu m(this);
  QAction* play = m.addAction(QStringLiteral("Воспроизвести"));
  play->setCheckable(true);
  play->setChecked(Playing());
  play->setEnabled(loaded);
  connect(play, &QAction::triggered, this, [this](bool on) { on ? Play() : Stop(); });
  QAction* loop = m.addAction(QStringLiteral("Повторять"));
  loop->setCheckable(true);
  loop->setChecked(d_->loop);
  connect(loop, &QAction::triggered, this, [this](bool on) { SetLoop(on); });
  m.addSeparator();
  QAction* rewind = m.addAction(QStringLiteral("В начало"));
  rewind->setEnabled(loaded);
  connect(rewind, &QAction::triggered, this, [this] { GotoFrame(0); });
  QAction* forward = m.addAction(QStringLiteral("Кадр вперёд"));
  forward->setEnabled(loaded);
  connect(forward, &QAction::triggered, this, [this] { GotoFrame(CurrentFrame() + 1); });
  QAction* back = m.addAction(QStringLiteral("Кадр назад"));
  back->setEnabled(loaded);
  connect(back, &QAction::triggered, this, [this] { GotoFrame(CurrentFrame() - 1); });
  m.addSeparator();
  QMenu* q = m.addMenu(QStringLiteral("Качество"));
  const char* const labels[] = {"Низкое", "Среднее", "Высокое", "Наилучшее"};
  for (int i = 0; i < 4; ++i) {
    QAction* a = q->addAction(QString::fromUtf8(labels[i]));
    a->setCheckable(true);
    a->setChecked(d_->quality == QLatin1String(kQualityNames[i]));
    const QString name = QLatin1String(kQualityNames[i]);
    connect(a, &QAction::triggered, this, [this, name] { SetQuality2(name); });
  }
  m.exec(e->globalPos());
}
