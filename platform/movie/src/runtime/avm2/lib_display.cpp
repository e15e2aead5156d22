// The display list as ActionScript 3 sees it, over the player's display tree: the
// DisplayObject family's properties and child lists, MovieClip frame control, and event
// flow along the list (capture, target, bubble).
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "../display_object.h"
#include "../script_host.h"
#include "display.h"
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

constexpr int kStopPropagation = 1, kStopImmediate = 2, kDefaultPrevented = 4;
constexpr std::size_t kMaxListeners = 10000;
// Capture listeners are kept under their type with this mark in front.
const QChar kCaptureMark = QChar(0x1);

Class *gShape = nullptr, *gSimpleButton = nullptr, *gTextField = nullptr, *gPoint = nullptr,
      *gFrameLabel = nullptr, *gSprite = nullptr, *gInteractive = nullptr;

rt::MovieClip* rootOf(Vm& vm) { return vm.host.rootClip(); }
// The stage's node, above the root; null where the host has none (the root then stands in).
rt::MovieClip* stageOf(Vm& vm) {
  rt::MovieClip* s = vm.host.stageClip();
  return s && s != rootOf(vm) ? s : nullptr;
}
// The top of the tree the stage shows.
rt::MovieClip* topOf(Vm& vm) {
  rt::MovieClip* s = stageOf(vm);
  return s ? s : rootOf(vm);
}

// Display lists nest at most this deep: the renderer and the event paths walk them.
constexpr int kMaxNesting = 256;

// Walks over lists cost instructions, so that a movie with huge lists cannot stall a frame.
void charge(Vm& vm, std::size_t steps) {
  std::size_t& b = vm.budgetRef();
  const std::size_t cost = steps / 8 + 1;
  if (b < cost) vm.abort();
  b -= cost;
}

// The levels of `n`'s subtree (1 for a leaf), counted up to `limit`.
int heightUpTo(Vm& vm, const rt::DisplayObject& n, int limit) {
  const rt::MovieClip* c = n.asClip();
  if (!c || c->children.empty() || limit <= 1) return 1;
  charge(vm, c->children.size());
  int h = 0;
  for (const auto& k : c->children) h = std::max(h, heightUpTo(vm, *k, limit - 1));
  return h + 1;
}

bool onStage(Vm& vm, const rt::DisplayObject* n) {
  const rt::MovieClip* top = topOf(vm);
  for (int hops = 0; n && hops < 100000; ++hops, n = n->parent)
    if (n == top) return true;
  return false;
}

// The node of a display object, made on first use for objects scripts constructed.
rt::DisplayObject* nodeOf(Vm& vm, const Value& self) {
  if (!self.isObject()) return nullptr;
  Object& o = *self.o;
  if (o.node) return o.node.get();
  if (&o == vm.stage.get() || !o.cls || !o.cls->isSubclassOf(vm.cDisplayObject)) return nullptr;
  auto clip = std::make_shared<rt::MovieClip>();
  clip->timelineOwned = false;
  clip->playing = false;
  clip->frame = 0;
  clip->as3 = self.o;
  // Shapes and bitmaps are no interactive objects: their container takes their hits.
  clip->mouseEnabled = gInteractive && o.cls->isSubclassOf(gInteractive);
  o.node = clip;
  return clip.get();
}

rt::DisplayObject& need(Vm& vm, const Value& self) {
  rt::DisplayObject* n = nodeOf(vm, self);
  if (!n)
    vm.throwError(
        QStringLiteral("TypeError"),
        QStringLiteral("Error #1009: Cannot access a property or method of a null object reference."), 1009);
  return *n;
}

rt::MovieClip& container(Vm& vm, const Value& self) {
  // The stage's list is its node's; without one, what a script puts on the stage goes on top
  // of the root.
  if (self.isObject() && self.o == vm.stage && topOf(vm)) return *topOf(vm);
  rt::MovieClip* c = need(vm, self).asClip();
  if (!c)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("The object is no display object container."),
                  1034);
  return *c;
}

Value objectOf(Vm& vm, rt::DisplayObject* n) {
  if (!n) return Value::null();
  return Value::object(wrapNode(vm, *n));
}

// The child argument: a display object with a node, or an error as the reference gives.
std::shared_ptr<rt::DisplayObject> childArg(Vm& vm, const Value& v) {
  if (!v.isObject())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter child must be non-null."), 2007);
  rt::DisplayObject* n = nodeOf(vm, v);
  if (!n)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter child must be a display object."),
                  1034);
  return n->shared_from_this();
}

int indexOf(Vm& vm, const rt::MovieClip& p, const rt::DisplayObject& c) {
  charge(vm, p.children.size());
  for (std::size_t i = 0; i < p.children.size(); ++i)
    if (p.children[i].get() == &c) return int(i);
  return -1;
}

ObjRef makeEvent(Vm& vm, const QString& type, bool bubbles) {
  auto ev = vm.newObject(vm.cEvent);
  ev->text = type;
  ev->dyn.set(QStringLiteral("bubbles"), Value::boolean(bubbles));
  ev->dyn.set(QStringLiteral("cancelable"), Value::boolean(false));
  return ev;
}

bool hasListener(const Object& o, const QString& type) {
  for (const auto& p : o.pairs)
    if (p.first.s == type ||
        (p.first.s.size() == type.size() + 1 && p.first.s[0] == kCaptureMark && p.first.s.mid(1) == type))
      return true;
  return false;
}

// Sends to the object `node` and, when on the stage, each object below it.
void sendDown(Vm& vm, rt::DisplayObject& node, const QString& type, int level = 0) {
  if (auto o = std::static_pointer_cast<Object>(node.as3.lock()); o && hasListener(*o, type))
    dispatchOn(vm, Value::object(o), Value::object(makeEvent(vm, type, false)));
  if (rt::MovieClip* c = node.asClip(); c && level < kMaxNesting) {
    charge(vm, c->children.size());
    const auto kids = c->children;
    for (const auto& k : kids) sendDown(vm, *k, type, level + 1);
  }
}

void detachNode(Vm& vm, rt::DisplayObject& c, bool events) {
  rt::MovieClip* p = c.parent ? c.parent->asClip() : nullptr;
  if (!p) return;
  if (events) {
    const bool staged = onStage(vm, p);
    auto self = c.shared_from_this();
    if (auto o = std::static_pointer_cast<Object>(c.as3.lock()))
      dispatchOn(vm, Value::object(o), Value::object(makeEvent(vm, QStringLiteral("removed"), true)));
    if (staged) sendDown(vm, c, QStringLiteral("removedFromStage"));
    if (c.parent != p) return;  // a listener moved it already
  }
  auto keep = p->take(c.depthValue);
  c.parent = nullptr;
}

// Puts `c` (detached) at `index` of `p`'s list. Depths stay ascending: the child takes a
// script depth when it goes on top, otherwise the depth after its predecessor, and the
// children above move up where they must (the timeline no longer places those).
void placeAt(Vm& vm, rt::MovieClip& p, const std::shared_ptr<rt::DisplayObject>& c, std::size_t index) {
  if (index >= p.children.size()) {  // on top: the common case, without a walk
    const long long top = p.children.empty() ? LLONG_MIN : p.children.back()->depthValue;
    const int d = int(std::clamp<long long>(
        std::max<long long>(top == LLONG_MIN ? 0 : top + 1, rt::kScriptDepthBase), INT_MIN / 2, INT_MAX / 2));
    if (c->depthValue != d) c->timelineOwned = false;
    c->depthValue = d;
    c->parent = &p;
    c->removed = false;
    c->as3Announced = true;
    p.insert(c);
    return;
  }
  charge(vm, p.children.size());
  std::vector<std::shared_ptr<rt::DisplayObject>> order = p.children;
  index = std::min(index, order.size());
  order.insert(order.begin() + std::ptrdiff_t(index), c);
  std::vector<int> want(order.size());
  long long prev = LLONG_MIN;
  for (std::size_t i = 0; i < order.size(); ++i) {
    long long d = order[i]->depthValue;
    if (order[i] == c) {
      if (i + 1 == order.size())
        d = std::max<long long>(prev == LLONG_MIN ? rt::kScriptDepthBase : prev + 1, rt::kScriptDepthBase);
      else if (i == 0)
        d = std::min<long long>(order[1]->depthValue - 1, c->depthValue);
      else
        d = prev + 1;
    } else if (prev != LLONG_MIN && d <= prev) {
      d = prev + 1;
    }
    d = std::clamp<long long>(d, INT_MIN / 2, INT_MAX / 2);
    want[i] = int(d);
    prev = d;
  }
  std::vector<std::pair<std::shared_ptr<rt::DisplayObject>, int>> moved;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i] != c && order[i]->depthValue != want[i])
      moved.emplace_back(p.take(order[i]->depthValue), want[i]);
  for (auto& [obj, d] : moved) {
    obj->depthValue = d;
    obj->timelineOwned = false;
    p.insert(obj);
  }
  if (c->depthValue != want[index]) c->timelineOwned = false;
  c->depthValue = want[index];
  c->parent = &p;
  c->removed = false;
  c->as3Announced = true;
  p.insert(c);
}

