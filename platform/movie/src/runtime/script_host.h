#pragma once
// What a script engine may ask of the movie that runs it. The Player implements it; an
// engine stands on this and never on the Player's inside.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "movie/text_look.h"
#include "movie/bitmap_pixels.h"
#include "movie/types.h"
#include "movie/video_source.h"

namespace movie::rt {
class DisplayObject;
class MovieClip;
struct PlaceState;
class TextField;
}  // namespace movie::rt
namespace movie::avm1 {
class Value;
}

namespace movie::video {
class FlvStream;
}

namespace movie {

class Definition;
class SoundSink;
class StreamReceiver;
struct LoadRequest;

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // The root timeline, frames counted from 0.
  virtual int rootFrameCount() const = 0;
  virtual int rootCurrentFrame() const = 0;
  virtual void rootPlay() = 0;
  virtual void rootStop() = 0;
  virtual void rootGoto(int frame, bool play) = 0;  // clamped; the frame's scripts queue
  // The display tree ActionScript 3 sees; null where there is none (a bare engine).
  virtual rt::MovieClip* rootClip() { return nullptr; }
  // The stage's node: the top of that tree, holding the root and what scripts put on the
  // stage; null where there is none (the root then stands for the stage).
  virtual rt::MovieClip* stageClip() { return nullptr; }
  // A button from the file: the node standing for its state `state` (0 up, 1 over, 2 down,
  // 3 hit), made from its records the first time; null when it has none. Setting one puts
  // `to` (or nothing) in that state's place, for drawing and for hits.
  virtual rt::DisplayObject* buttonState(rt::DisplayObject& /*button*/, int /*state*/) { return nullptr; }
  virtual void setButtonState(rt::DisplayObject& /*button*/, int /*state*/, rt::DisplayObject* /*to*/) {}
  // Any clip's timeline, frames from 0, clamped.
  virtual void clipGoto(rt::MovieClip&, int /*frame*/, bool /*play*/) {}
  virtual void clipSetPlaying(rt::MovieClip&, bool /*playing*/) {}
  // Drags a node with the pointer (bounds in its parent's twips); one node at a time.
  virtual void startDrag(rt::DisplayObject&, bool /*lockCenter*/, const Rect* /*bounds*/) {}
  virtual void stopDrag() {}
  // Starts the movie's embedded sound `id` (played `loops` times); false when it has none.
  virtual bool playSound(std::uint16_t /*id*/, int /*loops*/) { return false; }
  virtual void stopAllSounds() {}
  // The box around what a node draws, mapped by `toSpace` (twips); false when it draws nothing.
  virtual bool contentBounds(const rt::DisplayObject&, const Matrix& /*toSpace*/, Rect& /*out*/) const {
    return false;
  }
  // Whether the point (x, y), in the node's own twips, falls on what it draws.
  virtual bool hitsContent(const rt::DisplayObject&, double /*x*/, double /*y*/) const { return false; }

  // ---- ActionScript 1 and 2 ----
  // The engine of those movies reaches the movie through these alone. The Player answers all
  // of them; the defaults (script_host.cpp) are what a movie without a display tree gets.

  // The movie being worked on (a loaded movie's own while its clips run): exports, library.
  virtual const Definition& movie() const;
  // The sounds, or null when the player plays none.
  virtual SoundSink* sink() const { return nullptr; }
  virtual void warn(const std::string& kind, const char* message);
  virtual void toggleQuality() {}

  // Clips and paths. Property indices are SetProperty's numbers; -1 is no property.
  virtual std::shared_ptr<rt::MovieClip> root() const { return nullptr; }
  virtual int propertyIndex(const std::string& name) const;
  virtual avm1::Value property(rt::DisplayObject& obj, int index);
  virtual void setProperty(rt::DisplayObject& obj, int index, const avm1::Value& v);
  virtual std::string targetPath(const rt::DisplayObject& obj, bool dots) const;
  virtual std::shared_ptr<rt::DisplayObject> resolvePath(rt::DisplayObject& base, const std::string& path);
  virtual std::shared_ptr<rt::DisplayObject> levelOf(rt::DisplayObject& obj);  // its _root
  virtual std::shared_ptr<rt::MovieClip> levelClip(int /*n*/, bool /*create*/) { return nullptr; }
  virtual Matrix worldMatrix(const rt::DisplayObject& obj) const;
  virtual std::optional<Rect> objectBounds(const rt::DisplayObject&, const Matrix& /*toSpace*/) const {
    return std::nullopt;
  }
  virtual void collectClips(rt::DisplayObject& obj, std::vector<std::weak_ptr<rt::DisplayObject>>& out);

  // Timelines: `frame` from 0, clamped; `viaPlay` as in normal playing, so the frame's sounds start.
  virtual void goTo(rt::MovieClip&, int /*frame*/, bool /*viaPlay*/) {}
  virtual void setPlaying(rt::MovieClip&, bool /*playing*/) {}

