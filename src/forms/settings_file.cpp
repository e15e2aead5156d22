#include "forms/settings_file.h"

#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <system_error>

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "vcl/exceptions.h"
#include "vcl/strings.h"
#include "win/program_folder.h"

std::string SettingsPath() { return win::ProgramFilePath("vfp.ini"); }

void SaveSettings(const std::string& code) {
  vcl::TStringList lines;
  lines.Add(code);
  lines.Add(frmMain->CheckBox2->Checked() ? "1" : "0");
  // A link at the settings file's name is replaced, never written through: in a program
  // folder that others can write, it could point at any file of the user's.
  lines.SaveToFile(SettingsPath(), vcl::LinkAtTarget::Replace);
}

void LoadSettings() {
  const std::string path = SettingsPath();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
    return;
  }
  // A pipe or device in its place would block the read or never end: it cannot be read as
  // a settings file.
  if (!std::filesystem::is_regular_file(status)) {
    throw vcl::EFOpenError(path);
  }
  vcl::TStringList lines;
  lines.LoadFromFile(path, vcl::NulByte::EndsText);

  // Checking a button runs its click handler, which sets the quality and writes the file
  // (with the switch as it stands before line 2 is applied); the quality is then set once
  // more here.
  if (lines.Count() >= 1) {
    if (lines[0] == "1") {
      frmMain->RadioButton3->SetChecked(true);
      frmPlay->flash->SetQuality2(QStringLiteral("Best"));
    }
    if (lines[0] == "2") {
      frmMain->RadioButton2->SetChecked(true);
      frmPlay->flash->SetQuality2(QStringLiteral("Medium"));
    }
    if (lines[0] == "3") {
      frmMain->RadioButton1->SetChecked(true);
      frmPlay->flash->SetQuality2(QStringLiteral("Low"));
    }
  }
  if (lines.Count() >= 2) {
    frmMain->CheckBox2->SetChecked(lines[1] == "1");
  }
}
