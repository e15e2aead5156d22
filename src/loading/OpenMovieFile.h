#pragma once
// The one loading sequence behind "Открыть файл" and a click on a playlist entry, and the
// arrangement of the two windows that follows it.
//
// This layer sits below the forms, so it does not know frmPlay or frmMain: the forms install
// a provider of what the sequence acts on (SetMovieLoadTargets).

#include <functional>
#include <string>

class TShockwaveFlash;
namespace vcl {
class TForm;
class TTrackBar;
}  // namespace vcl

struct MovieLoadTargets {
  TShockwaveFlash* flash = nullptr;  // the player window's control
  vcl::TTrackBar* trk = nullptr;     // the main window's trackbar
  vcl::TForm* player = nullptr;      // the player window: focused, moved to the top-left
  vcl::TForm* main = nullptr;        // the main window: moved below the player window
};

// The provider is asked afresh at every call, so windows created later are found.
void SetMovieLoadTargets(std::function<MovieLoadTargets()> provider);
MovieLoadTargets CurrentMovieLoadTargets();

// A path names a projector executable when, with ASCII capitals made small, it contains
// ".exe" anywhere (file name or folder name).
bool IsProjectorPath(const std::string& path);

// Stop, load (a projector through its temporary movie file), size the trackbar, focus the
// player window, arrange the windows. The path goes to the control unchecked; errors of the
// platform or the control propagate to the caller's event guard. Without complete targets
// nothing happens.
void OpenMovieFile(const std::string& path);
void OpenMovieFile(const std::string& path, const MovieLoadTargets& targets);

// Sets the trackbar to the control's movie: maximum FrameCount, minimum 0, tick frequency
// FrameCount / 10. Setting the range may move the position, which seeks through trkChange.
void SizeTrackbarToMovie(TShockwaveFlash& flash, vcl::TTrackBar& trk);

// The player window to the top-left corner of the screen, the main window below it with
// its left edge at 0 as well. Moves only, never resizes.
void ArrangeWindows();
void ArrangeWindows(const MovieLoadTargets& targets);
