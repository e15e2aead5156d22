// Whether a tick of the movie clock would change anything: lets a host stop its clock while
// a halted movie stands still.
#include "avm1/vm.h"
#include "avm2/engine.h"
#include "player_impl.h"

namespace movie {

namespace {

// Something under `obj` moves on by itself at the next advance(): a clip that plays through
// frames of its own, an enter-frame event or an onEnterFrame handler.
bool movesOnItsOwn(Player::Impl& d, rt::DisplayObject& obj, int level) {
  if (level > Player::Impl::kMaxNesting) return true;  // not worth walking: assume it moves
  if (obj.clipEvents & rt::kEventEnterFrame) return true;
  if (rt::MovieClip* clip = obj.asClip()) {
    if (clip->playing && clip->timeline && clip->timeline->frames.size() > 1) return true;
    if (!d.def->avm2 && obj.vars && !d.vm->handler(obj, "onEnterFrame").isUndefined()) return true;
    for (auto& c : clip->children)
      if (movesOnItsOwn(d, *c, level + 1)) return true;
  } else if (obj.kind == rt::DisplayObject::Kind::Button) {
    for (auto& c : static_cast<rt::Button&>(obj).shown)
      if (movesOnItsOwn(d, *c, level + 1)) return true;
  }
  return false;
}

}  // namespace

bool Player::idle() {
  Impl& d = *d_;
  if (!d.started || d.root->playing || !d.intervals.empty() || !d.queue.empty()) return false;
  // A load on its way is taken at an advance, so the clock must keep going until it is in.
  if (!d.loadsPending.empty() || (d.arrived && !d.arrived->empty())) return false;
  // ActionScript 3 timers and enter-frame listeners run whatever the timeline does.
  if (d.avm2) return false;
  // A NetStream plays on its own clock, whatever the timeline does.
  for (const auto& [owner, stream] : d.vm->netStreams)
    if (stream && !owner.expired()) return false;
  return !movesOnItsOwn(d, *d.root, 0);
}

}  // namespace movie
