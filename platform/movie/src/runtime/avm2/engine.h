#pragma once
// The ActionScript 3 engine as the Player sees it: fed the root timeline's frames as they
// are entered, it loads their DoABC blocks, binds SymbolClass names, constructs the document
// class on the root and runs the frame scripts the document registered.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "movie/decode/definition.h"

namespace movie {
class ScriptHost;
}
namespace movie::rt {
class DisplayObject;
class MovieClip;
}  // namespace movie::rt

namespace movie::avm2 {

class Vm;

struct EngineLimits {
  std::size_t callDepth = 256;
};

class Engine {
 public:
  Engine(ScriptHost& host, EngineLimits limits = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void resetBudget(std::size_t instructions);
  bool exhausted() const;
  // The root entered frame `index` of `root`. The blocks and class bindings of every frame
  // up to it load first (a seek may jump over frames), in file order.
  void enterFrame(const Timeline& root, int index);
  // Once per movie tick: enter-frame listeners and due timers.
  void tick();
  // After the tick's frames and scripts: frameConstructed (when no frame was entered) and
  // exitFrame go out, new timeline symbols become their classes.
  void frameDone();
  // The player's input: a mouse event on `target` (null: the stage), stage pixels; a key.
  // `modifiers` 1 shift, 2 control, 4 alt; `delta` the wheel's lines.
  void mouse(const std::string& type, rt::DisplayObject* target, double stageX, double stageY,
             bool buttonDown, int modifiers = 0, int delta = 0);
  void key(bool down, int keyCode, int charCode, int modifiers = 0);
  // The Tab key (with Shift: `backwards`) moves the keyboard focus along the tab order.
  void tab(bool backwards);
  // Whether the object of `node` takes double clicks (doubleClickEnabled).
  bool doubleClickEnabled(rt::DisplayObject& node) const;
  // Typed text (UTF-8), or one backspace, for the text field that has the focus.
  void typed(rt::DisplayObject& field, const std::string& insert, bool backspace);
  // The keyboard focus moved (either may be null).
  void focusChanged(rt::DisplayObject* from, rt::DisplayObject* to);
  // A clip other than the root entered `frame`: its frame script runs (the clip is built as
  // its symbol's class first, when it is not yet).
  void clipFrame(rt::MovieClip& clip, int frame);
  // The timeline is about to take `child` from its parent: REMOVED (bubbling) and, when it is
  // on the stage, REMOVED_FROM_STAGE to it and what it holds, while it is still in place.
  void timelineRemoving(rt::DisplayObject& child);
  // The stage changed size (its view did, under "noScale"): RESIZE to the stage's listeners.
  void stageResized();

  // Damaged blocks met so far, one English sentence each with its byte offset in the file.
  const std::vector<std::string>& issues() const { return issues_; }
  bool documentBuilt() const { return documentBuilt_; }
  Vm& vm() { return *vm_; }

 private:
  void enterFrameUnguarded(const Timeline& root, int index);
  void loadFrame(const Frame& frame);
  void loadTag(const TagRef& tag);
  void buildDocument();

  std::unique_ptr<Vm> vm_;
  std::size_t loadedFrames_ = 0;  // frames whose tags are loaded: 0 .. this - 1
  std::string documentClass_;
  bool documentBuilt_ = false;
  bool constructedThisTick_ = false;
  std::vector<std::string> issues_;
};

}  // namespace movie::avm2
