#include "vm.h"
#include "clip_members.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_map>

#include "../display_object.h"
#include "movie/reader.h"
#include "interp.h"
#include "strings.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::int32_t toInt32(double d) {
  if (!std::isfinite(d)) return 0;
  d = std::trunc(d);
  const double m = std::fmod(d, 4294967296.0);
  std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::int64_t>(m < 0 ? m + 4294967296.0 : m));
  return static_cast<std::int32_t>(u);
}

bool strictEquals(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      return true;
    case Value::Type::Bool:
    case Value::Type::Number:
      return a.rawNumber() == b.rawNumber();
    case Value::Type::String:
      return a.rawString() == b.rawString();
    case Value::Type::Object:
      return a.object() == b.object();
    case Value::Type::Clip:
      return a.clipPtr() == b.clipPtr();
  }
  return false;
}

bool looseEquals(Vm& vm, const Value& a, const Value& b) {
  using T = Value::Type;
  const bool aNullish = a.isUndefined() || a.isNull(), bNullish = b.isUndefined() || b.isNull();
  if (aNullish || bNullish) return aNullish && bNullish;
  if (a.type() == b.type()) return strictEquals(a, b);
  if ((a.type() == T::Object && b.type() != T::Object) || (b.type() == T::Object && a.type() != T::Object)) {
    const Value& o = a.type() == T::Object ? a : b;
    const Value& p = a.type() == T::Object ? b : a;
    if (p.isString()) return vm.toString(o) == p.rawString();
    return vm.toNumber(o) == vm.toNumber(p);
  }
  if (a.isClip() || b.isClip()) return vm.toString(a) == vm.toString(b);
  return vm.toNumber(a) == vm.toNumber(b);
}

Vm::Vm(Host& host, std::uint8_t version) : host_(host), version_(version) {
  startMs_ = nowMs();
  setupGlobals();
  // What the player itself defines is not listed by for..in.
  for (const auto& w : all_)
    if (auto o = w.lock())
      for (auto& slot : o->slots) slot.flags |= Object::kDontEnum;
}

Vm::~Vm() {
  // Objects may refer to each other in cycles: empty every one so that all are freed.
  for (auto& w : all_)
    if (auto o = w.lock()) o->clear();
  global_.reset();
}

void Vm::resetBudget(std::size_t actions) {
  budget_ = actions;
  deadlineMs_ = nowMs() + kMaxScriptMsPerFrame;
}

void Vm::spend(std::size_t actions) {
  budget_ -= std::min(budget_, actions);
  if (actions >= 256 && nowMs() > deadlineMs_) budget_ = 0;
}

void Vm::warnOnce(std::uint8_t code) {
  char kind[48], message[80];
  std::snprintf(kind, sizeof kind, "unsupported action 0x%02x", unsigned(code));
  std::snprintf(message, sizeof message, "movie script: action 0x%02x is not supported; skipped",
                unsigned(code));
  warnOnce(kind, message);
}

void Vm::warnOnce(const std::string& kind, const char* message) { host_.warn(kind, message); }

bool Vm::heapFull() {
  if (meter_->bytes <= kMaxHeapBytes) return false;
  warnOnce("script memory full",
           "movie script: the scripts hold more than 256 MiB; what would grow is refused");
  return true;
}

bool Vm::canGrow(std::size_t bytes) {
  if (meter_->bytes + bytes <= kMaxHeapBytes) return true;
  warnOnce("script memory full",
           "movie script: the scripts hold more than 256 MiB; what would grow is refused");
  return false;
}

bool Vm::arrayFits(std::size_t length) {
  if (length <= kMaxArrayLength) return true;
  warnOnce("array too long", "movie script: an array longer than 1048576 elements; refused");
  return false;
}

namespace {
constexpr const char* kStringTooLong = "movie script: a string longer than 16 MiB; it is empty instead";
}

Value Vm::makeString(std::string s) {
  if (s.size() > kMaxStringBytes) {
    warnOnce("string too long", kStringTooLong);
    return Value("");
  }
  // Short strings are bounded by the values that hold them; long ones count.
  if (s.size() < 1024) return Value(std::move(s));
  if (!canGrow(s.size())) return Value("");
  return Value::metered(std::move(s), meter_);
}

