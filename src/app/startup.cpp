#include "app/startup.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>

#include "app/qt_platform.h"
#include "app/start_path.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/frmPl.h"
#include "forms/product.h"
#include "forms/settings_file.h"
#include "loading/temp_movies.h"
#include "vcl/application.h"
#include "vcl/guard.h"
#include "win/find_window.h"
#include "win/mutex.h"
#include "win/window_registry.h"
#include "vcl/strings.h"

#include <cstdio>

bool HandOverFromEarlierInstance(unsigned waitMs) {
  const win::HWND earlier = win::FindWindowA(nullptr, kProductCaption);
  if (!earlier) {
    return false;
  }
  // An earlier instance that is stuck (a dialog in its close handler waits for a person)
  // keeps its dialog; this start goes on after the bound.
  if (!win::SendMessageTimeoutA(earlier, win::WM_SYSCOMMAND, win::SC_CLOSE, 0, win::SMTO_NORMAL, waitMs,
                                nullptr) &&
      win::GetLastError() == win::ERROR_TIMEOUT) {
    std::fprintf(stderr, "vfp: the running player did not close within %u ms; starting anyway\n", waitMs);
  }
  return true;
}

void RemoveStaleFiles() {
  vcl::RemoveStaleReplacingTemps(SettingsPath());
  RemoveStaleTempMovies();
}

namespace {

template <class Form>
void RegisterForm(Form*& ref) {
  // The reference is read when a request comes, so a form created later is found, and one
  // already gone is skipped.
  win::RegisterWindow([&ref] { return ref ? ref->Caption() : std::string(); },
                      [&ref] {
                        if (ref) {
                          vcl::Guard([&ref] { ref->Close(); });
                        }
                      });
}

}  // namespace

void RegisterHandOverWindows() {
  // The application's own window: its close command closes the main window.
  win::RegisterWindow([] { return vcl::Application ? vcl::Application->Title() : std::string(); },
                      [] {
                        if (frmMain) {
                          vcl::Guard([] { frmMain->Close(); });
                        }
                      });
  RegisterForm(frmMain);
  RegisterForm(frmPlay);
  RegisterForm(frmAbout);
  RegisterForm(frmurl);
  RegisterForm(frmList);
}

void CreateProgramWindows(const std::vector<std::string>& args) {
  vcl::Application->CreateForm(frmMain);
  vcl::Application->CreateForm(frmPlay);
  vcl::Application->CreateForm(frmAbout);
  vcl::Application->CreateForm(frmurl);
  vcl::Application->CreateForm(frmList);
  if (!args.empty() && !args.front().empty()) {
    frmPlay->StartMovie = JoinStartPath(args);
    frmPlay->HasStartMovie = true;
  }
}

int RunProgram(int argc, char** argv) {
  const std::vector<std::string> args = ArgumentsAfterProgramName(argc, argv);

  // Starts at the same moment take turns from here until their windows can be found.
  win::StartTurn turn = win::WaitForStartTurn("OneOnly", kStartTurnWaitMs);
  // Held until the process ends; the system drops it then.
  const win::MutexHandle mutex = win::CreateMutexA(nullptr, win::TRUE, "OneOnly");
  const bool repeated = !mutex.Valid() || win::GetLastError() != win::ERROR_SUCCESS;
  if (repeated) {
    HandOverFromEarlierInstance();
  }
  RemoveStaleFiles();

  ChooseWindowingPlatform();
  vcl::TApplication application(argc, argv);
  // How the desktop matches the windows with the installed menu entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("vellorys-flash-player"));
  const QIcon icon = QIcon::fromTheme(QStringLiteral("vellorys-flash-player"));
  if (!icon.isNull()) {
    QApplication::setWindowIcon(icon);
  }
  try {
    application.Initialize();
    application.SetTitle(kProductCaption);
    RegisterHandOverWindows();
    turn.Release();
    CreateProgramWindows(args);
    application.Run();
  } catch (...) {
    turn.Release();  // the dialog below waits for a person; later starts need not
    application.HandleCurrentException();
  }
  win::UnregisterAllWindows();
  application.DestroyForms();  // after an early failure; Run() leaves none behind
  return 0;
}
