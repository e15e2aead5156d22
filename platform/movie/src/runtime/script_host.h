#pragma once
// What a script engine may ask of the movie that runs it. The Player implements it; an
// engine stands on this and never on the Player's inside.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "movie/types.h"
#include "movie/video_source.h"

namespace movie::rt {
class DisplayObject;
class MovieClip;
}

namespace movie::video {
class FlvStream;
}

namespace movie {

class Definition;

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
  virtual bool contentBounds(const rt::DisplayObject&, const Matrix& /*toSpace*/, Rect& /*out*/) const { return false; }
  // Whether the point (x, y), in the node's own twips, falls on what it draws.
  virtual bool hitsContent(const rt::DisplayObject&, double /*x*/, double /*y*/) const { return false; }

  virtual void trace(const std::string& text) = 0;
  // Outside requests: only what today's allow-list lets through reaches the world.
  virtual void openUrl(const std::string& url, const std::string& window) = 0;
  virtual void fsCommand(const std::string& command, const std::string& argument) = 0;

  virtual std::string quality() const = 0;  // "LOW", "MEDIUM", "HIGH"
  virtual void setQuality(const std::string& quality) = 0;
  virtual double stageWidth() const = 0;    // pixels
  virtual double stageHeight() const = 0;
  virtual double frameRate() const = 0;

  // The movie's clock in milliseconds: getTimer and the timers run on it.
  virtual double clockMs() const = 0;
  virtual double mouseX() const = 0;  // stage pixels
  virtual double mouseY() const = 0;
  virtual bool keyIsDown(int keyCode) const = 0;

  // ActionScript 3 loading and media (Loader, URLLoader, SharedObject, Sound, NetStream).
  // A fetch under the host's download rules: `done` runs at a later tick with the bytes, or
  // nullopt when it failed or was refused. False: dropped at once (no loading, too many).
  using Fetched = std::function<void(std::optional<std::vector<std::uint8_t>>& bytes)>;
  virtual bool fetch(const std::string& /*url*/, bool /*post*/, const std::string& /*body*/, Fetched) { return false; }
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
  virtual bool showMovie(rt::MovieClip&, const std::vector<std::uint8_t>& /*bytes*/, const std::string& /*url*/,
                         LoadedMovie&) { return false; }
  virtual void unloadMovie(rt::MovieClip&) {}
  // Where the movie's SharedObjects are kept; empty: for the player's life only.
  virtual std::string storageFolder() const { return {}; }
  // Sounds a script owns (`owner` never 0): an embedded DefineSound by id, or one the script
  // loaded (a DefineSound body the host keeps); levels 0..1 a channel; stop ends only those.
  virtual bool playOwnedSound(std::uintptr_t /*owner*/, std::uint16_t /*id*/, int /*loops*/, double /*startMs*/) { return false; }
  virtual void playLoadedSound(std::uintptr_t /*owner*/, std::shared_ptr<const std::vector<std::uint8_t>> /*defineSound*/,
                               int /*loops*/, double /*startMs*/) {}
  virtual void setSoundLevels(std::uintptr_t /*owner*/, double /*left*/, double /*right*/) {}
  virtual void stopOwnedSound(std::uintptr_t /*owner*/) {}
  // The length of the embedded sound `id` in milliseconds; 0 when it has none.
  virtual double embeddedSoundMs(std::uint16_t /*id*/) const { return 0; }
  // FLV files for NetStream: the host delivers the file's bytes to `to`; a stream moves on
  // by `ms` with its sound through the movie's sink.
  virtual void openStream(const std::string& /*url*/, std::weak_ptr<StreamReceiver> to) {
    if (auto r = to.lock()) r->failed();
  }
  virtual void advanceStream(video::FlvStream&, double /*ms*/) {}
  virtual void closeStream(video::FlvStream&) {}
};

}  // namespace movie
