// What a display object shows beyond its content: mask, scrollRect, cacheAsBitmap and
// filters (the flash.filters classes become the renderer's Filter records, as the timeline's
// PlaceObject3 filters do), Sprite's hitArea, buttonMode and useHandCursor, and SimpleButton
// states a script gives. All of it goes onto the node, where the renderer and the pointer's
// hit tests already read masks, effects and hit areas.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "../display_object.h"
#include "../script_host.h"
#include "display.h"
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

// At most this many filters on an object (the rest of a longer array is left out), gradient
// filters at most 16 stops, convolutions at most 15 x 15 cells.
constexpr std::size_t kMaxFilters = 64;
constexpr std::size_t kMaxGradientStops = 16;
constexpr int kMaxConvolutionSide = 15;
constexpr double kRadToDeg = 180 / std::numbers::pi;

rt::DisplayObject& need(Vm& vm, const Value& self) {
  rt::DisplayObject* n = displayNodeOf(vm, self);
  if (!n)
    vm.throwError(
        QStringLiteral("TypeError"),
        QStringLiteral("Error #1009: Cannot access a property or method of a null object reference."), 1009);
  return *n;
}

// ---- mask ----

Value getMask(Vm& vm, const Value& s, Args) {
  rt::DisplayObject& n = need(vm, s);
  auto m = n.maskValue.lock();
  if (!m) return Value::null();
  return Value::object(wrapNode(vm, *m));
}
Value setMask(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  if (auto old = n.maskValue.lock()) old->masking = std::max(0, old->masking - 1);
  n.maskValue.reset();
  const Value m = arg(a, 0);
  rt::DisplayObject* mask = m.isObject() ? displayNodeOf(vm, m) : nullptr;
  if (mask && mask != &n) {
    n.maskValue = mask->shared_from_this();
    ++mask->masking;
  }
  return Value();
}

// ---- scrollRect ----

Value getScrollRect(Vm& vm, const Value& s, Args) {
  rt::DisplayObject& n = need(vm, s);
  if (!n.scrollValue) return Value::null();
  Class* r = vm.findClass(QStringLiteral("flash.geom.Rectangle"));
  const Rect& b = *n.scrollValue;
  const Value args[] = {Value::number(b.xmin / 20.0), Value::number(b.ymin / 20.0),
                        Value::number(b.width() / 20.0), Value::number(b.height() / 20.0)};
  return r ? vm.constructClass(r, args) : Value::null();
}
Value setScrollRect(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  const Value r = arg(a, 0);
  if (!r.isObject()) {
    n.scrollValue.reset();
    return Value();
  }
  auto tw = [&](const char* k) {
    const double d = vm.toNumber(vm.get(r, str(k)));
    return std::isfinite(d) ? Twips(std::clamp(std::round(d * 20), -1e9, 1e9)) : Twips(0);
  };
  const Twips x = tw("x"), y = tw("y");
  const Twips w = std::max<Twips>(0, tw("width")), h = std::max<Twips>(0, tw("height"));
  n.scrollValue = Rect{x, Twips(std::clamp<long long>((long long)x + w, -2000000000LL, 2000000000LL)), y,
                       Twips(std::clamp<long long>((long long)y + h, -2000000000LL, 2000000000LL))};
  return Value();
}

// ---- cacheAsBitmap ----

Value getCache(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).cacheValue); }
Value setCache(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  n.cacheValue = vm.toBoolean(arg(a, 0));
  n.scriptEffects = true;
  return Value();
}

// ---- filters ----

// The filter classes by Filter::Kind.
Class* gFilterClass[8] = {};