Value Vm::stringValue(const Value& v) { return v.isString() ? v : makeString(toString(v)); }

Value Vm::concat(const std::string& a, const std::string& b) {
  const std::size_t n = a.size() + b.size();
  if (n > kMaxStringBytes) {
    warnOnce("string too long", kStringTooLong);
    return Value("");
  }
  spend(n / 1024);
  std::string out;
  out.reserve(n);
  out += a;
  out += b;
  return makeString(std::move(out));
}

bool Vm::enterConversion(const Object* o) {
  if (converting_.size() >= kMaxConversionDepth ||
      std::find(converting_.begin(), converting_.end(), o) != converting_.end()) {
    warnOnce("value inside itself", "movie script: a value that contains itself converts as empty");
    return false;
  }
  converting_.push_back(o);
  return true;
}

// Holds an object on the conversion path for as long as it is converted.
struct ConversionScope {
  ConversionScope(Vm& vm, const Object* o) : vm_(vm), entered(vm.enterConversion(o)) {}
  ~ConversionScope() {
    if (entered) vm_.leaveConversion();
  }
  ConversionScope(const ConversionScope&) = delete;
  ConversionScope& operator=(const ConversionScope&) = delete;
  Vm& vm_;
  const bool entered;
};

std::string Vm::joinElements(Object& array, const std::string& sep) {
  ConversionScope scope(*this, &array);
  if (!scope.entered) return {};
  std::string out;
  // A copy: a conversion may run a script that changes the array.
  const std::vector<Value> elements = array.elements;
  spend(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) out += sep;
    // Holes and undefined elements print as the word, in every version.
    out += elements[i].isUndefined() ? std::string("undefined")
           : elements[i].isNull()    ? std::string("null")
                                     : toString(elements[i]);
    if (out.size() > kMaxStringBytes) {
      warnOnce("string too long", kStringTooLong);
      return {};
    }
  }
  return out;
}

std::string Vm::key(const std::string& name) const {
  if (version_ >= 7) return name;
  std::string k = name;
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

ObjectPtr Vm::newObject() {
  auto o = std::make_shared<Object>();
  o->proto = objectProto_;
  o->meter = meter_;
  o->recount();
  if (all_.size() > 4096 && all_.size() % 4096 == 0)
    std::erase_if(all_, [](const std::weak_ptr<Object>& w) { return w.expired(); });
  all_.push_back(o);
  ++madeSinceCollect_;
  return o;
}

namespace {

// Calls `f` with each object that `o` holds a strong reference to.
template <class F>
void heldBy(const Object& o, F&& f) {
  if (o.proto) f(o.proto.get());
  for (const auto& s : o.slots)
    if (s.value.isObject()) f(s.value.object().get());
  for (const auto& e : o.elements)
    if (e.isObject()) f(e.object().get());
  // A function body shared with something else counts as held from outside.
  if (o.script && o.script.use_count() == 1)
    for (const auto& v : o.script->scope)
      if (v.isObject()) f(v.object().get());
}

}  // namespace

void Vm::maybeCollect() {
  if (stackBase_ || madeSinceCollect_ < std::max<std::size_t>(8192, aliveAfterCollect_)) return;
  collectCycles();
}

void Vm::collectCycles() {
  // Every object still alive, held once more by this list for the scan.
  std::vector<ObjectPtr> objs;
  objs.reserve(all_.size());
  for (const auto& w : all_)
    if (auto o = w.lock()) objs.push_back(std::move(o));
  std::unordered_map<const Object*, std::size_t> at;
  at.reserve(objs.size());
  for (std::size_t i = 0; i < objs.size(); ++i) at.emplace(objs[i].get(), i);
  // References from inside the heap; whatever holds an object beyond them (a clip, a running
  // script, the player, this list) holds it from outside, and keeps all it reaches alive.
  std::vector<long> inside(objs.size(), 0);
  for (const auto& o : objs)
    heldBy(*o, [&](const Object* r) {
      if (auto it = at.find(r); it != at.end()) ++inside[it->second];
    });
  std::vector<char> alive(objs.size(), 0);
  std::vector<std::size_t> work;
  auto root = [&](std::size_t i) {
    if (alive[i]) return;
    alive[i] = 1;
    work.push_back(i);
  };
  for (std::size_t i = 0; i < objs.size(); ++i)
    if (objs[i].use_count() - 1 > inside[i]) root(i);
  // Key listeners are held weakly, yet they live as long as they listen.
  for (const auto& w : keyListeners)
    if (auto l = w.lock())
      if (auto it = at.find(l.get()); it != at.end()) root(it->second);
  while (!work.empty()) {
    const std::size_t i = work.back();
    work.pop_back();
    heldBy(*objs[i], [&](const Object* r) {
      auto it = at.find(r);
      if (it != at.end() && !alive[it->second]) {
        alive[it->second] = 1;
        work.push_back(it->second);
      }
    });
  }
  all_.clear();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    if (alive[i]) {
      all_.push_back(objs[i]);
      ++kept;
    } else {
      objs[i]->clear();
    }
  }
  aliveAfterCollect_ = kept;
  madeSinceCollect_ = 0;
}

