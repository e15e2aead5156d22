#pragma once
// The movie as it plays: the root timeline and every clip's own, display lists by depth,
// the AVM1 script engine, buttons and the mouse, and the sound tags reported to a SoundSink.
// The Player has no clock of its own: its owner calls advance() once per frame interval.
// Frames are counted from 0; frame numbers outside the movie are clamped into it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "movie/display_node.h"
#include "movie/video_source.h"
#include "movie/types.h"

namespace movie {

class Definition;
class SoundSink;

// A script's request for a movie or data (loadMovie, loadVariables, LoadVars, XML,
// MovieClipLoader).
struct LoadRequest {
  std::string url;   // as the script wrote it
  std::string base;  // the address of the movie that asks: relative URLs are read against it
  bool post = false;
  std::string body;  // url-encoded variables sent with a POST
};
using LoadAnswer = std::function<void(std::optional<std::vector<std::uint8_t>> bytes)>;

// What a movie may ask of the world outside. Every hook is optional.
struct PlayerHooks {
  // getURL to a browser window. Only http:, https: and mailto: targets get here; others are
  // logged and dropped.
  std::function<void(const std::string& url, const std::string& window)> openUrl;
  // fscommand: the command and its argument. Nothing here ever starts a program.
  std::function<void(const std::string& command, const std::string& argument)> fsCommand;
  std::function<void(const std::string& text)> trace;  // the trace action
  std::function<void()> toggleQuality;                 // the ToggleQuality action
  // NetStream.play: the host finds the FLV file that `url` (as the movie wrote it) names and
  // hands its bytes to `to`, now or later on the UI thread. Unset: every stream is "not found".
  std::function<void(const std::string& url, std::weak_ptr<StreamReceiver> to)> openStream;
  // Fetches what a script asks to load. The host decides what may be read (folders, schemes,
  // sizes) and answers once, now or later from its event loop, with nullopt when the request
  // is refused or fails. The movie takes the answer at its next advance(). Without this hook
  // nothing loads.
  std::function<void(const LoadRequest& request, LoadAnswer answer)> load;
  // Whether the host's rules refuse a request outright (a path outside the movie's folder, a
  // scheme it never reads), as opposed to one that may fail: ActionScript 3 tells the two
  // apart (SecurityErrorEvent, IOErrorEvent). Unset: only unreadable schemes are refused.
  std::function<bool(const LoadRequest& request)> refusesLoad;
  std::function<void(bool shown)> showCursor;       // Mouse.show and Mouse.hide
  std::function<void(Quality quality)> setQuality;  // stage.quality set by a script
};

class Player {
 public:
  // Builds the root at frame 0 and runs that frame's scripts once start() is called (or at
  // the first operation that needs the movie running).
  explicit Player(std::shared_ptr<const Definition> movie);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const Definition& definition() const;

  // Set these before start().
  void setHooks(PlayerHooks hooks);
  void setSoundSink(SoundSink* sink);               // may be null; not owned
  void setGeometry(const ShapeGeometry* geometry);  // exact hit tests; may be null; not owned
  // The same, sharing their ownership: they last as long as the player needs them.
  void shareSoundSink(std::shared_ptr<SoundSink> sink);
  void shareGeometry(std::shared_ptr<const ShapeGeometry> geometry);
  // Most actions run per advance() (all scripts of the frame together). A script that goes
  // past it is stopped and the rest of the frame's scripts are skipped. Default 1,000,000.
  void setInstructionBudget(std::size_t actions);
  void setLoop(bool loop);  // root timeline at its end: wrap (default) or halt
  // The movie's own address (a path or URL): `_url`, and the base of its relative loads.
  void setUrl(const std::string& url);
  // The folder that keeps this movie's SharedObjects (made when first written; the host picks
  // one per movie). Empty (the default): they last as long as the player.
  void setStorageFolder(const std::string& folder);
  bool loop() const;

