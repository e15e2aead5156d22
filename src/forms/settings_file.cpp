#include "forms/settings_file.h"

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include <QMenu>
#include <QMenuBar>

#include "vcl/strings.h"
#include "win/files.h"
#include "win/program_folder.h"

std::string SettingsPath() { return win::ProgramFilePath("vfp.ini"); }

void SaveSettings(const std::string& code) {
    vcl::TStringList lines;
    lines.Add(code);
    lines.Add(frmMain->CheckBox2->Checked() ? "1" : "0");
    lines.SaveToFile(SettingsPath());
}

void LoadSettings() {
    const std::string path = SettingsPath();
    const win::DWORD attributes = win::GetFileAttributesA(path);
    if (attributes == win::INVALID_FILE_ATTRIBUTES ||
        (attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return;
    }
    vcl::TStringList lines;
    lines.LoadFromFile(path);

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