ObjectPtr Vm::newArray(std::vector<Value> elements) {
  auto o = newObject();
  o->isArray = true;
  o->proto = arrayProto_;
  o->elements = std::move(elements);
  o->recount();
  return o;
}

ObjectPtr Vm::newFunction(NativeFn fn) {
  auto o = newObject();
  o->proto = functionProto_;
  o->native = std::move(fn);
  return o;
}

ObjectPtr Vm::clipVars(DisplayObject& clip) {
  if (!clip.vars) {
    clip.vars = newObject();
    if (clip.asClip()) clip.vars->proto = clipProto_;
    clip.vars->clip = clip.weak_from_this();
  }
  return clip.vars;
}

Value Vm::handler(DisplayObject& obj, const char* name) {
  if (!obj.vars) return {};
  const Value* v = findInChain(obj.vars.get(), key(name));
  return v && v->isObject() && v->object()->isFunction() ? *v : Value();
}

// ---- conversions ----------------------------------------------------------------------

std::string numberToString(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return "0";
  if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  std::string s = buf;
  // Exponent form as scripts print it: 1e+21, 1.5e-7.
  auto e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    const char sign = ex[0];
    std::size_t i = 1;
    while (i + 1 < ex.size() && ex[i] == '0') ++i;
    s = mant + "e" + sign + ex.substr(i);
  }
  return s;
}

std::string Vm::toString(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined:
      return version_ >= 7 ? "undefined" : "";
    case Value::Type::Null:
      return "null";
    case Value::Type::Bool:
      return v.rawNumber() != 0 ? "true" : "false";
    case Value::Type::Number:
      return numberToString(v.rawNumber());
    case Value::Type::String:
      spend(v.rawString().size() >> 10);  // a copy of a long string is work
      return v.rawString();
    case Value::Type::Clip: {
      auto c = v.clipPtr();
      return c ? host_.targetPath(*c, true) : std::string(version_ >= 7 ? "undefined" : "");
    }
    case Value::Type::Object: {
      const ObjectPtr& o = v.object();
      if (o->isArray) return joinElements(*o, ",");
      if (o->isFunction()) return "[type Function]";
      ConversionScope scope(*this, o.get());
      if (!scope.entered) return {};
      // Library classes (Date, Point) print through their own native toString.
      Value fn = getMember(v, "toString");
      if (fn.isObject() && fn.object()->isFunction()) {
        Value r = call(fn, v, {});
        if (!r.isObject()) return toString(r);
      }
      if (const Value* prim = o->findOwn("__value__")) return toString(*prim);
      return "[object Object]";
    }
  }
  return {};
}

