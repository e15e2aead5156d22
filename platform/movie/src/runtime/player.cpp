#include "movie/runtime/player.h"

#include <QtGlobal>
#include <algorithm>
#include <functional>

#include "avm1/netstream.h"
#include "avm1/lib.h"
#include "avm1/vm.h"
#include "avm2/engine.h"
#include "avm2_host.h"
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

Player::Impl::Impl(Player& o, std::shared_ptr<const Definition> movie)
    : owner(o), def(std::move(movie)) {
  mainDef = def;
  version = def->header.version;
  background = def->background;
  auto scan = [&](const Timeline& tl) {
    for (const Frame& f : tl.frames)
      if (!f.initActions.empty()) hasInitActions = true;
  };
  scan(def->root);
  for (const auto& [id, tl] : def->sprites) scan(tl);
  vm = std::make_unique<avm1::Vm>(*this, version);
  root = std::make_shared<MovieClip>();
  root->timeline = &def->root;
  root->name = "_level0";
  if (def->avm2) {
    scriptHost = std::make_unique<Avm2Host>(*this);
    avm2::EngineLimits limits;
    if (def->scriptLimits) limits.callDepth = def->scriptLimits->maxRecursionDepth;
    avm2 = std::make_unique<avm2::Engine>(*scriptHost, limits);
  }
}

Player::Impl::~Impl() {
  flushSharedObjects();  // what the movie kept, while the script engine can still read it
  sharedObjects.clear();
  loadsPending.clear();
  // Children first, so that unload bookkeeping never sees a half-destroyed parent.
  root.reset();
  queue.clear();
  vm.reset();
  avm2.reset();
}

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
        if (p.hasCharacter && (!p.move || !occupied) && !(tag.code != tag::PlaceObject && occupied && !p.move)) {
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
        t->html = rec->html;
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
        vm->setVariable(t.variable, parent, avm1::Value(t.text));
      else
        t.text = vm->toString(v);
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
    --textFields;
  }
}

void Player::Impl::removeChild(MovieClip& parent, int depth) {
  auto obj = parent.take(depth);
  if (!obj) return;
  detach(*obj, obj);
  obj->parent = nullptr;
}

