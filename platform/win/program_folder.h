#pragma once
// Where the program keeps its own files.

#include <string>

namespace win {

// The folder of the running executable (/proc/self/exe resolved), with a trailing '/'.
std::string ProgramFolder();

// The path of one of the program's own files (the settings file, temporary movie files),
// given by its bare file name, e.g. ProgramFilePath("vfp.ini").
//
// Where the program folder can be written (a build or portable copy) this is
// ProgramFolder() + name. Where it cannot (an installed copy in a folder the user may not
// write), the file lives in a per-user folder instead:
// $XDG_DATA_HOME/vellorys-flash-player/ (default ~/.local/share/vellorys-flash-player/),
// created 0700 when first needed. Reads and writes then both go there, so a file once
// written is found again. A folder without any write bit counts as not writable for root
// too. A file shipped beside an installed program is not looked at. If that folder cannot be made either,
// ProgramFolder() + name is returned and the caller's own error (e.g. "Cannot create file %s") follows.
std::string ProgramFilePath(const std::string& name);

// The same for files that another user must not be able to plant or swap (temporary
// movies): the program folder counts only when it is closed to other users as well, that is
// owned by this user or root and writable by nobody else, or guarded by its sticky bit. A
// program folder that others may write to sends the file to the per-user folder.
std::string PrivateProgramFilePath(const std::string& name);

// The per-user folder used above, with a trailing '/', or "" when none can be had.
std::string UserDataFolder();

// Test seam: override the program folder (a path with trailing '/'; "" restores the real one).
void SetProgramFolderForTesting(const std::string& folder);

}  // namespace win