double Vm::toNumber(const Value& v) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  switch (v.type()) {
    case Value::Type::Undefined:
      return version_ >= 7 ? nan : 0;
    case Value::Type::Null:
      return version_ >= 7 ? nan : 0;
    case Value::Type::Bool:
    case Value::Type::Number:
      return v.rawNumber();
    case Value::Type::String: {
      std::string s = v.rawString();
      auto b = s.find_first_not_of(" \t\r\n");
      if (b == std::string::npos) return version_ >= 7 || version_ < 5 ? (version_ < 5 ? 0 : nan) : 0;
      auto e = s.find_last_not_of(" \t\r\n");
      s = s.substr(b, e - b + 1);
      if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        char* end = nullptr;
        const long long n = std::strtoll(s.c_str() + 2, &end, 16);
        return *end ? (version_ < 5 ? 0 : nan) : static_cast<double>(n);
      }
      char* end = nullptr;
      const double d = std::strtod(s.c_str(), &end);
      if (end == s.c_str() || *end) {
        if (s == "Infinity") return std::numeric_limits<double>::infinity();
        if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
        return version_ < 5 ? 0 : nan;
      }
      // strtod reads "inf" and "nan", which scripts do not.
      if (!std::isfinite(d) && s.find_first_of("iInN") != std::string::npos) return nan;
      return d;
    }
    case Value::Type::Clip:
      return nan;
    case Value::Type::Object: {
      const ObjectPtr& o = v.object();
      ConversionScope scope(*this, o.get());
      if (!scope.entered) return nan;
      if (const Value* prim = o->findOwn("__value__")) return toNumber(*prim);
      if (o->isArray)
        return o->elements.empty() ? 0 : o->elements.size() == 1 ? toNumber(o->elements[0]) : nan;
      Value fn = getMember(v, "valueOf");
      if (fn.isObject() && fn.object()->isFunction()) {
        Value r = call(fn, v, {});
        if (!r.isObject()) return toNumber(r);
      }
      return nan;
    }
  }
  return nan;
}

bool Vm::toBool(const Value& v) const {
  switch (v.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      return false;
    case Value::Type::Bool:
      return v.rawNumber() != 0;
    case Value::Type::Number:
      return v.rawNumber() != 0 && !std::isnan(v.rawNumber());
    case Value::Type::String:
      if (version_ >= 7) return !v.rawString().empty();
      {
        // Before SWF 7 a string is true when it reads as a non-zero number.
        const char* s = v.rawString().c_str();
        char* end = nullptr;
        const double d = std::strtod(s, &end);
        return end != s && d != 0 && !std::isnan(d);
      }
    case Value::Type::Clip:
      return static_cast<bool>(v.clipPtr());
    case Value::Type::Object:
      return true;
  }
  return false;
}

// ---- members --------------------------------------------------------------------------

Value Vm::getMember(const Value& objv, const std::string& name) {
  const std::string k = key(name);
  if (objv.isClip()) {
    auto c = objv.clipPtr();
    if (!c) return {};
    const int prop = host_.propertyIndex(name);
    if (prop >= 0) return host_.property(*c, prop);
    if (k == "_parent") {
      const MovieClip* mc = c->asClip();
      return c->parent && !(mc && mc->level > 0) ? Value::clip(c->parent->shared_from_this()) : Value();
    }
    if (k == "_root") return Value::clip(host_.levelOf(*c));
    if (MovieClip* mc = c->asClip())
      if (auto ch = mc->childNamed(name, version_ < 7)) return Value::clip(ch);
    if (Value own; getClipMember(*this, *c, k, own)) return own;
    const Value* v = findInChain(clipVars(*c).get(), k);
    return v ? readSlot(objv, *v) : Value();
  }
  if (objv.isNumber() || objv.type() == Value::Type::Bool) {
    const Value* v = findInChain((objv.isNumber() ? numberProto_ : boolProto_).get(), k);
    return v ? readSlot(objv, *v) : Value();
  }
  if (objv.isString()) {
    if (k == "length") {
      spend(objv.rawString().size() >> 8);
      return Value(static_cast<double>(utf8Length(objv.rawString(), version_)));
    }
    const Value* v = findInChain(stringProto_.get(), k);
    return v ? *v : Value();
  }
  if (!objv.isObject()) return {};
  Object* o = objv.object().get();
  if (o->isArray) {
    if (k == "length") return Value(static_cast<double>(o->elements.size()));
    char* end = nullptr;
    const long idx = std::strtol(name.c_str(), &end, 10);
    if (!name.empty() && !*end && idx >= 0) {
      return static_cast<std::size_t>(idx) < o->elements.size() ? o->elements[idx] : Value();
    }
  }
  if (k == "__proto__") return o->proto ? Value(o->proto) : Value();
  const Value* v = findInChain(o, k);
  if (v) return readSlot(objv, *v);
  // An object may answer for names it lacks.
  const std::string rk = key("__resolve");
  if (k == rk || callsBlocked > 0) return {};
  const Value* resolve = findInChain(o, rk);
  if (!resolve || !resolve->isObject() || !resolve->object()->isFunction()) return {};
  const Value fn = *resolve;
  return call(fn, objv, {Value(name)});
}

