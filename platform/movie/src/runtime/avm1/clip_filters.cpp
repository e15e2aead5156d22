// flash.filters.* as scripts make them, and the clip properties that carry effects: filters,
// blendMode, cacheAsBitmap. A clip keeps its filters as the renderer's records: assigning an
// array copies the filter objects into records, reading `filters` makes new objects from them,
// so changing a filter object later changes nothing until it is assigned again.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "../display_object.h"
#include "clip_members.h"
#include "vm.h"

namespace movie::avm1 {

using rt::DisplayObject;

namespace {

// A clip takes at most this many filters; the rest of a longer array is not used.
constexpr std::size_t kMaxFilters = 64;
// Gradient filters hold at most this many stops (the format's own count is a byte, but the
// reference stops at 16), and convolutions at most 15 x 15 cells (the renderer's limit).
constexpr std::size_t kMaxGradientStops = 16;
constexpr int kMaxConvolutionSide = 15;

constexpr double kRadToDeg = 180.0 / std::numbers::pi;

struct FilterClass {
  const char* name;
  Filter::Kind kind;
};
constexpr FilterClass kClasses[] = {
    {"DropShadowFilter", Filter::Kind::DropShadow},
    {"BlurFilter", Filter::Kind::Blur},
    {"GlowFilter", Filter::Kind::Glow},
    {"BevelFilter", Filter::Kind::Bevel},
    {"GradientGlowFilter", Filter::Kind::GradientGlow},
    {"ConvolutionFilter", Filter::Kind::Convolution},
    {"ColorMatrixFilter", Filter::Kind::ColorMatrix},
    {"GradientBevelFilter", Filter::Kind::GradientBevel},
};

// The constructor's parameters in order, as the language reference lists them.
std::vector<const char*> paramsOf(Filter::Kind k) {
  switch (k) {
    case Filter::Kind::DropShadow:
      return {"distance", "angle",   "color", "alpha",    "blurX",     "blurY",
              "strength", "quality", "inner", "knockout", "hideObject"};
    case Filter::Kind::Blur:
      return {"blurX", "blurY", "quality"};
    case Filter::Kind::Glow:
      return {"color", "alpha", "blurX", "blurY", "strength", "quality", "inner", "knockout"};
    case Filter::Kind::Bevel:
      return {"distance", "angle", "highlightColor", "highlightAlpha", "shadowColor", "shadowAlpha",
              "blurX",    "blurY", "strength",       "quality",        "type",        "knockout"};
    case Filter::Kind::GradientGlow:
    case Filter::Kind::GradientBevel:
      return {"distance", "angle",    "colors",  "alphas", "ratios",  "blurX",
              "blurY",    "strength", "quality", "type",   "knockout"};
    case Filter::Kind::Convolution:
      return {"matrixX", "matrixY", "matrix", "divisor", "bias", "preserveAlpha", "clamp", "color", "alpha"};
    case Filter::Kind::ColorMatrix:
      return {"matrix"};
  }
  return {};
}

// The defaults of those parameters.
Value defaultOf(Vm& vm, Filter::Kind k, const std::string& p) {
  const bool gradient = k == Filter::Kind::GradientGlow || k == Filter::Kind::GradientBevel;
  if (p == "distance") return Value(4.0);
  if (p == "angle") return Value(45.0);
  if (p == "color") return Value(k == Filter::Kind::Glow ? 16711680.0 : 0.0);
  if (p == "alpha") return Value(k == Filter::Kind::Convolution ? 0.0 : 1.0);
  if (p == "blurX" || p == "blurY") return Value(k == Filter::Kind::Glow ? 6.0 : 4.0);
  if (p == "strength") return Value(k == Filter::Kind::Glow ? 2.0 : 1.0);
  if (p == "quality") return Value(1.0);
  if (p == "inner" || p == "knockout" || p == "hideObject") return Value(false);
  if (p == "highlightColor") return Value(16777215.0);
  if (p == "shadowColor") return Value(0.0);
  if (p == "highlightAlpha" || p == "shadowAlpha") return Value(1.0);
  if (p == "type") return Value(k == Filter::Kind::GradientGlow ? "outer" : "inner");
  if (p == "matrixX" || p == "matrixY" || p == "bias") return Value(0.0);
  if (p == "divisor") return Value(1.0);
  if (p == "preserveAlpha" || p == "clamp") return Value(true);
  if (p == "matrix") {
    std::vector<Value> m;
    if (k == Filter::Kind::ColorMatrix)
      for (int i = 0; i < 20; ++i) m.emplace_back(i % 6 == 0 ? 1.0 : 0.0);
    return Value(vm.newArray(std::move(m)));
  }
  if (gradient && (p == "colors" || p == "alphas" || p == "ratios")) return Value(vm.newArray());
  return Value();
}

Filter::Kind* kindOf(Object& o) {
  static Filter::Kind kinds[std::size(kClasses)];
  for (std::size_t i = 0; i < std::size(kClasses); ++i) kinds[i] = kClasses[i].kind;
  const Value* tag = o.findOwn("__filter__");
  if (!tag || !tag->isNumber()) return nullptr;
  const int i = clampToInt(tag->rawNumber());
  return i >= 0 && i < static_cast<int>(std::size(kClasses)) ? &kinds[i] : nullptr;
}

// The prototypes, found again through _global.flash.filters so that a movie that replaced a
// class gets its own prototype on read-back.
ObjectPtr prototypeOf(Vm& vm, Filter::Kind k) {
  Value filters = vm.getMember(vm.getMember(Value(vm.global()), "flash"), "filters");
  for (const auto& c : kClasses)
    if (c.kind == k) {
      Value p = vm.getMember(vm.getMember(filters, c.name), "prototype");
      return p.isObject() ? p.object() : nullptr;
    }
  return nullptr;
}

Rgba colorOf(Vm& vm, const Value& rgb, const Value& alpha) {
  const auto c = static_cast<std::uint32_t>(static_cast<std::int64_t>(clampToInt(vm.toNumber(rgb))));
  double a = vm.toNumber(alpha);
  if (!(a == a)) a = 0;
  const auto a8 = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255));
  return Rgba{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
              static_cast<std::uint8_t>(c), a8};
}

