// What scripts do to clips: properties, paths, duplicating and removing, dragging, and the
// movie's requests to open addresses.
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <numbers>

#include "avm1/vm.h"
#include "movie/decode/clip_property.h"
#include "player_impl.h"

namespace movie {

using avm1::Value;
using rt::DisplayObject;
using rt::MovieClip;

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

int Player::Impl::propertyIndex(const std::string& name) {
  if (name.size() < 2 || name[0] != '_') return -1;
  const std::string n = lower(name);
  for (int i = 0; i < prop::Count; ++i)
    if (n == prop::kNames[i]) return i;
  return -1;
}

Matrix Player::Impl::worldMatrix(const DisplayObject& obj) const {
  Matrix m = obj.matrixValue;
  for (const DisplayObject* p = obj.parent; p; p = p->parent) m = m.then(p->matrixValue);
  return m;
}

Value Player::Impl::property(DisplayObject& obj, int index) {
  const Matrix& m = obj.matrixValue;
  const MovieClip* clip = obj.asClip();
  const double toDeg = 180.0 / std::numbers::pi;
  switch (index) {
    case prop::X:
      return Value(m.tx / 20.0);
    case prop::Y:
      return Value(m.ty / 20.0);
    case prop::XScale:
      return Value(std::hypot(m.a, m.b) * 100.0);
    case prop::YScale:
      return Value(std::hypot(m.c, m.d) * 100.0);
    case prop::CurrentFrame:
      return Value(clip ? std::max(clip->frame, 0) + 1.0 : 1.0);
    case prop::TotalFrames:
    case prop::FramesLoaded:
      return Value(clip && clip->timeline ? static_cast<double>(clip->timeline->frames.size()) : 1.0);
    case prop::Alpha:
      return Value(obj.cxformValue.am * 100.0 / 256.0);
    case prop::Visible:
      return Value(obj.visibleValue);
    case prop::Width:
    case prop::Height: {
      auto b = objectBounds(obj, obj.matrixValue);
      if (!b) return Value(0.0);
      return Value((index == prop::Width ? b->width() : b->height()) / 20.0);
    }
    case prop::Rotation:
      return Value(std::atan2(m.b, m.a) * toDeg);
    case prop::Target:
      return Value(targetPath(obj, false));
    case prop::Name:
      return Value(obj.name);
    case prop::DropTarget:
      return Value(lastDragged.lock().get() == &obj ? dropTargetOf(obj) : std::string());
    case prop::Url:
      return Value(baseUrl(&obj));  // a loaded movie answers with its own address
    case prop::HighQuality:
      return Value(1.0);
    case prop::FocusRect:
      return Value(1.0);
    case prop::SoundBufTime:
      return Value(5.0);
    case prop::Quality:
      return Value("HIGH");
    case prop::XMouse:
    case prop::YMouse: {
      auto inv = worldMatrix(obj).inverted();
      if (!inv) return Value(0.0);
      const double x = inv->a * mouseX + inv->c * mouseY + inv->tx;
      const double y = inv->b * mouseX + inv->d * mouseY + inv->ty;
      return Value(std::round(index == prop::XMouse ? x / 20.0 : y / 20.0));
    }
    default:
      return {};
  }
}

void Player::Impl::setProperty(DisplayObject& obj, int index, const Value& v) {
  const double n = vm->toNumber(v);
  Matrix& m = obj.matrixValue;
  const double toRad = std::numbers::pi / 180.0;
  auto finite = [&] { return std::isfinite(n); };
  switch (index) {
    case prop::X:
      if (finite()) m.tx = std::clamp(std::round(n * 20.0), -1e9, 1e9), obj.scriptMoved = true;
      break;
    case prop::Y:
      if (finite()) m.ty = std::clamp(std::round(n * 20.0), -1e9, 1e9), obj.scriptMoved = true;
      break;
    case prop::XScale:
    case prop::YScale: {
      if (!finite()) break;
      const double s = n / 100.0;
      if (index == prop::XScale) {
        const double rot = std::atan2(m.b, m.a);
        m.a = s * std::cos(rot);
        m.b = s * std::sin(rot);
      } else {
        const double rot = std::atan2(-m.c, m.d);
        m.c = -s * std::sin(rot);
        m.d = s * std::cos(rot);
      }
      obj.scriptMoved = true;
      break;
    }
    case prop::Alpha:
      if (finite()) {
        obj.cxformValue.am = static_cast<std::int16_t>(std::clamp(n * 256.0 / 100.0, -32768.0, 32767.0));
        obj.scriptColored = true;
      }
      break;
    case prop::Visible:
      obj.visibleValue = vm->toBool(v) || (v.isNumber() && n != 0);
      break;
    case prop::Width:
    case prop::Height: {
      if (!finite() || n < 0) break;
      auto b = objectBounds(obj, obj.matrixValue);
      const double cur = b ? (index == prop::Width ? b->width() : b->height()) / 20.0 : 0;
      if (cur <= 0) break;
      const double k = n / cur;
      if (index == prop::Width)
        m.a *= k, m.b *= k;
      else
        m.c *= k, m.d *= k;
      obj.scriptMoved = true;
      break;
    }
    case prop::Rotation: {
      if (!finite()) break;
      const double xs = std::hypot(m.a, m.b), ys = std::hypot(m.c, m.d);
      const double r = std::fmod(n, 360.0) * toRad;
      m.a = xs * std::cos(r);
      m.b = xs * std::sin(r);
      m.c = -ys * std::sin(r);
      m.d = ys * std::cos(r);
      obj.scriptMoved = true;
      break;
    }
    case prop::Name:
      rt::setName(obj, vm->toString(v));
      break;
    case prop::HighQuality:
    case prop::Quality:
      break;  // quality belongs to the host
    default:
      break;
  }
}

std::string Player::Impl::targetPath(const DisplayObject& obj, bool dots) const {
  std::vector<const DisplayObject*> chain;
  int level = 0;
  for (const DisplayObject* p = &obj; p && p != root.get(); p = p->parent) {
    if (const MovieClip* mc = p->asClip(); mc && mc->level > 0) {
      level = mc->level;
      break;
    }
    chain.push_back(p);
  }
  std::string out = dots || level > 0 ? "_level" + std::to_string(level) : "";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out += (dots ? "." : "/") + (*it)->name;
  return out.empty() ? "/" : out;
}

std::shared_ptr<DisplayObject> Player::Impl::resolvePath(DisplayObject& base, const std::string& path) {
  if (path.empty()) return base.shared_from_this();
  std::shared_ptr<DisplayObject> at = base.shared_from_this();
  const bool slash = path.find('/') != std::string::npos;
  std::size_t i = 0;
  if (slash && path[0] == '/') {
    at = levelOf(base);
    i = 1;
  }
  const char sep = slash ? '/' : '.';
  while (i <= path.size() && at) {
    const auto j = path.find(sep, i);
    const std::string part = path.substr(i, j == std::string::npos ? std::string::npos : j - i);
    const std::string lp = lower(part);
    if (part.empty() || part == "." || lp == "this") {
    } else if (part == ".." || lp == "_parent") {
      const MovieClip* mc = at->asClip();
      at = at->parent && !(mc && mc->level > 0) ? at->parent->shared_from_this() : nullptr;
    } else if (lp == "_root") {
      at = levelOf(*at);
    } else if (lp.rfind("_level", 0) == 0 && lp.size() > 6 && lp.size() <= 11 &&
               lp.find_first_not_of("0123456789", 6) == std::string::npos) {
      at = levelClip(std::stoi(lp.substr(6)), false);
    } else if (MovieClip* mc = at->asClip()) {
      auto ch = mc->childNamed(part, version < 7);
      if (!ch) {
        // A variable holding a clip also names it.
        const Value v = vm->getMember(Value::clip(at), part);
        ch = v.isClip() ? v.clipPtr() : nullptr;
      }
      at = ch;
    } else {
      at = nullptr;
    }
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return at;
}

void Player::Impl::setPlaying(MovieClip& clip, bool on) {
  if (clip.playing == on) return;
  clip.playing = on;
  // A halted timeline's stream falls silent; playing on starts it afresh at the next block.
  if (!on && clip.streamActive && sink) sink->streamStop(soundKey(clip));
  if (!on) clip.streamActive = false;
  if (&clip == root.get() && sink) sink->setMovieHalted(!on);
}

void Player::Impl::getUrl(const std::string& u, const std::string& window, std::uint8_t flags,
                          const std::shared_ptr<DisplayObject>& from) {
  const std::string lu = lower(u);
  if (lu.rfind("fscommand:", 0) == 0) {
    // Host commands: passed to the host, which never starts a program for them.
    if (hooks.fsCommand) hooks.fsCommand(u.substr(10), window);
    return;
  }
  const std::string shown = u.substr(0, 200);
  const std::string lw = lower(window);
  if ((flags & 0xC0) || lw.rfind("_level", 0) == 0) {
    // loadMovie, loadMovieNum, unloadMovie, loadVariables(Num): the target is a clip path when
    // the flags say so, else a level.
    std::shared_ptr<DisplayObject> target;
    int level = -1;
    if (flags & 0x40) {
      target = from ? resolvePath(*from, window) : resolvePath(*root, window);
      if (!target) return;
    } else {
      const std::string digits = lw.rfind("_level", 0) == 0 ? lw.substr(6) : std::string();
      if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return;
      level = std::stoi(digits);
    }
    if (flags & 0x80)
      loadVariables(u, target, level, from, flags & 3);
    else
      loadMovie(u, target, level, from, flags & 3);
    return;
  }
  const auto colon = lu.find(':');
  const std::string scheme = colon == std::string::npos ? std::string() : lu.substr(0, colon);
  if (scheme == "http" || scheme == "https" || scheme == "mailto") {
    // Each opening starts a browser: a handful a second, whatever the movie asks.
    const double now =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    while (!urlTimes.empty() && now - urlTimes.front() >= 1000) urlTimes.pop_front();
    if (urlTimes.size() >= kMaxUrlsPerSecond) {
      warnings.warn("pages not opened",
                    "movie: the movie asks for more than 5 pages a second; the rest are not opened");
      return;
    }
    urlTimes.push_back(now);
    if (hooks.openUrl) hooks.openUrl(u, window);
    return;
  }
  const std::string m =
      "movie: not opening \"" + shown + "\": only http, https and mailto addresses are opened";
  warnings.warn("addresses not opened", m.c_str());
}

void Player::Impl::duplicateClip(DisplayObject& source, const std::string& name, int depth) {
  MovieClip* parent = source.parent ? source.parent->asClip() : nullptr;
  if (!parent || !source.asClip() || depth < -rt::kScriptDepthBase || depth > 1048575) return;
  if (source.asClip()->loaded) return;  // a loaded movie's root is no character to copy
  MovieScope scope(*this, *parent);
  const int d = depth + rt::kScriptDepthBase;
  removeChild(*parent, d);
  rt::PlaceState p;
  p.characterId = source.charId;
  p.matrix = source.matrixValue;
  p.cxform = source.cxformValue;
  p.ratio = source.ratioValue;
  p.name = name;
  auto obj = instantiate(*parent, d, p);
  if (!obj) return;
  obj->timelineOwned = false;
  obj->clipActions = source.clipActions;
  obj->clipEvents = source.clipEvents;
  obj->visibleValue = source.visibleValue;
  queueFirstFrames(*parent);
}

std::shared_ptr<DisplayObject> Player::Impl::attachMovie(MovieClip& parent, const std::string& exportName,
                                                         const std::string& name, int depth) {
  MovieScope scope(*this, parent);
  auto it = def->exports.find(exportName);
  if (it == def->exports.end()) {
    for (auto e = def->exports.begin(); e != def->exports.end(); ++e)
      if (lower(e->first) == lower(exportName)) it = e;
  }
  if (it == def->exports.end() || depth < -rt::kScriptDepthBase || depth > 1048575) return nullptr;
  const int d = depth + rt::kScriptDepthBase;
  removeChild(parent, d);
  rt::PlaceState p;
  p.characterId = it->second;
  p.name = name;
  auto obj = instantiate(parent, d, p);
  if (!obj) return nullptr;
  obj->timelineOwned = false;
  queueFirstFrames(parent);
  return obj;
}

std::shared_ptr<DisplayObject> Player::Impl::createEmptyClip(MovieClip& parent, const std::string& name,
                                                             int depth) {
  if (depth < -rt::kScriptDepthBase || depth > 1048575 || nestsTooDeep(parent, 0)) return nullptr;
  const int d = depth + rt::kScriptDepthBase;
  removeChild(parent, d);
  auto clip = std::make_shared<MovieClip>();
  clip->depthValue = d;
  clip->name = name;
  clip->timelineOwned = false;
  clip->parent = &parent;
  clip->playing = false;
  parent.insert(clip);
  return clip;
}

void Player::Impl::removeClip(DisplayObject& obj) {
  MovieClip* parent = obj.parent ? obj.parent->asClip() : nullptr;
  if (!parent || obj.timelineOwned) return;  // only script-made clips can be removed
  removeChild(*parent, obj.depthValue);
}

// The innermost clip under the pointer, leaving out the dragged clip and what it holds, in
// slash syntax; empty over the bare stage.
std::string Player::Impl::dropTargetOf(const DisplayObject& dragged) {
  std::function<const DisplayObject*(const DisplayObject&, const Matrix&, int)> under =
      [&](const DisplayObject& obj, const Matrix& world, int nesting) -> const DisplayObject* {
    const MovieClip* mc = obj.asClip();
    if (!mc || nesting > kMaxNesting) return nullptr;
    for (auto it = mc->children.rbegin(); it != mc->children.rend(); ++it) {
      const DisplayObject& c = **it;
      if (&c == &dragged || !c.visibleValue || c.clipDepthValue) continue;
      const Matrix cw = c.matrixValue.then(world);
      auto inv = cw.inverted();
      if (!inv) continue;
      const double lx = inv->a * mouseX + inv->c * mouseY + inv->tx;
      const double ly = inv->b * mouseX + inv->d * mouseY + inv->ty;
      if (const MovieClip* cc = c.asClip()) {
        if (const DisplayObject* inner = under(c, cw, nesting + 1)) return inner;
        // Its own drawing; its children (the dragged one among them, maybe) were asked above.
        const auto& b = cc->drawingLayer ? cc->drawingLayer->bounds : std::nullopt;
        if (b && lx >= b->xmin && lx <= b->xmax && ly >= b->ymin && ly <= b->ymax) return &c;
      } else if (hitTest(c, lx, ly, false)) {
        return &obj;
      }
    }
    return nullptr;
  };
  const DisplayObject* found = root ? under(*root, root->matrixValue, 0) : nullptr;
  return found && found != root.get() ? targetPath(*found, false) : std::string();
}

void Player::Impl::startDrag(DisplayObject& obj, bool lockCenter, std::optional<Rect> bounds) {
  dragTarget = obj.weak_from_this();
  lastDragged = dragTarget;
  dragLockCenter = lockCenter;
  dragBounds = bounds;
  dragOffsetX = dragOffsetY = 0;
  if (!lockCenter && obj.parent) {
    auto inv = worldMatrix(*obj.parent).inverted();
    if (inv) {
      const double px = inv->a * mouseX + inv->c * mouseY + inv->tx;
      const double py = inv->b * mouseX + inv->d * mouseY + inv->ty;
      dragOffsetX = obj.matrixValue.tx - px;
      dragOffsetY = obj.matrixValue.ty - py;
    }
  }
  updateDrag();
}

void Player::Impl::updateDrag() {
  auto obj = dragTarget.lock();
  if (!obj || obj->removed) return;
  Matrix parentWorld;
  if (obj->parent) parentWorld = worldMatrix(*obj->parent);
  auto inv = parentWorld.inverted();
  if (!inv) return;
  double x = inv->a * mouseX + inv->c * mouseY + inv->tx + dragOffsetX;
  double y = inv->b * mouseX + inv->d * mouseY + inv->ty + dragOffsetY;
  if (dragBounds) {
    x = std::clamp<double>(x, std::min(dragBounds->xmin, dragBounds->xmax),
                           std::max(dragBounds->xmin, dragBounds->xmax));
    y = std::clamp<double>(y, std::min(dragBounds->ymin, dragBounds->ymax),
                           std::max(dragBounds->ymin, dragBounds->ymax));
  }
  obj->matrixValue.tx = x;
  obj->matrixValue.ty = y;
  obj->scriptMoved = true;
  markDisplayChanged();
}

}  // namespace movie
