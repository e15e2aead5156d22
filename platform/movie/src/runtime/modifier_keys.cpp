// Shift, Control and Alt: keys with a key code but no character and no code of the movie's own
// key set, so they reach the Key object, key listeners and clip key events only by key code.
#include "avm2/engine.h"
#include "player_impl.h"

namespace movie {

void Player::modifierKey(int keyCode, bool down) {
  if (keyCode != kKeyShift && keyCode != kKeyControl && keyCode != kKeyAlt) return;
  start();
  Impl& d = *d_;
  if (down == d.keysDown.contains(keyCode)) return;  // auto-repeat says nothing new
  d.resetBudget();
  d.markDisplayChanged();  // listeners and clip events may change the picture
  if (down) {
    d.keysDown.insert(keyCode);
    d.lastKey = keyCode;
    d.lastAscii = 0;
  } else {
    d.keysDown.erase(keyCode);
  }
  const std::uint32_t event = down ? rt::kEventKeyDown : rt::kEventKeyUp;
  std::vector<std::weak_ptr<rt::DisplayObject>> clips;
  d.collectClips(*d.root, clips);
  for (auto& w : clips)
    if (auto c = w.lock(); c && (c->clipEvents & event)) d.queueClipEvent(*c, event);
  d.runQueue();
  if (!d.def->avm2) d.keyListenersCall(down ? "onKeyDown" : "onKeyUp");
  if (d.avm2) d.avm2->key(down, keyCode, 0);
  d.runQueue();
}

}  // namespace movie
