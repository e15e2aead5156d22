// Buttons and the mouse: hit areas, the button state machine, clip mouse events, keys.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "avm1/clip_members.h"
#include "avm1/vm.h"
#include "avm2/engine.h"
#include "movie/decode/character.h"
#include "movie/reader.h"
#include "avm1/lib.h"
#include "avm1/text_runs.h"
#include "player_impl.h"

namespace movie {

using rt::DisplayObject;
using rt::MovieClip;
using MouseState = rt::DisplayObject::MouseState;

namespace {

void mapPoint(const Matrix& m, double x, double y, double& ox, double& oy) {
  ox = m.a * x + m.c * y + m.tx;
  oy = m.b * x + m.d * y + m.ty;
}

std::optional<Rect> unite(std::optional<Rect> a, std::optional<Rect> b) {
  if (!a) return b;
  if (!b) return a;
  return Rect{std::min(a->xmin, b->xmin), std::max(a->xmax, b->xmax), std::min(a->ymin, b->ymin),
              std::max(a->ymax, b->ymax)};
}

Rect transformRect(const Rect& r, const Matrix& m) {
  double xs[4], ys[4];
  mapPoint(m, r.xmin, r.ymin, xs[0], ys[0]);
  mapPoint(m, r.xmax, r.ymin, xs[1], ys[1]);
  mapPoint(m, r.xmin, r.ymax, xs[2], ys[2]);
  mapPoint(m, r.xmax, r.ymax, xs[3], ys[3]);
  return Rect{avm1::clampToInt(std::floor(*std::min_element(xs, xs + 4))),
              avm1::clampToInt(std::ceil(*std::max_element(xs, xs + 4))),
              avm1::clampToInt(std::floor(*std::min_element(ys, ys + 4))),
              avm1::clampToInt(std::ceil(*std::max_element(ys, ys + 4)))};
}

}  // namespace

const rt::ButtonDef* Player::Impl::buttonDef(std::uint16_t id) {
  auto it = buttons.find({def.get(), id});
  if (it != buttons.end()) return &it->second;
  const TagRef* tag = def->library.find(id);
  if (characterKind(tag) != CharacterKind::Button) return nullptr;
  return &buttons.emplace(std::pair{def.get(), id}, rt::readButton(*tag, def->library)).first->second;
}

namespace {
// A script's state may hold anything, the button itself included: one is shown or hit-tested
// only while it is no ancestor of the button and the tree stays within the nesting limit.
constexpr int kMaxStateNesting = 256;

int heightOf(const DisplayObject& n, int limit) {
  if (limit <= 0) return 1;
  int h = 0;
  if (const MovieClip* c = n.asClip())
    for (const auto& k : c->children) h = std::max(h, heightOf(*k, limit - 1));
  else if (n.kind == DisplayObject::Kind::Button)
    for (const auto& k : static_cast<const rt::Button&>(n).shown) h = std::max(h, heightOf(*k, limit - 1));
  return h + 1;
}

bool stateFits(const rt::Button& b, const DisplayObject& state) {
  int above = 0;
  for (const DisplayObject* a = &b; a; a = a->parent)
    if (a == &state || ++above > kMaxStateNesting) return false;
  return above + heightOf(state, kMaxStateNesting + 1 - above) <= kMaxStateNesting;
}

// Hit states stand off the list, each holding what may hold further buttons: tests through
// them nest at most this deep.
constexpr int kMaxHitStateNesting = 16;
thread_local int hitStateNesting = 0;

constexpr std::uint8_t kStateBits[] = {rt::ButtonRecord::kUp, rt::ButtonRecord::kOver,
                                       rt::ButtonRecord::kDown, rt::ButtonRecord::kHit};
}  // namespace

void Player::Impl::buildRecords(rt::Button& b, std::uint8_t bit, DisplayObject& into,
                                std::vector<std::shared_ptr<DisplayObject>>& list) {
  if (!b.def) return;
  for (const auto& rec : b.def->records) {
    if (!(rec.states & bit)) continue;
    if (nestsTooDeep(b, rec.characterId)) continue;
    auto obj = create(rec.characterId);
    if (!obj) continue;
    obj->depthValue = rec.depth;
    obj->matrixValue = rec.matrix;
    obj->cxformValue = rec.cxform;
    obj->filtersValue = rec.filters;
    obj->blendValue = rec.blendMode;
    obj->parent = &into;
    obj->as3Announced = true;
    auto at = std::lower_bound(list.begin(), list.end(), obj->depthValue,
                               [](const auto& c, int v) { return c->depthValue < v; });
    list.insert(at, obj);
    if (MovieClip* clip = obj->asClip()) {
      goTo(*clip, 0, true, false);
      clip->firstActionsPending = false;
      queueFrame(*clip, 0);
    }
  }
}

void Player::Impl::buildButtonState(rt::Button& b) {
  markDisplayChanged();
  for (auto& c : b.shown) {
    // A script's state stays whole for the next time it is shown.
    if (std::find(b.states.begin(), b.states.end(), c) == b.states.end()) detach(*c, c);
    c->parent = nullptr;
  }
  b.shown.clear();
  int state = 0;
  if (b.mouseState == MouseState::OverUp || b.mouseState == MouseState::OutDown) state = 1;
  if (b.mouseState == MouseState::OverDown) state = 2;
  if (b.scriptStates) {
    if (const auto& shown = b.states[std::size_t(state)]; shown && stateFits(b, *shown)) {
      shown->parent = &b;
      shown->removed = false;
      b.shown.push_back(shown);
    }
    return;
  }
  buildRecords(b, kStateBits[state], b, b.shown);
}

void Player::Impl::makeButtonStates(rt::Button& b) {
  if (b.scriptStates) return;
  MovieScope scope(*this, b);
  for (std::size_t i = 0; i < 4; ++i) {
    // Each state is a container of its records, as a script's Sprite would hold them.
    auto box = std::make_shared<MovieClip>();
    box->timelineOwned = false;
    box->playing = false;
    box->frame = 0;
    box->as3Announced = true;
    std::vector<std::shared_ptr<DisplayObject>> list;
    buildRecords(b, kStateBits[i], *box, list);
    for (auto& obj : list) box->insert(obj);
    b.states[i] = box;
  }
  // The records drawn so far give way to the state objects.
  for (auto& c : b.shown) {
    detach(*c, c);
    c->parent = nullptr;
  }
  b.shown.clear();
  b.scriptStates = true;
  buildButtonState(b);
}

void Player::Impl::setButtonState(rt::Button& b, int state, DisplayObject* to) {
  if (state < 0 || state > 3) return;
  makeButtonStates(b);
  std::shared_ptr<DisplayObject> node = to ? to->shared_from_this() : nullptr;
  // A state cannot hold the button itself or what holds it.
  for (const DisplayObject* a = &b; node && a; a = a->parent)
    if (a == node.get()) return;
  if (node && node->parent && node->parent != &b) {
    // It leaves the list it stood on; one shown inside another button stays there.
    MovieClip* old = node->parent->asClip();
    if (!old) return;
    old->take(node->depthValue);
    node->parent = nullptr;
  }
  b.states[std::size_t(state)] = std::move(node);
  buildButtonState(b);
}

void Player::Impl::setMouseState(DisplayObject& obj, MouseState s) {
  if (obj.mouseState == s) return;
  obj.mouseState = s;
  if (obj.kind == DisplayObject::Kind::Button) buildButtonState(static_cast<rt::Button&>(obj));
}

std::optional<Rect> Player::Impl::characterBounds(std::uint16_t id) const {
  if (geometry)
    if (auto b = geometry->of(def->library).bounds(id)) return b;
  const TagRef* tag = def->library.find(id);
  if (!tag) return std::nullopt;
  return declaredBounds(*tag);
}

bool Player::Impl::hitCharacter(std::uint16_t id, std::uint16_t ratio, double x, double y,
                                int nesting) const {
  const TagRef* tag = def->library.find(id);
  if (!tag || nesting > kMaxNesting) return false;
  const CharacterKind kind = characterKind(tag->code);
  if (kind == CharacterKind::Sprite) {
    // A sprite inside a hit area: its first frame's content.
    const Timeline* tl = def->timeline(id);
    if (!tl || tl->frames.empty()) return false;
    auto state = const_cast<Impl*>(this)->stateAt(*tl, 0);
    for (const auto& [d, p] : state) {
      auto inv = p.matrix.inverted();
      if (!inv) continue;
      double lx, ly;
      mapPoint(*inv, x, y, lx, ly);
      if (hitCharacter(p.characterId, p.ratio, lx, ly, nesting + 1)) return true;
    }
    return false;
  }
  if (kind == CharacterKind::Button) {
    const rt::ButtonDef* b = const_cast<Impl*>(this)->buttonDef(id);
    if (!b) return false;
    for (const auto& rec : b->records) {
      if (!(rec.states & rt::ButtonRecord::kHit)) continue;
      auto inv = rec.matrix.inverted();
      if (!inv) continue;
      double lx, ly;
      mapPoint(*inv, x, y, lx, ly);
      if (hitCharacter(rec.characterId, 0, lx, ly, nesting + 1)) return true;
    }
    return false;
  }
  if (geometry) {
    switch (kind) {
      case CharacterKind::Shape:
      case CharacterKind::MorphShape:
      case CharacterKind::StaticText:
      case CharacterKind::EditText:
        return geometry->of(def->library).hitTest(id, x, y, ratio);
      default:
        break;
    }
  }
  auto b = characterBounds(id);
  return b && x >= b->xmin && x <= b->xmax && y >= b->ymin && y <= b->ymax;
}

bool Player::Impl::hitTest(const DisplayObject& obj, double x, double y, bool buttonHitArea) const {
  // (x, y) in obj's own coordinates.
  MovieScope scope(const_cast<Impl&>(*this), obj);
  if (obj.kind == DisplayObject::Kind::Button && buttonHitArea) {
    const auto& b = static_cast<const rt::Button&>(obj);
    if (!b.scriptStates) return hitCharacter(obj.charId, 0, x, y);
    // A script's hit state, in the button's space through its own matrix.
    const auto& hit = b.states[3];
    const auto inv = hit && stateFits(b, *hit) ? hit->matrixValue.inverted() : std::nullopt;
    if (!inv || hitStateNesting >= kMaxHitStateNesting) return false;
    double lx, ly;
    mapPoint(*inv, x, y, lx, ly);
    ++hitStateNesting;
    const bool hitHere = hitTest(*hit, lx, ly, true);
    --hitStateNesting;
    return hitHere;
  }
  if (const Rect* box = obj.scrollRect()) {
    // A scrolled object is hit only inside its box, on what the box shows.
    if (x < 0 || y < 0 || x >= box->width() || y >= box->height()) return false;
    x += box->xmin;
    y += box->ymin;
  }
  auto childHit = [&](const std::vector<std::shared_ptr<DisplayObject>>& list) {
    for (const auto& c : list) {
      if (!c->visibleValue || c->clipDepthValue) continue;
      auto inv = c->matrixValue.inverted();
      if (!inv) continue;
      double lx, ly;
      mapPoint(*inv, x, y, lx, ly);
      if (hitTest(*c, lx, ly, true)) return true;
    }
    return false;
  };
  // A script's bitmap answers by its box.
  if (obj.pixels && x >= 0 && y >= 0 && x < obj.pixels->width * 20.0 && y < obj.pixels->height * 20.0)
    return true;
  // A script drawing answers by its shape where the renderer can tell, else by its box.
  auto drawingHit = [&](const rt::DrawingLayer* d) {
    if (!d || !d->bounds || x < d->bounds->xmin || x > d->bounds->xmax || y < d->bounds->ymin ||
        y > d->bounds->ymax)
      return false;
    const auto exact = geometry ? geometry->hitsDrawing(d->content, x, y) : std::nullopt;
    return exact.value_or(true);
  };
  if (const MovieClip* mc = obj.asClip()) {
    if (drawingHit(mc->drawingLayer.get())) return true;
    return childHit(mc->children);
  }
  if (obj.kind == DisplayObject::Kind::Button) return childHit(static_cast<const rt::Button&>(obj).shown);
  if (obj.kind == DisplayObject::Kind::Text) {
    const Rect& b = static_cast<const rt::TextField&>(obj).bounds;
    return x >= b.xmin && x <= b.xmax && y >= b.ymin && y <= b.ymax;
  }
  if (drawingHit(obj.leafDrawing.get())) return true;
  return !obj.characterCleared && hitCharacter(obj.charId, obj.ratioValue, x, y);
}

std::optional<Rect> Player::Impl::objectBounds(const DisplayObject& obj, const Matrix& toSpace) const {
  MovieScope scope(const_cast<Impl&>(*this), obj);
  // A scrolled object is the size of its box.
  if (const Rect* box = obj.scrollRect())
    return transformRect(Rect{0, box->width(), 0, box->height()}, toSpace);
  std::optional<Rect> out;
  auto over = [&](const std::vector<std::shared_ptr<DisplayObject>>& list) {
    for (const auto& c : list) out = unite(out, objectBounds(*c, c->matrixValue.then(toSpace)));
  };
  if (obj.pixels && obj.pixels->width > 0 && obj.pixels->height > 0)
    out = transformRect(Rect{0, Twips(obj.pixels->width * 20), 0, Twips(obj.pixels->height * 20)}, toSpace);
  if (const MovieClip* mc = obj.asClip()) {
    if (mc->drawingLayer && mc->drawingLayer->bounds)
      out = unite(out, transformRect(*mc->drawingLayer->bounds, toSpace));
    over(mc->children);
  } else if (obj.kind == DisplayObject::Kind::Button) {
    over(static_cast<const rt::Button&>(obj).shown);
  } else if (obj.kind == DisplayObject::Kind::Text) {
    out = transformRect(static_cast<const rt::TextField&>(obj).bounds, toSpace);
  } else {
    if (auto b = obj.characterCleared ? std::nullopt : characterBounds(obj.charId))
      out = transformRect(*b, toSpace);
    if (obj.leafDrawing && obj.leafDrawing->bounds)
      out = unite(out, transformRect(*obj.leafDrawing->bounds, toSpace));
  }
  return out;
}

std::shared_ptr<DisplayObject> Player::Impl::findMouseTarget(DisplayObject& obj, double x, double y,
                                                             const Matrix& parentWorld) {
  MovieClip* mc = obj.asClip();
  if (!mc) return nullptr;
  for (auto it = mc->children.rbegin(); it != mc->children.rend(); ++it) {
    DisplayObject& c = **it;
    if (!c.visibleValue || c.clipDepthValue) continue;
    const Matrix world = c.matrixValue.then(parentWorld);
    auto inv = world.inverted();
    if (!inv) continue;
    double lx, ly;
    mapPoint(*inv, x, y, lx, ly);
    if (c.kind == DisplayObject::Kind::Button) {
      if (hitTest(c, lx, ly, true)) return *it;
      continue;
    }
    if (c.asClip()) {
      if (((c.clipEvents & rt::kButtonLikeEvents) && !def->avm2) || hasMouseHandlers(c)) {
        if (hitTest(c, lx, ly, false)) return *it;
        continue;
      }
      if (auto found = findMouseTarget(c, x, y, world)) return found;
    }
  }
  return nullptr;
}

void Player::Impl::buttonTransition(DisplayObject& target, std::uint16_t condition, std::uint32_t clipEvent,
                                    int soundSlot) {
  // Handler methods set by scripts, for buttons and clips alike.
  const char* method = nullptr;
  switch (condition) {
    case rt::kIdleToOverUp:
      method = "onRollOver";
      break;
    case rt::kOverUpToIdle:
      method = "onRollOut";
      break;
    case rt::kOverUpToOverDown:
      method = "onPress";
      break;
    case rt::kOverDownToOverUp:
      method = "onRelease";
      break;
    case rt::kOutDownToIdle:
      method = "onReleaseOutside";
      break;
    case rt::kOverDownToOutDown:
    case rt::kOverDownToIdle:
      method = "onDragOut";
      break;
    case rt::kOutDownToOverDown:
      method = "onDragOver";
      break;
    default:
      break;
  }
  if (method) enqueueHandler(target, method);
  if (target.kind == DisplayObject::Kind::Button) {
    auto& b = static_cast<rt::Button&>(target);
    if (!b.def) return;
    if (soundSlot >= 0 && sink && b.def->sounds[soundSlot].sound)
      sink->startSound(*b.def->sounds[soundSlot].sound, b.def->sounds[soundSlot].info);
    if (def->avm2 || !b.parent) return;
    auto timeline = b.parent->shared_from_this();
    for (const auto& a : b.def->actions)
      if (a.conditions & condition) enqueue(timeline, a.actions);
  } else {
    queueClipEvent(target, clipEvent);
  }
}

void Player::Impl::updateHover() {
  std::shared_ptr<DisplayObject> now;
  if (mouseInside) now = findMouseTarget(*treeTop, mouseX, mouseY, Matrix{});
  auto old = hover.lock();
  if (old && old->removed) old.reset();
  auto p = pressed.lock();
  if (p && p->removed) p.reset(), pressed.reset();
  if (mouseIsDown && p) {
    const bool menu = p->kind == DisplayObject::Kind::Button && static_cast<rt::Button&>(*p).def &&
                      static_cast<rt::Button&>(*p).def->trackAsMenu;
    if (now == p && p->mouseState == MouseState::OutDown) {
      setMouseState(*p, MouseState::OverDown);
      buttonTransition(*p, rt::kOutDownToOverDown, rt::kEventDragOver, -1);
    } else if (now != p && p->mouseState == MouseState::OverDown) {
      if (menu) {
        setMouseState(*p, MouseState::Idle);
        buttonTransition(*p, rt::kOverDownToIdle, rt::kEventDragOut, 0);
        pressed.reset();
      } else {
        setMouseState(*p, MouseState::OutDown);
        buttonTransition(*p, rt::kOverDownToOutDown, rt::kEventDragOut, -1);
      }
    }
  } else if (mouseIsDown && now && now != old && now->kind == DisplayObject::Kind::Button) {
    auto& b = static_cast<rt::Button&>(*now);
    if (b.def && b.def->trackAsMenu && now->mouseState == MouseState::Idle) {
      setMouseState(*now, MouseState::OverDown);
      buttonTransition(*now, rt::kIdleToOverDown, 0, -1);
      pressed = now;
    }
  } else if (!mouseIsDown && now != old) {
    if (old && old->mouseState != MouseState::Idle) {
      setMouseState(*old, MouseState::Idle);
      buttonTransition(*old, rt::kOverUpToIdle, rt::kEventRollOut, 0);
    }
    if (now) {
      setMouseState(*now, MouseState::OverUp);
      buttonTransition(*now, rt::kIdleToOverUp, rt::kEventRollOver, 1);
    }
  }
  hover = now;
}

void Player::mouseMove(double x, double y) {
  start();
  Impl& d = *d_;
  d.markDisplayChanged();  // hover states, drags and the movie's mouse listeners
  d.mouseX = x;
  d.mouseY = y;
  d.mouseInside = true;
  d.resetBudget();
  d.updateDrag();
  d.updateHover();
  d.broadcastMouse(rt::kEventMouseMove, "onMouseMove");
  if (d.avm2) d.as3Mouse("mouseMove");
}

// Every clip hears the mouse: its clip event when it has one, and a handler set by script.
void Player::Impl::broadcastMouse(std::uint32_t event, const char* handler) {
  std::vector<std::weak_ptr<DisplayObject>> clips;
  collectClips(*root, clips);
  for (auto& w : clips)
    if (auto c = w.lock()) {
      if (c->clipEvents & event) queueClipEvent(*c, event);
      enqueueHandler(*c, handler);
    }
  runQueue();
  if (vm) avm1::broadcastToListeners(*vm, "Mouse", handler);
}

std::shared_ptr<DisplayObject> Player::Impl::findTextField(DisplayObject& obj, double x, double y,
                                                           const Matrix& parentWorld) {
  MovieClip* mc = obj.asClip();
  if (!mc) return nullptr;
  for (auto it = mc->children.rbegin(); it != mc->children.rend(); ++it) {
    DisplayObject& c = **it;
    if (!c.visibleValue || c.clipDepthValue) continue;
    const Matrix world = c.matrixValue.then(parentWorld);
    if (c.kind == DisplayObject::Kind::Text) {
      auto& t = static_cast<rt::TextField&>(c);
      auto inv = world.inverted();
      if (!inv || t.readOnly || t.html) continue;
      double lx, ly;
      mapPoint(*inv, x, y, lx, ly);
      if (lx >= t.bounds.xmin && lx <= t.bounds.xmax && ly >= t.bounds.ymin && ly <= t.bounds.ymax)
        return *it;
    } else if (c.asClip()) {
      if (auto found = findTextField(c, x, y, world)) return found;
    }
  }
  return nullptr;
}

void Player::Impl::moveFocus(const std::shared_ptr<rt::DisplayObject>& to) {
  auto from = focusText.lock();
  focusText = to;
  if (from == to) return;
  if (from && !from->removed) enqueueHandler(*from, "onKillFocus");
  if (to) enqueueHandler(*to, "onSetFocus");
  runQueue();
  // Selection's listeners hear onSetFocus(old, new); a copy of the list, so that a listener
  // that adds or removes listeners changes only the next round.
  if (!vm || def->avm2) return;
  const avm1::Value sel = vm->getMember(avm1::Value(vm->global()), "Selection");
  const avm1::Value list = sel.isObject() ? vm->getMember(sel, "__listeners__") : avm1::Value();
  if (!list.isObject() || !list.object()->isArray) return;
  const std::vector<avm1::Value> listeners = list.object()->elements;
  const avm1::Value oldFocus = from && !from->removed ? avm1::Value::clip(from) : avm1::Value::null();
  const avm1::Value newFocus = to ? avm1::Value::clip(to) : avm1::Value::null();
  for (const avm1::Value& l : listeners) {
    const avm1::Value fn = vm->getMember(l, "onSetFocus");
    if (fn.isObject() && fn.object()->isFunction()) vm->call(fn, l, {oldFocus, newFocus});
  }
}

void Player::Impl::editFocused(const std::string& insert, bool backspace) {
  auto obj = focusText.lock();
  if (avm2) {  // ActionScript 3 fields keep their own text and formats
    if (DisplayObject* f = scriptHost ? scriptHost->focus() : nullptr;
        f && f->kind == DisplayObject::Kind::Text)
      avm2->typed(*f, insert, backspace);
    runQueue();
    return;
  }
  if (!obj || obj->removed || obj->kind != DisplayObject::Kind::Text) return;
  auto& t = static_cast<rt::TextField&>(*obj);
  const std::size_t before = t.text.size();
  if (backspace) {
    if (t.text.empty()) return;
    std::size_t at = t.text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(t.text[at]) & 0xC0) == 0x80) --at;  // whole UTF-8 character
    t.text.erase(at);
  } else {
    std::string add;
    for (char ch : insert)
      if (static_cast<unsigned char>(ch) >= 32 || (ch == '\r' && t.multiline)) add += ch;
    if (add.empty()) return;
    std::size_t chars = 0;
    for (char ch : t.text) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    for (std::size_t i = 0; i < add.size();) {
      std::size_t n = 1;
      while (i + n < add.size() && (static_cast<unsigned char>(add[i + n]) & 0xC0) == 0x80) ++n;
      if (t.maxLength && chars >= t.maxLength) break;
      t.text.append(add, i, n);
      ++chars;
      i += n;
    }
  }
  avm1::fitTextRuns(t, false);  // what was typed takes the new-text format
  avm1::storeBound(*vm, t);
  if (t.text.size() == before) return;  // a full field took nothing: no change to tell
  enqueueHandler(t, "onChanged");
  runQueue();
}

