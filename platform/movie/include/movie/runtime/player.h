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

#include "movie/display_node.h"
#include "movie/types.h"

namespace movie {

class Definition;
class SoundSink;

// What a movie may ask of the world outside. Every hook is optional.
struct PlayerHooks {
  // getURL to a browser window. Only http:, https: and mailto: targets get here; others are
  // logged and dropped.
  std::function<void(const std::string& url, const std::string& window)> openUrl;
  // fscommand: the command and its argument. Nothing here ever starts a program.
  std::function<void(const std::string& command, const std::string& argument)> fsCommand;
  std::function<void(const std::string& text)> trace;  // the trace action
  std::function<void()> toggleQuality;                  // the ToggleQuality action
  std::function<void(bool shown)> showCursor;           // Mouse.show and Mouse.hide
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
  void setSoundSink(SoundSink* sink);            // may be null; not owned
  void setGeometry(const ShapeGeometry* geometry);  // exact hit tests; may be null; not owned
  // Most actions run per advance() (all scripts of the frame together). A script that goes
  // past it is stopped and the rest of the frame's scripts are skipped. Default 1,000,000.
  void setInstructionBudget(std::size_t actions);
  void setLoop(bool loop);  // root timeline at its end: wrap (default) or halt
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

  double frameRate() const;
  Rect stage() const;
  Rgba background() const;  // SetBackgroundColor as far as the movie has got
  bool scriptsEnabled() const;  // false for AVM2 movies: their timeline plays without scripts

  // The display tree to draw: the root (characterId 0) and its children in depth order.
  const DisplayNode& root() const;

  // Input, in stage twips. Button and clip-event scripts run before these return.
  void mouseMove(double x, double y);
  void mouseDown();
  void mouseUp();
  void mouseLeave();
  // A key press in the movie's key codes (ASCII, or 1 left, 2 right, 3 home, 4 end, 5 insert,
  // 6 delete, 8 backspace, 13 enter, 14 up, 15 down, 16 page up, 17 page down, 18 tab,
  // 19 escape).
  void keyPress(int swfKey);
  void keyRelease(int swfKey);  // for the Key object's state and key-up events
  // Typed text (UTF-8) for the input field that has the focus (a click on an editable field
  // gives it); backspace and enter come through keyPress.
  void typeText(const std::string& text);
  bool overButton() const;  // the pointer is over an active button: show a hand cursor

  // Script variables by path ("name", "/clip:name", "_root.clip.name"), as strings: for the
  // host and for tests. Unknown: empty.
  std::string variable(const std::string& path);
  void setVariable(const std::string& path, const std::string& value);

  // True while the root timeline's stream sound plays and so sets the pace.
  bool streamPacing() const;
  // The root frame the heard stream has reached (the frame whose block started the stream
  // plus the sink's stream clock); empty while no stream paces the root.
  std::optional<int> streamTargetFrame() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
};

}  // namespace movie