Value Vm::readSlot(const Value& self, const Value& found) {
  if (!found.isObject() || !found.object()->isAccessor) return found;
  const ObjectPtr accessor = found.object();
  const Value* getter = accessor->findOwn("get");
  if (!getter || callsBlocked > 0) return {};
  const Value fn = *getter;
  return call(fn, self, {});
}

Object::Slot* Vm::plainSlot(Object& o, const std::string& k) {
  if (o.watched) return nullptr;
  Object::Slot* slot = o.findSlot(k);
  if (!slot || (slot->flags & Object::kReadOnly)) return nullptr;
  if (slot->value.isObject() && slot->value.object()->isAccessor) return nullptr;
  return slot;
}

bool Vm::assignSpecial(const Value& self, Object& o, const std::string& k, const std::string& name,
                       const Value& v) {
  const Value* found = findInChain(&o, k);
  if (found && found->isObject() && found->object()->isAccessor) {
    const ObjectPtr accessor = found->object();
    const Value* setter = accessor->findOwn("set");
    if (setter && callsBlocked == 0) {
      const Value fn = *setter;
      call(fn, self, {v});
    }
    return true;
  }
  Object::Slot* slot = o.findSlot(k);
  if (slot && (slot->flags & Object::kReadOnly)) return true;
  const Value* watches = o.watched ? o.findOwn("__watch__") : nullptr;
  if (!watches || !watches->isObject() || callsBlocked > 0) return false;
  const Value* w = watches->object()->findOwn(k);
  if (!w || !w->isObject() || w->object()->elements.size() < 2) return false;
  const Value fn = w->object()->elements[0], data = w->object()->elements[1];
  const Value old = slot ? slot->value : Value();
  // The watcher says what is stored.
  const Value stored = call(fn, self, {Value(name), old, v, data});
  if (!o.findOwn(k) && heapFull()) return true;
  o.set(k, name, stored);
  return true;
}

ObjectPtr Vm::makeSuper(const Value& self, const ObjectPtr& home) {
  if (!home || heapFull()) return nullptr;
  auto s = newObject();
  s->isSuper = true;
  s->proto = home->proto;
  s->set("__this__", "__this__", self);
  if (const Value* c = home->findOwn(key("__constructor__"))) s->set("__ctor__", "__ctor__", *c);
  for (auto& slot : s->slots) slot.flags |= Object::kDontEnum;
  return s;
}