// A filter class's constructor parameters, in order.
const std::vector<const char*>& paramsOf(Filter::Kind k) {
  static const std::vector<const char*> shadow = {"distance", "angle",    "color",     "alpha",
                                                  "blurX",    "blurY",    "strength",  "quality",
                                                  "inner",    "knockout", "hideObject"};
  static const std::vector<const char*> blur = {"blurX", "blurY", "quality"};
  static const std::vector<const char*> glow = {"color",    "alpha",   "blurX", "blurY",
                                                "strength", "quality", "inner", "knockout"};
  static const std::vector<const char*> bevel = {
      "distance", "angle", "highlightColor", "highlightAlpha", "shadowColor", "shadowAlpha",
      "blurX",    "blurY", "strength",       "quality",        "type",        "knockout"};
  static const std::vector<const char*> gradient = {"distance", "angle", "colors",  "alphas",
                                                    "ratios",   "blurX", "blurY",   "strength",
                                                    "quality",  "type",  "knockout"};
  static const std::vector<const char*> convolution = {
      "matrixX", "matrixY", "matrix", "divisor", "bias", "preserveAlpha", "clamp", "color", "alpha"};
  static const std::vector<const char*> colorMatrix = {"matrix"};
  switch (k) {
    case Filter::Kind::DropShadow:
      return shadow;
    case Filter::Kind::Blur:
      return blur;
    case Filter::Kind::Glow:
      return glow;
    case Filter::Kind::Bevel:
      return bevel;
    case Filter::Kind::GradientGlow:
    case Filter::Kind::GradientBevel:
      return gradient;
    case Filter::Kind::Convolution:
      return convolution;
    case Filter::Kind::ColorMatrix:
      return colorMatrix;
  }
  return blur;
}

Value defaultOf(Vm& vm, Filter::Kind k, const QString& p) {
  const bool glow = k == Filter::Kind::Glow;
  if (p == QStringLiteral("distance")) return Value::number(4);
  if (p == QStringLiteral("angle")) return Value::number(45);
  if (p == QStringLiteral("color")) return Value::number(glow ? 0xFF0000 : 0);
  if (p == QStringLiteral("alpha") || p == QStringLiteral("highlightAlpha") ||
      p == QStringLiteral("shadowAlpha"))
    return Value::number(k == Filter::Kind::Convolution ? 0 : 1);
  if (p == QStringLiteral("highlightColor")) return Value::number(0xFFFFFF);
  if (p == QStringLiteral("shadowColor")) return Value::number(0);
  if (p == QStringLiteral("blurX") || p == QStringLiteral("blurY")) return Value::number(glow ? 6 : 4);
  if (p == QStringLiteral("strength")) return Value::number(glow ? 2 : 1);
  if (p == QStringLiteral("quality")) return Value::number(1);
  if (p == QStringLiteral("inner") || p == QStringLiteral("knockout") || p == QStringLiteral("hideObject"))
    return Value::boolean(false);
  if (p == QStringLiteral("type")) return Value::string(QStringLiteral("inner"));
  if (p == QStringLiteral("divisor")) return Value::number(1);
  if (p == QStringLiteral("bias") || p == QStringLiteral("matrixX") || p == QStringLiteral("matrixY"))
    return Value::number(0);
  if (p == QStringLiteral("preserveAlpha") || p == QStringLiteral("clamp")) return Value::boolean(true);
  if (p == QStringLiteral("matrix") || p == QStringLiteral("colors") || p == QStringLiteral("alphas") ||
      p == QStringLiteral("ratios"))
    return Value::object(vm.newArray());
  return Value();
}

Filter::Kind kindOfClass(const Class* c, bool& found) {
  for (; c; c = c->base)
    for (int k = 0; k < 8; ++k)
      if (gFilterClass[k] == c) {
        found = true;
        return Filter::Kind(k);
      }
  found = false;
  return Filter::Kind::Blur;
}

Value filterInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  bool found = false;
  const Filter::Kind k = kindOfClass(self.o->cls, found);
  const auto& params = paramsOf(k);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const QString p = str(params[i]);
    Value v = i < a.size() && !a[i].isUndefined() ? a[i] : defaultOf(vm, k, p);
    if (v.isNull() && (p == QStringLiteral("matrix") || p == QStringLiteral("colors") ||
                       p == QStringLiteral("alphas") || p == QStringLiteral("ratios")))
      v = defaultOf(vm, k, p);
    // Arrays are the filter's own: a later change to the caller's array does not reach it.
    if (v.isObject() && v.o->kind == Kind::Array) v = Value::object(vm.newArray(v.o->elems));
    self.o->dyn.set(p, v);
  }
  return Value();
}

