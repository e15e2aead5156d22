// A stand-in instance for the hand-over tests: registers windows, prints READY, runs an
// event loop, and reports what the close command did.
//   win_window_helper <caption> <report file> [slow|die|twice|stuck|start [noturn]]
//     slow:  the close handler takes 300 ms before it reports
//     die:   the close handler ends the process without answering
//     twice: two windows with the caption; each reports its own number
//     stuck: the close handler reports, then waits in a nested loop that never ends, as a
//            dialog that nobody answers would
//     start: a start as the player makes it: its turn, the mutex, the hand-over to an earlier
//            instance, its window; then appends its pid to the report (noturn: no turn)

#include "win/find_window.h"
#include "win/mutex.h"
#include "win/window_registry.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QCoreApplication app(argc, argv);
  const std::string caption = argv[1];
  const std::string report = argv[2];
  const std::string mode = argc > 3 ? argv[3] : "";

  if (mode == "start") {
    const bool noTurn = argc > 4 && std::string(argv[4]) == "noturn";
    win::StartTurn turn = noTurn ? win::StartTurn() : win::WaitForStartTurn("OneOnly", 20000);
    const win::MutexHandle mutex = win::CreateMutexA(nullptr, win::TRUE, "OneOnly");
    if (!mutex.Valid() || win::GetLastError() != win::ERROR_SUCCESS) {
      if (const win::HWND earlier = win::FindWindowA(nullptr, caption.c_str()))
        win::SendMessageTimeoutA(earlier, win::WM_SYSCOMMAND, win::SC_CLOSE, 0, win::SMTO_NORMAL, 5000,
                                 nullptr);
    }
    win::RegisterWindow([&] { return caption; }, [] { QCoreApplication::quit(); });
    turn.Release();
    std::ofstream(report, std::ios::app) << ::getpid() << '\n';
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(5); });
    const int rc = app.exec();
    win::UnregisterAllWindows();
    return rc;
  }

  auto closer = [&](int number) {
    return [&, number] {
      if (mode == "die") ::_exit(3);
      if (mode == "stuck") {
        std::ofstream(report) << "stuck";
        QTimer::singleShot(20000, [] { ::_exit(5); });  // never outlive the test
        QEventLoop unanswered;
        unanswered.exec();
      }
      if (mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::ofstream(report) << "closed " << number;
      QCoreApplication::quit();
    };
  };
  win::RegisterWindow([] { return std::string("Playlist"); }, [] {});
  win::RegisterWindow([&] { return caption; }, closer(2));
  if (mode == "twice") win::RegisterWindow([&] { return caption; }, closer(3));
  if (win::WindowEndpoint().empty()) return 4;

  std::printf("READY\n");
  std::fflush(stdout);
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(5); });  // never outlive the test
  const int rc = app.exec();
  win::UnregisterAllWindows();
  return rc;
}