Value addAt(Vm& vm, const Value& self, const Value& childV, std::size_t index) {
  rt::MovieClip& p = container(vm, self);
  auto c = childArg(vm, childV);
  int above = 0;
  for (const rt::DisplayObject* a = &p; a; a = a->parent, ++above)
    if (a == c.get())
      vm.throwError(QStringLiteral("ArgumentError"),
                    a == &p ? QStringLiteral("An object cannot be added as a child of itself.")
                            : QStringLiteral("An object cannot be added as a child to one of it's children "
                                             "(or children's children, etc.)."),
                    a == &p ? 2024 : 2150);
  if (above + heightUpTo(vm, *c, kMaxNesting + 1) > kMaxNesting)
    vm.throwError(QStringLiteral("Error"),
                  QStringLiteral("Display objects nest at most 256 deep in this player."), 2000);
  const bool wasStaged = onStage(vm, c.get());
  if (c->parent == &p) {
    const int at = indexOf(vm, p, *c);
    if (at >= 0 && std::size_t(at) < index) --index;
    p.take(c->depthValue);
    c->parent = nullptr;
  } else {
    detachNode(vm, *c, true);
  }
  placeAt(vm, p, c, std::min(index, p.children.size()));
  const ObjRef o = wrapNode(vm, *c);
  vm.displayKeep.push_back(o);
  dispatchOn(vm, Value::object(o), Value::object(makeEvent(vm, QStringLiteral("added"), true)));
  if (!wasStaged && onStage(vm, c.get())) sendDown(vm, *c, QStringLiteral("addedToStage"));
  return childV;
}

Value addChild(Vm& vm, const Value& self, Args a) { return addAt(vm, self, arg(a, 0), SIZE_MAX); }

Value addChildAt(Vm& vm, const Value& self, Args a) {
  const int i = vm.toInt(arg(a, 1));
  if (i < 0 || std::size_t(i) > container(vm, self).children.size())
    vm.throwError(QStringLiteral("RangeError"), QStringLiteral("The supplied index is out of bounds."), 2006);
  return addAt(vm, self, arg(a, 0), std::size_t(i));
}

Value removeChild(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  auto c = childArg(vm, arg(a, 0));
  if (c->parent != &p)
    vm.throwError(QStringLiteral("ArgumentError"),
                  QStringLiteral("The supplied DisplayObject must be a child of the caller."), 2025);
  detachNode(vm, *c, true);
  return arg(a, 0);
}

int indexArg(Vm& vm, rt::MovieClip& p, const Value& v) {
  const double d = vm.toNumber(v);
  if (!(d >= 0 && d < double(p.children.size())))
    vm.throwError(QStringLiteral("RangeError"), QStringLiteral("The supplied index is out of bounds."), 2006);
  return int(d);
}

Value removeChildAt(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  auto c = p.children[std::size_t(indexArg(vm, p, arg(a, 0)))];
  const Value o = objectOf(vm, c.get());
  detachNode(vm, *c, true);
  return o;
}

Value removeChildren(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  const int from = a.size() > 0 ? vm.toInt(a[0]) : 0;
  const int to = a.size() > 1 ? vm.toInt(a[1]) : INT_MAX;
  const int last = std::min<long long>(to, (long long)p.children.size() - 1);
  if (from < 0 || (p.children.empty() ? from > 0 : from > last))
    vm.throwError(QStringLiteral("RangeError"), QStringLiteral("The supplied index is out of bounds."), 2006);
  std::vector<std::shared_ptr<rt::DisplayObject>> gone(p.children.begin() + from,
                                                       p.children.begin() + last + 1);
  for (auto& c : gone) detachNode(vm, *c, true);
  return Value();
}

Value getChildAt(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  return objectOf(vm, p.children[std::size_t(indexArg(vm, p, arg(a, 0)))].get());
}

Value getChildByName(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  const std::string name = vm.toString(arg(a, 0)).toStdString();
  charge(vm, p.children.size());
  for (const auto& c : p.children)
    if (c->name == name) return objectOf(vm, c.get());
  return Value::null();
}

Value getChildIndex(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  auto c = childArg(vm, arg(a, 0));
  const int i = c->parent == &p ? indexOf(vm, p, *c) : -1;
  if (i < 0)
    vm.throwError(QStringLiteral("ArgumentError"),
                  QStringLiteral("The supplied DisplayObject must be a child of the caller."), 2025);
  return Value::integer(i);
}

Value setChildIndex(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  auto c = childArg(vm, arg(a, 0));
  if (c->parent != &p)
    vm.throwError(QStringLiteral("ArgumentError"),
                  QStringLiteral("The supplied DisplayObject must be a child of the caller."), 2025);
  const int i = indexArg(vm, p, arg(a, 1));
  if (indexOf(vm, p, *c) == i) return Value();
  p.take(c->depthValue);
  placeAt(vm, p, c, std::size_t(i));
  return Value();
}

void swap(rt::MovieClip& p, const std::shared_ptr<rt::DisplayObject>& x,
          const std::shared_ptr<rt::DisplayObject>& y) {
  if (x == y) return;
  p.take(x->depthValue);
  p.take(y->depthValue);
  std::swap(x->depthValue, y->depthValue);
  x->timelineOwned = y->timelineOwned = false;
  p.insert(x);
  p.insert(y);
}

Value swapChildren(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  auto x = childArg(vm, arg(a, 0)), y = childArg(vm, arg(a, 1));
  if (x->parent != &p || y->parent != &p)
    vm.throwError(QStringLiteral("ArgumentError"),
                  QStringLiteral("The supplied DisplayObject must be a child of the caller."), 2025);
  swap(p, x, y);
  return Value();
}

Value swapChildrenAt(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  auto x = p.children[std::size_t(indexArg(vm, p, arg(a, 0)))];
  auto y = p.children[std::size_t(indexArg(vm, p, arg(a, 1)))];
  swap(p, x, y);
  return Value();
}

Value contains(Vm& vm, const Value& self, Args a) {
  rt::MovieClip& p = container(vm, self);
  const Value v = arg(a, 0);
  rt::DisplayObject* n = v.isObject() ? nodeOf(vm, v) : nullptr;
  for (int hops = 0; n && hops < 100000; ++hops, n = n->parent)
    if (n == &p) return Value::boolean(true);
  return Value::boolean(false);
}

Value numChildren(Vm& vm, const Value& self, Args) {
  rt::DisplayObject* n = self.isObject() && self.o == vm.stage ? topOf(vm) : nodeOf(vm, self);
  rt::MovieClip* c = n ? n->asClip() : nullptr;
  return Value::integer(c ? int(c->children.size()) : 0);
}

// ---- DisplayObject properties ----

double num(Vm& vm, Args a) { return vm.toNumber(arg(a, 0)); }
double scaleX(const Matrix& m) { return std::hypot(m.a, m.b); }
double scaleY(const Matrix& m) { return std::hypot(m.c, m.d); }
double rotationRad(const Matrix& m) { return std::atan2(m.b, m.a); }
void compose(Matrix& m, double sx, double sy, double r) {
  m.a = sx * std::cos(r);
  m.b = sx * std::sin(r);
  m.c = -sy * std::sin(r);
  m.d = sy * std::cos(r);
}

