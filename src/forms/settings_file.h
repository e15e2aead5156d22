#pragma once
// The settings file vfp.ini: the chosen quality's code ("1" Best, "2" Medium, "3" Low) and
// the Play Genie switch ("1"/"0"), one per line, each ended by CR LF.
#include <string>

// Where the file lives: beside the program, or in the per-user data folder when the
// program's folder cannot be written. Worked out afresh for every access.
std::string SettingsPath();

// Writes `code` and the current state of the Play Genie switch. The new file replaces the
// old one in one step, so a reader never finds none; a symbolic link at its name is
// replaced, not followed. Raises "Cannot create file %s" when it
// cannot be written.
void SaveSettings(const std::string& code);

// Applies the file, if there is one, to the quality buttons (whose click handlers set the
// control's quality and write the file again) and to the Play Genie switch. A line the file
// does not have is left out: nothing is applied for it. Raises "Cannot open file %s" when
// the file exists but cannot be read.
void LoadSettings();
