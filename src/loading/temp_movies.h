#pragma once
// The temporary movie files of projectors as files of ours: marked when made, removed again
// when a run that made one ended before it could (a crash while loading).

#include <string>

namespace win {
class FileHandle;
}

// Deletes the file at `path` when it is this user's (a file or a symbolic link, never
// followed); leaves anything else alone. Failures are not reported.
void RemoveOwnFile(const std::string& path);

// Marks a just created temporary movie as one of ours, where the file system keeps marks.
void MarkTempMovie(const win::FileHandle& file);

// Removes temporary movies left behind in the folder where they are made: files named
// "tmp*.swf" that are this user's, private (mode 0600), with our mark where the file system
// keeps marks, and not held open by a running instance. Returns how many went.
int RemoveStaleTempMovies();
