#pragma once
// What a script engine may ask of the movie that runs it. The Player implements it; an
// engine stands on this and never on the Player's inside.
#include <cstdint>
#include <string>

#include "movie/bitmap_pixels.h"
#include "movie/types.h"

namespace movie::rt {
class DisplayObject;
class MovieClip;
}

namespace movie {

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

  // ActionScript 3 BitmapData: a movie bitmap's pixels; a node drawn into pixels (its twips -> pixels).
  virtual bool libraryBitmap(std::uint16_t /*id*/, BitmapPixels& /*out*/) { return false; }
  virtual bool drawInto(const rt::DisplayObject&, const Matrix& /*toPixels*/, const ColorTransform& /*cx*/,
                        bool /*smooth*/, BitmapPixels& /*into*/) {
    return false;
  }
};

}  // namespace movie