Value getX(Vm& vm, const Value& s, Args) { return Value::number(need(vm, s).matrixValue.tx / 20.0); }
Value getY(Vm& vm, const Value& s, Args) { return Value::number(need(vm, s).matrixValue.ty / 20.0); }
Value setX(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  const double v = num(vm, a);
  if (std::isfinite(v)) n.matrixValue.tx = std::clamp(std::round(v * 20.0), -1e9, 1e9), n.scriptMoved = true;
  return Value();
}
Value setY(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  const double v = num(vm, a);
  if (std::isfinite(v)) n.matrixValue.ty = std::clamp(std::round(v * 20.0), -1e9, 1e9), n.scriptMoved = true;
  return Value();
}
Value getScaleX(Vm& vm, const Value& s, Args) { return Value::number(scaleX(need(vm, s).matrixValue)); }
Value getScaleY(Vm& vm, const Value& s, Args) { return Value::number(scaleY(need(vm, s).matrixValue)); }
Value getRotation(Vm& vm, const Value& s, Args) {
  return Value::number(rotationRad(need(vm, s).matrixValue) * 180.0 / std::numbers::pi);
}
Value setScaleX(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  const double v = num(vm, a);
  if (!std::isfinite(v)) return Value();
  Matrix& m = n.matrixValue;
  compose(m, std::clamp(v, -1e6, 1e6), scaleY(m), rotationRad(m));
  n.scriptMoved = true;
  return Value();
}
Value setScaleY(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  const double v = num(vm, a);
  if (!std::isfinite(v)) return Value();
  Matrix& m = n.matrixValue;
  compose(m, scaleX(m), std::clamp(v, -1e6, 1e6), rotationRad(m));
  n.scriptMoved = true;
  return Value();
}
Value setRotation(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  double v = num(vm, a);
  if (!std::isfinite(v)) return Value();
  v = std::fmod(v, 360.0);
  if (v > 180) v -= 360;
  if (v < -180) v += 360;
  Matrix& m = n.matrixValue;
  compose(m, scaleX(m), scaleY(m), v * std::numbers::pi / 180.0);
  n.scriptMoved = true;
  return Value();
}
Value getAlpha(Vm& vm, const Value& s, Args) { return Value::number(need(vm, s).cxformValue.am / 256.0); }
Value setAlpha(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  const double v = num(vm, a);
  if (!std::isfinite(v)) return Value();
  n.cxformValue.am = std::int16_t(std::clamp(std::round(v * 256.0), -32768.0, 32767.0));
  n.scriptColored = true;
  return Value();
}
Value getVisible(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).visibleValue); }
Value setVisible(Vm& vm, const Value& s, Args a) {
  need(vm, s).visibleValue = vm.toBoolean(arg(a, 0));
  return Value();
}
Value getName(Vm& vm, const Value& s, Args) {
  rt::DisplayObject& n = need(vm, s);
  if (n.name.empty() && &n != rootOf(vm)) {
    // Unnamed objects read as "instanceN", numbered as they are first asked.
    if (Value* v = s.o->dyn.find(QStringLiteral("__instanceName"))) return *v;
    static int counter = 0;
    const Value v = Value::string(QStringLiteral("instance%1").arg(++counter));
    s.o->dyn.set(QStringLiteral("__instanceName"), v);
    return v;
  }
  return Value::string(QString::fromStdString(n.name));
}
Value setName(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  if (n.timelineOwned && n.parent)
    vm.throwError(
        QStringLiteral("IllegalOperationError"),
        QStringLiteral("Error #2078: The name property of a Timeline-placed object cannot be modified."),
        2078);
  rt::setName(n, vm.toString(arg(a, 0)).left(4096).toStdString());
  return Value();
}
Value getParent(Vm& vm, const Value& s, Args) {
  if (!s.isObject() || s.o == vm.stage) return Value::null();
  rt::DisplayObject& n = need(vm, s);
  if (&n == rootOf(vm) && !stageOf(vm)) return Value::object(vm.stage);
  if (n.parent && n.parent == stageOf(vm)) return Value::object(vm.stage);
  return objectOf(vm, n.parent);
}
Value getStage(Vm& vm, const Value& s, Args) {
  if (s.isObject() && s.o == vm.stage) return Value::object(vm.stage);
  return onStage(vm, nodeOf(vm, s)) ? Value::object(vm.stage) : Value::null();
}
Value getRoot(Vm& vm, const Value& s, Args) {
  if (s.isObject() && s.o == vm.stage) return Value::object(vm.stage);
  rt::DisplayObject* n = nodeOf(vm, s);
  // What stands on the stage beside the root has the stage for its root.
  if (onStage(vm, n)) {
    const rt::MovieClip* root = rootOf(vm);
    const rt::DisplayObject* up = n;
    for (int hops = 0; up && up != root && hops < 100000; ++hops) up = up->parent;
    if (!up) return Value::object(vm.stage);
    return vm.document ? Value::object(vm.document) : objectOf(vm, rootOf(vm));
  }
  // Off the list the root is the topmost container above.
  while (n && n->parent) n = n->parent;
  return n && n != nodeOf(vm, s) ? objectOf(vm, n) : Value::object(s.o);
}

// The matrix from `n`'s space to the stage's (pixels; translation in twips scaled down).
Matrix toStage(const rt::DisplayObject* n) {
  Matrix m;
  for (int hops = 0; n && hops < 100000; ++hops, n = n->parent) {
    const Matrix& p = n->matrixValue;
    m = Matrix{p.a * m.a + p.c * m.b, p.b * m.a + p.d * m.b,          p.a * m.c + p.c * m.d,
               p.b * m.c + p.d * m.d, p.a * m.tx + p.c * m.ty + p.tx, p.b * m.tx + p.d * m.ty + p.ty};
  }
  return m;
}

Value makePoint(Vm& vm, double x, double y) {
  auto p = vm.newObject(gPoint);
  vm.set(Value::object(p), QStringLiteral("x"), Value::number(x));
  vm.set(Value::object(p), QStringLiteral("y"), Value::number(y));
  return Value::object(p);
}

Value localToGlobal(Vm& vm, const Value& s, Args a) {
  const Matrix m = toStage(&need(vm, s));
  const double x = vm.toNumber(vm.get(arg(a, 0), QStringLiteral("x"))),
               y = vm.toNumber(vm.get(arg(a, 0), QStringLiteral("y")));
  return makePoint(vm, m.a * x + m.c * y + m.tx / 20.0, m.b * x + m.d * y + m.ty / 20.0);
}

Value globalToLocal(Vm& vm, const Value& s, Args a) {
  const auto inv = toStage(&need(vm, s)).inverted();
  const double x = vm.toNumber(vm.get(arg(a, 0), QStringLiteral("x"))) * 20.0;
  const double y = vm.toNumber(vm.get(arg(a, 0), QStringLiteral("y"))) * 20.0;
  if (!inv) return makePoint(vm, 0, 0);
  const Matrix& m = *inv;
  return makePoint(vm, (m.a * x + m.c * y + m.tx) / 20.0, (m.b * x + m.d * y + m.ty) / 20.0);
}

Value localMouse(Vm& vm, const Value& s, bool wantY) {
  const double gx = vm.host.mouseX() * 20.0, gy = vm.host.mouseY() * 20.0;
  if (s.isObject() && s.o == vm.stage) return Value::number(wantY ? gy / 20.0 : gx / 20.0);
  const auto inv = toStage(nodeOf(vm, s)).inverted();
  if (!inv) return Value::number(0);
  const Matrix& m = *inv;
  return Value::number((wantY ? m.b * gx + m.d * gy + m.ty : m.a * gx + m.c * gy + m.tx) / 20.0);
}
Value mouseX(Vm& vm, const Value& s, Args) { return localMouse(vm, s, false); }
Value mouseY(Vm& vm, const Value& s, Args) { return localMouse(vm, s, true); }

// ---- bounds and hit tests ----

Class* gRectangle = nullptr;

Value makeRect(Vm& vm, double x, double y, double w, double h) {
  auto r = vm.newObject(gRectangle);
  r->dyn.set(QStringLiteral("x"), Value::number(x));
  r->dyn.set(QStringLiteral("y"), Value::number(y));
  r->dyn.set(QStringLiteral("width"), Value::number(w));
  r->dyn.set(QStringLiteral("height"), Value::number(h));
  return Value::object(r);
}

// What `n` draws, in the space `toSpace` leads to; an empty box at 0 when nothing.
Rect boundsIn(Vm& vm, const rt::DisplayObject& n, const Matrix& toSpace) {
  Rect r;
  if (!vm.host.contentBounds(n, toSpace, r)) r = Rect{};
  return r;
}

