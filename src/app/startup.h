#pragma once
// The entry routine and its parts, so that tests can run them in-process.
#include <string>
#include <vector>

// A repeated start (the mutex "OneOnly" existed or could not be made) closes the first
// window of a running instance of this player (same user) that carries the product caption:
// its application window, which closes the main window. Waits until that instance has handled
// the command, but no longer than waitMs: a stuck instance does not hold this start. Returns
// true when a window was found and the command sent.
constexpr unsigned kHandOverWaitMs = 5000;
bool HandOverFromEarlierInstance(unsigned waitMs = kHandOverWaitMs);

// How long a start waits for its turn behind starts made at the same moment.
constexpr unsigned kStartTurnWaitMs = 20000;

// Removes what a killed earlier run left behind: temporary files of the settings write and
// temporary movies of projectors.
void RemoveStaleFiles();

// Makes the windows of a later start findable: the application window first, then the five
// forms in creation order. Needs the application object.
void RegisterHandOverWindows();

// Creates the five windows, all hidden, in their order, and hands the start path to the
// player window when the first argument is not empty.
void CreateProgramWindows(const std::vector<std::string>& args);

// The whole entry routine: mutex and hand-over, application object and title, the windows,
// the message loop. Returns the exit code, 0.
int RunProgram(int argc, char** argv);
