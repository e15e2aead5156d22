#include "vcl/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <optional>

#include "vcl/accessible.h"
#include "vcl/application.h"
#include "vcl/buttons.h"
#include "vcl/control.h"
#include "vcl/exceptions.h"
#include "vcl/fonts.h"
#include "vcl/guard.h"
#include "vcl/menus.h"
#include "vcl/wm_frame.h"

namespace vcl {

namespace {
// The menu bar's height in the designs (the platform's menu line with an 8 pt font).
constexpr int kMenuHeight = 19;
}  // namespace

QWidget* ClientParent(QWidget* parent) {
  if (auto* f = qobject_cast<TForm*>(parent)) return f->ClientArea();
  return parent;
}

TForm* ParentForm(const QWidget* w) { return w ? qobject_cast<TForm*>(w->window()) : nullptr; }

void RequestAutoSize(QWidget* w) {
  if (TForm* f = ParentForm(w)) f->AdjustSize();
}

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  InstallAccessibleFactory();
  setFont(DefaultFont());
  setAutoFillBackground(true);
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  client_->installEventFilter(this);
  ApplyWindowFlags();
  resize(200, 100);
  LayoutClient();
}

TForm::~TForm() {
  // The controls go after this part of the form; they must not report to it any more.
  client_->removeEventFilter(this);
  for (QObject* o : client_->children()) o->removeEventFilter(this);
  autoSize_ = false;
  if (Application) Application->FormDestroyed(this);
}

std::string TForm::Name() const { return FromQ(objectName()); }

void TForm::SetName(const std::string& name) {
  setObjectName(ToQ(name));
  if (caption_.empty()) setAccessibleName(ToQ(name));
}

void TForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  setWindowTitle(ToQ(caption));
  setAccessibleName(ToQ(caption.empty() ? Name() : caption));
}

QMargins TForm::FrameMargins() const {
  if (isVisible() && windowHandle()) {
    const QMargins m = windowHandle()->frameMargins();
    if (!m.isNull()) return m;
  }
  // Not shown, or no window manager draws a frame: the platform's standard frame.
  switch (borderStyle_) {
    case bsNone:
      return {0, 0, 0, 0};
    case bsSingle:
    case bsDialog:
      return {3, 22, 3, 3};
    case bsToolWindow:
      return {3, 18, 3, 3};
    case bsSizeToolWin:
      return {4, 19, 4, 4};
    case bsSizeable:
      break;
  }
  return {4, 23, 4, 4};
}

int TForm::MenuHeight() const { return (menuBar_ && !menuBar_->isHidden()) ? kMenuHeight : 0; }

int TForm::Left() const { return x(); }
int TForm::Top() const { return y(); }
int TForm::Width() const {
  const QMargins m = FrameMargins();
  return width() + m.left() + m.right();
}
int TForm::Height() const {
  const QMargins m = FrameMargins();
  return height() + m.top() + m.bottom();
}

void TForm::SetLeft(int v) { move(v, y()); }
void TForm::SetTop(int v) { move(x(), v); }
void TForm::SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
void TForm::SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

void TForm::SetBounds(int left, int top, int width, int height) {
  const QMargins m = FrameMargins();
  move(left, top);
  SetClientSize(width - m.left() - m.right(), height - m.top() - m.bottom() - MenuHeight());
}

int TForm::ClientWidth() const { return client_->width(); }
int TForm::ClientHeight() const { return client_->height(); }
void TForm::SetClientWidth(int v) { SetClientSize(v, ClientHeight()); }
void TForm::SetClientHeight(int v) { SetClientSize(ClientWidth(), v); }

void TForm::SetClientSize(int w, int h) {
  const QSize size(std::max(0, w), std::max(0, h) + MenuHeight());
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(size);
  LayoutClient();
  ApplyFixedSize();
}

void TForm::ApplyFixedSize() {
  const bool fixed = autoSize_ || borderStyle_ == bsSingle || borderStyle_ == bsDialog ||
                     borderStyle_ == bsToolWindow || borderStyle_ == bsNone;
  if (fixed) setFixedSize(size());
}

void TForm::LayoutClient() {
  const int mh = MenuHeight();
  if (menuBar_) menuBar_->setGeometry(0, 0, width(), mh);
  client_->setGeometry(0, mh, width(), std::max(0, height() - mh));
}

void TForm::SetAutoSize(bool on) {
  autoSize_ = on;
  if (on) {
    AdjustSize();
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    ApplyFixedSize();
  }
}