Value filterClone(Vm& vm, const Value& self, Args) {
  if (!self.isObject()) return Value::null();
  bool found = false;
  const Filter::Kind k = kindOfClass(self.o->cls, found);
  std::vector<Value> args;
  for (const char* p : paramsOf(k)) args.push_back(vm.get(self, str(p)));
  return vm.constructClass(self.o->cls, args);
}

double num(Vm& vm, const Value& v, double lo, double hi) {
  const double n = vm.toNumber(v);
  return n == n ? std::clamp(n, lo, hi) : lo;
}
Rgba colorOf(Vm& vm, const Value& rgb, const Value& alpha) {
  const std::uint32_t c = vm.toUint(rgb);
  double al = vm.toNumber(alpha);
  if (!(al == al)) al = 0;
  return Rgba{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c),
              std::uint8_t(std::lround(std::clamp(al, 0.0, 1.0) * 255))};
}
std::vector<Value> elementsOf(const Value& v, std::size_t most) {
  if (!v.isObject() || (v.o->kind != Kind::Array && v.o->kind != Kind::Vector)) return {};
  const auto& e = v.o->elems;
  return {e.begin(), e.begin() + std::ptrdiff_t(std::min(most, e.size()))};
}

Filter toRecord(Vm& vm, const Value& obj, Filter::Kind kind) {
  auto get = [&](const char* p) { return vm.get(obj, str(p)); };
  Filter f;
  f.kind = kind;
  f.blurX = num(vm, get("blurX"), 0, 255);
  f.blurY = num(vm, get("blurY"), 0, 255);
  f.passes = int(num(vm, get("quality"), 0, 15));
  f.strength = num(vm, get("strength"), 0, 255);
  f.distance = num(vm, get("distance"), -1e4, 1e4);
  f.angle = num(vm, get("angle"), -1e6, 1e6) / kRadToDeg;
  f.knockout = vm.toBoolean(get("knockout"));
  f.inner = vm.toBoolean(get("inner"));
  const QString type = vm.toString(get("type"));
  switch (kind) {
    case Filter::Kind::DropShadow:
      f.compositeSource = !vm.toBoolean(get("hideObject"));
      [[fallthrough]];
    case Filter::Kind::Glow:
      f.color = colorOf(vm, get("color"), get("alpha"));
      if (kind == Filter::Kind::Glow) f.distance = 0, f.angle = 0;
      break;
    case Filter::Kind::Blur:
      f.strength = 1;
      break;
    case Filter::Kind::Bevel:
    case Filter::Kind::GradientGlow:
    case Filter::Kind::GradientBevel:
      f.inner = type == QStringLiteral("inner");
      f.onTop = type == QStringLiteral("full");
      if (kind == Filter::Kind::Bevel) {
        f.color = colorOf(vm, get("shadowColor"), get("shadowAlpha"));
        f.highlight = colorOf(vm, get("highlightColor"), get("highlightAlpha"));
      } else {
        const auto colors = elementsOf(get("colors"), kMaxGradientStops);
        const auto alphas = elementsOf(get("alphas"), kMaxGradientStops);
        const auto ratios = elementsOf(get("ratios"), kMaxGradientStops);
        const std::size_t n = std::min({colors.size(), alphas.size(), ratios.size()});
        for (std::size_t i = 0; i < n; ++i) {
          f.colors.push_back(colorOf(vm, colors[i], alphas[i]));
          f.ratios.push_back(std::uint8_t(num(vm, ratios[i], 0, 255)));
        }
      }
      break;
    case Filter::Kind::Convolution: {
      f.matrixX = int(num(vm, get("matrixX"), 0, kMaxConvolutionSide));
      f.matrixY = int(num(vm, get("matrixY"), 0, kMaxConvolutionSide));
      for (const Value& c : elementsOf(get("matrix"), std::size_t(f.matrixX * f.matrixY)))
        f.matrix.push_back(float(num(vm, c, -1e15, 1e15)));
      f.matrix.resize(std::size_t(f.matrixX * f.matrixY), 0.f);
      f.divisor = num(vm, get("divisor"), -1e15, 1e15);
      f.bias = num(vm, get("bias"), -1e15, 1e15);
      f.preserveAlpha = vm.toBoolean(get("preserveAlpha"));
      f.clamp = vm.toBoolean(get("clamp"));
      f.defaultColor = colorOf(vm, get("color"), get("alpha"));
      break;
    }
    case Filter::Kind::ColorMatrix:
      for (const Value& c : elementsOf(get("matrix"), 20)) f.matrix.push_back(float(num(vm, c, -1e15, 1e15)));
      f.matrix.resize(20, 0.f);
      break;
  }
  return f;
}

