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
#include "vcl/application.h"
#include "vcl/guard.h"
#include "win/find_window.h"
#include "win/mutex.h"
#include "win/window_registry.h"

bool HandOverFromEarlierInstance() {
    const win::HWND earlier = win::FindWindowA(nullptr, kProductCaption);
    if (!earlier) {
        return false;
    }
    win::SendMessageA(earlier, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
    return true;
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

    // Held until the process ends; the system drops it then.
    const win::MutexHandle mutex = win::CreateMutexA(nullptr, win::TRUE, "OneOnly");
    const bool repeated = !mutex.Valid() || win::GetLastError() != win::ERROR_SUCCESS;
    if (repeated) {
        HandOverFromEarlierInstance();
    }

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
        CreateProgramWindows(args);
        application.Run();
    } catch (...) {
        application.HandleCurrentException();
    }
    win::UnregisterAllWindows();
    application.DestroyForms();  // after an early failure; Run() leaves none behind
    return 0;
}
