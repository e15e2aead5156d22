// A stand-in instance for the hand-over tests: registers windows, prints READY, runs an
// event loop, and reports what the close command did.
//   win_window_helper <caption> <report file> [slow|die|twice]
//     slow:  the close handler takes 300 ms before it reports
//     die:   the close handler ends the process without answering
//     twice: two windows with the caption; each reports its own number

#include "win/window_registry.h"

#include <QCoreApplication>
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

    auto closer = [&](int number) {
        return [&, number] {
            if (mode == "die") ::_exit(3);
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