void Vm::setMember(const Value& objv, const std::string& name, const Value& v) {
  const std::string k = key(name);
  if (objv.isClip()) {
    auto c = objv.clipPtr();
    if (!c) return;
    const int prop = host_.propertyIndex(name);
    if (prop >= 0) {
      host_.setProperty(*c, prop, v);
      return;
    }
    if (setClipMember(*this, *c, k, v)) return;
    if (auto vars = clipVars(*c)) {
      if (assignSpecial(objv, *vars, k, name, v)) return;
      if (!vars->findOwn(k) && heapFull()) return;
      vars->set(k, name, v);
    }
    return;
  }
  if (!objv.isObject()) return;
  Object* o = objv.object().get();
  if (o->isArray) {
    // Growing an array costs an action per new element, so no loop of them can hang a frame.
    auto grow = [&](double length) {
      if (!(length >= 0) || !arrayFits(static_cast<std::size_t>(std::min(length, 4294967296.0))))
        return false;
      const auto n = static_cast<std::size_t>(length);
      if (n > o->elements.size()) {
        if (!canGrow((n - o->elements.size()) * sizeof(Value))) return false;
        spend(n - o->elements.size());
      }
      o->elements.resize(n);
      o->recount();
      return true;
    };
    if (k == "length") {
      grow(std::floor(toNumber(v)));
      return;
    }
    char* end = nullptr;
    const long idx = std::strtol(name.c_str(), &end, 10);
    if (!name.empty() && !*end && idx >= 0) {
      if (static_cast<std::size_t>(idx) >= o->elements.size() && !grow(static_cast<double>(idx) + 1)) return;
      o->elements[static_cast<std::size_t>(idx)] = v;
      return;
    }
  }
  if (k == "__proto__") {
    o->proto = v.isObject() ? v.object() : nullptr;
    return;
  }
  if (Object::Slot* slot = plainSlot(*o, k)) {
    slot->value = v;
    return;
  }
  if (assignSpecial(objv, *o, k, name, v)) return;
  if (!o->findOwn(k) && heapFull()) return;
  o->set(k, name, v);
}

// ---- variables and paths --------------------------------------------------------------

std::shared_ptr<DisplayObject> Vm::resolveTarget(Context& cx, const std::string& path) {
  auto base = cx.target.lock();
  if (!base) base = cx.original.lock();
  if (!base) return nullptr;
  return host_.resolvePath(*base, path);
}

namespace {

bool isPath(const std::string& name) {
  for (const char c : name)
    if (c == ':' || c == '/' || c == '.') return true;
  return false;
}

}  // namespace

Value Vm::lookup(Context& cx, const std::string& name) {
  // Paths: "/a/b:x", "../x", "_root.a.x". Most names are none: one scan tells.
  return isPath(name) ? lookupPath(cx, name) : lookupName(cx, name);
}

Value Vm::lookupPath(Context& cx, const std::string& name) {
  const auto colon = name.rfind(':');
  if (colon != std::string::npos) {
    auto clip = resolveTarget(cx, name.substr(0, colon));
    return clip ? getMember(Value::clip(clip), name.substr(colon + 1)) : Value();
  }
  if (name.find('/') != std::string::npos) {
    if (auto clip = resolveTarget(cx, name)) return Value::clip(clip);
    const auto slash = name.rfind('/');
    auto clip = resolveTarget(cx, slash == 0 ? "/" : name.substr(0, slash));
    return clip ? getMember(Value::clip(clip), name.substr(slash + 1)) : Value();
  }
  const auto dot = name.find('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
    Value v = lookup(cx, name.substr(0, dot));
    std::size_t at = dot + 1;
    while (true) {
      const auto next = name.find('.', at);
      const std::string part = name.substr(at, next == std::string::npos ? std::string::npos : next - at);
      v = part == "_parent" && v.isClip() && v.clipPtr() && v.clipPtr()->parent
              ? Value::clip(v.clipPtr()->parent->shared_from_this())
              : getMember(v, part);
      if (next == std::string::npos) break;
      at = next + 1;
    }
    return v;
  }
  return lookupName(cx, name);
}

bool Vm::siteFits(const std::string& k) const {
  // The names a lookup answers before the scope chain, and clip properties, are never
  // remembered; nor are long names, which the site would hold.
  return !k.empty() && k.size() <= 256 && k[0] != '_' && k != "this" && k != "super";
}

Value Vm::lookupAt(Context& cx, const Value& name, NameSite& site) {
  const std::string& s = name.rawString();
  return isPath(s) ? lookupPath(cx, s) : lookupName(cx, s, &site, &name);
}