  void start();  // enter frame 0; idempotent

  // The root timeline's playhead.
  int frameCount() const;
  int currentFrame() const;  // 0-based
  bool playing() const;      // false exactly while the root is halted
  void play();
  void stop();
  void gotoFrame(int frame);  // clamped; the frame's scripts run, the play state stays

  // One tick of the movie clock: every playing timeline moves on one frame (the root wraps or
  // halts at its end), enter-frame events and the entered frames' scripts run.
  void advance();
  // True when advance() would change nothing: the root is halted and nothing under it plays,
  // handles enter-frame events or waits on an interval. Input, play() or gotoFrame() may end it.
  bool idle();

  double frameRate() const;  // the movie's, or what its script set since
  Rect stage() const;
  // How the stage fits the view it is shown in, as the movie's scripts set it (Stage.scaleMode
  // and Stage.align); "showAll", centred, until they do.
  StageView stageView() const;
  // The size in pixels of the view that shows the movie, told whenever it changes; until then
  // the view is the movie's own size. Under "noScale" that is the stage's size, and a change
  // reaches the scripts (Stage.onResize, Event.RESIZE) before this returns.
  void setViewSize(int width, int height);
  Rgba background() const;  // SetBackgroundColor as far as the movie has got
  // False for AVM2 movies: their AVM1 actions are ignored (their ActionScript 3 runs).
  bool scriptsEnabled() const;

  // The display tree to draw: the root (characterId 0) and its children in depth order; for
  // ActionScript 3 movies the stage, whose first child is the root. Its treeRevision() moves whenever a call
  // into the player may have changed the tree.
  const DisplayNode& root() const;

  // Input, in stage twips. Button and clip-event scripts run before these return.
  void mouseMove(double x, double y);
  // `secondOfDouble`: the second press of a double click (the system's interval and distance).
  void mouseDown(bool secondOfDouble = false);
  void mouseUp();
  void mouseLeave();
  // The wheel turned under the pointer: lines to scroll, positive away from the user.
  void mouseWheel(int delta);
  // The modifier keys held with the input events that follow.
  void setModifierKeys(bool shift, bool control, bool alt);
  // A key press in the movie's key codes (ASCII, or 1 left, 2 right, 3 home, 4 end, 5 insert,
  // 6 delete, 8 backspace, 13 enter, 14 up, 15 down, 16 page up, 17 page down, 18 tab,
  // 19 escape).
  void keyPress(int swfKey);
  void keyRelease(int swfKey);  // for the Key object's state and key-up events
  // Shift, Control or Alt going down or up, by the Key object's codes below; other codes are
  // ignored. Repeats of a held key are dropped.
  static constexpr int kKeyShift = 16, kKeyControl = 17, kKeyAlt = 18;
  void modifierKey(int keyCode, bool down);
  // Typed text (UTF-8) for the input field that has the focus (a click on an editable field
  // gives it); backspace and enter come through keyPress.
  void typeText(const std::string& text);
  bool overButton() const;  // the pointer is over an active button: show a hand cursor

  // Script variables by path ("name", "/clip:name", "_root.clip.name"), as strings: for the
  // host and for tests. Unknown: empty.
  std::string variable(const std::string& path);
  void setVariable(const std::string& path, const std::string& value);

  // Frames whose display tags have been applied, by playing and by seeking alike: what a
  // seek costs, for tests and benchmarks.
  std::uint64_t framesApplied() const;

  // True while the root timeline's stream sound plays and so sets the pace.
  bool streamPacing() const;
  // The root frame the heard stream has reached (the frame whose block started the stream
  // plus the sink's stream clock); empty while no stream paces the root.
  std::optional<int> streamTargetFrame() const;

  struct Impl;

 private:
  std::shared_ptr<SoundSink> sinkOwner_;
  std::shared_ptr<const ShapeGeometry> geometryOwner_;
  std::unique_ptr<Impl> d_;
};

}  // namespace movie