void Player::typeText(const std::string& text) {
  start();
  d_->markDisplayChanged();
  d_->resetBudget();
  d_->editFocused(text, false);
}

void Player::mouseDown(bool secondOfDouble) {
  start();
  Impl& d = *d_;
  d.markDisplayChanged();  // focus, buttons and scripts
  d.resetBudget();
  d.mouseIsDown = true;
  d.as3DoublePress = secondOfDouble;
  d.updateHover();
  auto field = d.hover.lock() ? nullptr : d.findTextField(*d.treeTop, d.mouseX, d.mouseY, Matrix{});
  if (!d.avm2) d.moveFocus(field);
  if (auto t = d.hover.lock(); t && !t->removed && t->mouseState == MouseState::OverUp) {
    d.setMouseState(*t, MouseState::OverDown);
    d.buttonTransition(*t, rt::kOverUpToOverDown, rt::kEventPress, 2);
    d.pressed = t;
  }
  d.broadcastMouse(rt::kEventMouseDown, "onMouseDown");
  if (d.avm2) {
    d.as3Mouse("mouseDown");
    d.as3Focus(field);  // the press's default action, after its listeners
  }
}

void Player::mouseUp() {
  start();
  Impl& d = *d_;
  d.markDisplayChanged();
  d.resetBudget();
  d.mouseIsDown = false;
  if (auto p = d.pressed.lock(); p && !p->removed) {
    if (p->mouseState == MouseState::OverDown) {
      d.setMouseState(*p, MouseState::OverUp);
      d.buttonTransition(*p, rt::kOverDownToOverUp, rt::kEventRelease, 3);
    } else if (p->mouseState == MouseState::OutDown) {
      d.setMouseState(*p, MouseState::Idle);
      d.buttonTransition(*p, rt::kOutDownToIdle, rt::kEventReleaseOutside, -1);
      if (d.hover.lock() == p) d.hover.reset();
    }
  }
  d.pressed.reset();
  d.runQueue();
  d.updateHover();
  d.broadcastMouse(rt::kEventMouseUp, "onMouseUp");
  if (d.avm2) d.as3Mouse("mouseUp");
}

