#pragma once
// A real start of the five windows in-process: the message loop runs, `during` runs inside
// it once the main window has been shown, and must end the run.
#include <QTimer>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "forms_fixture.h"
#include "vcl/guard.h"

namespace app_test {

// Records, in one sequence, each replacement of the settings file ("W") and each write of the
// master volume ("V<value>"). Sits in front of the scripted mixer.
class EventLog : public win::MixerBackend {
 public:
  EventLog(win::ScriptedMixer& mixer, const std::string& folder) : mixer_(mixer) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
      inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
  }
  ~EventLog() override {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  std::vector<std::string> Take() {
    DrainFileEvents();
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }

  win::MMRESULT GetLineInfo(win::HMIXEROBJ h, win::MIXERLINEA* l, win::DWORD f) override {
    return mixer_.GetLineInfo(h, l, f);
  }
  win::MMRESULT GetLineControls(win::HMIXEROBJ h, win::MIXERLINECONTROLSA* c, win::DWORD f) override {
    return mixer_.GetLineControls(h, c, f);
  }
  win::MMRESULT GetControlDetails(win::HMIXEROBJ h, win::MIXERCONTROLDETAILS* d, win::DWORD f) override {
    return mixer_.GetControlDetails(h, d, f);
  }
  win::MMRESULT SetControlDetails(win::HMIXEROBJ h, win::MIXERCONTROLDETAILS* d, win::DWORD f) override {
    DrainFileEvents();
    const win::MMRESULT r = mixer_.SetControlDetails(h, d, f);
    if (r == win::MMSYSERR_NOERROR && d && d->paDetails) {
      log_.push_back("V" +
                     std::to_string(static_cast<win::MIXERCONTROLDETAILS_UNSIGNED*>(d->paDetails)->dwValue));
    }
    return r;
  }

 private:
  void DrainFileEvents() {
    if (fd_ < 0) {
      return;
    }
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) {
        return;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && std::string(e->name) == "vfp.ini") {
          log_.push_back("W");
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  win::ScriptedMixer& mixer_;
  int fd_ = -1;
  std::vector<std::string> log_;
};

class RunTest : public forms_test::WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    log = std::make_unique<EventLog>(mixer, Folder());
    win::SetMixerBackend(log.get());
  }
  void TearDown() override {
    win::SetMixerBackend(nullptr);
    log.reset();
    WindowsTest::TearDown();
  }

  // Creates the windows as start-up does and runs the loop; returns once it has ended and
  // the windows are destroyed.
  void Run(const std::vector<std::string>& args, const std::function<void()>& during,
           const std::function<void()>& beforeLoop = {}) {
    CreateProgramWindows(args);
    if (beforeLoop) {
      beforeLoop();
    }
    // `during` is queued once the main window's show handler has run its steps.
    vcl::TNotifyEvent show = frmMain->OnShow;
    frmMain->OnShow = [show, during](vcl::TObject* sender) {
      if (show) {
        show(sender);
      }
      QTimer::singleShot(0, [during] { vcl::Guard(during); });
    };
    // A test that forgets to end its run does not hang the program.
    QTimer::singleShot(20000, [] { vcl::Application->Terminate(); });
    App().Run();
  }

  std::unique_ptr<EventLog> log;
};

}  // namespace app_test
