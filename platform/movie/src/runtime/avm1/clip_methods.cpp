// MovieClip methods on depths, bounds and coordinates, and the init objects that attachMovie
// and duplicateMovieClip copy onto the clip they make.
#include <algorithm>
#include <cmath>

#include "../display_object.h"
#include "clip_members.h"
#include "vm.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

namespace {

Value arg(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

std::shared_ptr<DisplayObject> clipOf(const Value& self) { return self.isClip() ? self.clipPtr() : nullptr; }

// Script depths as getDepth reports them, and back; a script may not reach past these.
constexpr int kMinScriptDepth = -rt::kScriptDepthBase;
constexpr int kMaxScriptDepth = 1048575;

// Copies the init object's properties onto a new clip, each through setMember so that `_x`
// and the like move it. Own properties first, then inherited ones it does not hide.
void applyInit(Vm& vm, const std::shared_ptr<DisplayObject>& clip, const Value& init) {
  if (!clip || !init.isObject()) return;
  std::vector<std::pair<std::string, Value>> props;
  std::vector<std::string> seen;
  forEachInChain(init.object().get(), [&](Object& o) {
    for (const auto& s : o.slots) {
      const std::string k = vm.key(s.name);
      if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
      seen.push_back(k);
      if (&o == init.object().get() || o.proto) props.emplace_back(s.name, s.value);
    }
    return false;
  });
  vm.spend(props.size());
  const Value target = Value::clip(clip);
  for (const auto& [name, value] : props) vm.setMember(target, name, value);
}

// A point object's x and y in twips; false when it has none.
bool readPoint(Vm& vm, const Value& p, double& x, double& y) {
  if (!p.isObject()) return false;
  x = vm.toNumber(vm.getMember(p, "x")) * 20;
  y = vm.toNumber(vm.getMember(p, "y")) * 20;
  return true;
}

void writePoint(Vm& vm, const Value& p, const Matrix& m, double x, double y) {
  vm.setMember(p, "x", Value((m.a * x + m.c * y + m.tx) / 20));
  vm.setMember(p, "y", Value((m.b * x + m.d * y + m.ty) / 20));
}

}  // namespace

void installClipMethods(Vm& vm) {
  const Value* mcCtor = vm.global()->findOwn(vm.key("MovieClip"));
  if (!mcCtor || !mcCtor->isObject()) return;
  const Value* protoValue = mcCtor->object()->findOwn(vm.key("prototype"));
  if (!protoValue || !protoValue->isObject()) return;
  const ObjectPtr proto = protoValue->object();
  auto def = [&](const char* name, NativeFn fn) {
    proto->set(vm.key(name), name, Value(vm.newFunction(std::move(fn))));
  };

  def("getNextHighestDepth", [](Vm&, const Value& self, std::vector<Value>&) {
    auto c = clipOf(self);
    MovieClip* mc = c ? c->asClip() : nullptr;
    if (!mc) return Value();
    // Never below 0: the timeline's own depths lie below the script ones.
    int next = 0;
    if (!mc->children.empty()) next = std::max(0, mc->children.back()->depthValue - rt::kScriptDepthBase + 1);
    return Value(static_cast<double>(next));
  });
  def("getInstanceAtDepth", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    MovieClip* mc = c ? c->asClip() : nullptr;
    const double d = v.toNumber(arg(a, 0));
    if (!mc || !std::isfinite(d) || d < kMinScriptDepth || d > kMaxScriptDepth) return Value();
    auto at = mc->childAt(static_cast<int>(std::floor(d)) + rt::kScriptDepthBase);
    return at ? Value::clip(at) : Value();
  });
  def("swapDepths", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    MovieClip* parent = c && c->parent ? c->parent->asClip() : nullptr;
    if (!parent || c->removed) return Value();
    int to = 0;
    const Value t = arg(a, 0);
    if (t.isClip()) {
      auto other = t.clipPtr();
      if (!other || other->parent != parent) return Value();  // only siblings trade places
      to = other->depthValue;
    } else {
      const double d = v.toNumber(t);
      if (!std::isfinite(d) || d < kMinScriptDepth || d > kMaxScriptDepth) return Value();
      to = static_cast<int>(std::floor(d)) + rt::kScriptDepthBase;
    }
    const int from = c->depthValue;
    if (to == from) return Value();
    auto mine = parent->take(from);
    if (!mine) return Value();
    auto theirs = parent->take(to);
    // A clip a script has moved in depth no longer follows the timeline.
    mine->depthValue = to;
    mine->timelineOwned = false;
    parent->insert(mine);
    if (theirs) {
      theirs->depthValue = from;
      theirs->timelineOwned = false;
      parent->insert(theirs);
    }
    return Value();
  });

  // getBounds and getRect: xMin, xMax, yMin, yMax in pixels of the target's space (the clip's
  // own by default). A clip with nothing in it reads as the format's largest coordinate.
  auto bounds = [](Vm& v, const Value& self, std::vector<Value>& a) -> Value {
    auto c = clipOf(self);
    if (!c) return Value();
    auto& h = v.host();
    Matrix toSpace;  // the clip's content to the target's space
    const Value t = arg(a, 0);
    std::shared_ptr<DisplayObject> target = t.isClip() ? t.clipPtr() : nullptr;
    if (!target && t.isString()) target = h.resolvePath(*c, t.rawString());
    if (target && target != c) {
      auto inv = h.worldMatrix(*target).inverted();
      if (!inv) return Value();
      toSpace = h.worldMatrix(*c).then(*inv);
    }
    auto b = h.objectBounds(*c, toSpace);
    auto out = v.newObject();
    const double none = 6710886.35;
    out->set(v.key("xMin"), "xMin", Value(b ? b->xmin / 20.0 : none));
    out->set(v.key("xMax"), "xMax", Value(b ? b->xmax / 20.0 : none));
    out->set(v.key("yMin"), "yMin", Value(b ? b->ymin / 20.0 : none));
    out->set(v.key("yMax"), "yMax", Value(b ? b->ymax / 20.0 : none));
    return Value(out);
  };
  def("getBounds", bounds);
  def("getRect", bounds);

  def("localToGlobal", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    double x = 0, y = 0;
    if (!c || !readPoint(v, arg(a, 0), x, y)) return Value();
    writePoint(v, a[0], v.host().worldMatrix(*c), x, y);
    return Value();
  });
  def("globalToLocal", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    double x = 0, y = 0;
    if (!c || !readPoint(v, arg(a, 0), x, y)) return Value();
    auto inv = v.host().worldMatrix(*c).inverted();
    if (inv) writePoint(v, a[0], *inv, x, y);
    return Value();
  });

  // setMask(clip) draws this clip only where the mask clip has shapes, and not the mask
  // itself; setMask(null) takes the mask away.
  def("setMask", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c) return Value();
    if (auto old = c->maskValue.lock()) old->masking = std::max(0, old->masking - 1);
    c->maskValue.reset();
    const Value t = arg(a, 0);
    std::shared_ptr<DisplayObject> mask = t.isClip() ? t.clipPtr() : nullptr;
    if (!mask && t.isString()) mask = v.host().resolvePath(*c, t.rawString());
    if (!mask || mask == c) return Value(true);
    c->maskValue = mask;
    ++mask->masking;
    return Value(true);
  });

  // The basic attachMovie and duplicateMovieClip, then the init object.
  auto withInit = [&](const char* name, std::size_t initAt) {
    const Value* old = proto->findOwn(vm.key(name));
    if (!old || !old->isObject() || !old->object()->native) return;
    NativeFn basic = old->object()->native;
    def(name, [basic, initAt](Vm& v, const Value& self, std::vector<Value>& a) {
      Value made = basic(v, self, a);
      if (made.isClip()) applyInit(v, made.clipPtr(), arg(a, initAt));
      return made;
    });
  };
  withInit("attachMovie", 3);
  withInit("duplicateMovieClip", 2);
}

}  // namespace movie::avm1