void Player::Impl::reconcile(MovieClip& clip) {
  // Timeline-owned children not in the state, or standing there as another instance, go.
  std::vector<int> gone;
  for (const auto& c : clip.children) {
    if (!c->timelineOwned) continue;
    auto it = clip.state.find(c->depthValue);
    if (it == clip.state.end() || it->second.characterId != c->charId ||
        it->second.placedBy != c->placedBy)
      gone.push_back(c->depthValue);
  }
  for (int d : gone) removeChild(clip, d);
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

void Player::Impl::queueFrame(MovieClip& clip, int frame) {
  if (def->avm2) {
    if (avm2 && &clip == root.get()) avm2Frames.push_back(frame);
    else if (avm2 && clip.timeline) avm2ClipFrames.emplace_back(clip.weak_from_this(), frame);
    return;
  }
  if (!clip.timeline) return;
  for (const TagRef& t : clip.timeline->frames[frame].actions)
    enqueue(clip.weak_from_this(), t.body);
}

void Player::Impl::queueFirstFrames(MovieClip& clip) {
  for (auto& c : clip.children) {
    MovieClip* child = c->asClip();
    if (!child || !child->firstActionsPending) continue;
    child->firstActionsPending = false;
    if (child->clipEvents & rt::kEventLoad) queueClipEvent(*child, rt::kEventLoad);
    queueFrame(*child, 0);
    queueFirstFrames(*child);
  }
}

void Player::Impl::queueClipEvent(DisplayObject& obj, std::uint32_t event, std::uint8_t key,
                                  const std::shared_ptr<DisplayObject>& hold) {
  if (def->avm2) return;
  for (const auto& a : obj.clipActions) {
    if (!(a.events & event)) continue;
    if (event == rt::kEventKeyPress && a.keyCode != key) continue;
    Queued q;
    q.target = obj.weak_from_this();
    q.code = a.actions;
    if (event == rt::kEventUnload) {
      // The removed subtree's top keeps every object of it, and the parent links between
      // them, alive until the event has run.
      q.keepAlive = true;
      q.hold = hold ? hold : obj.shared_from_this();
      q.target = obj.weak_from_this();
    }
    queue.push_back(std::move(q));
  }
}

void Player::Impl::enqueueHandler(DisplayObject& obj, const char* name) {
  if (def->avm2 || !obj.vars) return;
  avm1::Value fn = vm->handler(obj, name);
  if (fn.isUndefined()) return;
  Queued q;
  q.target = obj.weak_from_this();
  q.method = std::move(fn);
  queue.push_back(std::move(q));
}

bool Player::Impl::hasMouseHandlers(DisplayObject& obj) {
  if (!obj.vars || def->avm2) return false;
  for (const char* n : {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut",
                        "onDragOver", "onDragOut"})
    if (!vm->handler(obj, n).isUndefined()) return true;
  return false;
}

int Player::Impl::addInterval(avm1::Value fn, avm1::Value self, std::vector<avm1::Value> args,
                              double periodMs, bool once) {
  if (intervals.size() >= kMaxIntervals) return 0;
  Interval iv;
  iv.fn = std::move(fn);
  iv.self = std::move(self);
  iv.args = std::move(args);
  iv.periodMs = std::max(periodMs, 10.0);
  iv.dueMs = clockMs + iv.periodMs;
  iv.once = once;
  const int id = nextIntervalId++;
  intervals.emplace(id, std::move(iv));
  return id;
}

void Player::Impl::runIntervals() {
  const double rate = def->header.frameRate;
  clockMs += rate > 0 ? std::max(1000.0 / rate, 10.0) : 10.0;
  std::vector<int> ids;
  for (const auto& [id, iv] : intervals) ids.push_back(id);
  for (int id : ids) {
    for (int n = 0; n < 10; ++n) {  // a late interval catches up a little, then skips
      auto it = intervals.find(id);
      if (it == intervals.end() || it->second.dueMs > clockMs || vm->exhausted()) break;
      it->second.dueMs += it->second.periodMs;
      Interval iv = it->second;
      if (iv.once) intervals.erase(it);
      avm1::Value fn = iv.fn;
      if (fn.isString()) fn = vm->getMember(iv.self, fn.rawString());
      vm->call(fn, iv.self, iv.args);
    }
    auto it = intervals.find(id);
    if (it != intervals.end() && it->second.dueMs <= clockMs) it->second.dueMs = clockMs + it->second.periodMs;
  }
}

void Player::Impl::resetBudget() {
  vm->resetBudget(budget);
  if (avm2) avm2->resetBudget(budget);
}

void Player::Impl::runAvm2Frames() {
  while (avm2 && !avm2Frames.empty()) {
    const int f = avm2Frames.front();
    avm2Frames.pop_front();
    if (!avm2->exhausted()) avm2->enterFrame(def->root, f);
  }
  while (avm2 && !avm2ClipFrames.empty()) {
    auto [weak, f] = avm2ClipFrames.front();
    avm2ClipFrames.pop_front();
    auto obj = weak.lock();
    if (obj && !obj->removed && obj->asClip() && !avm2->exhausted()) avm2->clipFrame(*obj->asClip(), f);
  }
}

void Player::Impl::runQueue() {
  if (runningQueue) return;  // a script's goto queues behind the running list
  runningQueue = true;
  runAvm2Frames();
  while (!queue.empty()) {
    Queued q = std::move(queue.front());
    queue.pop_front();
    std::shared_ptr<DisplayObject> target = q.target.lock();
    if (!target || (target->removed && !q.keepAlive)) continue;
    if (vm->exhausted()) continue;
    if (!q.method.isUndefined())
      vm->call(q.method, avm1::Value::clip(target), {});
    else
      vm->runBlock(q.code, target);
  }
  runningQueue = false;
  if (textFields > 0) syncTextFields(*root);
}

void Player::Impl::syncTextFields(DisplayObject& top) {
  // Gather first: reading a variable must not meet a tree that changes under it.
  std::vector<std::shared_ptr<rt::TextField>> fields;
  std::function<void(DisplayObject&)> walk = [&](DisplayObject& obj) {
    if (obj.kind == DisplayObject::Kind::Text) {
      fields.push_back(std::static_pointer_cast<rt::TextField>(obj.shared_from_this()));
    } else if (MovieClip* c = obj.asClip()) {
      for (auto& ch : c->children) walk(*ch);
    } else if (obj.kind == DisplayObject::Kind::Button) {
      for (auto& ch : static_cast<rt::Button&>(obj).shown) walk(*ch);
    }
  };
  walk(top);
  ++vm->callsBlocked;
  for (auto& t : fields) {
    if (t->variable.empty() || !t->parent || t->removed) continue;
    const avm1::Value v = vm->getVariable(t->variable, *t->parent);
    if (!v.isUndefined()) t->text = vm->toString(v);
  }
  --vm->callsBlocked;
}

void Player::Impl::collectClips(DisplayObject& obj, std::vector<std::weak_ptr<DisplayObject>>& out) {
  if (MovieClip* c = obj.asClip()) {
    out.push_back(c->weak_from_this());
    for (auto& ch : c->children) collectClips(*ch, out);
  } else if (obj.kind == DisplayObject::Kind::Button) {
    for (auto& ch : static_cast<rt::Button&>(obj).shown) collectClips(*ch, out);
  } else if (obj.clipEvents) {
    out.push_back(obj.weak_from_this());
  }
}

// ---- rt::MovieClip helpers ------------------------------------------------------------

namespace rt {

std::shared_ptr<DisplayObject> MovieClip::childAt(int d) const {
  auto it = std::lower_bound(children.begin(), children.end(), d,
                             [](const auto& c, int v) { return c->depthValue < v; });
  return it != children.end() && (*it)->depthValue == d ? *it : nullptr;
}

namespace {
std::string folded(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}
}  // namespace

std::shared_ptr<DisplayObject> MovieClip::childNamed(const std::string& n, bool foldCase) const {
  auto it = byName_.find(folded(n));
  if (it == byName_.end()) return nullptr;
  for (const auto& [depth, c] : it->second)
    if (foldCase || c->name == n) return c->shared_from_this();
  return nullptr;
}

void MovieClip::index(DisplayObject& child) {
  child.indexedAs = folded(child.name);
  byName_[child.indexedAs][child.depthValue] = &child;
}

void MovieClip::unindex(DisplayObject& child) {
  auto it = byName_.find(child.indexedAs);
  if (it == byName_.end()) return;
  auto at = it->second.find(child.depthValue);
  if (at != it->second.end() && at->second == &child) it->second.erase(at);
  if (it->second.empty()) byName_.erase(it);
}

void MovieClip::insert(std::shared_ptr<DisplayObject> obj) {
  auto it = std::lower_bound(children.begin(), children.end(), obj->depthValue,
                             [](const auto& c, int v) { return c->depthValue < v; });
  if (it != children.end() && (*it)->depthValue == obj->depthValue) {
    unindex(**it);
    index(*obj);
    *it = std::move(obj);
  } else {
    index(*obj);
    children.insert(it, std::move(obj));
  }
}

std::shared_ptr<DisplayObject> MovieClip::take(int d) {
  auto it = std::lower_bound(children.begin(), children.end(), d,
                             [](const auto& c, int v) { return c->depthValue < v; });
  if (it == children.end() || (*it)->depthValue != d) return nullptr;
  auto obj = std::move(*it);
  children.erase(it);
  unindex(*obj);
  return obj;
}

void MovieClip::rename(DisplayObject& child, std::string n) {
  const bool inList = childAt(child.depthValue).get() == &child;
  if (inList) unindex(child);
  child.name = std::move(n);
  if (inList) index(child);
}

void setName(DisplayObject& obj, std::string name) {
  if (MovieClip* p = obj.parent ? obj.parent->asClip() : nullptr)
    p->rename(obj, std::move(name));
  else
    obj.name = std::move(name);
}

}  // namespace rt

// ---- Player ---------------------------------------------------------------------------

Player::Player(std::shared_ptr<const Definition> movie)
    : d_(std::make_unique<Impl>(*this, std::move(movie))) {}

Player::~Player() = default;

const Definition& Player::definition() const { return *d_->def; }
void Player::setHooks(PlayerHooks hooks) { d_->hooks = std::move(hooks); }
void Player::setSoundSink(SoundSink* sink) { d_->sink = sink; }
void Player::setGeometry(const ShapeGeometry* geometry) { d_->geometry = geometry; }
void Player::setInstructionBudget(std::size_t actions) { d_->budget = std::max<std::size_t>(actions, 1); }
void Player::setLoop(bool loop) { d_->loop = loop; }
void Player::setUrl(const std::string& url) { d_->url = url; }
void Player::setStorageFolder(const std::string& folder) { d_->storageFolder = folder; }
bool Player::loop() const { return d_->loop; }

void Player::start() {
  if (d_->started) return;
  d_->started = true;
  d_->resetBudget();
  d_->goTo(*d_->root, 0, true);
  d_->runQueue();
  if (d_->avm2) d_->avm2->frameDone();
}

int Player::frameCount() const { return static_cast<int>(d_->def->root.frames.size()); }
int Player::currentFrame() const { return std::max(d_->root->frame, 0); }
bool Player::playing() const { return d_->root->playing; }

void Player::play() {
  start();
  d_->setPlaying(*d_->root, true);
}

void Player::stop() {
  start();
  d_->setPlaying(*d_->root, false);
}

void Player::gotoFrame(int frame) {
  start();
  d_->resetBudget();
  d_->goTo(*d_->root, frame, false);
  d_->runQueue();
}

void Player::advance() {
  Impl& d = *d_;
  if (!d.started) {
    start();
    return;
  }
  d.resetBudget();
  std::vector<std::weak_ptr<DisplayObject>> clips;
  d.collectClips(*d.root, clips);
  for (auto& w : clips) {
    auto obj = w.lock();
    if (!obj || obj->removed) continue;
    MovieClip* clip = obj->asClip();
    if (clip && clip->playing && clip->timeline) {
      const int count = static_cast<int>(clip->timeline->frames.size());
      int next = clip->frame + 1;
      if (next >= count) {
        if (clip == d.root.get() && !d.loop) {
          d.setPlaying(*clip, false);
          next = clip->frame;
        } else {
          next = 0;
        }
      }
      if (next != clip->frame) d.goTo(*clip, next, true);
    }
    if (obj->clipEvents & rt::kEventEnterFrame) d.queueClipEvent(*obj, rt::kEventEnterFrame);
    if (clip) d.enqueueHandler(*obj, "onEnterFrame");
  }
  if (d.avm2) d.avm2->tick();
  d.deliverLoads();  // after the step, so that a movie loaded now shows its first frame
  d.runQueue();
  if (d.avm2) d.avm2->frameDone();
  d.runIntervals();
  if (d.vm && !d.netStreams.empty())
    avm1::tickNetStreams(*d.vm, 1000.0 / std::max(1.0, d.def->header.frameRate));
  d.runQueue();
}

double Player::frameRate() const { return d_->def->header.frameRate; }
Rect Player::stage() const { return d_->def->header.frameSize; }
Rgba Player::background() const { return d_->background; }
bool Player::scriptsEnabled() const { return !d_->def->avm2; }
const DisplayNode& Player::root() const { return *d_->root; }

std::string Player::variable(const std::string& path) {
  start();
  const avm1::Value v = d_->vm->getVariable(path, *d_->root);
  return v.isUndefined() ? std::string() : d_->vm->toString(v);
}

void Player::setVariable(const std::string& path, const std::string& value) {
  start();
  d_->vm->setVariable(path, *d_->root, avm1::Value(value));
  if (d_->textFields > 0) d_->syncTextFields(*d_->root);
}

std::uint64_t Player::framesApplied() const { return d_->framesApplied; }

bool Player::streamPacing() const { return d_->root->streamActive && d_->root->playing; }

std::optional<int> Player::streamTargetFrame() const {
  if (!streamPacing() || !d_->sink) return std::nullopt;
  const auto heard = d_->sink->streamClock(0);
  if (!heard) return std::nullopt;
  return d_->root->streamFirstFrame + avm1::clampToInt(std::min(*heard, 1e9));
}

}  // namespace movie