Value getWidth(Vm& vm, const Value& s, Args) {
  rt::DisplayObject& n = need(vm, s);
  return Value::number(boundsIn(vm, n, n.matrixValue).width() / 20.0);
}
Value getHeight(Vm& vm, const Value& s, Args) {
  rt::DisplayObject& n = need(vm, s);
  return Value::number(boundsIn(vm, n, n.matrixValue).height() / 20.0);
}
// Sizes scale the object: its own width (or height) times the new scale is the size asked.
Value setSize(Vm& vm, const Value& s, Args a, bool height) {
  rt::DisplayObject& n = need(vm, s);
  const double v = num(vm, a);
  if (!std::isfinite(v) || v < 0) return Value();
  const Rect own = boundsIn(vm, n, Matrix{});
  const double ownSize = (height ? own.height() : own.width()) / 20.0;
  if (ownSize <= 0) return Value();
  Matrix& m = n.matrixValue;
  const double scale = std::clamp(v / ownSize, -1e6, 1e6);
  compose(m, height ? scaleX(m) : scale, height ? scale : scaleY(m), rotationRad(m));
  n.scriptMoved = true;
  return Value();
}
Value setWidth(Vm& vm, const Value& s, Args a) { return setSize(vm, s, a, false); }
Value setHeight(Vm& vm, const Value& s, Args a) { return setSize(vm, s, a, true); }

Value getBounds(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  Matrix toSpace = toStage(&n);
  if (const Value t = arg(a, 0); t.isObject() && t.o != vm.stage) {
    if (auto inv = toStage(nodeOf(vm, t)).inverted()) toSpace = toSpace.then(*inv);
  }
  const Rect r = boundsIn(vm, n, toSpace);
  return makeRect(vm, r.xmin / 20.0, r.ymin / 20.0, r.width() / 20.0, r.height() / 20.0);
}

Value hitTestPoint(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  const double x = vm.toNumber(arg(a, 0)) * 20.0, y = vm.toNumber(arg(a, 1)) * 20.0;
  if (!std::isfinite(x) || !std::isfinite(y)) return Value::boolean(false);
  if (vm.toBoolean(arg(a, 2))) {
    const auto inv = toStage(&n).inverted();
    if (!inv) return Value::boolean(false);
    return Value::boolean(
        vm.host.hitsContent(n, inv->a * x + inv->c * y + inv->tx, inv->b * x + inv->d * y + inv->ty));
  }
  Rect r;
  if (!vm.host.contentBounds(n, toStage(&n), r)) return Value::boolean(false);
  return Value::boolean(x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax);
}

Value hitTestObject(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  rt::DisplayObject& o = *childArg(vm, arg(a, 0));
  Rect p, q;
  if (!vm.host.contentBounds(n, toStage(&n), p) || !vm.host.contentBounds(o, toStage(&o), q))
    return Value::boolean(false);
  return Value::boolean(p.xmin <= q.xmax && q.xmin <= p.xmax && p.ymin <= q.ymax && q.ymin <= p.ymax);
}

// ---- interaction ----

Value getMouseEnabled(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).mouseEnabled); }
Value setMouseEnabled(Vm& vm, const Value& s, Args a) {
  need(vm, s).mouseEnabled = vm.toBoolean(arg(a, 0));
  return Value();
}
Value getDoubleClickEnabled(Vm& vm, const Value& s, Args) {
  need(vm, s);
  const Value* v = s.o->dyn.find(QStringLiteral("__doubleClickEnabled"));
  return Value::boolean(v && v->t == Value::T::Bool && v->b);
}
Value setDoubleClickEnabled(Vm& vm, const Value& s, Args a) {
  need(vm, s);
  s.o->dyn.set(QStringLiteral("__doubleClickEnabled"), Value::boolean(vm.toBoolean(arg(a, 0))));
  return Value();
}
Value getMouseChildren(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).mouseChildren); }
Value setMouseChildren(Vm& vm, const Value& s, Args a) {
  need(vm, s).mouseChildren = vm.toBoolean(arg(a, 0));
  return Value();
}

Value startDrag(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  const Value b = arg(a, 1);
  if (b.isObject()) {
    auto px = [&](const char* k) { return vm.toNumber(vm.get(b, str(k))) * 20.0; };
    const double x = px("x"), y = px("y"), w = px("width"), h = px("height");
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h)) {
      auto tw = [](double v) { return Twips(std::clamp(std::round(v), -1e9, 1e9)); };
      const Rect r{tw(std::min(x, x + w)), tw(std::max(x, x + w)), tw(std::min(y, y + h)),
                   tw(std::max(y, y + h))};
      vm.host.startDrag(n, vm.toBoolean(arg(a, 0)), &r);
      return Value();
    }
  }
  vm.host.startDrag(n, vm.toBoolean(arg(a, 0)), nullptr);
  return Value();
}
Value stopDrag(Vm& vm, const Value&, Args) {
  vm.host.stopDrag();
  return Value();
}

// ---- MovieClip ----

rt::MovieClip* clipOf(Vm& vm, const Value& self) {
  rt::DisplayObject* n = nodeOf(vm, self);
  return n ? n->asClip() : nullptr;
}

int frameCount(const rt::MovieClip& c) { return c.timeline ? int(c.timeline->frames.size()) : 1; }

// A stretch of a timeline under a scene's name; frames are 0-based timeline indices.
struct SceneSpan {
  QString name;
  int first = 0;
  int count = 1;
};

// The root's scenes come from the movie; any other clip, or a movie without them, has one
// scene over its whole timeline. Scenes out of order or past the end are dropped.
std::vector<SceneSpan> scenesOf(Vm& vm, const rt::MovieClip* c) {
  const int total = c ? frameCount(*c) : 1;
  std::vector<SceneSpan> out;
  if (c && c == rootOf(vm)) {
    const auto& scenes = vm.host.movie().scenes;
    charge(vm, scenes.size());
    for (const Scene& sc : scenes) {
      const int first = out.empty() ? 0 : int(std::min<std::uint32_t>(sc.firstFrame, INT_MAX));
      if (!out.empty() && (first <= out.back().first || first >= total)) continue;
      out.push_back({QString::fromStdString(sc.name), first, 1});
    }
  }
  if (out.empty()) out.push_back({QStringLiteral("Scene 1"), 0, total});
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].count = (i + 1 < out.size() ? out[i + 1].first : total) - out[i].first;
  return out;
}

std::size_t sceneIndexAt(const std::vector<SceneSpan>& scenes, int frame) {
  std::size_t i = 0;
  while (i + 1 < scenes.size() && scenes[i + 1].first <= frame) ++i;
  return i;
}

SceneSpan currentSceneOf(Vm& vm, const rt::MovieClip& c) {
  const auto scenes = scenesOf(vm, &c);
  return scenes[sceneIndexAt(scenes, std::max(c.frame, 0))];
}

// A frame argument: a 1-based number within the scene, or a label of the clip's timeline;
// `sceneV` names the scene (else the current one).
int frameArg(Vm& vm, const rt::MovieClip& c, const Value& v, const Value& sceneV = Value()) {
  SceneSpan scene;
  const bool named = !sceneV.isUndefined() && !sceneV.isNull();
  if (named) {
    const QString want = vm.toString(sceneV);
    const auto scenes = scenesOf(vm, &c);
    auto it = std::find_if(scenes.begin(), scenes.end(), [&](const SceneSpan& s) { return s.name == want; });
    if (it == scenes.end())
      vm.throwError(QStringLiteral("ArgumentError"),
                    QStringLiteral("Error #2108: Scene %1 was not found.").arg(want), 2108);
    scene = *it;
  } else {
    scene = currentSceneOf(vm, c);
  }
  if (v.isString()) {
    const FrameLabel* l = c.timeline ? c.timeline->findLabel(v.s.toStdString()) : nullptr;
    if (!l || (named && (int(l->frame) < scene.first || int(l->frame) >= scene.first + scene.count)))
      vm.throwError(QStringLiteral("ArgumentError"),
                    QStringLiteral("Error #2109: Frame label %1 not found in scene %2.").arg(v.s, scene.name),
                    2109);
    return int(l->frame);
  }
  return scene.first + std::clamp(vm.toInt(v) - 1, 0, std::max(0, scene.count - 1));
}

void gotoFrame(Vm& vm, rt::MovieClip& c, int frame, bool play) {
  if (&c == rootOf(vm))
    vm.host.rootGoto(frame, play);
  else
    vm.host.clipGoto(c, frame, play);
}