void Vm::assignAt(Context& cx, const Value& name, const Value& v, NameSite& site) {
  const std::string& s = name.rawString();
  if (isPath(s))
    assign(cx, s, v);
  else
    assignName(cx, s, v, &site, &name);
}

Value Vm::lookupName(Context& cx, const std::string& name, NameSite* site, const Value* nameValue) {
  std::string folded;
  const std::string& k = version_ >= 7 ? name : (folded = key(name));
  if (!k.empty() && (k[0] == 't' || k[0] == '_')) {
    if (k == "this") return cx.self;
    if (k == "_root") {
      auto t = cx.target.lock();
      return Value::clip(t ? host_.levelOf(*t) : host_.root());
    }
    if (k.rfind("_level", 0) == 0 && k.size() > 6 && k.size() <= 11 &&
        k.find_first_not_of("0123456789", 6) == std::string::npos)
      return Value::clip(host_.levelClip(std::stoi(k.substr(6)), false));
    if (k == "_global") return Value(global_);
    if (k == "_parent") {
      auto t = cx.target.lock();
      const MovieClip* mc = t ? t->asClip() : nullptr;
      return t && t->parent && !(mc && mc->level > 0) ? Value::clip(t->parent->shared_from_this()) : Value();
    }
  }
  if (cx.home && k == "super")
    if (auto sup = makeSuper(cx.self, cx.home)) return Value(sup);
  for (auto it = cx.scope.rbegin(); it != cx.scope.rend(); ++it) {
    if (it->isClip()) {
      auto c = it->clipPtr();
      if (!c) continue;
      if (host_.propertyIndex(name) >= 0) return host_.property(*c, host_.propertyIndex(name));
      MovieClip* mc = c->asClip();
      if (mc)
        if (auto ch = mc->childNamed(name, version_ < 7)) return Value::clip(ch);
      // The members `clip.name` reads (filters, a text field's text), in the same order.
      if (Value own; getClipMember(*this, *c, k, own)) return own;
      if (mc)
        if (const Value* v = findInChain(clipVars(*mc).get(), k)) return readSlot(*it, *v);
      continue;
    }
    if (!it->isObject()) continue;
    if (const Value* v = findInChain(it->object().get(), k)) return *v;
    if (it->object()->isArray && k == "length") return getMember(*it, name);
  }
  if (auto t = cx.targetLost ? nullptr : cx.target.lock()) {
    const int prop = host_.propertyIndex(name);
    if (prop >= 0) return host_.property(*t, prop);
    if (MovieClip* mc = t->asClip()) {
      if (!mc->children.empty())
        if (auto ch = mc->childNamed(name, version_ < 7)) return Value::clip(ch);
      Object* vars = mc->vars ? mc->vars.get() : clipVars(*mc).get();
      if (site && siteFits(k))
        if (const std::size_t at = vars->slotIndex(k); at != Object::npos)
          *site = {*nameValue, vars->layout(), mc->namesChanged(), at};
      if (const Value* v = findInChain(vars, k)) {
        if (!v->isObject() || !v->object()->isAccessor) return *v;
        return readSlot(Value::clip(t), *v);
      }
    }
  }
  const Value* v = findInChain(global_.get(), k);
  return v ? *v : Value();
}

void Vm::assign(Context& cx, const std::string& name, const Value& v) {
  if (!isPath(name)) return assignName(cx, name, v);
  const auto colon = name.rfind(':');
  if (colon != std::string::npos) {
    if (auto clip = resolveTarget(cx, name.substr(0, colon)))
      setMember(Value::clip(clip), name.substr(colon + 1), v);
    return;
  }
  const auto slash = name.rfind('/');
  if (slash != std::string::npos) {
    if (auto clip = resolveTarget(cx, slash == 0 ? "/" : name.substr(0, slash)))
      setMember(Value::clip(clip), name.substr(slash + 1), v);
    return;
  }
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
    Value owner = lookup(cx, name.substr(0, dot));
    setMember(owner, name.substr(dot + 1), v);
    return;
  }
  assignName(cx, name, v);
}