// A new filter object with the record's values, for reading `filters` back.
Value fromRecord(Vm& vm, const Filter& f) {
  Class* c = gFilterClass[int(f.kind)];
  if (!c) return Value::null();
  const ObjRef o = vm.newObject(c);
  auto put = [&](const char* k, Value v) { o->dyn.set(str(k), std::move(v)); };
  auto rgb = [](Rgba x) {
    return Value::number(double(std::uint32_t(x.r) << 16 | std::uint32_t(x.g) << 8 | x.b));
  };
  auto alpha = [](Rgba x) { return Value::number(x.a / 255.0); };
  const QString type = f.onTop   ? QStringLiteral("full")
                       : f.inner ? QStringLiteral("inner")
                                 : QStringLiteral("outer");
  for (const char* p : paramsOf(f.kind)) {
    const QString n = str(p);
    if (n == QStringLiteral("distance"))
      put(p, Value::number(f.distance));
    else if (n == QStringLiteral("angle"))
      put(p, Value::number(f.angle * kRadToDeg));
    else if (n == QStringLiteral("blurX"))
      put(p, Value::number(f.blurX));
    else if (n == QStringLiteral("blurY"))
      put(p, Value::number(f.blurY));
    else if (n == QStringLiteral("strength"))
      put(p, Value::number(f.strength));
    else if (n == QStringLiteral("quality"))
      put(p, Value::integer(f.passes));
    else if (n == QStringLiteral("inner"))
      put(p, Value::boolean(f.inner));
    else if (n == QStringLiteral("knockout"))
      put(p, Value::boolean(f.knockout));
    else if (n == QStringLiteral("hideObject"))
      put(p, Value::boolean(!f.compositeSource));
    else if (n == QStringLiteral("type"))
      put(p, Value::string(type));
    else if (n == QStringLiteral("color"))
      put(p, rgb(f.kind == Filter::Kind::Convolution ? f.defaultColor : f.color));
    else if (n == QStringLiteral("alpha"))
      put(p, alpha(f.kind == Filter::Kind::Convolution ? f.defaultColor : f.color));
    else if (n == QStringLiteral("shadowColor"))
      put(p, rgb(f.color));
    else if (n == QStringLiteral("shadowAlpha"))
      put(p, alpha(f.color));
    else if (n == QStringLiteral("highlightColor"))
      put(p, rgb(f.highlight));
    else if (n == QStringLiteral("highlightAlpha"))
      put(p, alpha(f.highlight));
    else if (n == QStringLiteral("matrixX"))
      put(p, Value::integer(f.matrixX));
    else if (n == QStringLiteral("matrixY"))
      put(p, Value::integer(f.matrixY));
    else if (n == QStringLiteral("divisor"))
      put(p, Value::number(f.divisor));
    else if (n == QStringLiteral("bias"))
      put(p, Value::number(f.bias));
    else if (n == QStringLiteral("preserveAlpha"))
      put(p, Value::boolean(f.preserveAlpha));
    else if (n == QStringLiteral("clamp"))
      put(p, Value::boolean(f.clamp));
    else if (n == QStringLiteral("matrix")) {
      std::vector<Value> cells;
      for (float x : f.matrix) cells.push_back(Value::number(double(x)));
      put(p, Value::object(vm.newArray(std::move(cells))));
    } else if (n == QStringLiteral("colors") || n == QStringLiteral("alphas") ||
               n == QStringLiteral("ratios")) {
      std::vector<Value> list;
      for (std::size_t i = 0; i < f.colors.size(); ++i)
        list.push_back(n == QStringLiteral("colors") ? rgb(f.colors[i])
                       : n == QStringLiteral("alphas")
                           ? alpha(f.colors[i])
                           : Value::integer(i < f.ratios.size() ? f.ratios[i] : 0));
      put(p, Value::object(vm.newArray(std::move(list))));
    }
  }
  return Value::object(o);
}