Value mcStop(Vm& vm, const Value& self, Args) {
  if (rt::MovieClip* c = clipOf(vm, self)) {
    if (c == rootOf(vm))
      vm.host.rootStop();
    else
      vm.host.clipSetPlaying(*c, false);
  }
  return Value();
}
Value mcPlay(Vm& vm, const Value& self, Args) {
  if (rt::MovieClip* c = clipOf(vm, self)) {
    if (c == rootOf(vm))
      vm.host.rootPlay();
    else
      vm.host.clipSetPlaying(*c, true);
  }
  return Value();
}
Value mcGotoAndStop(Vm& vm, const Value& self, Args a) {
  if (rt::MovieClip* c = clipOf(vm, self)) gotoFrame(vm, *c, frameArg(vm, *c, arg(a, 0), arg(a, 1)), false);
  return Value();
}
Value mcGotoAndPlay(Vm& vm, const Value& self, Args a) {
  if (rt::MovieClip* c = clipOf(vm, self)) gotoFrame(vm, *c, frameArg(vm, *c, arg(a, 0), arg(a, 1)), true);
  return Value();
}
// The first frame of the scene before or after the current one; the play state stays.
void stepScene(Vm& vm, const Value& self, int by) {
  rt::MovieClip* c = clipOf(vm, self);
  if (!c) return;
  const auto scenes = scenesOf(vm, c);
  const long long to = (long long)sceneIndexAt(scenes, std::max(c->frame, 0)) + by;
  if (to < 0 || to >= (long long)scenes.size()) return;
  gotoFrame(vm, *c, scenes[std::size_t(to)].first, c->playing);
}
Value mcNextScene(Vm& vm, const Value& self, Args) {
  stepScene(vm, self, 1);
  return Value();
}
Value mcPrevScene(Vm& vm, const Value& self, Args) {
  stepScene(vm, self, -1);
  return Value();
}
Value mcNextFrame(Vm& vm, const Value& self, Args) {
  if (rt::MovieClip* c = clipOf(vm, self))
    gotoFrame(vm, *c, std::min(std::max(c->frame, 0) + 1, frameCount(*c) - 1), false);
  return Value();
}
Value mcPrevFrame(Vm& vm, const Value& self, Args) {
  if (rt::MovieClip* c = clipOf(vm, self)) gotoFrame(vm, *c, std::max(0, c->frame - 1), false);
  return Value();
}
Value mcCurrentFrame(Vm& vm, const Value& self, Args) {
  rt::MovieClip* c = clipOf(vm, self);
  return Value::integer(c ? std::max(c->frame, 0) - currentSceneOf(vm, *c).first + 1 : 1);
}
Value mcTotalFrames(Vm& vm, const Value& self, Args) {
  rt::MovieClip* c = clipOf(vm, self);
  return Value::integer(c ? frameCount(*c) : 1);
}
Value mcIsPlaying(Vm& vm, const Value& self, Args) {
  rt::MovieClip* c = clipOf(vm, self);
  return Value::boolean(c && c->playing && frameCount(*c) > 1);
}
// `first`: the scene's first frame, which frame numbers count from.
Value labelObject(Vm& vm, const FrameLabel& l, int first = 0) {
  auto o = vm.newObject(gFrameLabel);
  o->dyn.set(QStringLiteral("name"), Value::string(QString::fromStdString(l.name)));
  o->dyn.set(QStringLiteral("frame"), Value::integer(int(l.frame) - first + 1));
  return Value::object(o);
}
Value mcCurrentLabel(Vm& vm, const Value& self, Args) {
  rt::MovieClip* c = clipOf(vm, self);
  if (!c || !c->timeline) return Value::null();
  const FrameLabel* best = nullptr;
  for (const FrameLabel& l : c->timeline->labels)
    if (int(l.frame) <= std::max(c->frame, 0) && (!best || l.frame >= best->frame)) best = &l;
  return best ? Value::string(QString::fromStdString(best->name)) : Value::null();
}
Value mcCurrentFrameLabel(Vm& vm, const Value& self, Args) {
  rt::MovieClip* c = clipOf(vm, self);
  if (!c || !c->timeline) return Value::null();
  for (const FrameLabel& l : c->timeline->labels)
    if (int(l.frame) == std::max(c->frame, 0)) return Value::string(QString::fromStdString(l.name));
  return Value::null();
}
// The labels within `scene`, numbered from its first frame.
Value sceneLabels(Vm& vm, const rt::MovieClip* c, const SceneSpan& scene) {
  std::vector<Value> out;
  if (c && c->timeline) {
    charge(vm, c->timeline->labels.size());
    for (const FrameLabel& l : c->timeline->labels)
      if (int(l.frame) >= scene.first && int(l.frame) < scene.first + scene.count)
        out.push_back(labelObject(vm, l, scene.first));
  }
  return Value::object(vm.newArray(std::move(out)));
}
Value mcCurrentLabels(Vm& vm, const Value& self, Args) {
  rt::MovieClip* c = clipOf(vm, self);
  return c ? sceneLabels(vm, c, currentSceneOf(vm, *c)) : Value::object(vm.newArray({}));
}
Value sceneObject(Vm& vm, const rt::MovieClip* c, const SceneSpan& scene) {
  auto o = vm.newPlain();
  o->dyn.set(QStringLiteral("name"), Value::string(scene.name));
  o->dyn.set(QStringLiteral("numFrames"), Value::integer(scene.count));
  o->dyn.set(QStringLiteral("labels"), sceneLabels(vm, c, scene));
  return Value::object(o);
}
Value mcCurrentScene(Vm& vm, const Value& self, Args) {
  rt::MovieClip* c = clipOf(vm, self);
  return sceneObject(vm, c, c ? currentSceneOf(vm, *c) : SceneSpan{QStringLiteral("Scene 1"), 0, 1});
}
Value mcScenes(Vm& vm, const Value& self, Args) {
  rt::MovieClip* c = clipOf(vm, self);
  std::vector<Value> out;
  for (const SceneSpan& s : scenesOf(vm, c)) out.push_back(sceneObject(vm, c, s));
  return Value::object(vm.newArray(std::move(out)));
}

Value mcAddFrameScript(Vm& vm, const Value& self, Args a) {
  rt::MovieClip* c = clipOf(vm, self);
  if (!c) return Value();
  if (c != rootOf(vm)) {
    // Other clips keep theirs on the object, by frame; the player runs them as it enters.
    Value* held = self.o->dyn.find(QStringLiteral("__frameScripts"));
    if (!held || !held->isObject()) {
      self.o->dyn.set(QStringLiteral("__frameScripts"), Value::object(vm.newArray()));
      held = self.o->dyn.find(QStringLiteral("__frameScripts"));
    }
    std::vector<Value>& list = held->o->elems;
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
      const int frame = vm.toInt(a[i]);
      if (frame < 0 || frame >= frameCount(*c)) continue;
      if (list.size() <= std::size_t(frame)) list.resize(std::size_t(frame) + 1);
      const bool fn = a[i + 1].isObject() && a[i + 1].o->kind == Kind::Function;
      list[std::size_t(frame)] = fn ? a[i + 1] : Value();
    }
    return Value();
  }
  for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
    const int frame = vm.toInt(a[i]);
    if (frame < 0 || frame >= frameCount(*c)) continue;
    if (a[i + 1].isObject() && a[i + 1].o->kind == Kind::Function)
      vm.frameScripts[frame] = a[i + 1];
    else
      vm.frameScripts.erase(frame);
  }
  return Value();
}

// ---- events ----

Value addEventListener(Vm& vm, const Value& self, Args a) {
  if (!self.isObject() || self.o->kind == Kind::Dictionary) return Value();
  const Value fn = arg(a, 1);
  if (!fn.isObject() || fn.o->kind != Kind::Function)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter listener must be non-null."), 2007);
  const bool capture = vm.toBoolean(arg(a, 2));
  const int priority = vm.toInt(arg(a, 3));
  Value key = Value::string(capture ? kCaptureMark + vm.toString(arg(a, 0)) : vm.toString(arg(a, 0)));
  key.i = priority;  // the union is free in a string value: listeners keep their priority there
  auto& ls = self.o->pairs;
  for (auto& [t, f] : ls)
    if (t.s == key.s && Vm::strictEquals(f, fn)) return Value();
  if (ls.size() >= kMaxListeners) return Value();
  auto at = std::find_if(ls.begin(), ls.end(), [&](const auto& p) { return p.first.i < priority; });
  ls.emplace(at, key, fn);
  return Value();
}

Value removeEventListener(Vm& vm, const Value& self, Args a) {
  if (!self.isObject() || self.o->kind == Kind::Dictionary) return Value();
  const QString type =
      vm.toBoolean(arg(a, 2)) ? kCaptureMark + vm.toString(arg(a, 0)) : vm.toString(arg(a, 0));
  const Value fn = arg(a, 1);
  std::erase_if(self.o->pairs,
                [&](const auto& p) { return p.first.s == type && Vm::strictEquals(p.second, fn); });
  return Value();
}

Value hasEventListener(Vm& vm, const Value& self, Args a) {
  return Value::boolean(self.isObject() && hasListener(*self.o, vm.toString(arg(a, 0))));
}

