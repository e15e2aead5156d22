#pragma once
// Projector executables: copying the movie part of one into a temporary movie file.

#include <string>

// The temporary movie file for a projector path: the program's file "tmp" + the projector's
// file name (after its last '/', letter case kept) + ".swf", e.g. /opt/vfp/tmpIntro.EXE.swf.
// It lives in the program folder, or in the per-user data folder where the program folder
// cannot be written or other users could (win::PrivateProgramFilePath).
std::string TempMoviePath(const std::string& projectorPath);

// Writes the movie part of the projector at `projectorPath` into TempMoviePath(projectorPath),
// replacing an older file there that is this user's. The file is made anew, mode 0600, never
// through a link, and gets only the movie's own bytes (projector_scan.h), holes of a sparse
// projector kept. Afterwards that file holds the movie, or nothing (0 bytes)
// when no movie was found or the projector cannot be opened for exclusive reading and writing
// (missing, read-only, not a regular file, held open by another handle). The projector is
// never changed. Throws
// vcl::EFCreateError ("Cannot create file %s") when the temporary file cannot be created
// (something that is not ours, or cannot be deleted, stands at its name). No
// handle or mapping of either file stays open afterwards.
void ExtractProjectorMovie(const std::string& projectorPath);
