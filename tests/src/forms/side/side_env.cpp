#include "side_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <fstream>
#include <iterator>
#include <sstream>

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/frmPl.h"
#include "swfgen/movie.h"
#include "vcl/application.h"
#include "win/scripted_mixer.h"

namespace side_test {
namespace {

// Set by the factory when a control is made and not owned here; usable only while the forms exist.
RecordingFlash* g_flash = nullptr;

class FormsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static, because Qt needs the argument count and strings to stay valid as long as the
    // application object.
    static int argc = 1;
    static char arg0[] = "forms_side_tests";
    static char* argv[] = {arg0, nullptr};
    app_ = std::make_unique<vcl::TApplication>(argc, argv);
    vcl::Application->SetTitle("Vellory's Flash Player");
    // No real dialog may wait for a person: an unexpected one fails the test and goes on.
    vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest& r) {
      ADD_FAILURE() << "unexpected message box: " << r.text;
      return vcl::idOK;
    });
    vcl::SetFileDialogHandler([](vcl::FileDialogRequest&) {
      ADD_FAILURE() << "unexpected file dialog";
      return false;
    });
    mixer_.value = 40000;
    win::SetMixerBackend(&mixer_);
    // Installed before the forms are created, so that the player form receives the recording
    // control.
    SetFlashFactory([](QWidget* parent) {
      g_flash = new RecordingFlash(parent);
      return g_flash;
    });
    vcl::Application->CreateForm(frmMain);
    vcl::Application->CreateForm(frmPlay);
    vcl::Application->CreateForm(frmAbout);
    vcl::Application->CreateForm(frmurl);
    vcl::Application->CreateForm(frmList);
  }

  void TearDown() override {
    // The forms are widgets and must be destroyed while the application object still exists.
    vcl::Application->DestroyForms();
    SetFlashFactory({});
    win::SetMixerBackend(nullptr);
    app_.reset();
  }

 private:
  std::unique_ptr<vcl::TApplication> app_;
  win::ScriptedMixer mixer_;
};

// GoogleTest takes ownership of the environment and runs its SetUp before the first test.
[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new FormsEnvironment);

}  // namespace

RecordingFlash& Flash() { return *g_flash; }

// Does not touch the visibility of frmMain and frmPlay; a test that shows them hides them itself.
void ResetWindows() {
  frmList->Hide();
  frmAbout->Hide();
  frmurl->Hide();
  frmList->lst->Items().Clear();
  frmurl->Edit1->SetText("");
  if (frmurl->glGroupBox1->Collapsed()) frmurl->glGroupBox1->Expand();
  g_flash->movies.clear();
  vcl::Application->ProcessMessages();
}

// The handler captures `this`, so the log has to stay at one address while it is installed.
MessageLog::MessageLog()
    : handler_([this](const vcl::MessageBoxRequest& r) {
        boxes.push_back(r);
        return vcl::idOK;
      }) {}

std::vector<std::string> MessageLog::Texts() const {
  std::vector<std::string> out;
  for (const auto& b : boxes) out.push_back(b.text);
  return out;
}

// Tests the condition before waiting and once more after the time is up, so `done` may be called
// again after it has returned true.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeoutMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

void Pump(int ms) {
  WaitUntil([] { return false; }, ms);
}

// Gives an empty string when the file cannot be opened, the same as for an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string MovieBytes(int frames) {
  swfgen::Movie m(8, 200, 150, 12);
  m.showFrame(frames);
  const std::vector<std::uint8_t> b = m.bytes(swfgen::Compression::None);
  return std::string(b.begin(), b.end());
}

std::string Path(const QTemporaryDir& dir, const std::string& name) {
  return dir.path().toStdString() + "/" + name;
}

std::string WriteMovie(const QTemporaryDir& dir, const std::string& name, int frames) {
  const std::string path = Path(dir, name);
  WriteBytes(path, MovieBytes(frames));
  return path;
}

}  // namespace side_test