  // Making and removing clips.
  virtual void duplicateClip(rt::DisplayObject& /*source*/, const std::string& /*name*/, int /*depth*/) {}
  virtual std::shared_ptr<rt::DisplayObject> attachMovie(rt::MovieClip& /*parent*/,
                                                         const std::string& /*exportName*/,
                                                         const std::string& /*name*/, int /*depth*/) {
    return nullptr;
  }
  virtual std::shared_ptr<rt::DisplayObject> createEmptyClip(rt::MovieClip& /*parent*/,
                                                             const std::string& /*name*/, int /*depth*/) {
    return nullptr;
  }
  virtual std::shared_ptr<rt::DisplayObject> instantiate(rt::MovieClip& /*parent*/, int /*depth*/,
                                                         const rt::PlaceState& /*place*/) {
    return nullptr;
  }
  virtual void removeClip(rt::DisplayObject&) {}
  virtual void removeChild(rt::MovieClip& /*parent*/, int /*depth*/) {}
  void startDrag(rt::DisplayObject& obj, bool lockCenter, const std::optional<Rect>& bounds) {
    startDrag(obj, lockCenter, bounds ? &*bounds : nullptr);
  }

  // Outside requests, with the movie's flags (GetURL2) and the clip that asked.
  virtual void getUrl(const std::string& url, const std::string& window, std::uint8_t flags,
                      const std::shared_ptr<rt::DisplayObject>& from);
  // Opens a video stream for `to`; false when the player opens none.
  virtual bool openStream(const std::string& /*url*/, std::weak_ptr<StreamReceiver> /*to*/) { return false; }
  // Mouse.show and Mouse.hide; answers whether the cursor was shown.
  virtual bool setCursorShown(bool /*shown*/) { return true; }

  // Loading. `done` runs with the bytes (or nullopt) at a later frame; false when refused.
  using LoadDone = std::function<void(std::optional<std::vector<std::uint8_t>>&)>;
  virtual bool requestLoad(const LoadRequest& /*request*/, LoadDone /*done*/) { return false; }
  virtual std::string baseUrl(const rt::DisplayObject* /*asker*/) const { return {}; }
  virtual std::string joinUrl(const std::string& base, const std::string& url) const;
  // `method`: 0 sends no variables, 1 the asking clip's by GET, 2 by POST.
  virtual void loadMovie(const std::string& /*url*/, const std::shared_ptr<rt::DisplayObject>& /*target*/,
                         int /*level*/, const std::shared_ptr<rt::DisplayObject>& /*from*/,
                         std::uint8_t /*method*/ = 0) {}
  virtual void unloadMovie(rt::MovieClip&) {}
  virtual void loadVariables(const std::string& /*url*/, const std::shared_ptr<rt::DisplayObject>& /*target*/,
                             int /*level*/, const std::shared_ptr<rt::DisplayObject>& /*from*/,
                             std::uint8_t /*method*/) {}
  // A loaded movie, decoded and kept; null when it is not one or too many were loaded.
  virtual std::shared_ptr<const Definition> acceptMovie(const std::vector<std::uint8_t>&) { return nullptr; }
  // Puts it in place of the clip's content.
  virtual void showMovie(rt::MovieClip&, std::shared_ptr<const Definition> /*movie*/,
                         const std::string& /*url*/) {}
  // Runs `method` with the clip as "this" behind the actions already queued.
  virtual void queueMethod(const std::shared_ptr<rt::DisplayObject>& /*clip*/,
                           const avm1::Value& /*method*/) {}
  // The folder SharedObject files live in; empty: they are kept in memory only.
  virtual std::string storageFolder() const { return {}; }

  // Intervals on the movie's clock; 0 when none more may be made.
  virtual int addInterval(avm1::Value fn, avm1::Value self, std::vector<avm1::Value> args, double periodMs,
                          bool once);
  virtual void clearInterval(int /*id*/) {}

  // Keys and the text focus.
  virtual int lastKey() const { return 0; }
  virtual int lastAscii() const { return 0; }
  virtual std::shared_ptr<rt::DisplayObject> focusText() const { return nullptr; }
  virtual void moveFocus(const std::shared_ptr<rt::DisplayObject>& /*to*/) {}

  // ---- Both engines ----
  virtual void trace(const std::string& text) = 0;
  // Outside requests: only what today's allow-list lets through reaches the world.
  virtual void openUrl(const std::string& url, const std::string& window) = 0;
  virtual void fsCommand(const std::string& command, const std::string& argument) = 0;