Value getFilters(Vm& vm, const Value& s, Args) {
  rt::DisplayObject& n = need(vm, s);
  std::vector<Value> out;
  for (const Filter& f : n.filtersValue) out.push_back(fromRecord(vm, f));
  return Value::object(vm.newArray(std::move(out)));
}
// A copy of the array: entries that are no filter objects are left out.
Value setFilters(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  FilterList list;
  for (const Value& v : elementsOf(arg(a, 0), kMaxFilters)) {
    bool found = false;
    const Filter::Kind k = v.isObject() ? kindOfClass(v.o->cls, found) : Filter::Kind::Blur;
    if (found) list.push_back(toRecord(vm, v, k));
  }
  n.filtersValue = std::move(list);
  n.scriptEffects = true;
  return Value();
}

// ---- Sprite ----

Value getHitArea(Vm& vm, const Value& s, Args) {
  auto h = need(vm, s).hitAreaValue.lock();
  return h ? Value::object(wrapNode(vm, *h)) : Value::null();
}
Value setHitArea(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject& n = need(vm, s);
  rt::DisplayObject* h = arg(a, 0).isObject() ? displayNodeOf(vm, a[0]) : nullptr;
  n.hitAreaValue = h && h != &n ? h->shared_from_this() : std::shared_ptr<rt::DisplayObject>();
  return Value();
}
Value getButtonMode(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).buttonMode); }
Value setButtonMode(Vm& vm, const Value& s, Args a) {
  need(vm, s).buttonMode = vm.toBoolean(arg(a, 0));
  return Value();
}
Value getHandCursor(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).useHandCursor); }
Value setHandCursor(Vm& vm, const Value& s, Args a) {
  need(vm, s).useHandCursor = vm.toBoolean(arg(a, 0));
  return Value();
}

// ---- SimpleButton ----

Class* gSimpleButton = nullptr;
const char* const kStates[] = {"__upState", "__overState", "__downState", "__hitTestState"};
enum State { kUp, kOver, kDown, kHit };

// A button a script made: its node holds the shown state as its one child.
bool scriptButton(const Value& v) {
  return v.isObject() && v.o->cls && gSimpleButton && v.o->cls->isSubclassOf(gSimpleButton) && v.o->node &&
         v.o->node->asClip();
}

void showState(Vm& vm, const Value& button, int state) {
  rt::MovieClip& node = *button.o->node->asClip();
  const Value* v = button.o->dyn.find(str(kStates[state]));
  rt::DisplayObject* shown = v && v->isObject() ? displayNodeOf(vm, *v) : nullptr;
  if (shown && shown->parent == &node) return;
  while (!node.children.empty()) {
    auto gone = node.take(node.children.back()->depthValue);
    if (gone) gone->parent = nullptr;
  }
  // A state stands in one place: one that is the child of another container leaves it.
  if (!shown || shown == &node) return;
  for (const rt::DisplayObject* a = &node; a; a = a->parent)
    if (a == shown) return;
  if (rt::MovieClip* old = shown->parent ? shown->parent->asClip() : nullptr) old->take(shown->depthValue);
  auto keep = shown->shared_from_this();
  keep->depthValue = rt::kScriptDepthBase;
  keep->parent = &node;
  keep->removed = false;
  keep->timelineOwned = false;
  node.insert(keep);
}