Value willTrigger(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value::boolean(false);
  const QString type = vm.toString(arg(a, 0));
  if (hasListener(*self.o, type)) return Value::boolean(true);
  for (rt::DisplayObject* n = self.o->node ? self.o->node->parent : nullptr; n; n = n->parent)
    if (auto o = std::static_pointer_cast<Object>(n->as3.lock()); o && hasListener(*o, type))
      return Value::boolean(true);
  return Value::boolean(false);
}

Value dispatchEvent(Vm& vm, const Value& self, Args a) {
  const Value ev = arg(a, 0);
  if (!ev.isObject() || ev.o->kind != Kind::Event)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter event must be non-null."), 2007);
  return Value::boolean(dispatchOn(vm, self, ev));
}

Value stopPropagation(Vm&, const Value& s, Args) {
  s.o->nsId |= kStopPropagation;
  return Value();
}
Value stopImmediate(Vm&, const Value& s, Args) {
  s.o->nsId |= kStopPropagation | kStopImmediate;
  return Value();
}
Value preventDefault(Vm& vm, const Value& s, Args) {
  if (vm.toBoolean(vm.get(s, QStringLiteral("cancelable")))) s.o->nsId |= kDefaultPrevented;
  return Value();
}
Value isDefaultPrevented(Vm&, const Value& s, Args) { return Value::boolean(s.o->nsId & kDefaultPrevented); }
Value eventPhase(Vm&, const Value& s, Args) { return Value::integer(int(s.o->number)); }

// Calls the listeners of `cur` in one phase; false once propagation stops at once.
bool callListeners(Vm& vm, const Value& cur, const Value& ev, int phase) {
  Object& e = *ev.o;
  const QString key = phase == 1 ? kCaptureMark + e.text : e.text;
  bool any = false;
  for (const auto& p : cur.o->pairs)
    if (p.first.s == key) any = true;
  if (!any) return true;
  e.dyn.set(QStringLiteral("currentTarget"), cur);
  e.number = phase;
  const auto copy = cur.o->pairs;
  for (const auto& [t, fn] : copy) {
    if (t.s != key) continue;
    vm.call(fn, Value::null(), std::span(&ev, 1));
    if (e.nsId & kStopImmediate) return false;
  }
  return true;
}

}  // namespace

bool dispatchOn(Vm& vm, const Value& target, const Value& ev) {
  if (!target.isObject() || !ev.isObject()) return false;
  Object& e = *ev.o;
  e.nsId = 0;
  e.dyn.set(QStringLiteral("target"), target);
  // The path above the target, nearest first: only objects that exist can listen.
  std::vector<Value> path;
  if (target.o != vm.stage) {
    const rt::MovieClip* root = rootOf(vm);
    const rt::DisplayObject* n = target.o->node.get();
    bool reachedRoot = n == root && n;
    for (n = n ? n->parent : nullptr; n; n = n->parent) {
      if (auto o = std::static_pointer_cast<Object>(n->as3.lock())) path.push_back(Value::object(o));
      if (n == root) reachedRoot = true;
    }
    // The stage's node stands for the stage; without one the root's parent is the stage.
    if (reachedRoot && vm.stage && (path.empty() || path.back().o != vm.stage))
      path.push_back(Value::object(vm.stage));
  }
  const bool bubbles =
      vm.toBoolean(e.dyn.find(QStringLiteral("bubbles")) ? *e.dyn.find(QStringLiteral("bubbles")) : Value());
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    if (!callListeners(vm, *it, ev, 1) || (e.nsId & kStopPropagation)) goto done;
  if (!callListeners(vm, target, ev, 2) || (e.nsId & kStopPropagation)) goto done;
  if (bubbles)
    for (const Value& v : path)
      if (!callListeners(vm, v, ev, 3) || (e.nsId & kStopPropagation)) break;
done:
  e.number = 0;
  e.dyn.set(QStringLiteral("currentTarget"), Value::null());
  return !(e.nsId & kDefaultPrevented);
}

rt::DisplayObject* displayNodeOf(Vm& vm, const Value& v) { return nodeOf(vm, v); }
// Inside a movie a Loader loaded, character ids are that movie's: the first movie's
// SymbolClass names do not apply there.
static bool inLoadedMovie(const rt::DisplayObject& node) {
  int hops = 0;
  for (const rt::DisplayObject* p = &node; p && hops < 100000; p = p->parent, ++hops)
    if (const rt::MovieClip* mc = p->asClip(); mc && mc->loaded) return true;
  return false;
}

ObjRef wrapNode(Vm& vm, rt::DisplayObject& node) {
  if (auto o = std::static_pointer_cast<Object>(node.as3.lock())) return o;
  Class* c = vm.cMovieClip;
  bool construct = false;
  switch (node.kind) {
    case rt::DisplayObject::Kind::Clip: {
      auto it = vm.symbolClasses.find(node.charId);
      if (node.charId != 0 && it != vm.symbolClasses.end() && !inLoadedMovie(node)) {
        Class* k = vm.findClass(it->second);
        if (k && k->isSubclassOf(vm.cDisplayObject)) c = k, construct = true;
      }
      break;
    }
    case rt::DisplayObject::Kind::Leaf:
      c = gShape;
      break;
    case rt::DisplayObject::Kind::Button:
      c = gSimpleButton;
      break;
    case rt::DisplayObject::Kind::Text:
      c = gTextField;
      break;
  }
  if (auto o = std::static_pointer_cast<Object>(node.as3.lock())) return o;  // findClass ran scripts
  ObjRef o = vm.newObject(c);
  o->node = node.shared_from_this();
  node.as3 = o;
  vm.displayKeep.push_back(o);
  if (!construct) return o;
  // Instance names are the object's properties before its constructor runs.
  if (rt::MovieClip* clip = node.asClip()) {
    const auto kids = clip->children;
    for (const auto& k : kids) {
      if (k->name.empty()) continue;
      const ObjRef child = wrapNode(vm, *k);
      child->dyn.set(QStringLiteral("__named"), Value::boolean(true));
      try {
        vm.set(Value::object(o), QString::fromStdString(k->name), Value::object(child));
      } catch (const Thrown&) {
        // A sealed class without that property: the name stays on the list only.
      }
    }
  }
  if (c->iinit) {
    try {
      vm.invoke(*c->iinit, Value::object(o), {}, c->scope);
    } catch (const Thrown& t) {
      vm.reportUncaught(t.value);
    }
  }
  return o;
}

namespace {
void markAnnounced(Vm& vm, rt::DisplayObject& n, int level);
}

void bindDocument(Vm& vm, const ObjRef& doc, rt::MovieClip& root) {
  // What the first frame placed was there before the document: symbols of classes of their
  // own still hear that they were added, as their constructors may listen.
  markAnnounced(vm, root, 0);
  doc->node = root.shared_from_this();
  root.as3 = doc;
  vm.displayKeep.push_back(doc);
  const auto kids = root.children;
  for (const auto& k : kids) {
    if (k->name.empty()) continue;
    const ObjRef child = wrapNode(vm, *k);
    child->dyn.set(QStringLiteral("__named"), Value::boolean(true));
    try {
      vm.set(Value::object(doc), QString::fromStdString(k->name), Value::object(child));
    } catch (const Thrown&) {
    }
  }
}

namespace {
// A timeline placement not yet told, with whether a listener above hears its ADDED (any
// phase) and its ADDED_TO_STAGE (capture only: that event does not bubble).
struct Placed {
  std::shared_ptr<rt::DisplayObject> node;
  bool addedHeardAbove = false, stageHeardAbove = false;
};

bool hasCaptureListener(const Object& o, const QString& type) {
  for (const auto& p : o.pairs)
    if (p.first.s.size() == type.size() + 1 && p.first.s[0] == kCaptureMark && p.first.s.mid(1) == type)
      return true;
  return false;
}

struct Visit {
  Vm& vm;
  std::vector<ObjRef> keep;
  std::vector<Placed> placed;
  const QString added = QStringLiteral("added"), toStage = QStringLiteral("addedToStage");