void Player::mouseLeave() {
  start();
  d_->markDisplayChanged();
  d_->resetBudget();
  d_->mouseInside = false;
  if (!d_->mouseIsDown) d_->updateHover();
  d_->runQueue();
}

int Player::Impl::virtualKey(int swfKey) {
  switch (swfKey) {
    case 1:
      return 37;  // left
    case 2:
      return 39;  // right
    case 3:
      return 36;  // home
    case 4:
      return 35;  // end
    case 5:
      return 45;  // insert
    case 6:
      return 46;  // delete
    case 8:
      return 8;  // backspace
    case 13:
      return 13;  // enter
    case 14:
      return 38;  // up
    case 15:
      return 40;  // down
    case 16:
      return 33;  // page up
    case 17:
      return 34;  // page down
    case 18:
      return 9;  // tab
    case 19:
      return 27;  // escape
    default:
      break;
  }
  if (swfKey >= 'a' && swfKey <= 'z') return swfKey - 'a' + 'A';
  // The key a character is typed with on a US keyboard: shifted digits and punctuation keys.
  static constexpr std::string_view shiftedDigits = ")!@#$%^&*(";
  if (const auto at = shiftedDigits.find(static_cast<char>(swfKey));
      swfKey > 0 && swfKey < 128 && at != std::string_view::npos)
    return '0' + static_cast<int>(at);
  static constexpr std::pair<std::string_view, int> punctuation[] = {
      {";:", 186}, {"=+", 187}, {",<", 188},  {"-_", 189}, {".>", 190}, {"/?", 191},
      {"`~", 192}, {"[{", 219}, {"\\|", 220}, {"]}", 221}, {"'\"", 222}};
  for (const auto& [chars, code] : punctuation)
    if (swfKey > 0 && swfKey < 128 && chars.find(static_cast<char>(swfKey)) != std::string_view::npos)
      return code;
  return swfKey;
}

