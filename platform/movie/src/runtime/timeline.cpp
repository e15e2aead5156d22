// The timeline part: display lists by depth, the playhead, snapshots and seeking.
#include <QtGlobal>
#include <algorithm>
#include <functional>

#include "avm1/clip_members.h"
#include "avm1/lib.h"
#include "avm1/netstream.h"
#include "avm1/vm.h"
#include "avm2/engine.h"
#include "movie/decode/character.h"
#include "movie/decode/control_records.h"
#include "movie/decode/edit_text.h"
#include "movie/decode/tag_codes.h"
#include "player_impl.h"

namespace movie {

using rt::DepthState;
using rt::DisplayObject;
using rt::MovieClip;
using rt::PlaceState;

// ---- timeline state -------------------------------------------------------------------

void Player::Impl::applyDisplayTags(DepthState& state, const Frame& frame) const {
  ++framesApplied;
  for (const TagRef& tag : frame.tags) {
    switch (tag.code) {
      case tag::PlaceObject:
      case tag::PlaceObject2:
      case tag::PlaceObject3: {
        rt::PlaceRecord p;
        if (!rt::readPlace(tag, p)) break;
        auto it = state.find(p.depth);
        const bool occupied = it != state.end();
        if (p.hasCharacter && (!p.move || !occupied) &&
            !(tag.code != tag::PlaceObject && occupied && !p.move)) {
          if (!def->library.find(p.characterId)) break;
          PlaceState s;
          s.characterId = p.characterId;
          s.placedBy = tag.offset;
          if (p.matrix) s.matrix = *p.matrix;
          if (p.cxform) s.cxform = *p.cxform;
          if (p.ratio) s.ratio = *p.ratio;
          if (p.name) s.name = *p.name;
          if (p.clipDepth) s.clipDepth = *p.clipDepth;
          if (p.visible) s.visible = *p.visible;
          if (p.filters) s.filters = *p.filters;
          if (p.blendMode) s.blendMode = *p.blendMode;
          if (p.cacheAsBitmap) s.cacheAsBitmap = *p.cacheAsBitmap;
          s.clipActions = p.clipActions;
          state[p.depth] = std::move(s);
        } else if (p.move && occupied) {
          PlaceState& s = it->second;
          if (p.hasCharacter && p.characterId != s.characterId) {
            if (!def->library.find(p.characterId)) break;
            s.characterId = p.characterId;
            s.placedBy = tag.offset;  // another character: a new instance
            s.clipActions = p.clipActions;
          }
          if (p.matrix) s.matrix = *p.matrix;
          if (p.cxform) s.cxform = *p.cxform;
          if (p.ratio) s.ratio = *p.ratio;
          if (p.name) s.name = *p.name;
          if (p.clipDepth) s.clipDepth = *p.clipDepth;
          if (p.visible) s.visible = *p.visible;
          if (p.filters) s.filters = *p.filters;
          if (p.blendMode) s.blendMode = *p.blendMode;
          if (p.cacheAsBitmap) s.cacheAsBitmap = *p.cacheAsBitmap;
        }
        break;
      }
      case tag::RemoveObject:
      case tag::RemoveObject2:
        if (const auto d = readRemoveDepth(tag)) state.erase(*d);
        break;
      default:
        break;
    }
  }
}

void Player::Impl::keepSnapshot(const Timeline& tl, std::size_t frame, const DepthState& state) {
  if (frame % kSnapshotEvery != 0) return;
  auto& snaps = snapshots[&tl];
  // Only the next one in line: the ones before it were kept or built already.
  if (snaps.size() != frame / kSnapshotEvery) return;
  if (!snaps.empty() && snapshotEntries + state.size() > kMaxSnapshotEntries) return;
  snapshotEntries += state.size();
  snaps.push_back(state);
}

const DepthState& Player::Impl::snapshot(const Timeline& tl, std::size_t& index) {
  auto& snaps = snapshots[&tl];
  while (snaps.size() <= index) {
    const std::size_t k = snaps.size();
    // Snapshots are a cache: past their memory limit a seek replays from the last one.
    if (k > 0 && snapshotEntries + snaps[k - 1].size() > kMaxSnapshotEntries) break;
    DepthState s = k == 0 ? DepthState{} : snaps[k - 1];
    const std::size_t from = k == 0 ? 0 : (k - 1) * kSnapshotEvery + 1;
    const std::size_t to = std::min(k * kSnapshotEvery, tl.frames.size() - 1);
    for (std::size_t f = from; f <= to; ++f) applyDisplayTags(s, tl.frames[f]);
    snapshotEntries += s.size();
    snaps.push_back(std::move(s));
  }
  index = std::min(index, snaps.size() - 1);
  return snaps[index];
}

DepthState Player::Impl::stateAt(const Timeline& tl, int frame) {
  const std::size_t f = static_cast<std::size_t>(std::max(frame, 0));
  std::size_t k = f / kSnapshotEvery;
  DepthState s = snapshot(tl, k);
  for (std::size_t i = k * kSnapshotEvery + 1; i <= f && i < tl.frames.size(); ++i)
    applyDisplayTags(s, tl.frames[i]);
  return s;
}

// ---- live display list ----------------------------------------------------------------

std::shared_ptr<DisplayObject> Player::Impl::create(std::uint16_t characterId) {
  const TagRef* tag = def->library.find(characterId);
  if (!tag) return nullptr;
  std::shared_ptr<DisplayObject> obj;
  switch (characterKind(tag)) {
    case CharacterKind::Sprite: {
      auto clip = std::make_shared<MovieClip>();
      clip->timeline = def->timeline(characterId);
      obj = clip;
      break;
    }
    case CharacterKind::Button: {
      auto b = std::make_shared<rt::Button>();
      b->def = buttonDef(characterId);
      obj = b;
      break;
    }
    case CharacterKind::EditText: {
      auto t = std::make_shared<rt::TextField>();
      if (const auto rec = readEditText(*tag)) {
        t->bounds = rec->bounds;
        if (rec->hasColor) t->definedColor = rec->color;
        t->definedBorder = rec->border;
        if (rec->hasMaxLength) t->maxLength = rec->maxLength;
        t->variable = rec->variable;
        if (rec->hasText) t->text = rec->initialText;
        t->html = t->definedHtml = rec->html;
        t->readOnly = rec->readOnly;
        t->multiline = rec->multiline;
      }
      ++textFields;
      obj = t;
      break;
    }
    default:
      obj = std::make_shared<DisplayObject>(DisplayObject::Kind::Leaf);
      break;
  }
  obj->charId = characterId;
  if (tag->code == tag::DefineVideoStream && vm) avm1::makeVideoObject(*vm, *obj);
  return obj;
}

void Player::Impl::applyPlace(DisplayObject& obj, const PlaceState& p) {
  if ((!obj.scriptMoved && !(obj.matrixValue == p.matrix)) ||
      (!obj.scriptColored && !(obj.cxformValue == p.cxform)) || obj.ratioValue != p.ratio ||
      obj.clipDepthValue != p.clipDepth ||
      (!obj.scriptEffects && (obj.blendValue != p.blendMode || obj.cacheValue != p.cacheAsBitmap ||
                              !(obj.filtersValue == p.filters))))
    markDisplayChanged();
  if (!obj.scriptMoved) obj.matrixValue = p.matrix;
  if (!obj.scriptColored) obj.cxformValue = p.cxform;
  obj.ratioValue = p.ratio;
  obj.clipDepthValue = p.clipDepth;
  if (!obj.scriptEffects) {
    obj.filtersValue = p.filters;
    obj.blendValue = p.blendMode;
    obj.cacheValue = p.cacheAsBitmap;
  }
  if (!p.name.empty() && p.name != obj.name) rt::setName(obj, p.name);
}

bool Player::Impl::nestsTooDeep(const DisplayObject& parent, std::uint16_t characterId) const {
  int n = 0;
  for (const DisplayObject* p = &parent; p; p = p->parent, ++n) {
    if (n >= kMaxNesting ||
        (characterId != 0 && p->charId == characterId && p->kind != DisplayObject::Kind::Leaf)) {
      if (nestingWarned.insert(characterId).second)
        qWarning("movie: character %u is placed inside itself or nested too deep; not shown",
                 unsigned(characterId));
      return true;
    }
  }
  return false;
}

std::shared_ptr<DisplayObject> Player::Impl::instantiate(MovieClip& parent, int depth,
                                                         const PlaceState& place) {
  if (nestsTooDeep(parent, place.characterId)) return nullptr;
  auto obj = create(place.characterId);
  if (!obj) return nullptr;
  obj->depthValue = depth;
  obj->placedBy = place.placedBy;
  obj->visibleValue = place.visible;
  applyPlace(*obj, place);
  if (obj->name.empty() && obj->kind != DisplayObject::Kind::Leaf)
    obj->name = "instance" + std::to_string(++instanceCounter);
  if (!place.clipActions.empty() && def->avm2 == false) {
    obj->clipActions = rt::readClipActions(place.clipActions, version);
    for (const auto& a : obj->clipActions) obj->clipEvents |= a.events;
  }
  obj->parent = &parent;
  parent.insert(obj);
  markDisplayChanged();
  if (MovieClip* clip = obj->asClip()) {
    if (vm && !def->avm2)
      if (avm1::Value cls = avm1::registeredClassFor(*vm, *obj); !cls.isUndefined()) {
        Queued q;
        q.target = obj->weak_from_this();
        q.method = std::move(cls);
        queue.push_back(std::move(q));
      }
    if (clip->timeline) {
      goTo(*clip, 0, true, false);
      clip->firstActionsPending = true;
    }
  } else if (obj->kind == DisplayObject::Kind::Button) {
    buildButtonState(static_cast<rt::Button&>(*obj));
  } else if (obj->kind == DisplayObject::Kind::Text) {
    auto& t = static_cast<rt::TextField&>(*obj);
    if (!t.variable.empty()) {
      ++vm->callsBlocked;
      const avm1::Value v = vm->getVariable(t.variable, parent);
      if (v.isUndefined())
        avm1::storeBound(*vm, t);
      else
        avm1::showBound(*vm, t, vm->toString(v));
      --vm->callsBlocked;
    }
  }
  return obj;
}

void Player::Impl::detach(DisplayObject& obj, const std::shared_ptr<DisplayObject>& top) {
  obj.removed = true;
  if (obj.clipEvents & rt::kEventUnload) queueClipEvent(obj, rt::kEventUnload, 0, top);
  if (MovieClip* clip = obj.asClip()) {
    if (clip->streamActive && sink) sink->streamStop(soundKey(*clip));
    for (auto& c : clip->children) detach(*c, top);
  } else if (obj.kind == DisplayObject::Kind::Button) {
    for (auto& c : static_cast<rt::Button&>(obj).shown) detach(*c, top);
  } else if (obj.kind == DisplayObject::Kind::Text) {
    // Only fields made from a definition are counted; script-made ones have no character.
    if (obj.charId != 0 && textFields > 0) --textFields;
  }
}

void Player::Impl::removeChild(MovieClip& parent, int depth) {
  auto obj = parent.take(depth);
  if (!obj) return;
  markDisplayChanged();
  detach(*obj, obj);
  obj->parent = nullptr;
}

void Player::Impl::reconcile(MovieClip& clip) {
  // Timeline-owned children not in the state, or standing there as another instance, go.
  const auto goes = [&clip](const DisplayObject& c) {
    if (!c.timelineOwned || c.parent != &clip) return false;
    auto it = clip.state.find(c.depthValue);
    return it == clip.state.end() || it->second.characterId != c.charId || it->second.placedBy != c.placedBy;
  };
  std::vector<int> gone;
  const auto keep = clip.weak_from_this().lock();  // a listener may take the clip itself away
  for (const auto& c : clip.children)
    if (goes(*c)) gone.push_back(c->depthValue);
  for (int d : gone) {
    auto c = clip.childAt(d);
    if (!c || !goes(*c)) continue;
    // ActionScript 3 listeners hear of it first; they may move it, or seek, so look again.
    if (avm2) {
      avm2->timelineRemoving(*c);
      if (clip.childAt(d) != c || !goes(*c)) continue;
    }
    removeChild(clip, d);
  }
  for (const auto& [depth, place] : clip.state) {
    auto existing = clip.childAt(depth);
    if (existing && existing->timelineOwned) {
      applyPlace(*existing, place);
    } else if (!existing) {
      instantiate(clip, depth, place);
    }
  }
}

SoundSink::TimelineKey Player::Impl::soundKey(const MovieClip& clip) const {
  return &clip == root.get() ? 0 : reinterpret_cast<SoundSink::TimelineKey>(&clip);
}

void Player::Impl::frameSounds(MovieClip& clip, const Frame& frame, int index, bool start) {
  for (const TagRef& tag : frame.tags) {
    switch (tag.code) {
      case tag::SetBackgroundColor:
        if (&clip == root.get())
          if (const auto c = readBackgroundColor(tag)) background = *c;
        break;
      case tag::StartSound:
      case tag::StartSound2:
        if (start && sink) {
          const auto s = readStartSound(tag);
          if (!s) break;
          const TagRef* snd = nullptr;
          if (tag.code == tag::StartSound) {
            snd = def->library.find(s->soundId);
          } else if (auto e = def->exports.find(s->className); e != def->exports.end()) {
            snd = def->library.find(e->second);
          }
          if (snd && snd->code == tag::DefineSound) sink->startSound(*snd, s->info);
        }
        break;
      case tag::SoundStreamHead:
      case tag::SoundStreamHead2:
        if (sink) sink->streamHead(soundKey(clip), tag.body);
        break;
      case tag::SoundStreamBlock:
        if (sink && clip.playing) {
          if (!clip.streamActive) clip.streamFirstFrame = index;
          sink->streamBlock(soundKey(clip), index, tag.body);
          clip.streamActive = true;
        }
        break;
      default:
        break;
    }
  }
}

void Player::Impl::goTo(MovieClip& clip, int target, bool viaPlay, bool queueActions) {
  if (!clip.timeline || clip.timeline->frames.empty()) return;
  MovieScope scope(*this, clip);
  const Timeline& tl = *clip.timeline;
  target = std::clamp(target, 0, static_cast<int>(tl.frames.size()) - 1);
  if (target == clip.frame) return;
  const int from = clip.frame;
  std::vector<int> initFrames;
  if (target > from && target - from <= static_cast<int>(kSnapshotEvery)) {
    // Playing forward keeps the snapshots a later backward seek starts from, so that the
    // first such seek replays a few frames, not the whole way from the start.
    for (int f = from + 1; f <= target; ++f) {
      applyDisplayTags(clip.state, tl.frames[f]);
      keepSnapshot(tl, static_cast<std::size_t>(f), clip.state);
    }
  } else {
    clip.state = stateAt(tl, target);
  }
  // DoInitAction blocks of every frame reached for the first time.
  if (target > from && hasInitActions)
    for (int f = std::max(from + 1, 0); f <= target; ++f)
      if (!tl.frames[f].initActions.empty()) initFrames.push_back(f);
  clip.frame = target;
  reconcile(clip);
  if (!viaPlay || target < from) {
    // A jump restarts the stream at the target frame's block.
    if (clip.streamActive && sink) sink->streamStop(soundKey(clip));
    clip.streamActive = false;
  }
  frameSounds(clip, tl.frames[target], target, viaPlay);
  if (!queueActions) return;
  for (int f : initFrames) {
    for (const TagRef& t : tl.frames[f].initActions) {
      const auto init = readInitAction(t);
      if (!init || !initDone.insert({def.get(), init->spriteId}).second || def->avm2) continue;
      enqueue(clip.weak_from_this(), init->actions);
    }
  }
  queueFrame(clip, target);
  queueFirstFrames(clip);
}

}  // namespace movie
