// The scripts part: the action queue, handlers, intervals and the text fields' variables.
#include <QtGlobal>
#include <algorithm>
#include <functional>

#include "avm1/clip_members.h"
#include "avm1/loading_classes.h"
#include "avm1/text_runs.h"
#include "avm1/vm.h"
#include "avm2/engine.h"
#include "movie/reader.h"
#include "player_impl.h"

namespace movie {

using rt::DepthState;
using rt::DisplayObject;
using rt::MovieClip;
using rt::PlaceState;

void Player::Impl::queueFrame(MovieClip& clip, int frame) {
  if (def->avm2) {
    if (avm2 && &clip == root.get())
      avm2Frames.push_back(frame);
    else if (avm2 && clip.timeline)
      avm2ClipFrames.emplace_back(clip.weak_from_this(), frame);
    return;
  }
  if (!clip.timeline) return;
  for (const TagRef& t : clip.timeline->frames[frame].actions) enqueue(clip.weak_from_this(), t.body);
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
  for (const char* n :
       {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver", "onDragOut"})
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
  const double rate = owner.frameRate();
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
      markDisplayChanged();
      vm->call(fn, iv.self, iv.args);
    }
    auto it = intervals.find(id);
    if (it != intervals.end() && it->second.dueMs <= clockMs)
      it->second.dueMs = clockMs + it->second.periodMs;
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
  if (!queue.empty() || !avm2Frames.empty() || !avm2ClipFrames.empty()) markDisplayChanged();  // scripts run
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
  if (fieldsToSync()) syncTextFields(*root);
}

bool Player::Impl::fieldsToSync() const { return textFields > 0 || (vm && vm->fieldsBound); }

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
    if (v.isUndefined()) continue;
    if (avm1::showBound(*vm, *t, vm->toString(v))) markDisplayChanged();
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

void Player::Impl::flushSharedObjects() {
  if (vm) avm1::flushSharedObjects(*vm);
}

}  // namespace movie