void Vm::assignName(Context& cx, const std::string& name, const Value& v, NameSite* site,
                    const Value* nameValue) {
  std::string folded;
  const std::string& k = version_ >= 7 ? name : (folded = key(name));
  for (auto it = cx.scope.rbegin(); it != cx.scope.rend(); ++it) {
    if (it->isObject()) {
      if (Value* slot = it->object()->findOwnMut(k)) {
        *slot = v;
        return;
      }
    } else if (it->isClip()) {
      auto c = it->clipPtr();
      if (!c) continue;
      if (name[0] == '_' && host_.propertyIndex(name) >= 0) {
        host_.setProperty(*c, host_.propertyIndex(name), v);
        return;
      }
      // A member `clip.name = v` would set takes the value, as there.
      if (setClipMember(*this, *c, k, v)) return;
      if (clipVars(*c)->findOwn(k)) {
        setMember(*it, name, v);
        return;
      }
    }
  }
  auto t = cx.targetLost ? nullptr : cx.target.lock();
  if (!t) t = cx.original.lock();
  if (!t) return;
  if (name[0] == '_' && host_.propertyIndex(name) >= 0) {
    host_.setProperty(*t, host_.propertyIndex(name), v);
    return;
  }
  // A variable the clip has, plain, without a watcher: stored in place.
  if (t->vars)
    if (Object::Slot* slot = plainSlot(*t->vars, k)) {
      if (site && siteFits(k))
        *site = {*nameValue, t->vars->layout(), 0, static_cast<std::size_t>(slot - t->vars->slots.data())};
      slot->value = v;
      return;
    }
  const ObjectPtr vars = clipVars(*t);
  // A timeline variable is the clip's member: addProperty accessors and watchers see it.
  if (assignSpecial(Value::clip(t), *vars, k, name, v)) return;
  if (!vars->findOwn(k) && heapFull()) return;
  vars->set(k, name, v);
}

Value Vm::getVariable(const std::string& path, DisplayObject& base) {
  Context cx;
  cx.target = cx.original = base.weak_from_this();
  cx.self = Value::clip(base.shared_from_this());
  return lookup(cx, path);
}

void Vm::setVariable(const std::string& path, DisplayObject& base, const Value& v) {
  Context cx;
  cx.target = cx.original = base.weak_from_this();
  cx.self = Value::clip(base.shared_from_this());
  assign(cx, path, v);
}

// ---- running --------------------------------------------------------------------------

bool Vm::stackLow() const {
  const char probe = 0;
  return stackBase_ && stackBase_ - &probe > kMaxStackBytes;
}

void Vm::runBlock(std::span<const std::uint8_t> code, const std::shared_ptr<DisplayObject>& owner) {
  if (budget_ == 0) return;
  maybeCollect();
  StackBase base(stackBase_);
  if (activeCalls_ >= kMaxCallDepth || stackLow()) {
    warnOnce("scripts nested too deep", "movie script: scripts nested deeper than 256; skipped");
    return;
  }
  Nest nest(activeCalls_);
  Context cx;
  cx.code = code;
  cx.registers.resize(4);
  cx.target = cx.original = owner;
  cx.self = Value::clip(owner);
  run(cx, 0, code.size(), nullptr);
}

void Vm::run(Context& cx, std::size_t begin, std::size_t end, Value* returned) {
  Interp in(*this, cx);
  const Flow f = in.run(begin, end, returned);
  if (f == Flow::Throw) {
    if (cx.depth == 0) {
      const std::string what = "movie script: uncaught exception: " + toString(in.thrown).substr(0, 200);
      warnOnce("uncaught exception", what.c_str());
    }
    // Inside a function the throw travels on through the caller's Try.
    if (returned && cx.depth > 0) *returned = in.thrown;
  }
}

Value Vm::call(const Value& fn, const Value& self, std::vector<Value> args) {
  maybeCollect();
  StackBase base(stackBase_);
  Context cx;
  cx.registers.resize(4);
  Interp in(*this, cx);
  return in.callFunction(fn, self, std::move(args));
}

}  // namespace movie::avm1