double num(Vm& vm, const Value& v, double lo, double hi) {
  const double n = vm.toNumber(v);
  return n == n ? std::clamp(n, lo, hi) : lo;
}

std::vector<Value> elementsOf(const Value& v, std::size_t most) {
  if (!v.isObject() || !v.object()->isArray) return {};
  const auto& e = v.object()->elements;
  return {e.begin(), e.begin() + static_cast<std::ptrdiff_t>(std::min(most, e.size()))};
}

// A filter object's properties as the renderer's record.
Filter toRecord(Vm& vm, const Value& obj, Filter::Kind kind) {
  auto get = [&](const char* p) { return vm.getMember(obj, p); };
  Filter f;
  f.kind = kind;
  f.blurX = num(vm, get("blurX"), 0, 255);
  f.blurY = num(vm, get("blurY"), 0, 255);
  f.passes = static_cast<int>(num(vm, get("quality"), 0, 15));
  f.strength = num(vm, get("strength"), 0, 255);
  f.distance = num(vm, get("distance"), -1e4, 1e4);
  f.angle = num(vm, get("angle"), -1e6, 1e6) / kRadToDeg;
  f.knockout = vm.toBool(get("knockout"));
  f.inner = vm.toBool(get("inner"));
  f.compositeSource = true;
  const std::string type = vm.toString(get("type"));
  switch (kind) {
    case Filter::Kind::DropShadow:
      f.compositeSource = !vm.toBool(get("hideObject"));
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
      f.inner = type == "inner";
      f.onTop = type == "full";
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
          f.ratios.push_back(static_cast<std::uint8_t>(num(vm, ratios[i], 0, 255)));
        }
      }
      break;
    case Filter::Kind::Convolution: {
      f.matrixX = static_cast<int>(num(vm, get("matrixX"), 0, kMaxConvolutionSide));
      f.matrixY = static_cast<int>(num(vm, get("matrixY"), 0, kMaxConvolutionSide));
      const auto cells = elementsOf(get("matrix"), static_cast<std::size_t>(f.matrixX * f.matrixY));
      for (const Value& c : cells) f.matrix.push_back(static_cast<float>(num(vm, c, -1e15, 1e15)));
      f.matrix.resize(static_cast<std::size_t>(f.matrixX * f.matrixY), 0.f);
      f.divisor = num(vm, get("divisor"), -1e15, 1e15);
      f.bias = num(vm, get("bias"), -1e15, 1e15);
      f.preserveAlpha = vm.toBool(get("preserveAlpha"));
      f.clamp = vm.toBool(get("clamp"));
      f.defaultColor = colorOf(vm, get("color"), get("alpha"));
      break;
    }
    case Filter::Kind::ColorMatrix: {
      for (const Value& c : elementsOf(get("matrix"), 20))
        f.matrix.push_back(static_cast<float>(num(vm, c, -1e15, 1e15)));
      f.matrix.resize(20, 0.f);
      break;
    }
  }
  return f;
}

