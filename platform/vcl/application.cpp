/*
 * Sets up Qt for the form library, owns the forms, runs the message loop and turns exceptions into
 * message boxes. An adopted form goes into two lists that must change together: forms_ owns it,
 * order_ holds the plain pointer that callers see. Run shows the main form and loops until the
 * request posted by Terminate is dispatched, then destroys the forms.
 */
#include "vcl/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QProxyStyle>
#include <QStyleFactory>
#include <algorithm>

#include "vcl/exceptions.h"
#include "vcl/fonts.h"
#include "vcl/form.h"

namespace vcl {

TApplication* Application = nullptr;

namespace {

// Fusion with the platform's check-box and radio-button metrics (a 13 px box, 3 px to the
// text), so that the designed captions fit their controls.
class PlatformStyle : public QProxyStyle {
 public:
  PlatformStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    switch (m) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
        return 13;
      case PM_CheckBoxLabelSpacing:
      case PM_RadioButtonLabelSpacing:
        return 3;
      default:
        return QProxyStyle::pixelMetric(m, opt, w);
    }
  }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) {
  if (!QApplication::instance()) ownedApp_ = std::make_unique<QApplication>(argc, argv);
  // Deleting this receiver also discards a quit request still queued for it, so the lambda that
  // captures this cannot run after the object is gone.
  context_ = std::make_unique<QObject>();
  InstallFontMapping();
  QApplication::setStyle(new PlatformStyle);  // the application takes ownership
  QApplication::setFont(DefaultFont());
  // The forms decide when the program ends, not the last visible window.
  QApplication::setQuitOnLastWindowClosed(false);
  Application = this;
}

TApplication::~TApplication() {
  // Forms go first, while Application still points here for their handlers; ownedApp_ goes last
  // because widgets must not outlive the QApplication.
  DestroyForms();
  if (Application == this) Application = nullptr;
  context_.reset();
  ownedApp_.reset();
}

void TApplication::SetTitle(const std::string& title) { title_ = title; }

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  TForm* f = form.get();
  forms_.push_back(std::move(form));
  order_.push_back(f);
  if (!mainForm_) mainForm_ = f;
  // Runs last, so OnCreate already finds the form in Forms() and, if it is the first, as
  // MainForm().
  f->DoCreate();
}

void TApplication::FormDestroyed(TForm* form) {
  order_.erase(std::remove(order_.begin(), order_.end(), form), order_.end());
  if (mainForm_ == form) mainForm_ = nullptr;
  for (auto& p : forms_)
    if (p.get() == form) (void)p.release();  // already being deleted by its owner
  forms_.erase(std::remove(forms_.begin(), forms_.end(), nullptr), forms_.end());
}

void TApplication::Run() {
  if (mainForm_) {
    mainForm_->Show();
    // A handler run during Show may dispatch the quit request before a loop exists; loop_ is null
    // then, so only terminated_ records it and the loop must be skipped.
    if (!terminated_) {
      QEventLoop loop;
      loop_ = &loop;
      loop.exec();
      loop_ = nullptr;
    }
  }
  DestroyForms();
  // The run is over; a later Run (tests) starts afresh.
  terminated_ = false;
  quitPosted_ = false;
}

void TApplication::Terminate() {
  if (quitPosted_) return;
  quitPosted_ = true;
  // Posted behind whatever is waiting already, like the platform's quit message.
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        terminated_ = true;
        if (loop_) loop_->quit();
      },
      Qt::QueuedConnection);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::DestroyForms() {
  while (!forms_.empty()) {
    // Moved out before DoDestroy, so the handler no longer finds the form in Forms(), though
    // MainForm() can still return it. Forms A, B, C go as C, B, A.
    std::unique_ptr<TForm> form = std::move(forms_.back());
    forms_.pop_back();
    TForm* f = form.get();
    order_.erase(std::remove(order_.begin(), order_.end(), f), order_.end());
    f->DoDestroy();
    if (mainForm_ == f) mainForm_ = nullptr;
    form.reset();
  }
  order_.clear();
}

std::string TApplication::ExceptionText(const std::string& message) {
  if (message.empty()) return message;
  // Compared as unsigned, so a UTF-8 byte of 0x80 or more sorts after '.' (0x2E). "Not found" gets
  // a stop, "Done!" ends in 0x21 and stays as it is, "Why?" ends in 0x3F and becomes "Why?.".
  const auto last = static_cast<unsigned char>(message.back());
  return last > static_cast<unsigned char>('.') ? message + "." : message;
}

void TApplication::ShowException(const std::string& message) {
  ShowMessageBox({title_, ExceptionText(message), MsgIcon::Stop, MsgButtons::OK});
}

void TApplication::HandleException(const std::exception& e) {
  if (const auto* ve = dynamic_cast<const Exception*>(&e)) {
    ShowException(ve->Message());
  } else {
    ShowException(e.what());
  }
}

void TApplication::HandleCurrentException() {
  try {
    // Rethrows to learn the type; with no exception being handled this would end the program.
    throw;
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    ShowException({});
  }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons,
                             MsgIcon icon) {
  return ShowMessageBox({caption.empty() ? title_ : caption, text, icon, buttons});
}

}  // namespace vcl
