/*
 * Loads a movie into the player control, fits the trackbar to it and places the two windows. The
 * overloads without targets fetch them from the installed provider and forward to the ones that do
 * the work. An exception from a step skips all later ones, including the arranging.
 */
#include "loading/OpenMovieFile.h"

#include "flash/TShockwaveFlash.h"
#include "loading/ExtractProjectorMovie.h"
#include "vcl/control.h"
#include "vcl/form.h"
#include "vcl/trackbar.h"
#include "win/files.h"

namespace {

// The static is built on first use, so installing a provider does not depend on the order in which
// source files are initialised.
std::function<MovieLoadTargets()>& Provider() {
  static std::function<MovieLoadTargets()> provider;
  return provider;
}

bool Complete(const MovieLoadTargets& t) { return t.flash && t.trk && t.player && t.main; }

}  // namespace

void SetMovieLoadTargets(std::function<MovieLoadTargets()> provider) { Provider() = std::move(provider); }

// With no provider installed the targets are all null, which makes OpenMovieFile and
// ArrangeWindows return at once.
MovieLoadTargets CurrentMovieLoadTargets() { return Provider() ? Provider()() : MovieLoadTargets{}; }

bool IsProjectorPath(const std::string& path) {
  std::string lower = path;
  // Works on bytes without the locale; the bytes of non-ASCII UTF-8 letters lie outside A to Z and
  // pass unchanged.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower.find(".exe") != std::string::npos;
}

void SizeTrackbarToMovie(TShockwaveFlash& flash, vcl::TTrackBar& trk) {
  // Each setter may raise trkChange inside the call (clamping), which seeks the movie.
  trk.SetMax(flash.FrameCount());
  trk.SetMin(0);
  trk.SetFrequency(flash.FrameCount() / 10);
}

void OpenMovieFile(const std::string& path) { OpenMovieFile(path, CurrentMovieLoadTargets()); }

void OpenMovieFile(const std::string& path, const MovieLoadTargets& targets) {
  if (!Complete(targets)) {
    return;
  }
  if (IsProjectorPath(path)) {
    // Runs before Stop, so if the temporary file cannot be created, the exception leaves the
    // current movie alone.
    ExtractProjectorMovie(path);
    const std::string temp = TempMoviePath(path);
    targets.flash->Stop();
    targets.flash->SetMovie(vcl::ToQ(temp));
    SizeTrackbarToMovie(*targets.flash, *targets.trk);
    targets.player->SetFocus();
    win::DeleteFileA(temp);  // a failure leaves the file for the next extraction
  } else {
    targets.flash->Stop();
    targets.flash->SetMovie(vcl::ToQ(path));
    SizeTrackbarToMovie(*targets.flash, *targets.trk);
    targets.player->SetFocus();
  }
  ArrangeWindows(targets);
}

void ArrangeWindows() { ArrangeWindows(CurrentMovieLoadTargets()); }

void ArrangeWindows(const MovieLoadTargets& targets) {
  if (!targets.player || !targets.main) {
    return;
  }
  targets.player->SetTop(0);
  targets.player->SetLeft(0);
  // Top is read after the move above: a player 400 high at 0 puts the main window at 400.
  targets.main->SetTop(targets.player->Top() + targets.player->Height());
  // Lined up under the player window, so the pair reads as one column at the left edge.
  targets.main->SetLeft(0);
}