// A new filter object of `kind` whose properties are the record's.
Value fromRecord(Vm& vm, const Filter& f) {
  auto o = vm.newObject();
  if (auto p = prototypeOf(vm, f.kind)) o->proto = p;
  o->set("__filter__", "__filter__", Value(static_cast<double>(static_cast<int>(f.kind))));
  auto put = [&](const char* name, Value v) { o->set(vm.key(name), name, std::move(v)); };
  auto rgb = [](Rgba c) { return Value(static_cast<double>(c.r << 16 | c.g << 8 | c.b)); };
  auto alpha = [](Rgba c) { return Value(c.a / 255.0); };
  const std::string type = f.onTop ? "full" : f.inner ? "inner" : "outer";
  for (const char* p : paramsOf(f.kind)) {
    const std::string n = p;
    if (n == "distance")
      put(p, Value(f.distance));
    else if (n == "angle")
      put(p, Value(f.angle * kRadToDeg));
    else if (n == "blurX")
      put(p, Value(f.blurX));
    else if (n == "blurY")
      put(p, Value(f.blurY));
    else if (n == "strength")
      put(p, Value(f.strength));
    else if (n == "quality")
      put(p, Value(static_cast<double>(f.passes)));
    else if (n == "inner")
      put(p, Value(f.inner));
    else if (n == "knockout")
      put(p, Value(f.knockout));
    else if (n == "hideObject")
      put(p, Value(!f.compositeSource));
    else if (n == "type")
      put(p, Value(type));
    else if (n == "highlightColor")
      put(p, rgb(f.highlight));
    else if (n == "highlightAlpha")
      put(p, alpha(f.highlight));
    else if (n == "shadowColor")
      put(p, rgb(f.color));
    else if (n == "shadowAlpha")
      put(p, alpha(f.color));
    else if (n == "color")
      put(p, rgb(f.kind == Filter::Kind::Convolution ? f.defaultColor : f.color));
    else if (n == "alpha")
      put(p, alpha(f.kind == Filter::Kind::Convolution ? f.defaultColor : f.color));
    else if (n == "matrixX")
      put(p, Value(static_cast<double>(f.matrixX)));
    else if (n == "matrixY")
      put(p, Value(static_cast<double>(f.matrixY)));
    else if (n == "divisor")
      put(p, Value(f.divisor));
    else if (n == "bias")
      put(p, Value(f.bias));
    else if (n == "preserveAlpha")
      put(p, Value(f.preserveAlpha));
    else if (n == "clamp")
      put(p, Value(f.clamp));
    else if (n == "matrix") {
      std::vector<Value> m;
      for (float x : f.matrix) m.emplace_back(static_cast<double>(x));
      put(p, Value(vm.newArray(std::move(m))));
    } else if (n == "colors" || n == "alphas" || n == "ratios") {
      std::vector<Value> e;
      for (std::size_t i = 0; i < f.colors.size() && i < f.ratios.size(); ++i)
        e.push_back(n == "colors"   ? rgb(f.colors[i])
                    : n == "alphas" ? alpha(f.colors[i])
                                    : Value(static_cast<double>(f.ratios[i])));
      put(p, Value(vm.newArray(std::move(e))));
    }
  }
  return Value(o);
}

