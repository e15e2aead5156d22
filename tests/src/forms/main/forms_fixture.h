#pragma once
// In-process set-up for the main and player windows: a private program folder, a scripted
// mixer, a scripted movie control (or the real one), message boxes answered and recorded.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "scripted_flash.h"
#include "vcl/application.h"
#include "vcl/dialogs_seam.h"
#include "win/program_folder.h"
#include "win/scripted_mixer.h"

namespace forms_test {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// The program's own state of one run, reset before each test.
inline void ResetUnitState() {
  SyncingTrackbar = false;
  LastFrame = 0;
  SavedVolume = 0;
  FpsLoops = LoopCount{};
}

class WindowsTest : public ::testing::Test {
 protected:
  // Whether the player window gets the scripted control (default) or the real one.
  virtual bool UseScriptedControl() const { return true; }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    boxes.clear();
    folder_ = dir_.path().toStdString() + "/";
    win::SetProgramFolderForTesting(folder_);
    win::SetMixerBackend(&mixer);
    mixer.value = 40000;
    previousBoxes_ = vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& r) {
      boxes.push_back(r);
      return static_cast<int>(vcl::idOK);
    });
    if (UseScriptedControl()) {
      SetFlashFactory([this](QWidget* parent) {
        auto* f = new ScriptedFlash(parent);
        scripted = f;
        return f;
      });
    } else {
      SetFlashFactory({});
    }
    ResetUnitState();
    static int argc = 1;
    static char name[] = "forms_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<vcl::TApplication>(argc, argv);
    app_->SetTitle("Vellory's Flash Player");
  }

  void TearDown() override {
    app_.reset();  // destroys the forms in reverse order
    scripted = nullptr;
    SetFlashFactory({});
    vcl::SetMessageBoxHandler(std::move(previousBoxes_));
    win::SetMixerBackend(nullptr);
    win::SetProgramFolderForTesting("");
  }

  // The main and player windows, created as start-up creates them.
  void CreateMainAndPlayer() {
    app_->CreateForm(frmMain);
    app_->CreateForm(frmPlay);
  }

  // Holds the three timers so that nothing ticks behind a test's back.
  static void StopTimers() {
    frmMain->Timer1->SetEnabled(false);
    frmMain->Timer2->SetEnabled(false);
    frmMain->tgenie->SetEnabled(false);
  }

  std::string SettingsFile() const { return folder_ + "vfp.ini"; }
  const std::string& Folder() const { return folder_; }
  vcl::TApplication& App() { return *app_; }

  win::ScriptedMixer mixer;
  std::vector<vcl::MessageBoxRequest> boxes;
  ScriptedFlash* scripted = nullptr;

 private:
  QTemporaryDir dir_;
  std::string folder_;
  vcl::MessageBoxHandler previousBoxes_;
  std::unique_ptr<vcl::TApplication> app_;
};

}  // namespace forms_test