int Player::Impl::asciiOf(int swfKey) {
  if (swfKey >= 32 && swfKey <= 126) return swfKey;
  switch (swfKey) {
    case 6:
      return 127;  // delete
    case 8:
      return 8;
    case 13:
      return 13;
    case 18:
      return 9;  // tab
    case 19:
      return 27;  // escape
    default:
      return 0;
  }
}

void Player::Impl::keyListenersCall(const char* method) {
  std::vector<avm1::ObjectPtr> live;
  for (auto& w : vm->keyListeners)
    if (auto o = w.lock()) live.push_back(o);
  for (auto& o : live) {
    avm1::Value fn = vm->getMember(avm1::Value(o), method);
    if (fn.isObject() && fn.object()->isFunction()) vm->call(fn, avm1::Value(o), {});
  }
}

void Player::keyPress(int swfKey) {
  start();
  Impl& d = *d_;
  d.markDisplayChanged();  // editing, buttons and scripts
  d.resetBudget();
  d.lastKey = Impl::virtualKey(swfKey);
  d.lastAscii = Impl::asciiOf(swfKey);
  d.keysDown.insert(d.lastKey);
  if (swfKey == 8 && !d.avm2) d.editFocused({}, true);
  if (swfKey == 13 && !d.avm2) d.editFocused("\r", false);
  std::vector<std::shared_ptr<DisplayObject>> buttonsFound;
  std::function<void(DisplayObject&)> walk = [&](DisplayObject& o) {
    if (o.kind == DisplayObject::Kind::Button) buttonsFound.push_back(o.shared_from_this());
    if (MovieClip* mc = o.asClip())
      for (auto& c : mc->children) walk(*c);
  };
  walk(*d.root);
  for (auto& b : buttonsFound) {
    auto& btn = static_cast<rt::Button&>(*b);
    if (!btn.def || !btn.parent || d.def->avm2) continue;
    for (const auto& a : btn.def->actions)
      if (a.keyCode != 0 && a.keyCode == swfKey) d.enqueue(btn.parent->shared_from_this(), a.actions);
  }
  std::vector<std::weak_ptr<DisplayObject>> clips;
  d.collectClips(*d.root, clips);
  for (auto& w : clips) {
    auto c = w.lock();
    if (!c) continue;
    if (c->clipEvents & rt::kEventKeyPress)
      d.queueClipEvent(*c, rt::kEventKeyPress, static_cast<std::uint8_t>(swfKey));
    if (c->clipEvents & rt::kEventKeyDown) d.queueClipEvent(*c, rt::kEventKeyDown);
  }
  d.runQueue();
  if (!d.def->avm2) d.keyListenersCall("onKeyDown");
  if (d.avm2) {
    d.as3Key(true, swfKey);
    // Tab's default, after the key's listeners: the focus moves along the tab order.
    if (swfKey == 18) {
      d.runQueue();
      d.avm2->tab(d.modifierKeys & 1);
    }
    // ActionScript 3 hears the key before the field takes it.
    if (swfKey == 8) d.editFocused({}, true);
    if (swfKey == 13) d.editFocused("\r", false);
  }
  d.runQueue();
}

void Player::keyRelease(int swfKey) {
  start();
  Impl& d = *d_;
  d.markDisplayChanged();
  d.resetBudget();
  d.keysDown.erase(Impl::virtualKey(swfKey));
  std::vector<std::weak_ptr<DisplayObject>> clips;
  d.collectClips(*d.root, clips);
  for (auto& w : clips)
    if (auto c = w.lock(); c && (c->clipEvents & rt::kEventKeyUp)) d.queueClipEvent(*c, rt::kEventKeyUp);
  d.runQueue();
  if (!d.def->avm2) d.keyListenersCall("onKeyUp");
  if (d.avm2) d.as3Key(false, swfKey);
  d.runQueue();
}

bool Player::overButton() const {
  auto h = d_->hover.lock();
  if (h && !h->removed) return true;
  // ActionScript 3: over a button, or inside a sprite in buttonMode that wants the hand.
  auto t = d_->as3Hover.lock();
  for (const DisplayObject* n = t && !t->removed ? t.get() : nullptr; n; n = n->parent) {
    if (n->kind == DisplayObject::Kind::Button) return n->useHandCursor;
    if (n->buttonMode) return n->useHandCursor;
  }
  return false;
}

}  // namespace movie
