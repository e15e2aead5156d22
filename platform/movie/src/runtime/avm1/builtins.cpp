// The global objects simple movies use: Object, Array, String, Number, Boolean, Math, the
// conversion functions, and the MovieClip methods.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <cmath>
#include <limits>
#include <random>

#include "../display_object.h"
#include "netstream.h"
#include "loading_classes.h"
#include "lib.h"
#include "clip_members.h"
#include "strings.h"
#include "vm.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

namespace {

Value arg(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

// Finds a needle in time linear in both lengths (Knuth, Morris and Pratt): a naive search,
// and the library's, take the product of the two on a needle that almost matches everywhere.
template <class Seq>
class LinearFind {
 public:
  explicit LinearFind(const Seq& needle) : needle_(needle), fail_(needle.size(), 0) {
    for (std::size_t i = 1, k = 0; i < needle_.size(); ++i) {
      while (k > 0 && needle_[i] != needle_[k]) k = fail_[k - 1];
      if (needle_[i] == needle_[k]) ++k;
      fail_[i] = k;
    }
  }
  // The first position at or after `from` where the needle starts; npos if none.
  std::size_t in(const Seq& hay, std::size_t from) const {
    const std::size_t m = needle_.size();
    if (m == 0) return from <= hay.size() ? from : npos;
    for (std::size_t i = from, k = 0; i < hay.size(); ++i) {
      while (k > 0 && hay[i] != needle_[k]) k = fail_[k - 1];
      if (hay[i] == needle_[k]) ++k;
      if (k == m) return i + 1 - m;
    }
    return npos;
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  const Seq& needle_;
  std::vector<std::size_t> fail_;
};

std::mt19937& mathRng() {
  static std::mt19937 gen(std::random_device{}());
  return gen;
}

}  // namespace

void Vm::setupGlobals() {
  objectProto_ = std::make_shared<Object>();
  all_.push_back(objectProto_);
  functionProto_ = newObject();
  arrayProto_ = newObject();
  stringProto_ = newObject();
  clipProto_ = newObject();
  global_ = newObject();
  Vm& vm = *this;
  auto def = [&](const ObjectPtr& o, const char* name, NativeFn fn) {
    o->set(key(name), name, Value(newFunction(std::move(fn))));
  };
  auto ctor = [&](const char* name, const ObjectPtr& proto, NativeFn fn) {
    auto f = newFunction(std::move(fn));
    f->set(key("prototype"), "prototype", Value(proto));
    proto->set(key("constructor"), "constructor", Value(f));
    global_->set(key(name), name, Value(f));
    return f;
  };

  // Object
  ctor("Object", objectProto_, [](Vm& v, const Value& self, std::vector<Value>& a) -> Value {
    if (!a.empty() && (a[0].isObject() || a[0].isClip())) return a[0];
    return self.isObject() ? self : Value(v.newObject());
  });
  def(objectProto_, "toString", [](Vm&, const Value&, std::vector<Value>&) { return Value("[object Object]"); });
  def(objectProto_, "hasOwnProperty", [](Vm& v, const Value& self, std::vector<Value>& a) {
    return Value(self.isObject() && self.object()->findOwn(v.key(v.toString(arg(a, 0)))) != nullptr);
  });

  // Array
  ctor("Array", arrayProto_, [](Vm& v, const Value&, std::vector<Value>& a) {
    if (a.size() == 1 && a[0].isNumber()) {
      const double n = a[0].rawNumber();
      const std::size_t length = n >= 0 && n < 4294967296.0 ? static_cast<std::size_t>(n) : 0;
      if (!v.arrayFits(length) || !v.canGrow(length * sizeof(Value))) return Value(v.newArray());
      v.spend(length);
      return Value(v.newArray(std::vector<Value>(length)));
    }
    return Value(v.newArray(a));
  });
  auto arr = [](const Value& self) -> Object* {
    return self.isObject() && self.object()->isArray ? self.object().get() : nullptr;
  };
  // Whether `o` may take `more` elements.
  auto room = [](Vm& v, Object& o, std::size_t more) {
    return v.arrayFits(o.elements.size() + more) && v.canGrow(more * sizeof(Value));
  };
  def(arrayProto_, "push", [arr, room](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o || !room(v, *o, a.size())) return Value();
    v.spend(a.size());
    for (auto& x : a) o->elements.push_back(x);
    o->recount();
    return Value(static_cast<double>(o->elements.size()));
  });
  def(arrayProto_, "pop", [arr](Vm&, const Value& self, std::vector<Value>&) {
    Object* o = arr(self);
    if (!o || o->elements.empty()) return Value();
    Value v = o->elements.back();
    o->elements.pop_back();
    return v;
  });
  def(arrayProto_, "shift", [arr](Vm& vmr, const Value& self, std::vector<Value>&) {
    Object* o = arr(self);
    if (!o || o->elements.empty()) return Value();
    Value v = o->elements.front();
    vmr.spend(o->elements.size());
    o->elements.erase(o->elements.begin());
    return v;
  });
  def(arrayProto_, "unshift", [arr, room](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o || !room(v, *o, a.size())) return Value();
    v.spend(o->elements.size());
    o->elements.insert(o->elements.begin(), a.begin(), a.end());
    o->recount();
    return Value(static_cast<double>(o->elements.size()));
  });
  def(arrayProto_, "join", [arr](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o) return Value("");
    const std::string sep = a.empty() || a[0].isUndefined() ? "," : v.toString(a[0]);
    return v.makeString(v.joinElements(*o, sep));
  });
  def(arrayProto_, "toString", [](Vm& v, const Value& self, std::vector<Value>&) { return v.stringValue(self); });
  def(arrayProto_, "reverse", [arr](Vm&, const Value& self, std::vector<Value>&) {
    if (Object* o = arr(self)) std::reverse(o->elements.begin(), o->elements.end());
    return self;
  });
  def(arrayProto_, "slice", [arr](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o) return Value();
    const auto n = static_cast<double>(o->elements.size());
    auto idx = [&](const Value& x, double dflt) {
      double i = x.isUndefined() ? dflt : v.toNumber(x);
      if (std::isnan(i)) i = 0;
      if (i < 0) i += n;
      return static_cast<std::size_t>(std::clamp(i, 0.0, n));
    };
    const std::size_t b = idx(arg(a, 0), 0), e = idx(arg(a, 1), n);
    if (e > b && !v.canGrow((e - b) * sizeof(Value))) return Value();
    v.spend(e > b ? e - b : 0);
    std::vector<Value> out;
    for (std::size_t i = b; i < e; ++i) out.push_back(o->elements[i]);
    return Value(v.newArray(std::move(out)));
  });
  def(arrayProto_, "concat", [arr](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    std::size_t length = o ? o->elements.size() : 0;
    for (auto& x : a) length += arr(x) ? arr(x)->elements.size() : 1;
    if (!v.arrayFits(length) || !v.canGrow(length * sizeof(Value))) return Value();
    v.spend(length);
    std::vector<Value> out = o ? o->elements : std::vector<Value>{};
    for (auto& x : a) {
      if (Object* xo = arr(x)) out.insert(out.end(), xo->elements.begin(), xo->elements.end());
      else out.push_back(x);
    }
    return Value(v.newArray(std::move(out)));
  });
  def(arrayProto_, "splice", [arr, room](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o || a.empty()) return Value(v.newArray());
    const auto n = static_cast<double>(o->elements.size());
    double s = v.toNumber(a[0]);
    if (std::isnan(s)) s = 0;
    if (s < 0) s += n;
    const auto start = static_cast<std::size_t>(std::clamp(s, 0.0, n));
    double c = a.size() > 1 ? v.toNumber(a[1]) : n - start;
    if (std::isnan(c)) c = 0;
    const auto count = static_cast<std::size_t>(std::clamp(c, 0.0, n - start));
    const std::size_t added = a.size() > 2 ? a.size() - 2 : 0;
    if (added > count && !room(v, *o, added - count)) return Value();
    v.spend(o->elements.size());
    std::vector<Value> removed(o->elements.begin() + start, o->elements.begin() + start + count);
    o->elements.erase(o->elements.begin() + start, o->elements.begin() + start + count);
    if (a.size() > 2) o->elements.insert(o->elements.begin() + start, a.begin() + 2, a.end());
    o->recount();
    return Value(v.newArray(std::move(removed)));
  });
  // String
  // String methods read the whole string: a long one costs its share of the budget.
  auto str = [](Vm& v, const Value& self) {
    if (self.isString()) v.spend(self.rawString().size() >> 8);
    if (self.isObject())
      if (const Value* p = self.object()->findOwn("__value__")) return v.toString(*p);
    return v.toString(self);
  };
  ctor("String", stringProto_, [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value s = a.empty() ? Value("") : v.stringValue(a[0]);
    if (self.isObject()) self.object()->set("__value__", "__value__", s);
    return s;
  });
  global_->findOwnMut(key("String"))->object()->set(
      key("fromCharCode"), "fromCharCode", Value(newFunction([](Vm& v, const Value&, std::vector<Value>& a) {
        std::string out;
        for (auto& x : a) out += encodeUtf8(static_cast<std::uint32_t>(std::max(clampToInt(v.toNumber(x)), 0)));
        return Value(out);
      })));
  // The string itself, shared, rather than a copy of its bytes.
  auto same = [](Vm& v, const Value& self, std::vector<Value>&) {
    if (self.isObject())
      if (const Value* p = self.object()->findOwn("__value__")) return v.stringValue(*p);
    return v.stringValue(self);
  };
  def(stringProto_, "toString", same);
  def(stringProto_, "valueOf", same);
  def(stringProto_, "charAt", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const auto cps = decodeUtf8(str(v, self));
    const double i = v.toNumber(arg(a, 0));
    if (!(i >= 0) || i >= static_cast<double>(cps.size())) return Value("");
    return Value(encodeUtf8(cps[static_cast<std::size_t>(i)]));
  });
  def(stringProto_, "charCodeAt", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const auto cps = decodeUtf8(str(v, self));
    const double i = v.toNumber(arg(a, 0));
    if (!(i >= 0) || i >= static_cast<double>(cps.size())) return Value(std::numeric_limits<double>::quiet_NaN());
    return Value(static_cast<double>(cps[static_cast<std::size_t>(i)]));
  });
  def(stringProto_, "indexOf", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const auto s = decodeUtf8(str(v, self)), n = decodeUtf8(v.toString(arg(a, 0)));
    double from = a.size() > 1 ? v.toNumber(a[1]) : 0;
    if (!(from >= 0)) from = 0;
    const auto start = static_cast<std::size_t>(std::min(from, static_cast<double>(s.size())));
    const std::size_t at = LinearFind(n).in(s, start);
    return Value(at == LinearFind<decltype(n)>::npos ? -1.0 : static_cast<double>(at));
  });
  def(stringProto_, "lastIndexOf", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const auto s = decodeUtf8(str(v, self)), n = decodeUtf8(v.toString(arg(a, 0)));
    if (n.empty()) return Value(static_cast<double>(s.size()));
    // The last occurrence is the first one in the strings reversed.
    const std::vector<std::uint32_t> rs(s.rbegin(), s.rend()), rn(n.rbegin(), n.rend());
    const std::size_t at = LinearFind(rn).in(rs, 0);
    if (at == LinearFind<decltype(rn)>::npos) return Value(-1.0);
    return Value(static_cast<double>(s.size() - at - n.size()));
  });
  def(stringProto_, "substr", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const std::string s = str(v, self);
    const double len = static_cast<double>(decodeUtf8(s).size());
    double start = v.toNumber(arg(a, 0));
    if (std::isnan(start)) start = 0;
    if (start < 0) start = std::max(0.0, len + start);
    const double count = a.size() > 1 && !a[1].isUndefined() ? v.toNumber(a[1]) : len;
    return v.makeString(count <= 0 ? std::string() : substrChars(s, start + 1, count));
  });
  def(stringProto_, "substring", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const std::string s = str(v, self);
    const double len = static_cast<double>(decodeUtf8(s).size());
    auto cl = [&](const Value& x, double d) {
      double n = x.isUndefined() ? d : v.toNumber(x);
      return std::isnan(n) ? 0.0 : std::clamp(n, 0.0, len);
    };
    double b = cl(arg(a, 0), 0), e = cl(arg(a, 1), len);
    if (b > e) std::swap(b, e);
    return v.makeString(substrChars(s, b + 1, e - b));
  });
  def(stringProto_, "slice", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const std::string s = str(v, self);
    const double len = static_cast<double>(decodeUtf8(s).size());
    auto cl = [&](const Value& x, double d) {
      double n = x.isUndefined() ? d : v.toNumber(x);
      if (std::isnan(n)) n = 0;
      if (n < 0) n += len;
      return std::clamp(n, 0.0, len);
    };
    const double b = cl(arg(a, 0), 0), e = cl(arg(a, 1), len);
    return v.makeString(e <= b ? std::string() : substrChars(s, b + 1, e - b));
  });
  def(stringProto_, "split", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const std::string s = str(v, self);
    std::vector<Value> parts;
    if (a.empty() || a[0].isUndefined()) {
      parts.push_back(Value(s));
    } else {
      const std::string sep = v.toString(a[0]);
      if (sep.empty()) {
        const auto cps = decodeUtf8(s);
        if (!v.arrayFits(cps.size())) return Value();
        for (auto cp : cps) parts.push_back(Value(encodeUtf8(cp)));
      } else {
        const LinearFind find(sep);
        std::size_t at = 0;
        while (true) {
          if (!v.arrayFits(parts.size() + 1)) return Value();
          const std::size_t j = find.in(s, at);
          parts.push_back(v.makeString(s.substr(at, j == std::string::npos ? std::string::npos : j - at)));
          if (j == std::string::npos) break;
          at = j + sep.size();
        }
      }
    }
    if (!v.canGrow(parts.size() * sizeof(Value))) return Value();
    v.spend(parts.size());
    return Value(v.newArray(std::move(parts)));
  });

  // Number, Boolean
  numberProto_ = newObject();
  const ObjectPtr& numberProto = numberProto_;
  ctor("Number", numberProto, [](Vm& v, const Value& self, std::vector<Value>& a) {
    const double n = a.empty() ? 0 : v.toNumber(a[0]);
    if (self.isObject()) self.object()->set("__value__", "__value__", Value(n));
    return Value(n);
  });
  def(numberProto, "toString", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const double n = self.isObject() && self.object()->findOwn("__value__") ? v.toNumber(*self.object()->findOwn("__value__")) : v.toNumber(self);
    const double radix = a.empty() ? 10 : v.toNumber(a[0]);
    if (radix == 10 || !(radix >= 2 && radix <= 36) || !std::isfinite(n)) return Value(numberToString(n));
    long long i = std::fabs(n) < 9e15 ? static_cast<long long>(n) : 0;
    const bool neg = i < 0;
    unsigned long long u = neg ? static_cast<unsigned long long>(-i) : static_cast<unsigned long long>(i);
    std::string out;
    do {
      out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % static_cast<unsigned>(radix)]);
      u /= static_cast<unsigned>(radix);
    } while (u);
    return Value(neg ? "-" + out : out);
  });
  boolProto_ = newObject();
  const ObjectPtr& boolProto = boolProto_;
  ctor("Boolean", boolProto, [](Vm& v, const Value& self, std::vector<Value>& a) {
    const bool b = !a.empty() && v.toBool(a[0]);
    if (self.isObject()) self.object()->set("__value__", "__value__", Value(b));
    return Value(b);
  });

  // Conversions
  def(global_, "parseFloat", [](Vm& v, const Value&, std::vector<Value>& a) {
    const std::string s = v.toString(arg(a, 0));
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    return Value(end == s.c_str() ? std::numeric_limits<double>::quiet_NaN() : d);
  });
  def(global_, "isNaN", [](Vm& v, const Value&, std::vector<Value>& a) { return Value(std::isnan(v.toNumber(arg(a, 0)))); });
  def(global_, "isFinite", [](Vm& v, const Value&, std::vector<Value>& a) { return Value(std::isfinite(v.toNumber(arg(a, 0)))); });

  // Timers
  auto timer = [](bool once) {
    return [once](Vm& v, const Value&, std::vector<Value>& a) {
      // setInterval(function, ms, args...) or setInterval(object, "method", ms, args...)
      if (a.empty()) return Value();
      const bool method = a.size() >= 2 && a[1].isString() && !a[0].isUndefined();
      const std::size_t at = method ? 2 : 1;
      Value fn = method ? a[1] : a[0];
      Value self = method ? a[0] : Value();
      if (!method && !(fn.isObject() && fn.object()->isFunction())) return Value();
      const double ms = v.toNumber(arg(a, at));
      std::vector<Value> rest(a.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1, a.size())), a.end());
      const int id = v.host().addInterval(fn, self, std::move(rest), std::isfinite(ms) ? ms : 0, once);
      return id ? Value(static_cast<double>(id)) : Value();
    };
  };
  def(global_, "setInterval", timer(false));
  def(global_, "setTimeout", timer(true));
  auto clear = [](Vm& v, const Value&, std::vector<Value>& a) {
    v.host().clearInterval(clampToInt(v.toNumber(arg(a, 0))));
    return Value();
  };
  def(global_, "clearInterval", clear);
  def(global_, "clearTimeout", clear);

  // Key: the state of the keyboard as the control has passed it on.
  auto keyObj = newObject();
  global_->set(key("Key"), "Key", Value(keyObj));
  def(keyObj, "isDown", [](Vm& v, const Value&, std::vector<Value>& a) {
    return Value(v.host().keyIsDown(clampToInt(v.toNumber(arg(a, 0)))));
  });
  def(keyObj, "getCode", [](Vm& v, const Value&, std::vector<Value>&) { return Value(static_cast<double>(v.host().lastKey())); });
  def(keyObj, "getAscii", [](Vm& v, const Value&, std::vector<Value>&) { return Value(static_cast<double>(v.host().lastAscii())); });
  def(keyObj, "addListener", [](Vm& v, const Value&, std::vector<Value>& a) {
    if (!arg(a, 0).isObject()) return Value();
    auto& l = v.keyListeners;
    std::erase_if(l, [&](const std::weak_ptr<Object>& w) { return w.expired() || w.lock() == a[0].object(); });
    if (l.size() < 1000) l.push_back(a[0].object());
    return Value();
  });
  def(keyObj, "removeListener", [](Vm& v, const Value&, std::vector<Value>& a) {
    auto& l = v.keyListeners;
    const auto before = l.size();
    std::erase_if(l, [&](const std::weak_ptr<Object>& w) { return w.expired() || (arg(a, 0).isObject() && w.lock() == a[0].object()); });
    return Value(l.size() != before);
  });
  const std::pair<const char*, int> keyCodes[] = {
      {"BACKSPACE", 8}, {"TAB", 9}, {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17}, {"CAPSLOCK", 20},
      {"ESCAPE", 27}, {"SPACE", 32}, {"PGUP", 33}, {"PGDN", 34}, {"END", 35}, {"HOME", 36},
      {"LEFT", 37}, {"UP", 38}, {"RIGHT", 39}, {"DOWN", 40}, {"INSERT", 45}, {"DELETEKEY", 46}};
  for (auto [n, c] : keyCodes) keyObj->set(key(n), n, Value(static_cast<double>(c)));

  // Stage: the movie's own size (the player shows it scaled, never resized).
  auto stage = newObject();
  global_->set(key("Stage"), "Stage", Value(stage));
  const Rect frame = host_.movie().header.frameSize;
  stage->set(key("width"), "width", Value(frame.width() / 20.0));
  stage->set(key("height"), "height", Value(frame.height() / 20.0));
  stage->set(key("scaleMode"), "scaleMode", Value("showAll"));
  def(stage, "addListener", [](Vm&, const Value&, std::vector<Value>&) { return Value(); });

  // Sound: exported event sounds started by script.
  auto soundProto = newObject();
  ctor("Sound", soundProto, [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  def(soundProto, "attachSound", [](Vm& v, const Value& self, std::vector<Value>& a) {
    if (self.isObject()) self.object()->set("__sound__", "__sound__", Value(v.toString(arg(a, 0))));
    return Value();
  });
  def(soundProto, "stop", [](Vm& v, const Value&, std::vector<Value>&) {
    v.host().stopAllSounds();
    return Value();
  });

  // Math
  auto math = newObject();
  global_->set(key("Math"), "Math", Value(math));
  auto m1 = [&](const char* name, double (*f)(double)) {
    def(math, name, [f](Vm& v, const Value&, std::vector<Value>& a) { return Value(f(v.toNumber(arg(a, 0)))); });
  };
  m1("abs", [](double x) { return std::fabs(x); });
  m1("acos", [](double x) { return std::acos(x); });
  m1("asin", [](double x) { return std::asin(x); });
  m1("atan", [](double x) { return std::atan(x); });
  m1("ceil", [](double x) { return std::ceil(x); });
  m1("cos", [](double x) { return std::cos(x); });
  m1("exp", [](double x) { return std::exp(x); });
  m1("floor", [](double x) { return std::floor(x); });
  m1("log", [](double x) { return std::log(x); });
  m1("round", [](double x) { return std::floor(x + 0.5); });
  m1("sin", [](double x) { return std::sin(x); });
  m1("sqrt", [](double x) { return std::sqrt(x); });
  m1("tan", [](double x) { return std::tan(x); });
  def(math, "atan2", [](Vm& v, const Value&, std::vector<Value>& a) { return Value(std::atan2(v.toNumber(arg(a, 0)), v.toNumber(arg(a, 1)))); });
  def(math, "pow", [](Vm& v, const Value&, std::vector<Value>& a) { return Value(std::pow(v.toNumber(arg(a, 0)), v.toNumber(arg(a, 1)))); });
  def(math, "min", [](Vm& v, const Value&, std::vector<Value>& a) {
    double r = std::numeric_limits<double>::infinity();
    for (auto& x : a) { const double n = v.toNumber(x); if (std::isnan(n)) return Value(n); r = std::min(r, n); }
    return Value(r);
  });
  def(math, "max", [](Vm& v, const Value&, std::vector<Value>& a) {
    double r = -std::numeric_limits<double>::infinity();
    for (auto& x : a) { const double n = v.toNumber(x); if (std::isnan(n)) return Value(n); r = std::max(r, n); }
    return Value(r);
  });
  def(math, "random", [](Vm&, const Value&, std::vector<Value>&) {
    return Value(std::uniform_real_distribution<double>(0.0, 1.0)(mathRng()));
  });
  math->set(key("PI"), "PI", Value(3.141592653589793));
  math->set(key("E"), "E", Value(2.718281828459045));
  math->set(key("SQRT2"), "SQRT2", Value(1.4142135623730951));
  math->set(key("LN2"), "LN2", Value(0.6931471805599453));
  math->set(key("LN10"), "LN10", Value(2.302585092994046));

  // MovieClip methods
  auto clipOf = [](const Value& self) -> std::shared_ptr<DisplayObject> {
    return self.isClip() ? self.clipPtr() : nullptr;
  };
  auto frameCall = [&vm, clipOf](bool play) {
    return [&vm, clipOf, play](Vm&, const Value& self, std::vector<Value>& a) {
      auto c = clipOf(self);
      MovieClip* mc = c ? c->asClip() : nullptr;
      if (!mc || a.empty()) return Value();
      Value spec = a[0];
      int index = 0;
      if (spec.isString()) {
        const FrameLabel* l = mc->timeline ? mc->timeline->findLabel(spec.rawString()) : nullptr;
        if (!l) {
          char* end = nullptr;
          const long n = std::strtol(spec.rawString().c_str(), &end, 10);
          if (spec.rawString().empty() || *end) return Value();
          index = clampToInt(static_cast<double>(n)) - 1;
        } else {
          index = static_cast<int>(l->frame);
        }
      } else {
        const double n = vm.toNumber(spec);
        if (std::isnan(n)) return Value();
        index = clampToInt(std::clamp(n, -1e9, 1e9)) - 1;
      }
      vm.host().goTo(*mc, index, false);
      vm.host().setPlaying(*mc, play);
      return Value();
    };
  };
  def(clipProto_, "gotoAndPlay", frameCall(true));
  def(clipProto_, "gotoAndStop", frameCall(false));
  def(clipProto_, "play", [clipOf](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto c = clipOf(self); c && c->asClip()) v.host().setPlaying(*c->asClip(), true);
    return Value();
  });
  def(clipProto_, "stop", [clipOf](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto c = clipOf(self); c && c->asClip()) v.host().setPlaying(*c->asClip(), false);
    return Value();
  });
  auto step = [clipOf](int delta) {
    return [clipOf, delta](Vm& v, const Value& self, std::vector<Value>&) {
      if (auto c = clipOf(self); c && c->asClip()) {
        v.host().goTo(*c->asClip(), c->asClip()->frame + delta, false);
        v.host().setPlaying(*c->asClip(), false);
      }
      return Value();
    };
  };
  def(clipProto_, "nextFrame", step(1));
  def(clipProto_, "prevFrame", step(-1));
  def(clipProto_, "getBytesLoaded", [](Vm& v, const Value&, std::vector<Value>&) {
    return Value(static_cast<double>(v.host().movie().bytes.size()));
  });
  def(clipProto_, "getBytesTotal", [](Vm& v, const Value&, std::vector<Value>&) {
    return Value(static_cast<double>(v.host().movie().bytes.size()));
  });
  def(clipProto_, "getDepth", [clipOf](Vm&, const Value& self, std::vector<Value>&) {
    auto c = clipOf(self);
    return c ? Value(static_cast<double>(c->depthValue - rt::kScriptDepthBase)) : Value();
  });
  def(clipProto_, "removeMovieClip", [clipOf](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto c = clipOf(self)) v.host().removeClip(*c);
    return Value();
  });
  def(clipProto_, "duplicateMovieClip", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c) return Value();
    v.host().duplicateClip(*c, v.toString(arg(a, 0)), clampToInt(v.toNumber(arg(a, 1))));
    MovieClip* p = c->parent ? c->parent->asClip() : nullptr;
    return p ? Value::clip(p->childNamed(v.toString(arg(a, 0)), v.version() < 7)) : Value();
  });
  def(clipProto_, "attachMovie", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c || !c->asClip()) return Value();
    const double depth = v.toNumber(arg(a, 2));
    auto obj = v.host().attachMovie(*c->asClip(), v.toString(arg(a, 0)), v.toString(arg(a, 1)),
                                    clampToInt(depth));
    return Value::clip(obj);
  });
  def(clipProto_, "createEmptyMovieClip", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c || !c->asClip()) return Value();
    const double depth = v.toNumber(arg(a, 1));
    return Value::clip(v.host().createEmptyClip(*c->asClip(), v.toString(arg(a, 0)),
                                                clampToInt(depth)));
  });
  def(clipProto_, "startDrag", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c) return Value();
    std::optional<Rect> bounds;
    if (a.size() >= 5)
      bounds = Rect{clampToInt(v.toNumber(a[1]) * 20), clampToInt(v.toNumber(a[3]) * 20),
                    clampToInt(v.toNumber(a[2]) * 20), clampToInt(v.toNumber(a[4]) * 20)};
    v.host().startDrag(*c, v.toBool(arg(a, 0)), bounds);
    return Value();
  });
  def(clipProto_, "stopDrag", [](Vm& v, const Value&, std::vector<Value>&) {
    v.host().stopDrag();
    return Value();
  });
  def(clipProto_, "hitTest", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c) return Value(false);
    auto& h = v.host();
    auto world = h.worldMatrix(*c);
    if (a.size() >= 2) {  // a stage point, in pixels
      const double x = v.toNumber(a[0]) * 20, y = v.toNumber(a[1]) * 20;
      auto b = h.objectBounds(*c, world);
      return Value(b && x >= b->xmin && x <= b->xmax && y >= b->ymin && y <= b->ymax);
    }
    auto other = arg(a, 0).isClip() ? arg(a, 0).clipPtr() : nullptr;
    if (!other) return Value(false);
    auto b1 = h.objectBounds(*c, world), b2 = h.objectBounds(*other, h.worldMatrix(*other));
    return Value(b1 && b2 && b1->xmin <= b2->xmax && b2->xmin <= b1->xmax && b1->ymin <= b2->ymax &&
                 b2->ymin <= b1->ymax);
  });
  global_->set(key("MovieClip"), "MovieClip", Value(newFunction([](Vm&, const Value&, std::vector<Value>&) { return Value(); })));
  global_->findOwnMut(key("MovieClip"))->object()->set(key("prototype"), "prototype", Value(clipProto_));
  installNetStream(*this);
  installLoading(*this);

  installLanguageLib(vm);
  installDateLib(vm);
  installSoundControls(vm);
  installGeometryLib(vm);
  installSystemLib(vm);
  installClipMethods(*this);
  installFilters(*this);
  installDrawing(*this);
  installBitmapData(*this);
  installSelection(*this);
  installTextFields(*this);
}

}  // namespace movie::avm1