Value buttonInit(Vm& vm, const Value& self, Args a) {
  rt::DisplayObject& n = need(vm, self);
  for (int i = 0; i < 4; ++i)
    self.o->dyn.set(str(kStates[i]), arg(a, std::size_t(i)).isObject() ? a[std::size_t(i)] : Value::null());
  n.mouseChildren = false;
  n.buttonMode = true;
  rt::DisplayObject* hit = arg(a, 3).isObject() ? displayNodeOf(vm, a[3]) : nullptr;
  n.hitAreaValue = hit ? hit->shared_from_this() : std::shared_ptr<rt::DisplayObject>();
  if (n.asClip()) showState(vm, self, kUp);
  return Value();
}

// A button from the file: its node is the player's button, whose states the player makes from
// the records when first asked. The objects are kept on the button's object, as a script
// button keeps its own.
bool fileButton(const Value& v) {
  return v.isObject() && v.o->node && v.o->node->kind == rt::DisplayObject::Kind::Button;
}

void fileStates(Vm& vm, const Value& s) {
  if (s.o->dyn.find(QStringLiteral("__statesMade"))) return;
  s.o->dyn.set(QStringLiteral("__statesMade"), Value::boolean(true));
  for (int i = 0; i < 4; ++i) {
    rt::DisplayObject* n = vm.host.buttonState(*s.o->node, i);
    s.o->dyn.set(str(kStates[i]), n ? Value::object(wrapNode(vm, *n)) : Value::null());
  }
}

Value getState(Vm& vm, const Value& s, int state) {
  if (fileButton(s)) fileStates(vm, s);
  const Value* v = s.isObject() ? s.o->dyn.find(str(kStates[state])) : nullptr;
  return v ? *v : Value::null();
}

Value setState(Vm& vm, const Value& s, Args a, int state) {
  if (fileButton(s)) {
    fileStates(vm, s);
    rt::DisplayObject* to = arg(a, 0).isObject() ? displayNodeOf(vm, a[0]) : nullptr;
    if (arg(a, 0).isObject() && !to) return Value();  // no display object: nothing changes
    vm.host.setButtonState(*s.o->node, state, to);
    if (vm.host.buttonState(*s.o->node, state) == to)
      s.o->dyn.set(str(kStates[state]), to ? a[0] : Value::null());
    return Value();
  }
  if (!scriptButton(s)) return Value();
  s.o->dyn.set(str(kStates[state]), arg(a, 0).isObject() ? a[0] : Value::null());
  if (state == kHit) {
    rt::DisplayObject* hit = arg(a, 0).isObject() ? displayNodeOf(vm, a[0]) : nullptr;
    s.o->node->hitAreaValue = hit ? hit->shared_from_this() : std::shared_ptr<rt::DisplayObject>();
  } else if (state == kUp) {
    showState(vm, s, kUp);
  }
  return Value();
}
Value getUp(Vm& vm, const Value& s, Args) { return getState(vm, s, kUp); }
Value getOver(Vm& vm, const Value& s, Args) { return getState(vm, s, kOver); }
Value getDown(Vm& vm, const Value& s, Args) { return getState(vm, s, kDown); }
Value getHit(Vm& vm, const Value& s, Args) { return getState(vm, s, kHit); }
Value setUp(Vm& vm, const Value& s, Args a) { return setState(vm, s, a, kUp); }
Value setOver(Vm& vm, const Value& s, Args a) { return setState(vm, s, a, kOver); }
Value setDown(Vm& vm, const Value& s, Args a) { return setState(vm, s, a, kDown); }
Value setHit(Vm& vm, const Value& s, Args a) { return setState(vm, s, a, kHit); }
Value getEnabled(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).mouseEnabled); }
Value setEnabled(Vm& vm, const Value& s, Args a) {
  need(vm, s).mouseEnabled = vm.toBoolean(arg(a, 0));
  return Value();
}

std::shared_ptr<Method> native(Class* c, NativeFn fn) {
  auto m = std::make_shared<Method>();
  m->native = fn;
  m->owner = c;
  return m;
}

}  // namespace

