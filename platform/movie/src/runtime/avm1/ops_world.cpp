// Actions that reach outside the script: quality, sounds, addresses, trace output, the clock,
// duplicating and removing clips, and dragging.
#include <cmath>
#include <optional>

#include "../display_object.h"
#include "interp.h"
#include "movie/reader.h"

namespace movie::avm1 {

using rt::DisplayObject;

void Interp::startDrag() {
  Value t = pop();
  const bool lock = vm.toBool(pop());
  const bool constrain = vm.toBool(pop());
  std::optional<Rect> bounds;
  if (constrain) {
    const double y2 = vm.toNumber(pop()), x2 = vm.toNumber(pop()), y1 = vm.toNumber(pop()),
                 x1 = vm.toNumber(pop());
    bounds = Rect{clampToInt(x1 * 20), clampToInt(x2 * 20), clampToInt(y1 * 20), clampToInt(y2 * 20)};
  }
  std::shared_ptr<DisplayObject> s = clipOrPath(t, false);
  if (s) host.startDrag(*s, lock, bounds);
}

Flow Interp::world(ActionCode op, Reader& r) {
  using enum ActionCode;
  switch (op) {
    case ActionToggleQuality:
      host.toggleQuality();
      break;
    case ActionStopSounds:
      host.stopAllSounds();
      break;
    case ActionGetURL: {
      const std::string url = r.cstring();
      const std::string window = r.cstring();
      host.getUrl(url, window, 0, cx.target.lock());
      break;
    }
    case ActionGetURL2: {
      const std::uint8_t flags = r.u8();
      const std::string window = vm.toString(pop());
      const std::string url = vm.toString(pop());
      host.getUrl(url, window, flags, cx.target.lock());
      break;
    }
    case ActionTrace: {
      const std::string s = vm.toString(pop());
      host.trace(s);
      break;
    }
    case ActionGetTime:
      push(Value(std::floor(nowMs() - vm.startMs_)));
      break;
    case ActionCloneSprite: {
      const double depth = vm.toNumber(pop());
      const std::string name = vm.toString(pop());
      Value src = pop();
      std::shared_ptr<DisplayObject> s = clipOrPath(src, false);
      if (s) host.duplicateClip(*s, name, clampToInt(depth));
      break;
    }
    case ActionRemoveSprite: {
      Value t = pop();
      std::shared_ptr<DisplayObject> s = clipOrPath(t, false);
      if (s) host.removeClip(*s);
      break;
    }
    case ActionStartDrag:
      startDrag();
      break;
    case ActionEndDrag:
      host.stopDrag();
      break;
    default:
      break;
  }
  return Flow::Normal;
}

}  // namespace movie::avm1