  virtual std::string quality() const = 0;  // "LOW", "MEDIUM", "HIGH"
  virtual void setQuality(const std::string& quality) = 0;
  // The stage's size in pixels: the view's under "noScale", else the movie's.
  virtual double stageWidth() const = 0;
  virtual double stageHeight() const = 0;
  // How the stage fits the view (Stage.scaleMode and Stage.align), kept by the player.
  virtual StageView stageView() const { return {}; }
  virtual void setStageView(StageView) {}
  virtual double frameRate() const = 0;

  // The movie's clock in milliseconds: getTimer and the timers run on it.
  virtual double clockMs() const = 0;
  virtual double mouseX() const = 0;  // stage pixels
  virtual double mouseY() const = 0;
  virtual bool keyIsDown(int keyCode) const = 0;

  // ActionScript 3 text fields, focus and pacing (avm2/lib_text.cpp, stage.focus, stage.frameRate).
  virtual void setFrameRate(double /*fps*/) {}                     // the playhead's rate from now on
  virtual double playingFrameRate() const { return frameRate(); }  // frameRate() is the movie's own
  // The embedded font with outlines of that name and style (either style when none has it); 0: none.
  virtual std::uint16_t embeddedFont(const std::string& /*name*/, bool /*bold*/, bool /*italic*/) const {
    return 0;
  }
  // The laid-out size (twips) of `text` in `look`; false when nothing here lays text out.
  virtual bool textSize(const TextLook&, const std::string& /*text*/, double& /*w*/, double& /*h*/) const {
    return false;
  }
  // A placed field's look as its definition gives it; false when it has none.
  virtual bool definedLook(const rt::TextField&, TextLook& /*out*/) const { return false; }
  // The object that has the keyboard (null: the stage), and moving it (with the focus events).
  virtual rt::DisplayObject* focus() const { return nullptr; }
  virtual void setFocus(rt::DisplayObject* /*to*/) {}
  // ActionScript 3 BitmapData: a movie bitmap's pixels; a node drawn into pixels (its twips -> pixels).
  virtual bool libraryBitmap(std::uint16_t /*id*/, BitmapPixels& /*out*/) { return false; }
  virtual bool drawInto(const rt::DisplayObject&, const Matrix& /*toPixels*/, const ColorTransform& /*cx*/,
                        bool /*smooth*/, BitmapPixels& /*into*/) {
    return false;
  }
  // ActionScript 3 loading and media (Loader, URLLoader, SharedObject, Sound, NetStream).
  // A fetch under the host's download rules: `done` runs at a later tick with the bytes, or
  // nullopt when it failed or was refused. False: dropped at once (no loading, too many).
  using Fetched = std::function<void(std::optional<std::vector<std::uint8_t>>& bytes)>;
  virtual bool fetch(const std::string& /*url*/, bool /*post*/, const std::string& /*body*/, Fetched) {
    return false;
  }
  // Whether the host's rules refuse `url` outright (a path outside the movie's folder, a
  // scheme it never reads), as far as can be told before fetching.
  virtual bool refusesUrl(const std::string& /*url*/) const { return false; }
  virtual std::string movieUrl() const { return {}; }
  virtual std::string resolveUrl(const std::string& url) const { return url; }
  // Shows the movie in `bytes` in `clip`; false when they are no movie or past the caps.
  struct LoadedMovie {
    double width = 0, height = 0, frameRate = 0;
    int version = 0;
    bool as3 = false;
    std::shared_ptr<const Definition> movie;  // kept by the player while it plays
  };
  virtual bool showMovieBytes(rt::MovieClip&, const std::vector<std::uint8_t>& /*bytes*/,
                              const std::string& /*url*/, LoadedMovie&) {
    return false;
  }
  // unloadMovie and storageFolder (empty: SharedObjects last for the player's life only) are
  // the ones above.
  // Sounds a script owns (`owner` never 0): an embedded DefineSound by id, or one the script
  // loaded (a DefineSound body the host keeps); levels 0..1 a channel; stop ends only those.
  virtual bool playOwnedSound(std::uintptr_t /*owner*/, std::uint16_t /*id*/, int /*loops*/,
                              double /*startMs*/) {
    return false;
  }
  virtual void playLoadedSound(std::uintptr_t /*owner*/,
                               std::shared_ptr<const std::vector<std::uint8_t>> /*defineSound*/,
                               int /*loops*/, double /*startMs*/) {}
  virtual void setSoundLevels(std::uintptr_t /*owner*/, double /*left*/, double /*right*/) {}
  virtual void stopOwnedSound(std::uintptr_t /*owner*/) {}
  // The length of the embedded sound `id` in milliseconds; 0 when it has none.
  virtual double embeddedSoundMs(std::uint16_t /*id*/) const { return 0; }
  // FLV files for NetStream: openStream above delivers the file's bytes; a stream moves on
  // by `ms` with its sound through the movie's sink.
  virtual void advanceStream(video::FlvStream&, double /*ms*/) {}
  virtual void closeStream(video::FlvStream&) {}
};

}  // namespace movie