void installEffects(Vm& vm, Class* d) {
  vm.defineAccessor(d, QStringLiteral("mask"), getMask, setMask);
  vm.defineAccessor(d, QStringLiteral("scrollRect"), getScrollRect, setScrollRect);
  vm.defineAccessor(d, QStringLiteral("cacheAsBitmap"), getCache, setCache);
  vm.defineAccessor(d, QStringLiteral("filters"), getFilters, setFilters);

  const QString filters = QStringLiteral("flash.filters");
  Class* base = vm.defineClass(filters, QStringLiteral("BitmapFilter"), vm.cObject, Kind::Plain, false);
  vm.defineMethod(base, QStringLiteral("clone"), filterClone);
  const std::pair<const char*, Filter::Kind> classes[] = {
      {"DropShadowFilter", Filter::Kind::DropShadow},
      {"BlurFilter", Filter::Kind::Blur},
      {"GlowFilter", Filter::Kind::Glow},
      {"BevelFilter", Filter::Kind::Bevel},
      {"GradientGlowFilter", Filter::Kind::GradientGlow},
      {"ConvolutionFilter", Filter::Kind::Convolution},
      {"ColorMatrixFilter", Filter::Kind::ColorMatrix},
      {"GradientBevelFilter", Filter::Kind::GradientBevel},
  };
  for (const auto& [name, kind] : classes) {
    Class* c = vm.defineClass(filters, str(name), base, Kind::Plain, false);
    c->iinit = native(c, filterInit);
    gFilterClass[int(kind)] = c;
  }
  Class* quality = vm.defineClass(filters, QStringLiteral("BitmapFilterQuality"), vm.cObject);
  vm.defineConst(quality, QStringLiteral("LOW"), Value::integer(1));
  vm.defineConst(quality, QStringLiteral("MEDIUM"), Value::integer(2));
  vm.defineConst(quality, QStringLiteral("HIGH"), Value::integer(3));
  Class* type = vm.defineClass(filters, QStringLiteral("BitmapFilterType"), vm.cObject);
  vm.defineConst(type, QStringLiteral("INNER"), Value::string(QStringLiteral("inner")));
  vm.defineConst(type, QStringLiteral("OUTER"), Value::string(QStringLiteral("outer")));
  vm.defineConst(type, QStringLiteral("FULL"), Value::string(QStringLiteral("full")));
}

void installSpriteInput(Vm& vm, Class* sprite) {
  vm.defineAccessor(sprite, QStringLiteral("hitArea"), getHitArea, setHitArea);
  vm.defineAccessor(sprite, QStringLiteral("buttonMode"), getButtonMode, setButtonMode);
  vm.defineAccessor(sprite, QStringLiteral("useHandCursor"), getHandCursor, setHandCursor);
}

void installSimpleButton(Vm& vm, Class* simpleButton) {
  gSimpleButton = simpleButton;
  simpleButton->iinit = native(simpleButton, buttonInit);
  vm.defineAccessor(simpleButton, QStringLiteral("upState"), getUp, setUp);
  vm.defineAccessor(simpleButton, QStringLiteral("overState"), getOver, setOver);
  vm.defineAccessor(simpleButton, QStringLiteral("downState"), getDown, setDown);
  vm.defineAccessor(simpleButton, QStringLiteral("hitTestState"), getHit, setHit);
  vm.defineAccessor(simpleButton, QStringLiteral("useHandCursor"), getHandCursor, setHandCursor);
  vm.defineAccessor(simpleButton, QStringLiteral("enabled"), getEnabled, setEnabled);
}

void buttonStateFor(Vm& vm, const Value& target, const QString& type, bool buttonDown) {
  if (!scriptButton(target) || !target.o->node->mouseEnabled) return;
  if (type == QStringLiteral("mouseOver") || type == QStringLiteral("mouseUp"))
    showState(vm, target, buttonDown && type != QStringLiteral("mouseUp") ? kDown : kOver);
  else if (type == QStringLiteral("mouseDown"))
    showState(vm, target, kDown);
  else if (type == QStringLiteral("mouseOut"))
    showState(vm, target, kUp);
}

}  // namespace movie::avm2