constexpr const char* kBlendNames[] = {"normal", "layer",      "multiply", "screen",   "lighten",
                                       "darken", "difference", "add",      "subtract", "invert",
                                       "alpha",  "erase",      "overlay",  "hardlight"};

// A copy of an array (elements copied, not shared), so that a read-back filter's arrays are
// its own.
Value copyArray(Vm& vm, const Value& v) {
  if (!v.isObject() || !v.object()->isArray) return v;
  vm.spend(v.object()->elements.size());
  return Value(vm.newArray(v.object()->elements));
}

// A flash.geom.Rectangle when the movie has that class, else a plain object with its fields.
Value rectangle(Vm& vm, std::vector<Value>& args) {
  const Value ctor =
      vm.getMember(vm.getMember(vm.getMember(Value(vm.global()), "flash"), "geom"), "Rectangle");
  const Value proto = vm.getMember(ctor, "prototype");
  auto o = vm.newObject();
  if (ctor.isObject() && ctor.object()->isFunction() && proto.isObject()) {
    o->proto = proto.object();
    vm.call(ctor, Value(o), args);
  }
  if (vm.getMember(Value(o), "width").isUndefined()) {
    const char* const names[] = {"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i) o->set(vm.key(names[i]), names[i], args[i]);
  }
  return Value(o);
}

}  // namespace