void TForm::AdjustSize() {
  if (!autoSize_ || adjusting_) return;
  adjusting_ = true;
  int w = 0;
  int h = 0;
  for (QObject* o : client_->children()) {
    auto* c = qobject_cast<QWidget*>(o);
    if (!c || c->isWindow() || !c->isVisibleTo(client_)) continue;
    w = std::max(w, c->x() + c->width());
    h = std::max(h, c->y() + c->height());
  }
  if (w != ClientWidth() || h != ClientHeight()) SetClientSize(w, h);
  adjusting_ = false;
}

void TForm::ApplyWindowFlags() {
  Qt::WindowFlags f = Qt::Window;
  if (borderStyle_ == bsNone) {
    f |= Qt::FramelessWindowHint;
  } else {
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons_ & biSystemMenu) {
      f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (borderIcons_ & biMinimize) f |= Qt::WindowMinimizeButtonHint;
      if ((borderIcons_ & biMaximize) && borderStyle_ != bsSingle && borderStyle_ != bsDialog)
        f |= Qt::WindowMaximizeButtonHint;
    }
  }
  const bool wasVisible = isVisible();
  setWindowFlags(f);
  if (wasVisible) show();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
  ApplyWindowFlags();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  borderStyle_ = style;
  ApplyWindowFlags();
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  ApplyFixedSize();
}

void TForm::SetFontSpec(const std::string& family, int points, bool bold) {
  setFont(DesignFont(family, points, bold));
}

void TForm::SetColor(const QColor& c) {
  QPalette p = palette();
  p.setColor(QPalette::Window, c);
  setPalette(p);
}

void TForm::SetMenu(TMainMenu* menu) {
  const int before = ClientHeight();
  const int beforeW = ClientWidth();
  if (menuBar_) menuBar_->hide();
  menu_ = menu;
  menuBar_ = menu ? menu->MenuBar() : nullptr;
  if (menuBar_) {
    menuBar_->setParent(this);
    menuBar_->show();
  }
  SetClientSize(beforeW, before);  // the client area keeps its size; the window grows
}

namespace {

// The form whose Show() is running show() now; a form shown inside it goes in front of it.
TForm* g_showing = nullptr;
// Counts the shows; a front handed back later is dropped when another window was shown since.
unsigned g_shows = 0;

// Runs fn once, queued, when w's native window is first exposed (at once if it is already).
void WhenExposed(QWidget* w, std::function<void()> fn) {
  QWindow* win = w->windowHandle();
  if (!win || win->isExposed()) {
    QTimer::singleShot(0, w, std::move(fn));
    return;
  }
  class Watch : public QObject {
   public:
    Watch(QWidget* owner, std::function<void()> f) : QObject(owner), owner_(owner), fn_(std::move(f)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
        o->removeEventFilter(this);
        QTimer::singleShot(0, owner_, std::move(fn_));
        deleteLater();
      }
      return false;
    }

   private:
    QWidget* owner_;
    std::function<void()> fn_;
  };
  win->installEventFilter(new Watch(w, std::move(fn)));
}

}  // namespace

void TForm::PlaceCentred(const QMargins& frame) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect s = screen ? screen->geometry() : QRect(0, 0, 0, 0);
  const int outerWidth = width() + frame.left() + frame.right();
  const int outerHeight = height() + frame.top() + frame.bottom();
  const int left = std::max(0, (s.width() - outerWidth) / 2);
  const int top = std::max(0, (s.height() - outerHeight) / 2);
  move(s.x() + left, s.y() + top);
  // A native window made before its first show (to ask for its frame) keeps the place it
  // was made at unless told again through its handle.
  if (!isVisible() && windowHandle()) windowHandle()->setFramePosition(QPoint(s.x() + left, s.y() + top));
}

void TForm::RecentreOnceFramed() {
  // The window manager did not say its frame in advance: once it has drawn one, centre by
  // it, unless the window has been moved meanwhile.
  const QPoint placed = pos();
  WhenExposed(this, [this, placed] {
    const QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (!m.isNull() && pos() == placed) PlaceCentred(m);
  });
}

namespace {

// Brings f to front unless another window was shown since; waits while a modal dialog (an
// error from f's show handler, say) is open, so the dialog is not covered.
void HandFrontTo(QPointer<TForm> f, unsigned shows, int tries) {
  if (!f || shows != g_shows) return;
  if (QApplication::activeModalWidget()) {
    if (tries > 0) QTimer::singleShot(100, f, [f, shows, tries] { HandFrontTo(f, shows, tries - 1); });
    return;
  }
  f->BringToFront();
}

}  // namespace

