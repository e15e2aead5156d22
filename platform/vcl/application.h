// The application object: title, the forms in creation order, the message loop and
// the default exception dialog. Usage (the entry routine):
//   vcl::TApplication app(argc, argv);          // sets vcl::Application
//   Application->SetTitle("Vellory's Flash Player");
//   Application->CreateForm(frmMain);           // first form = main form; OnCreate runs
//   Application->CreateForm(frmPlay);
//   Application->Run();                         // shows the main form, loops until
//                                               // Terminate(), then destroys the forms in
//                                               // reverse order (hide, OnDestroy, delete)
// CreateForm assigns the reference before OnCreate runs, so the handler may use it.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "vcl/dialogs_seam.h"
#include "vcl/object.h"

class QApplication;
class QEventLoop;
class QObject;

namespace vcl {

class TForm;

class TApplication : public TObject {
 public:
  // Creates the QApplication unless one exists already (tests create their own), installs
  // the font mapping and the default font, and sets the global `Application`.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void Initialize() {}

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);

  // Constructs T hidden (with no parent), stores it in ref, registers it (the first form
  // becomes MainForm) and then runs its OnCreate inside the guard.
  template <class T>
  void CreateForm(T*& ref) {
    auto form = std::make_unique<T>();
    ref = form.get();
    AdoptForm(std::move(form));
  }

  TForm* MainForm() const { return mainForm_; }
  const std::vector<TForm*>& Forms() const { return order_; }

  // Shows the main form (if any) and dispatches until the quit request posted by
  // Terminate() is reached; then DestroyForms().
  void Run();
  // Posts a quit request and returns; messages already waiting are still dispatched.
  void Terminate();
  // True once the loop has reached the quit request.
  bool Terminated() const { return terminated_; }
  // Dispatches every message waiting and returns when the queue is empty.
  void ProcessMessages();

  // Destroys every form in reverse order of creation: hidden first, then OnDestroy
  // (guarded), then deleted. Run() does this; exposed for tests and the entry routine.
  void DestroyForms();

  // The default exception dialog: title = Title(), stop icon, OK, text = ExceptionText(msg).
  void HandleException(const std::exception& e);
  // For use inside a catch block: shows the current exception (non-std ones with an
  // empty message).
  void HandleCurrentException();
  void ShowException(const std::string& message);
  // The message with a full stop added unless it is empty or its last byte sorts at or
  // before '.' (so "...)" and "..." get none).
  static std::string ExceptionText(const std::string& message);

  // A message box through the dialogs seam, captioned with `caption` (empty: Title()).
  int MessageBox(const std::string& text, const std::string& caption = {},
                 MsgButtons buttons = MsgButtons::OK, MsgIcon icon = MsgIcon::None);

  // For the form library itself.
  void AdoptForm(std::unique_ptr<TForm> form);
  void FormDestroyed(TForm* form);  // a form deleted by other means leaves the list

 private:
  std::unique_ptr<QApplication> ownedApp_;
  std::unique_ptr<QObject> context_;  // receiver of the posted quit request
  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  std::vector<TForm*> order_;
  TForm* mainForm_ = nullptr;
  QEventLoop* loop_ = nullptr;
  bool terminated_ = false;
  bool quitPosted_ = false;
};

extern TApplication* Application;

}  // namespace vcl