void installFilters(Vm& vm) {
  // flash and flash.filters may already stand in _global (other classes live in flash.*).
  auto package = [&](const ObjectPtr& owner, const char* name) {
    if (const Value* have = owner->findOwn(vm.key(name)); have && have->isObject()) return have->object();
    auto o = vm.newObject();
    owner->set(vm.key(name), name, Value(o));
    return o;
  };
  const ObjectPtr flash = package(vm.global(), "flash");
  const ObjectPtr filters = package(flash, "filters");

  auto bitmapFilterProto = vm.newObject();
  auto bitmapFilter = vm.newFunction([](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  bitmapFilter->set(vm.key("prototype"), "prototype", Value(bitmapFilterProto));
  bitmapFilterProto->set(vm.key("constructor"), "constructor", Value(bitmapFilter));
  filters->set(vm.key("BitmapFilter"), "BitmapFilter", Value(bitmapFilter));
  // clone: a new filter of the same class with the same values, arrays copied.
  bitmapFilterProto->set(vm.key("clone"), "clone",
                         Value(vm.newFunction([](Vm& v, const Value& self, std::vector<Value>&) {
                           if (!self.isObject()) return Value();
                           Object& src = *self.object();
                           auto out = v.newObject();
                           out->proto = src.proto;
                           v.spend(src.slots.size());
                           for (const auto& s : src.slots)
                             out->set(v.key(s.name), s.name, copyArray(v, s.value));
                           return Value(out);
                         })));

  for (std::size_t i = 0; i < std::size(kClasses); ++i) {
    const Filter::Kind kind = kClasses[i].kind;
    auto proto = vm.newObject();
    proto->proto = bitmapFilterProto;
    auto ctor = vm.newFunction([kind, i](Vm& v, const Value& self, std::vector<Value>& a) {
      if (!self.isObject()) return Value();
      Object& o = *self.object();
      o.set("__filter__", "__filter__", Value(static_cast<double>(i)));
      const auto params = paramsOf(kind);
      for (std::size_t p = 0; p < params.size(); ++p) {
        Value val = p < a.size() && !a[p].isUndefined() ? a[p] : defaultOf(v, kind, params[p]);
        o.set(v.key(params[p]), params[p], copyArray(v, val));
      }
      return Value();
    });
    ctor->set(vm.key("prototype"), "prototype", Value(proto));
    proto->set(vm.key("constructor"), "constructor", Value(ctor));
    filters->set(vm.key(kClasses[i].name), kClasses[i].name, Value(ctor));
  }
}

// Every clip member read that is no child and no numbered property asks here first: names of
// other lengths leave at once.
static bool effectName(const std::string& key) {
  const std::size_t n = key.size();
  return n == 7 || n == 9 || n == 10 || n == 13;  // filters, blendMode, scale9Grid, cacheAsBitmap
}

bool getClipMember(Vm& vm, DisplayObject& obj, const std::string& key, Value& out) {
  if (getTextFieldMember(vm, obj, key, out)) return true;
  if (!effectName(key)) return false;
  if (key == vm.key("filters")) {
    std::vector<Value> list;
    for (const Filter& f : obj.filtersValue) list.push_back(fromRecord(vm, f));
    out = Value(vm.newArray(std::move(list)));
    return true;
  }
  if (key == vm.key("blendMode")) {
    const int b = static_cast<int>(obj.blendValue);
    out = Value(b >= 1 && b <= 14 ? kBlendNames[b - 1] : "normal");
    return true;
  }
  if (key == vm.key("cacheAsBitmap")) {
    out = Value(obj.cacheValue);
    return true;
  }
  if (key == vm.key("scale9Grid")) {
    out = Value();
    if (const auto& g = obj.scale9Value) {
      std::vector<Value> args{Value(g->xmin / 20.0), Value(g->ymin / 20.0), Value(g->width() / 20.0),
                              Value(g->height() / 20.0)};
      out = rectangle(vm, args);
    }
    return true;
  }
  return false;
}

bool setClipMember(Vm& vm, DisplayObject& obj, const std::string& key, const Value& v) {
  if (setTextFieldMember(vm, obj, key, v)) return true;
  if (!effectName(key)) return false;
  if (key == vm.key("filters")) {
    FilterList list;
    for (const Value& e : elementsOf(v, kMaxFilters)) {
      if (!e.isObject()) continue;
      if (const Filter::Kind* k = kindOf(*e.object())) list.push_back(toRecord(vm, e, *k));
    }
    vm.spend(list.size());
    obj.filtersValue = std::move(list);
    obj.scriptEffects = true;
    return true;
  }
  if (key == vm.key("blendMode")) {
    // A number is the stored value; a name is looked up; anything else leaves it as it was.
    if (v.isNumber()) {
      const double n = v.rawNumber();
      if (n >= 1 && n <= 14) obj.blendValue = static_cast<BlendMode>(static_cast<int>(n));
    } else {
      const std::string name = vm.toString(v);
      for (int i = 0; i < 14; ++i)
        if (name == kBlendNames[i]) obj.blendValue = static_cast<BlendMode>(i + 1);
    }
    obj.scriptEffects = true;
    return true;
  }
  if (key == vm.key("cacheAsBitmap")) {
    obj.cacheValue = vm.toBool(v);
    obj.scriptEffects = true;
    return true;
  }
  if (key == vm.key("scale9Grid")) {
    // A rectangle (x, y, width, height in pixels) sets the grid; anything else takes it away.
    obj.scale9Value.reset();
    if (v.isObject()) {
      auto px = [&](const char* name) {
        const double n = vm.toNumber(vm.getMember(v, name));
        return std::isfinite(n) ? std::clamp(n, -1e6, 1e6) * 20 : NAN;
      };
      const double x = px("x"), y = px("y"), w = px("width"), h = px("height");
      if (std::isfinite(x + y + w + h) && w > 0 && h > 0)
        obj.scale9Value = Rect{static_cast<Twips>(x), static_cast<Twips>(x + w), static_cast<Twips>(y),
                               static_cast<Twips>(y + h)};
    }
    return true;
  }
  return false;
}

}  // namespace movie::avm1