void TForm::BringToFrontOnceExposed(TForm* front) {
  QPointer<TForm> f = front;
  const unsigned shows = g_shows;
  WhenExposed(this, [f, shows] { HandFrontTo(f, shows, 3000); });  // 3000 x 100 ms: 5 minutes
}

void TForm::Show() {
  ++g_shows;
  bool recentre = false;
  if (!shownOnce_) {
    shownOnce_ = true;
    AdjustSize();
    if (position_ == poScreenCenter || position_ == poDesktopCenter) {
      // The window manager's frame, asked for before mapping; else the standard frame
      // (no window manager: no frame at all, and the designs' rule stands).
      const std::optional<QMargins> frame = RequestWindowFrame(this);
      PlaceCentred(frame ? *frame : FrameMargins());
      recentre = !frame;
    }
  }
  // A minimised window that is shown again comes back, as a person asking for it expects.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  TForm* const enclosing = g_showing;
  frontClaim_ = nullptr;
  {
    struct Showing {
      TForm* previous;
      explicit Showing(TForm* f) : previous(g_showing) { g_showing = f; }
      ~Showing() { g_showing = previous; }
      Showing(const Showing&) = delete;
      Showing& operator=(const Showing&) = delete;
    } showing(this);
    show();
  }
  if (recentre) RecentreOnceFramed();
  if (enclosing && enclosing != this) {
    // Shown from inside another form's show: that window maps after this one and would
    // cover it; it hands the front back to this one once it has appeared.
    enclosing->frontClaim_ = this;
    BringToFront();
    return;
  }
  if (frontClaim_ && frontClaim_->isVisible()) {
    TForm* front = frontClaim_;
    frontClaim_ = nullptr;
    BringToFrontOnceExposed(front);
    return;
  }
  frontClaim_ = nullptr;
  BringToFront();
}

void TForm::Hide() { hide(); }

namespace {
// Qt's offscreen platform (the tests) cannot stack windows and says so on every call.
bool CanRaise() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }
}  // namespace

void TForm::BringToFront() {
  if (!isVisible()) return;
  if (CanRaise()) raise();
  activateWindow();
}

bool TForm::Active() const { return isActiveWindow(); }

QWidget* TForm::ActiveControl() const {
  QWidget* f = QApplication::focusWidget();
  return (f && f->window() == this) ? f : nullptr;
}

void TForm::SetFocus() {
  if (!isVisible() || !isEnabled()) throw EInvalidOperation();
  if (Active()) return;
  if (CanRaise()) raise();
  activateWindow();
}

void TForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
  } else if (action == caMinimize) {
    showMinimized();
  } else {
    // caFree as caHide: every form lives until the application destroys it.
    hide();
  }
}

void TForm::DoCreate() { FireGuarded(OnCreate, this); }

void TForm::DoDestroy() {
  hide();
  FireGuarded(OnDestroy, this);
}

void TForm::closeEvent(QCloseEvent* e) {
  // The window manager's close box and QWidget::close() take the form's own path.
  e->ignore();
  if (inClose_) return;
  inClose_ = true;
  Guard([this] { Close(); });
  inClose_ = false;
}

void TForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!e->spontaneous()) FireGuarded(OnShow, this);
}

void TForm::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (!e->spontaneous()) FireGuarded(OnHide, this);
}

void TForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutClient();
  if (e->size() != lastSize_) {
    lastSize_ = e->size();
    FireGuarded(OnResize, this);
  }
}

void TForm::keyPressEvent(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      TButton* target = nullptr;
      if (auto* focused = dynamic_cast<TButton*>(QApplication::focusWidget());
          focused && focused->window() == this)
        target = focused;
      if (!target) target = FindDefaultButton(this);
      if (target && target->isVisible() && target->isEnabled()) {
        target->click();
        return;
      }
    } else if (e->key() == Qt::Key_Escape) {
      TButton* target = FindCancelButton(this);
      if (target && target->isVisible() && target->isEnabled()) {
        target->click();
        return;
      }
    }
  }
  QWidget::keyPressEvent(e);
}

void TForm::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FireGuarded(OnActivate, this);
}

bool TForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == client_) {
    if (e->type() == QEvent::ChildAdded) {
      if (auto* c = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
        c->installEventFilter(this);
    } else if (e->type() == QEvent::ChildRemoved) {
      AdjustSize();
    }
  } else if (autoSize_ && e->type() != QEvent::Paint) {
    auto* c = qobject_cast<QWidget*>(watched);
    if (c && c->parentWidget() == client_) {
      switch (e->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Move:
        case QEvent::Resize:
          AdjustSize();
          break;
        default:
          break;
      }
    }
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace vcl
