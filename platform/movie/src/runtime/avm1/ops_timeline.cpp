// Timeline actions: frames, playing, waiting for frames, the target clip, and running
// another frame's actions.
#include <algorithm>
#include <cmath>

#include "../display_object.h"
#include "interp.h"
#include "movie/reader.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

bool Interp::frameOf(MovieClip& clip, const Value& spec, int& index, std::shared_ptr<DisplayObject>& where) {
  where = clip.shared_from_this();
  if (spec.isString()) {
    std::string s = spec.rawString();
    const auto colon = s.rfind(':');
    if (colon != std::string::npos) {
      where = vm.host().resolvePath(clip, s.substr(0, colon));
      s = s.substr(colon + 1);
      if (!where || !where->asClip()) return false;
    }
    MovieClip* mc = where->asClip();
    char* stop = nullptr;
    const long n = std::strtol(s.c_str(), &stop, 10);
    if (!s.empty() && !*stop) {
      index = clampToInt(static_cast<double>(n)) - 1;
      return true;
    }
    if (!mc->timeline) return false;
    const FrameLabel* l = mc->timeline->findLabel(s);
    if (!l) return false;
    index = static_cast<int>(l->frame);
    return true;
  }
  const double n = vm.toNumber(spec);
  if (std::isnan(n)) return false;
  index = clampToInt(std::clamp(n, -1e9, 1e9)) - 1;
  return true;
}

void Interp::gotoSpec(MovieClip& clip, const Value& frame, bool play, int bias) {
  int index = 0;
  std::shared_ptr<DisplayObject> where;
  if (!frameOf(clip, frame, index, where)) return;
  MovieClip* mc = where->asClip();
  vm.host().goTo(*mc, index + bias, false);
  vm.host().setPlaying(*mc, play);
}

// A frame not yet loaded skips the next `skip` actions. A movie read whole has every frame
// loaded; frames past its end never load.
void Interp::waitForFrame(ActionCode op, Reader& r) {
  std::shared_ptr<DisplayObject> hold;
  int frame = 0;
  bool known = true;
  if (op == ActionCode::ActionWaitForFrame) {
    frame = r.u16();
  } else {
    Value spec = pop();
    std::shared_ptr<DisplayObject> where;
    MovieClip* c = targetClip(hold);
    known = c && frameOf(*c, spec, frame, where);
  }
  const std::uint8_t skip = r.u8();
  MovieClip* c = targetClip(hold);
  const int total = c && c->timeline ? static_cast<int>(c->timeline->frames.size()) : 0;
  if (!known || frame >= total) {
    const auto code = cx.code;
    std::size_t at = next;
    for (unsigned i = 0; i < skip && at < end; ++i) {
      at += code[at] >= 0x80 && at + 3 <= code.size() ? 3 + (code[at + 1] | (code[at + 2] << 8)) : 1;
    }
    next = at;
  }
}

// SetTarget2: a clip, or a path; the empty path goes back to the owner, an unknown one
// leaves no target until the next SetTarget.
void Interp::setTarget(const Value& t) {
  std::shared_ptr<DisplayObject> clip;
  if (t.isClip())
    clip = t.clipPtr();
  else if (!t.isUndefined()) {
    const std::string path = vm.toString(t);
    if (path.empty()) {
      cx.target = cx.original;
      cx.targetLost = false;
      return;
    }
    clip = vm.resolveTarget(cx, path);
  }
  if (clip) {
    cx.target = clip;
    cx.targetLost = false;
  } else {
    cx.targetLost = true;
  }
}

Flow Interp::timeline(ActionCode op, Reader& r) {
  using enum ActionCode;
  std::shared_ptr<DisplayObject> hold;
  switch (op) {
    case ActionNextFrame:
    case ActionPreviousFrame:
      if (MovieClip* c = targetClip(hold)) {
        host.goTo(*c, c->frame + (op == ActionNextFrame ? 1 : -1), false);
        host.setPlaying(*c, false);
      }
      break;
    case ActionPlay:
    case ActionStop:
      if (MovieClip* c = targetClip(hold)) host.setPlaying(*c, op == ActionPlay);
      break;
    case ActionGotoFrame:
      if (MovieClip* c = targetClip(hold)) {
        host.goTo(*c, r.u16(), false);
        host.setPlaying(*c, false);
      }
      break;
    case ActionGoToLabel:
      if (MovieClip* c = targetClip(hold)) {
        const std::string label = r.cstring();
        if (c->timeline) {
          if (const FrameLabel* l = c->timeline->findLabel(label)) {
            host.goTo(*c, static_cast<int>(l->frame), false);
            host.setPlaying(*c, false);
          }
        }
      }
      break;
    case ActionGotoFrame2: {
      const std::uint8_t flags = r.u8();
      const int bias = (flags & 0x02) ? r.u16() : 0;  // scene bias present
      Value frame = pop();
      if (MovieClip* c = targetClip(hold)) gotoSpec(*c, frame, flags & 0x01, bias);
      break;
    }
    case ActionWaitForFrame:
    case ActionWaitForFrame2:
      waitForFrame(op, r);
      break;
    case ActionSetTarget: {
      const std::string path = r.cstring();
      if (path.empty()) {
        cx.target = cx.original;
        cx.targetLost = false;
      } else if (auto t = vm.resolveTarget(cx, path)) {
        cx.target = t;
        cx.targetLost = false;
      } else {
        cx.targetLost = true;
      }
      break;
    }
    case ActionSetTarget2:
      setTarget(pop());
      break;
    case ActionCall: {  // run another frame's actions now
      Value spec = pop();
      MovieClip* c = targetClip(hold);
      int frame = 0;
      std::shared_ptr<DisplayObject> where;
      if (c && frameOf(*c, spec, frame, where)) {
        MovieClip* mc = where->asClip();
        if (mc->timeline && frame >= 0 && frame < static_cast<int>(mc->timeline->frames.size()))
          for (const TagRef& t : mc->timeline->frames[frame].actions) vm.runBlock(t.body, where);
      }
      break;
    }
    default:
      break;
  }
  return Flow::Normal;
}

}  // namespace movie::avm1