  void node(rt::DisplayObject& n, int level, bool loaded, bool addedAbove, bool stageAbove) {
    ObjRef o = std::static_pointer_cast<Object>(n.as3.lock());
    rt::MovieClip* asClip = n.asClip();
    loaded = loaded || (asClip && asClip->loaded);
    if (!o && !loaded && n.kind == rt::DisplayObject::Kind::Clip && vm.symbolClasses.contains(n.charId))
      o = wrapNode(vm, n);
    if (o) keep.push_back(o);
    if (!n.as3Announced) {
      n.as3Announced = true;
      placed.push_back({n.shared_from_this(), addedAbove, stageAbove});
    }
    rt::MovieClip* c = n.asClip();
    if (!c || level > 256) return;
    if (o) {
      addedAbove = addedAbove || hasListener(*o, added);
      stageAbove = stageAbove || hasCaptureListener(*o, toStage);
    }
    const auto kids = c->children;
    for (const auto& k : kids) {
      node(*k, level + 1, loaded, addedAbove, stageAbove);
      if (!o || k->name.empty() || k->parent != c) continue;
      const ObjRef child = wrapNode(vm, *k);
      if (child->dyn.find(QStringLiteral("__named"))) continue;
      child->dyn.set(QStringLiteral("__named"), Value::boolean(true));
      try {
        vm.set(Value::object(o), QString::fromStdString(k->name), Value::object(child));
      } catch (const Thrown&) {
      }
    }
  }
};

// Marks what stands under `n` as told: what was there before the document existed.
void markAnnounced(Vm& vm, rt::DisplayObject& n, int level) {
  n.as3Announced = true;
  rt::MovieClip* c = n.asClip();
  if (!c || level > kMaxNesting) return;
  for (const auto& k : c->children)
    if (k->kind != rt::DisplayObject::Kind::Clip || !vm.symbolClasses.contains(k->charId))
      markAnnounced(vm, *k, level + 1);
}
}  // namespace

void syncDisplay(Vm& vm) {
  rt::MovieClip* root = rootOf(vm);
  if (!root) return;
  root->as3Announced = true;  // the player put it there before any script ran
  Visit v{vm, {}, {}};
  bool addedAbove = false, stageAbove = false;
  if (vm.stage) {
    addedAbove = hasListener(*vm.stage, v.added);
    stageAbove = hasCaptureListener(*vm.stage, v.toStage);
  }
  if (rt::MovieClip* top = stageOf(vm)) {
    const auto kids = top->children;
    for (const auto& k : kids) v.node(*k, 0, false, addedAbove, stageAbove);
  } else {
    v.node(*root, 0, false, addedAbove, stageAbove);
  }
  vm.displayKeep = std::move(v.keep);
  // Timeline placements, parents before their children: ADDED bubbles from each, and
  // ADDED_TO_STAGE reaches each that stands on the stage. Only objects someone hears are
  // made for it; a listener may take the node away meanwhile.
  for (const Placed& p : v.placed) {
    if (vm.exhausted()) return;
    rt::DisplayObject& n = *p.node;
    if (!n.parent || n.removed) continue;
    auto own = std::static_pointer_cast<Object>(n.as3.lock());
    if (p.addedHeardAbove || (own && hasListener(*own, v.added)))
      dispatchOn(vm, Value::object(wrapNode(vm, n)), Value::object(makeEvent(vm, v.added, true)));
    own = std::static_pointer_cast<Object>(n.as3.lock());
    if (n.parent && !n.removed && onStage(vm, &n) &&
        (p.stageHeardAbove || (own && hasListener(*own, v.toStage))))
      dispatchOn(vm, Value::object(wrapNode(vm, n)), Value::object(makeEvent(vm, v.toStage, false)));
  }
}

void removingFromTimeline(Vm& vm, rt::DisplayObject& child) {
  rt::MovieClip* p = child.parent ? child.parent->asClip() : nullptr;
  if (!p) return;
  auto self = child.shared_from_this();
  const QString removed = QStringLiteral("removed");
  // An object nobody reached and nobody above listens to needs no wrapper for the event.
  bool heard = !child.as3.expired();
  for (const rt::DisplayObject* n = p; n && !heard; n = n->parent)
    if (auto o = std::static_pointer_cast<Object>(n->as3.lock()); o && hasListener(*o, removed)) heard = true;
  if (!heard && vm.stage && onStage(vm, p) && hasListener(*vm.stage, removed)) heard = true;
  const bool staged = onStage(vm, p);
  if (heard) dispatchOn(vm, Value::object(wrapNode(vm, child)), Value::object(makeEvent(vm, removed, true)));
  if (staged && child.parent == p) sendDown(vm, child, QStringLiteral("removedFromStage"));
}

void broadcast(Vm& vm, const QString& type) {
  std::vector<ObjRef> targets;
  for (const ObjRef& o : vm.displayKeep)
    if (hasListener(*o, type) && (!o->node || onStage(vm, o->node.get()))) targets.push_back(o);
  if (vm.stage && hasListener(*vm.stage, type)) targets.push_back(vm.stage);
  if (vm.document && std::find(targets.begin(), targets.end(), vm.document) == targets.end() &&
      hasListener(*vm.document, type))
    targets.insert(targets.begin(), vm.document);
  for (const ObjRef& o : targets) {
    if (vm.exhausted()) return;
    const ObjRef ev = makeEvent(vm, type, false);
    ev->dyn.set(QStringLiteral("target"), Value::object(o));
    const Value e = Value::object(ev);
    try {
      callListeners(vm, Value::object(o), e, 2);
    } catch (const Thrown& t) {
      vm.reportUncaught(t.value);
    }
  }
}

void mouseEvent(Vm& vm, const QString& type, rt::DisplayObject* target, double sx, double sy, bool buttonDown,
                int modifiers, int delta) {
  const Value to = target ? Value::object(wrapNode(vm, *target)) : Value::object(vm.stage);
  if (!to.isObject()) return;
  buttonStateFor(vm, to, type, buttonDown);
  Class* c = vm.findClass(QStringLiteral("flash.events.MouseEvent"));
  auto ev = vm.newObject(c ? c : vm.cEvent);
  ev->text = type;
  const bool roll = type == QStringLiteral("rollOver") || type == QStringLiteral("rollOut");
  ev->dyn.set(QStringLiteral("bubbles"), Value::boolean(!roll));
  ev->dyn.set(QStringLiteral("cancelable"), Value::boolean(false));
  double lx = sx, ly = sy;
  if (target)
    if (auto inv = toStage(target).inverted()) {
      lx = (inv->a * sx * 20 + inv->c * sy * 20 + inv->tx) / 20.0;
      ly = (inv->b * sx * 20 + inv->d * sy * 20 + inv->ty) / 20.0;
    }
  ev->dyn.set(QStringLiteral("localX"), Value::number(lx));
  ev->dyn.set(QStringLiteral("localY"), Value::number(ly));
  ev->dyn.set(QStringLiteral("stageX"), Value::number(sx));
  ev->dyn.set(QStringLiteral("stageY"), Value::number(sy));
  ev->dyn.set(QStringLiteral("buttonDown"), Value::boolean(buttonDown));
  ev->dyn.set(QStringLiteral("shiftKey"), Value::boolean(modifiers & 1));
  ev->dyn.set(QStringLiteral("ctrlKey"), Value::boolean(modifiers & 2));
  ev->dyn.set(QStringLiteral("altKey"), Value::boolean(modifiers & 4));
  ev->dyn.set(QStringLiteral("delta"), Value::integer(delta));
  ev->dyn.set(QStringLiteral("relatedObject"), Value::null());
  dispatchOn(vm, to, Value::object(ev));
}

void keyEvent(Vm& vm, bool down, int keyCode, int charCode, int modifiers) {
  if (!vm.stage) return;
  rt::DisplayObject* focus = vm.host.focus();
  const Value to = focus ? Value::object(wrapNode(vm, *focus)) : Value::object(vm.stage);
  Class* c = vm.findClass(QStringLiteral("flash.events.KeyboardEvent"));
  auto ev = vm.newObject(c ? c : vm.cEvent);
  ev->text = down ? QStringLiteral("keyDown") : QStringLiteral("keyUp");
  ev->dyn.set(QStringLiteral("bubbles"), Value::boolean(true));
  ev->dyn.set(QStringLiteral("cancelable"), Value::boolean(false));
  ev->dyn.set(QStringLiteral("keyCode"), Value::integer(keyCode));
  ev->dyn.set(QStringLiteral("charCode"), Value::integer(charCode));
  ev->dyn.set(QStringLiteral("shiftKey"), Value::boolean(modifiers & 1));
  ev->dyn.set(QStringLiteral("ctrlKey"), Value::boolean(modifiers & 2));
  ev->dyn.set(QStringLiteral("altKey"), Value::boolean(modifiers & 4));
  dispatchOn(vm, to, Value::object(ev));
}

bool wantsDoubleClicks(rt::DisplayObject& node) {
  auto o = std::static_pointer_cast<Object>(node.as3.lock());
  const Value* v = o ? o->dyn.find(QStringLiteral("__doubleClickEnabled")) : nullptr;
  return v && v->t == Value::T::Bool && v->b;
}

void installListenerMethods(Vm& vm, Class* ed) {
  vm.defineMethod(ed, QStringLiteral("addEventListener"), addEventListener);
  vm.defineMethod(ed, QStringLiteral("removeEventListener"), removeEventListener);
  vm.defineMethod(ed, QStringLiteral("hasEventListener"), hasEventListener);
  vm.defineMethod(ed, QStringLiteral("willTrigger"), willTrigger);
  vm.defineMethod(ed, QStringLiteral("dispatchEvent"), dispatchEvent);
}

void installEventMethods(Vm& vm, Class* ev) {
  vm.defineMethod(ev, QStringLiteral("stopPropagation"), stopPropagation);
  vm.defineMethod(ev, QStringLiteral("stopImmediatePropagation"), stopImmediate);
  vm.defineMethod(ev, QStringLiteral("preventDefault"), preventDefault);
  vm.defineMethod(ev, QStringLiteral("isDefaultPrevented"), isDefaultPrevented);
  vm.defineAccessor(ev, QStringLiteral("eventPhase"), eventPhase, nullptr);
  Class* phase = vm.defineClass(QStringLiteral("flash.events"), QStringLiteral("EventPhase"), vm.cObject);
  vm.defineConst(phase, QStringLiteral("CAPTURING_PHASE"), Value::integer(1));
  vm.defineConst(phase, QStringLiteral("AT_TARGET"), Value::integer(2));
  vm.defineConst(phase, QStringLiteral("BUBBLING_PHASE"), Value::integer(3));
}

DisplayClasses installDisplay(Vm& vm, NativeFn loaderInfo) {
  const QString display = QStringLiteral("flash.display");
  Class* d = vm.cDisplayObject = vm.defineClass(display, QStringLiteral("DisplayObject"), vm.cEventDispatcher,
                                                Kind::DisplayObject, false);
  struct Acc {
    const char* name;
    NativeFn get;
    NativeFn set;
  };
  const Acc props[] = {
      {"x", getX, setX},
      {"y", getY, setY},
      {"scaleX", getScaleX, setScaleX},
      {"scaleY", getScaleY, setScaleY},
      {"rotation", getRotation, setRotation},
      {"alpha", getAlpha, setAlpha},
      {"visible", getVisible, setVisible},
      {"name", getName, setName},
      {"parent", getParent, nullptr},
      {"stage", getStage, nullptr},
      {"root", getRoot, nullptr},
      {"mouseX", mouseX, nullptr},
      {"mouseY", mouseY, nullptr},
      {"loaderInfo", loaderInfo, nullptr},
      {"width", getWidth, setWidth},
      {"height", getHeight, setHeight},
  };
  for (const Acc& p : props) vm.defineAccessor(d, str(p.name), p.get, p.set);
  vm.defineMethod(d, QStringLiteral("localToGlobal"), localToGlobal);
  installGeom(vm);
  installMedia(vm);
  installTransformAccessors(vm, d);
  installEffects(vm, d);
  vm.defineMethod(d, QStringLiteral("globalToLocal"), globalToLocal);
  vm.defineMethod(d, QStringLiteral("getBounds"), getBounds);
  vm.defineMethod(d, QStringLiteral("getRect"), getBounds);
  vm.defineMethod(d, QStringLiteral("hitTestPoint"), hitTestPoint);
  vm.defineMethod(d, QStringLiteral("hitTestObject"), hitTestObject);

  Class* interactive = gInteractive =
      vm.defineClass(display, QStringLiteral("InteractiveObject"), d, Kind::DisplayObject, false);
  vm.defineAccessor(interactive, QStringLiteral("mouseEnabled"), getMouseEnabled, setMouseEnabled);
  vm.defineAccessor(interactive, QStringLiteral("doubleClickEnabled"), getDoubleClickEnabled,
                    setDoubleClickEnabled);
  installTabOrder(vm, interactive, nullptr);
  Class* cont = vm.defineClass(display, QStringLiteral("DisplayObjectContainer"), interactive,
                               Kind::DisplayObject, false);
  struct M {
    const char* name;
    NativeFn fn;
  };
  const M list[] = {
      {"addChild", addChild},
      {"addChildAt", addChildAt},
      {"removeChild", removeChild},
      {"removeChildAt", removeChildAt},
      {"removeChildren", removeChildren},
      {"getChildAt", getChildAt},
      {"getChildByName", getChildByName},
      {"getChildIndex", getChildIndex},
      {"setChildIndex", setChildIndex},
      {"swapChildren", swapChildren},
      {"swapChildrenAt", swapChildrenAt},
      {"contains", contains},
  };
  for (const M& m : list) vm.defineMethod(cont, str(m.name), m.fn);
  vm.defineAccessor(cont, QStringLiteral("numChildren"), numChildren, nullptr);
  vm.defineAccessor(cont, QStringLiteral("mouseChildren"), getMouseChildren, setMouseChildren);
  installTabOrder(vm, nullptr, cont);
  Class* sprite = gSprite =
      vm.defineClass(display, QStringLiteral("Sprite"), cont, Kind::DisplayObject, false);
  vm.defineMethod(sprite, QStringLiteral("startDrag"), startDrag);
  vm.defineMethod(sprite, QStringLiteral("stopDrag"), stopDrag);
  installSpriteInput(vm, sprite);

  Class* mc = vm.cMovieClip =
      vm.defineClass(display, QStringLiteral("MovieClip"), sprite, Kind::DisplayObject, false);
  const M clip[] = {
      {"stop", mcStop},
      {"play", mcPlay},
      {"gotoAndStop", mcGotoAndStop},
      {"gotoAndPlay", mcGotoAndPlay},
      {"nextFrame", mcNextFrame},
      {"prevFrame", mcPrevFrame},
      {"nextScene", mcNextScene},
      {"prevScene", mcPrevScene},
      {"addFrameScript", mcAddFrameScript},
  };
  for (const M& m : clip) vm.defineMethod(mc, str(m.name), m.fn);
  const Acc clipProps[] = {
      {"currentFrame", mcCurrentFrame, nullptr},
      {"totalFrames", mcTotalFrames, nullptr},
      {"framesLoaded", mcTotalFrames, nullptr},
      {"currentLabel", mcCurrentLabel, nullptr},
      {"currentFrameLabel", mcCurrentFrameLabel, nullptr},
      {"currentLabels", mcCurrentLabels, nullptr},
      {"isPlaying", mcIsPlaying, nullptr},
      {"currentScene", mcCurrentScene, nullptr},
      {"scenes", mcScenes, nullptr},
  };
  for (const Acc& p : clipProps) vm.defineAccessor(mc, str(p.name), p.get, p.set);

  gShape = vm.defineClass(display, QStringLiteral("Shape"), d, Kind::DisplayObject, false);
  installBitmap(vm, d);
  gSimpleButton =
      vm.defineClass(display, QStringLiteral("SimpleButton"), interactive, Kind::DisplayObject, false);
  installSimpleButton(vm, gSimpleButton);
  gTextField = vm.defineClass(QStringLiteral("flash.text"), QStringLiteral("TextField"), interactive,
                              Kind::DisplayObject, false);
  gFrameLabel =
      vm.defineClass(display, QStringLiteral("FrameLabel"), vm.cEventDispatcher, Kind::Plain, false);
  gPoint =
      vm.defineClass(QStringLiteral("flash.geom"), QStringLiteral("Point"), vm.cObject, Kind::Plain, false);
  auto init = std::make_shared<Method>();
  init->owner = gPoint;
  init->native = [](Vm& v, const Value& self, Args a) {
    self.o->dyn.set(QStringLiteral("x"), Value::number(v.toNumber(a.size() > 0 ? a[0] : Value::integer(0))));
    self.o->dyn.set(QStringLiteral("y"), Value::number(v.toNumber(a.size() > 1 ? a[1] : Value::integer(0))));
    return Value();
  };
  gPoint->iinit = init;
  gRectangle = vm.defineClass(QStringLiteral("flash.geom"), QStringLiteral("Rectangle"), vm.cObject,
                              Kind::Plain, false);
  auto rinit = std::make_shared<Method>();
  rinit->owner = gRectangle;
  rinit->native = [](Vm& v, const Value& self, Args a) {
    const char* names[] = {"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i)
      self.o->dyn.set(str(names[i]), Value::number(i < a.size() ? v.toNumber(a[i]) : 0.0));
    return Value();
  };
  gRectangle->iinit = rinit;
  return {interactive, cont, sprite};
}

}  // namespace movie::avm2
