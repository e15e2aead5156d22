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
#include "strings.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

namespace {

// Nesting limits, so that no script can exhaust the native stack.
constexpr int kMaxCallDepth = 256;
constexpr int kMaxBlockNesting = 64;

constexpr std::ptrdiff_t kMaxStackBytes = std::ptrdiff_t{3} << 20;

// Marks the outermost script's place on the native stack for as long as it runs.
struct StackBase {
  explicit StackBase(const char*& base) : base_(base), outer_(!base) {
    if (outer_) base_ = reinterpret_cast<const char*>(this);
  }
  ~StackBase() {
    if (outer_) base_ = nullptr;
  }
  StackBase(const StackBase&) = delete;
  StackBase& operator=(const StackBase&) = delete;
  const char*& base_;
  bool outer_;
};

// Counts a nested run for as long as it lasts.
struct Nest {
  explicit Nest(int& n) : n_(n) { ++n_; }
  ~Nest() { --n_; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  int& n_;
};

enum class Flow { Normal, Return, Throw, Abort };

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

std::mt19937& rng() {
  static std::mt19937 gen(std::random_device{}());
  return gen;
}

bool strictEquals(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null: return true;
    case Value::Type::Bool:
    case Value::Type::Number: return a.rawNumber() == b.rawNumber();
    case Value::Type::String: return a.rawString() == b.rawString();
    case Value::Type::Object: return a.object() == b.object();
    case Value::Type::Clip: return a.clipPtr() == b.clipPtr();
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

// Whether `proto` is on the chain from `o`, or is the prototype of an interface that a class
// on it implements (ImplementsOp), interfaces of interfaces a few levels deep.
bool inherits(Vm& vm, Object* o, const Object* proto, int depth) {
  bool found = false;
  forEachInChain(o, [&](Object& x) {
    if (&x == proto) return found = true;
    const Value* list = depth < 8 ? x.findOwn("__interfaces__") : nullptr;
    if (list && list->isObject())
      for (const Value& i : list->object()->elements) {
        const Value p = vm.getMember(i, "prototype");
        if (p.isObject() && inherits(vm, p.object().get(), proto, depth + 1)) return found = true;
      }
    return false;
  });
  return found;
}

bool instanceOf(Vm& vm, const Value& obj, const Value& ctor) {
  if (!ctor.isObject()) return false;
  // A clip's class chain starts at its variables' prototype (MovieClip's, or a registered class).
  Object* start = obj.isObject() ? obj.object()->proto.get()
                  : obj.isClip() && obj.clipPtr() ? vm.clipVars(*obj.clipPtr())->proto.get() : nullptr;
  if (!start) return false;
  const Value proto = vm.getMember(ctor, "prototype");
  if (!proto.isObject()) return false;
  return inherits(vm, start, proto.object().get(), 0);
}

}  // namespace

// The object on `o`'s chain that holds `k` itself; at most kMaxProtoHops links.
static ObjectPtr holderOf(ObjectPtr o, const std::string& k) {
  for (int hops = 0; o && hops <= kMaxProtoHops; ++hops, o = o->proto)
    if (o->findOwn(k)) return o;
  return nullptr;
}

// The interpreter's working state for one action list.

struct Interp {
  Vm& vm;
  Context& cx;
  std::vector<Value> stack;
  Value thrown;
  bool pendingThrow = false;

  ~Interp() { vm.stackValues -= stack.size(); }
  Value pop() {
    if (stack.empty()) return {};
    Value v = std::move(stack.back());
    stack.pop_back();
    --vm.stackValues;
    return v;
  }
  void push(Value v) {
    if (vm.stackValues >= kMaxStackValues) {
      vm.warnOnce("stack overflow", "movie script: more than 65536 values on the stack; the rest are dropped");
      return;
    }
    stack.push_back(std::move(v));
    ++vm.stackValues;
  }
  Value boolResult(bool b) { return vm.version() < 5 ? Value(b ? 1.0 : 0.0) : Value(b); }

  std::shared_ptr<DisplayObject> target() {
    if (cx.targetLost) return nullptr;
    return cx.target.lock();
  }
  MovieClip* targetClip(std::shared_ptr<DisplayObject>& hold) {
    hold = target();
    return hold ? hold->asClip() : nullptr;
  }

  Flow run(std::size_t begin, std::size_t end, Value* returned);
  void gotoSpec(MovieClip& clip, const Value& frame, bool play, int bias);
  bool frameOf(MovieClip& clip, const Value& spec, int& index, std::shared_ptr<DisplayObject>& where);
  Value callFunction(const Value& fn, const Value& self, std::vector<Value> args, const ObjectPtr& home = nullptr);
  Value construct(const Value& ctor, std::vector<Value> args);
  // The count and the values of a call's arguments, first on top. More than `most`: the
  // values there are taken off and dropped, and the call fails (false).
  bool popArgs(std::vector<Value>& args, std::size_t most = kMaxCallArgs) {
    const double n = vm.toNumber(pop());
    const std::size_t count = n > 0 && n < 4294967296.0 ? static_cast<std::size_t>(n) : 0;
    if (count > most) {
      vm.warnOnce("too many arguments", "movie script: a call with more than 4096 arguments; not made");
      for (std::size_t i = 0; i < count && !stack.empty(); ++i) pop();
      return false;
    }
    vm.spend(count);
    args.reserve(count);
    for (std::size_t i = 0; i < count; ++i) args.push_back(pop());
    return true;
  }
  // Pushes the outcome of a call; a throw inside it leaves instead.
  bool pushResult(Value v) {
    if (pendingThrow) {
      pendingThrow = false;
      return true;
    }
    push(std::move(v));
    return false;
  }
};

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
  std::snprintf(message, sizeof message, "movie script: action 0x%02x is not supported; skipped", unsigned(code));
  warnOnce(kind, message);
}

void Vm::warnOnce(const std::string& kind, const char* message) { host_.warn(kind, message); }

bool Vm::heapFull() {
  if (meter_->bytes <= kMaxHeapBytes) return false;
  warnOnce("script memory full", "movie script: the scripts hold more than 256 MiB; what would grow is refused");
  return true;
}

bool Vm::canGrow(std::size_t bytes) {
  if (meter_->bytes + bytes <= kMaxHeapBytes) return true;
  warnOnce("script memory full", "movie script: the scripts hold more than 256 MiB; what would grow is refused");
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
    out += elements[i].isUndefined() ? std::string("undefined") : elements[i].isNull() ? std::string("null") : toString(elements[i]);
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
    case Value::Type::Undefined: return version_ >= 7 ? "undefined" : "";
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return v.rawNumber() != 0 ? "true" : "false";
    case Value::Type::Number: return numberToString(v.rawNumber());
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
    case Value::Type::Undefined: return version_ >= 7 ? nan : 0;
    case Value::Type::Null: return version_ >= 7 ? nan : 0;
    case Value::Type::Bool:
    case Value::Type::Number: return v.rawNumber();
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
    case Value::Type::Clip: return nan;
    case Value::Type::Object: {
      const ObjectPtr& o = v.object();
      ConversionScope scope(*this, o.get());
      if (!scope.entered) return nan;
      if (const Value* prim = o->findOwn("__value__")) return toNumber(*prim);
      if (o->isArray) return o->elements.empty() ? 0 : o->elements.size() == 1 ? toNumber(o->elements[0]) : nan;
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
    case Value::Type::Null: return false;
    case Value::Type::Bool: return v.rawNumber() != 0;
    case Value::Type::Number: return v.rawNumber() != 0 && !std::isnan(v.rawNumber());
    case Value::Type::String:
      if (version_ >= 7) return !v.rawString().empty();
      {
        // Before SWF 7 a string is true when it reads as a non-zero number.
        const char* s = v.rawString().c_str();
        char* end = nullptr;
        const double d = std::strtod(s, &end);
        return end != s && d != 0 && !std::isnan(d);
      }
    case Value::Type::Clip: return static_cast<bool>(v.clipPtr());
    case Value::Type::Object: return true;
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

bool Vm::assignSpecial(const Value& self, Object& o, const std::string& k, const std::string& name, const Value& v) {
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
  const Value* watches = o.findOwn("__watch__");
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
      if (!(length >= 0) || !arrayFits(static_cast<std::size_t>(std::min(length, 4294967296.0)))) return false;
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

Value Vm::lookup(Context& cx, const std::string& name) {
  // Paths: "/a/b:x", "../x", "_root.a.x".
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
  const std::string k = key(name);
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
  if (k == "super" && cx.home)
    if (auto sup = makeSuper(cx.self, cx.home)) return Value(sup);
  for (auto it = cx.scope.rbegin(); it != cx.scope.rend(); ++it) {
    if (it->isClip()) {
      auto c = it->clipPtr();
      if (!c) continue;
      if (host_.propertyIndex(name) >= 0) return host_.property(*c, host_.propertyIndex(name));
      if (MovieClip* mc = c->asClip()) {
        if (auto ch = mc->childNamed(name, version_ < 7)) return Value::clip(ch);
        if (const Value* v = findInChain(clipVars(*mc).get(), k)) return readSlot(*it, *v);
      }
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
      if (auto ch = mc->childNamed(name, version_ < 7)) return Value::clip(ch);
      if (const Value* v = findInChain(clipVars(*mc).get(), k)) return readSlot(Value::clip(t), *v);
    }
  }
  const Value* v = findInChain(global_.get(), k);
  return v ? *v : Value();
}

void Vm::assign(Context& cx, const std::string& name, const Value& v) {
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
  const std::string k = key(name);
  for (auto it = cx.scope.rbegin(); it != cx.scope.rend(); ++it) {
    if (it->isObject()) {
      if (Value* slot = it->object()->findOwnMut(k)) {
        *slot = v;
        return;
      }
    } else if (it->isClip()) {
      auto c = it->clipPtr();
      if (c && clipVars(*c)->findOwn(k)) {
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
  Interp in{*this, cx, {}, {}};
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
  Interp in{*this, cx, {}, {}};
  return in.callFunction(fn, self, std::move(args));
}

Value Interp::callFunction(const Value& fnv, const Value& self, std::vector<Value> args, const ObjectPtr& home) {
  if (!fnv.isObject() || !fnv.object()->isFunction() || vm.callsBlocked > 0) return {};
  const ObjectPtr& fo = fnv.object();
  if (fo->native) return fo->native(vm, self, args);
  if (vm.activeCalls_ >= kMaxCallDepth || vm.stackLow()) {
    vm.warnOnce("calls nested too deep", "movie script: calls nested deeper than 256; call skipped");
    return {};
  }
  Nest nest(vm.activeCalls_);
  const ScriptFunction& sf = *fo->script;
  Context fc;
  fc.code = sf.code;
  fc.constants = sf.constants;
  fc.scope = sf.scope;
  fc.target = fc.original = sf.target;
  if (self.isClip()) fc.target = self.clipPtr();
  fc.self = self;
  fc.depth = cx.depth + 1;
  fc.home = home;
  fc.activation = vm.newObject();
  fc.activation->proto.reset();
  fc.scope.push_back(Value(fc.activation));
  auto argsArray = vm.newArray(args);
  argsArray->set("callee", "callee", fnv);
  fc.arguments = argsArray;
  if (sf.v2) {
    fc.registers.resize(std::max<std::size_t>(sf.registerCount, 1) + 1);
    const std::uint8_t f1 = static_cast<std::uint8_t>(sf.flags >> 8), f2 = static_cast<std::uint8_t>(sf.flags);
    std::size_t r = 1;
    auto preload = [&](const Value& v) {
      if (r < fc.registers.size()) fc.registers[r] = v;
      ++r;
    };
    if (f1 & 0x01) preload(self);
    if (f1 & 0x04) preload(Value(argsArray));
    if (f1 & 0x10) preload(Value(vm.makeSuper(self, home)));
    if (f1 & 0x40) preload(Value::clip(vm.host().root()));
    if (f1 & 0x80) {
      auto t = fc.target.lock();
      preload(t && t->parent ? Value::clip(t->parent->shared_from_this()) : Value());
    }
    if (f2 & 0x01) preload(Value(vm.global()));
    if (!(f1 & 0x08)) fc.activation->set("arguments", "arguments", Value(argsArray));
    for (std::size_t i = 0; i < sf.params.size(); ++i) {
      Value a = i < args.size() ? args[i] : Value();
      const auto& [reg, name] = sf.params[i];
      if (reg > 0 && reg < fc.registers.size())
        fc.registers[reg] = a;
      else
        fc.activation->set(vm.key(name), name, a);
    }
  } else {
    fc.registers.resize(4);
    fc.activation->set("arguments", "arguments", Value(argsArray));
    for (std::size_t i = 0; i < sf.params.size(); ++i)
      fc.activation->set(vm.key(sf.params[i].second), sf.params[i].second,
                         i < args.size() ? args[i] : Value());
  }
  Value ret;
  Interp inner{vm, fc, {}, {}};
  const Flow f = inner.run(sf.begin, sf.end, &ret);
  if (f == Flow::Throw) {
    thrown = inner.thrown;
    pendingThrow = true;
    return {};
  }
  return f == Flow::Return ? ret : Value();
}

Value Interp::construct(const Value& ctor, std::vector<Value> args) {
  if (!ctor.isObject() || !ctor.object()->isFunction()) return Value(vm.newObject());
  auto obj = vm.newObject();
  Value proto = vm.getMember(ctor, "prototype");
  if (proto.isObject()) obj->proto = proto.object();
  obj->set(vm.key("__constructor__"), "__constructor__", ctor);
  Value r = callFunction(ctor, Value(obj), std::move(args), proto.isObject() ? proto.object() : nullptr);
  if (r.isObject()) return r;
  return Value(obj);
}

bool Interp::frameOf(MovieClip& clip, const Value& spec, int& index, std::shared_ptr<DisplayObject>& where) {
  where = clip.shared_from_this();
  if (spec.isString()) {
    std::string s = spec.rawString();
    const auto colon = s.rfind(':');
    if (colon != std::string::npos) {
      where = vm.host().resolvePath(clip, s.substr(0, colon));
      s = s.substr(colon + 1);
      if (!where || !where->asClip()) return false;
    }
    MovieClip* mc = where->asClip();
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (!s.empty() && !*end) {
      index = clampToInt(static_cast<double>(n)) - 1;
      return true;
    }
    if (!mc->timeline) return false;
    const FrameLabel* l = mc->timeline->findLabel(s);
    if (!l) return false;
    index = static_cast<int>(l->frame);
    return true;
  }
  const double n = vm.toNumber(spec);
  if (std::isnan(n)) return false;
  index = clampToInt(std::clamp(n, -1e9, 1e9)) - 1;
  return true;
}

void Interp::gotoSpec(MovieClip& clip, const Value& frame, bool play, int bias) {
  int index = 0;
  std::shared_ptr<DisplayObject> where;
  if (!frameOf(clip, frame, index, where)) return;
  MovieClip* mc = where->asClip();
  vm.host().goTo(*mc, index + bias, false);
  vm.host().setPlaying(*mc, play);
}

Flow Interp::run(std::size_t begin, std::size_t end, Value* returned) {
  const auto code = cx.code;
  end = std::min(end, code.size());
  std::size_t pc = begin;
  Vm::Host& host = vm.host();
  while (pc < end) {
    if (vm.budget_ == 0) {
      vm.warnOnce("scripts stopped", "movie script: a frame's scripts ran too long and were stopped");
      return Flow::Abort;
    }
    --vm.budget_;
    // A few actions on long strings or big arrays may still be slow: the clock is the last word.
    if ((++vm.ticks_ & 1023) == 0 && nowMs() > vm.deadlineMs_) {
      vm.budget_ = 0;
      continue;
    }
    const std::uint8_t op = code[pc];
    if (op == 0) return Flow::Normal;
    std::size_t len = 0;
    std::size_t next = pc + 1;
    std::span<const std::uint8_t> payload;
    if (op >= 0x80) {
      if (pc + 3 > code.size()) return Flow::Normal;
      len = code[pc + 1] | (code[pc + 2] << 8);
      const std::size_t start = pc + 3;
      const std::size_t stop = std::min(start + len, code.size());
      payload = code.subspan(start, stop - start);
      next = start + len;
    }
    Reader r(payload);
    std::shared_ptr<DisplayObject> hold;
    switch (op) {
      // -- timeline control
      case 0x04:
      case 0x05:
        if (MovieClip* c = targetClip(hold)) {
          host.goTo(*c, c->frame + (op == 0x04 ? 1 : -1), false);
          host.setPlaying(*c, false);
        }
        break;
      case 0x06:
      case 0x07:
        if (MovieClip* c = targetClip(hold)) host.setPlaying(*c, op == 0x06);
        break;
      case 0x08:
        host.toggleQuality();
        break;
      case 0x09:
        host.stopAllSounds();
        break;
      case 0x81:
        if (MovieClip* c = targetClip(hold)) {
          host.goTo(*c, r.u16(), false);
          host.setPlaying(*c, false);
        }
        break;
      case 0x8C:
        if (MovieClip* c = targetClip(hold)) {
          const std::string label = r.cstring();
          if (c->timeline) {
            if (const FrameLabel* l = c->timeline->findLabel(label)) {
              host.goTo(*c, static_cast<int>(l->frame), false);
              host.setPlaying(*c, false);
            }
          }
        }
        break;
      case 0x9F: {
        const std::uint8_t flags = r.u8();
        const int bias = (flags & 0x02) ? r.u16() : 0;
        Value frame = pop();
        if (MovieClip* c = targetClip(hold)) gotoSpec(*c, frame, flags & 0x01, bias);
        break;
      }
      case 0x8A:
      case 0x8D: {
        int frame = 0;
        bool known = true;
        if (op == 0x8A) {
          frame = r.u16();
        } else {
          Value spec = pop();
          std::shared_ptr<DisplayObject> where;
          MovieClip* c = targetClip(hold);
          known = c && frameOf(*c, spec, frame, where);
        }
        const std::uint8_t skip = r.u8();
        MovieClip* c = targetClip(hold);
        const int total = c && c->timeline ? static_cast<int>(c->timeline->frames.size()) : 0;
        // A movie read whole has every frame loaded; frames past its end never load.
        if (!known || frame >= total) {
          std::size_t at = next;
          for (unsigned i = 0; i < skip && at < end; ++i) {
            at += code[at] >= 0x80 && at + 3 <= code.size() ? 3 + (code[at + 1] | (code[at + 2] << 8)) : 1;
          }
          next = at;
        }
        break;
      }
      case 0x8B: {
        const std::string path = r.cstring();
        if (path.empty()) {
          cx.target = cx.original;
          cx.targetLost = false;
        } else if (auto t = vm.resolveTarget(cx, path)) {
          cx.target = t;
          cx.targetLost = false;
        } else {
          cx.targetLost = true;
        }
        break;
      }
      case 0x20: {
        Value t = pop();
        std::shared_ptr<DisplayObject> clip;
        if (t.isClip()) clip = t.clipPtr();
        else if (!t.isUndefined()) {
          const std::string path = vm.toString(t);
          if (path.empty()) {
            cx.target = cx.original;
            cx.targetLost = false;
            break;
          }
          clip = vm.resolveTarget(cx, path);
        }
        if (clip) {
          cx.target = clip;
          cx.targetLost = false;
        } else {
          cx.targetLost = true;
        }
        break;
      }
      case 0x9E: {  // Call: run another frame's actions now
        Value spec = pop();
        MovieClip* c = targetClip(hold);
        int frame = 0;
        std::shared_ptr<DisplayObject> where;
        if (c && frameOf(*c, spec, frame, where)) {
          MovieClip* mc = where->asClip();
          if (mc->timeline && frame >= 0 && frame < static_cast<int>(mc->timeline->frames.size()))
            for (const TagRef& t : mc->timeline->frames[frame].actions) vm.runBlock(t.body, where);
        }
        break;
      }
      // -- arithmetic and logic
      case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x3F: {
        const double b = vm.toNumber(pop()), a = vm.toNumber(pop());
        double res = 0;
        if (op == 0x0A) res = a + b;
        else if (op == 0x0B) res = a - b;
        else if (op == 0x0C) res = a * b;
        else if (op == 0x0D) {
          if (b == 0 && vm.version() < 5) {
            push(Value("#ERROR#"));
            break;
          }
          res = a / b;
        } else res = std::fmod(a, b);
        push(Value(res));
        break;
      }
      case 0x0E: case 0x0F: {
        const double b = vm.toNumber(pop()), a = vm.toNumber(pop());
        push(boolResult(op == 0x0E ? a == b : a < b));
        break;
      }
      case 0x10: case 0x11: {
        const bool b = vm.toBool(pop()), a = vm.toBool(pop());
        push(boolResult(op == 0x10 ? a && b : a || b));
        break;
      }
      case 0x12: push(boolResult(!vm.toBool(pop()))); break;
      case 0x13: case 0x29: case 0x68: {
        const std::string b = vm.toString(pop()), a = vm.toString(pop());
        push(boolResult(op == 0x13 ? a == b : op == 0x29 ? a < b : a > b));
        break;
      }
      case 0x14: push(Value(static_cast<double>(vm.toString(pop()).size()))); break;
      case 0x31: push(Value(static_cast<double>(utf8Length(vm.toString(pop()), 6)))); break;
      case 0x15: case 0x35: {
        const double count = vm.toNumber(pop()), index = vm.toNumber(pop());
        const std::string s = vm.toString(pop());
        push(vm.makeString(op == 0x15 ? substrBytes(s, index, count) : substrChars(s, index, count)));
        break;
      }
      case 0x17: pop(); break;
      case 0x18: {
        const double d = vm.toNumber(pop());
        push(Value(std::isfinite(d) ? std::trunc(d) : d));
        break;
      }
      case 0x21: {
        const std::string b = vm.toString(pop()), a = vm.toString(pop());
        push(vm.concat(a, b));
        break;
      }
      case 0x30: {
        const double max = vm.toNumber(pop());
        const int m = std::isfinite(max) ? static_cast<int>(std::clamp(max, 0.0, 2147483647.0)) : 0;
        push(Value(m <= 0 ? 0.0 : static_cast<double>(std::uniform_int_distribution<int>(0, m - 1)(rng()))));
        break;
      }
      case 0x32: {
        const std::string s = vm.toString(pop());
        push(Value(s.empty() ? 0.0 : static_cast<double>(static_cast<std::uint8_t>(s[0]))));
        break;
      }
      case 0x36: {
        const std::string s = vm.toString(pop());
        push(Value(static_cast<double>(firstCodePoint(s))));
        break;
      }
      case 0x33: {
        const int c = toInt32(vm.toNumber(pop())) & 0xff;
        push(Value(c ? std::string(1, static_cast<char>(c)) : std::string()));
        break;
      }
      case 0x37: push(Value(encodeUtf8(static_cast<std::uint32_t>(toInt32(vm.toNumber(pop())))))); break;
      case 0x34: push(Value(std::floor(nowMs() - vm.startMs_))); break;
      case 0x47: {
        Value b = pop(), a = pop();
        Value pa = a.isObject() && !a.object()->isFunction() ? Value(vm.toString(a)) : a;
        Value pb = b.isObject() && !b.object()->isFunction() ? Value(vm.toString(b)) : b;
        if (a.isObject() && a.object()->findOwn("__value__") && !a.object()->findOwn("__value__")->isString())
          pa = *a.object()->findOwn("__value__");
        if (b.isObject() && b.object()->findOwn("__value__") && !b.object()->findOwn("__value__")->isString())
          pb = *b.object()->findOwn("__value__");
        if (pa.isString() || pb.isString() || pa.isClip() || pb.isClip())
          push(vm.concat(vm.toString(pa), vm.toString(pb)));
        else
          push(Value(vm.toNumber(pa) + vm.toNumber(pb)));
        break;
      }
      case 0x48: case 0x67: {
        Value b = pop(), a = pop();
        if (op == 0x67) std::swap(a, b);
        if (a.isString() && b.isString()) {
          push(Value(a.rawString() < b.rawString()));
        } else {
          const double x = vm.toNumber(a), y = vm.toNumber(b);
          if (std::isnan(x) || std::isnan(y)) push(Value());
          else push(Value(x < y));
        }
        break;
      }
      case 0x49: {
        Value b = pop(), a = pop();
        push(Value(looseEquals(vm, a, b)));
        break;
      }
      case 0x66: {
        Value b = pop(), a = pop();
        push(Value(strictEquals(a, b)));
        break;
      }
      case 0x4A: push(Value(vm.toNumber(pop()))); break;
      case 0x4B: push(vm.stringValue(pop())); break;
      case 0x4C: {
        Value v = stack.empty() ? Value() : stack.back();
        push(v);
        break;
      }
      case 0x4D: {
        Value b = pop(), a = pop();
        push(b);
        push(a);
        break;
      }
      case 0x50: push(Value(vm.toNumber(pop()) + 1)); break;
      case 0x51: push(Value(vm.toNumber(pop()) - 1)); break;
      case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: {
        const double bd = vm.toNumber(pop()), ad = vm.toNumber(pop());
        const std::int32_t a = toInt32(ad), b = toInt32(bd);
        double res = 0;
        switch (op) {
          case 0x60: res = a & b; break;
          case 0x61: res = a | b; break;
          case 0x62: res = a ^ b; break;
          case 0x63: res = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (b & 31)); break;
          case 0x64: res = a >> (b & 31); break;
          default: res = static_cast<std::uint32_t>(a) >> (b & 31); break;
        }
        push(Value(res));
        break;
      }
      // -- variables and properties
      case 0x1C: push(vm.lookup(cx, vm.toString(pop()))); break;
      case 0x1D: {
        Value v = pop();
        vm.assign(cx, vm.toString(pop()), v);
        break;
      }
      case 0x22: {
        const int idx = toInt32(vm.toNumber(pop()));
        Value t = pop();
        std::shared_ptr<DisplayObject> clip;
        if (t.isClip()) clip = t.clipPtr();
        else {
          const std::string path = vm.toString(t);
          clip = path.empty() ? target() : vm.resolveTarget(cx, path);
        }
        push(clip ? host.property(*clip, idx) : Value());
        break;
      }
      case 0x23: {
        Value v = pop();
        const int idx = toInt32(vm.toNumber(pop()));
        Value t = pop();
        std::shared_ptr<DisplayObject> clip;
        if (t.isClip()) clip = t.clipPtr();
        else {
          const std::string path = vm.toString(t);
          clip = path.empty() ? target() : vm.resolveTarget(cx, path);
        }
        if (clip) host.setProperty(*clip, idx, v);
        break;
      }
      case 0x3C: {
        Value v = pop();
        const std::string name = vm.toString(pop());
        if (cx.activation) cx.activation->set(vm.key(name), name, v);
        else vm.assign(cx, name, v);
        break;
      }
      case 0x41: {
        const std::string name = vm.toString(pop());
        if (cx.activation) {
          if (!cx.activation->findOwn(vm.key(name))) cx.activation->set(vm.key(name), name, Value());
        } else if (vm.lookup(cx, name).isUndefined()) {
          vm.assign(cx, name, Value());
        }
        break;
      }
      case 0x3A: {
        const std::string name = vm.toString(pop());
        Value obj = pop();
        bool ok = false;
        if (obj.isObject()) {
          const Object::Slot* slot = obj.object()->findSlot(vm.key(name));
          ok = !(slot && (slot->flags & Object::kDontDelete)) && obj.object()->remove(vm.key(name));
        }
        else if (obj.isClip() && obj.clipPtr()) {
          if (auto vars = vm.clipVars(*obj.clipPtr())) ok = vars->remove(vm.key(name));
        }
        push(Value(ok));
        break;
      }
      case 0x3B: {
        const std::string name = vm.toString(pop());
        const std::string k = vm.key(name);
        bool ok = false;
        for (auto it = cx.scope.rbegin(); it != cx.scope.rend() && !ok; ++it)
          if (it->isObject()) ok = it->object()->remove(k);
        if (!ok) {
          if (auto t = target())
            if (auto vars = vm.clipVars(*t)) ok = vars->remove(k);
        }
        if (!ok) ok = vm.global()->remove(k);
        push(Value(ok));
        break;
      }
      case 0x4E: {
        Value name = pop();
        Value obj = pop();
        push(vm.getMember(obj, vm.toString(name)));
        break;
      }
      case 0x4F: {
        Value v = pop();
        Value name = pop();
        Value obj = pop();
        vm.setMember(obj, vm.toString(name), v);
        break;
      }
      case 0x87: {
        const std::uint8_t reg = r.u8();
        if (reg < cx.registers.size()) cx.registers[reg] = stack.empty() ? Value() : stack.back();
        break;
      }
      case 0x88: {
        const std::uint16_t n = r.u16();
        cx.constants.clear();
        for (std::uint16_t i = 0; i < n && !r.failed(); ++i) cx.constants.push_back(r.cstring());
        break;
      }
      case 0x96:
        for (std::size_t values = 0; !r.atEnd() && !r.failed(); ++values) {
          if (values) vm.spend(1);  // a record of thousands of values costs as many actions
          const std::uint8_t type = r.u8();
          switch (type) {
            case 0: push(Value(r.cstring())); break;
            case 1: push(Value(static_cast<double>(r.f32()))); break;
            case 2: push(Value::null()); break;
            case 3: push(Value()); break;
            case 4: {
              const std::uint8_t reg = r.u8();
              push(reg < cx.registers.size() ? cx.registers[reg] : Value());
              break;
            }
            case 5: push(Value(r.u8() != 0)); break;
            case 6: push(Value(r.pushDouble())); break;
            case 7: push(Value(static_cast<double>(r.s32()))); break;
            case 8:
            case 9: {
              const std::size_t i = type == 8 ? r.u8() : r.u16();
              push(i < cx.constants.size() ? Value(cx.constants[i]) : Value());
              break;
            }
            default: r.seek(r.size()); break;
          }
        }
        break;
      // -- control flow
      case 0x99: {
        const std::int16_t off = r.s16();
        next = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(next) + off);
        if (next > code.size()) return Flow::Normal;
        break;
      }
      case 0x9D: {
        const std::int16_t off = r.s16();
        if (vm.toBool(pop())) {
          next = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(next) + off);
          if (next > code.size()) return Flow::Normal;
        }
        break;
      }
      case 0x9B:
      case 0x8E: {
        auto sf = std::make_shared<ScriptFunction>();
        const std::string name = r.cstring();
        const std::uint16_t n = r.u16();
        if (op == 0x8E) {
          sf->v2 = true;
          sf->registerCount = r.u8();
          const std::uint8_t f1 = r.u8(), f2 = r.u8();
          sf->flags = static_cast<std::uint16_t>(f1 << 8 | f2);
          for (std::uint16_t i = 0; i < n && !r.failed(); ++i) {
            const std::uint8_t reg = r.u8();
            sf->params.emplace_back(reg, r.cstring());
          }
        } else {
          for (std::uint16_t i = 0; i < n && !r.failed(); ++i) sf->params.emplace_back(0, r.cstring());
        }
        const std::uint16_t size = r.u16();
        sf->code = code;
        sf->begin = next;
        sf->end = std::min(next + size, code.size());
        sf->constants = cx.constants;
        sf->scope = cx.scope;
        if (!cx.activation) {
          if (auto t = target()) sf->scope.insert(sf->scope.begin(), Value::clip(t));
        }
        sf->target = cx.target.lock() ? cx.target : cx.original;
        sf->version = vm.version();
        if (vm.heapFull()) {
          if (name.empty()) push(Value());
          next = sf->end;
          break;
        }
        auto fo = vm.newObject();
        fo->proto = vm.functionProto_;
        fo->script = sf;
        auto proto = vm.newObject();
        proto->set(vm.key("constructor"), "constructor", Value(fo));
        fo->set(vm.key("prototype"), "prototype", Value(proto));
        if (name.empty()) push(Value(fo));
        else if (cx.activation) cx.activation->set(vm.key(name), name, Value(fo));
        else vm.assign(cx, name, Value(fo));
        next = sf->end;
        break;
      }
      case 0x3D: {
        const std::string name = vm.toString(pop());
        std::vector<Value> args;
        if (!popArgs(args)) {
          push(Value());
          break;
        }
        Value fn = vm.lookup(cx, name);
        if (pushResult(callFunction(fn, Value(), std::move(args)))) return Flow::Throw;
        break;
      }
      case 0x52: {
        Value name = pop();
        Value obj = pop();
        std::vector<Value> args;
        if (!popArgs(args)) {
          push(Value());
          break;
        }
        Value fn, self = obj;
        ObjectPtr home;
        const bool bare = name.isUndefined() || (name.isString() && name.rawString().empty());
        if (obj.isObject() && obj.object()->isSuper) {
          // super(...) runs the parent constructor, super.m(...) the parent's method, on "this".
          const ObjectPtr sup = obj.object();
          if (const Value* t = sup->findOwn("__this__")) self = *t;
          if (bare) {
            const Value* c = sup->findOwn("__ctor__");
            fn = c ? *c : Value();
            const Value p = vm.getMember(fn, "prototype");
            if (p.isObject()) home = p.object();
          } else {
            const std::string k = vm.key(vm.toString(name));
            home = holderOf(sup->proto, k);
            fn = home ? vm.readSlot(self, *home->findOwn(k)) : Value();
          }
        } else if (bare) {
          fn = obj;
        } else {
          fn = vm.getMember(obj, vm.toString(name));
          if (obj.isObject()) {
            const std::string k = vm.key(vm.toString(name));
            home = holderOf(obj.object(), k);
          }
        }
        if (pushResult(callFunction(fn, self, std::move(args), home))) return Flow::Throw;
        break;
      }
      case 0x40: {
        const std::string name = vm.toString(pop());
        std::vector<Value> args;
        if (!popArgs(args) || vm.heapFull()) {
          push(Value());
          break;
        }
        if (pushResult(construct(vm.lookup(cx, name), std::move(args)))) return Flow::Throw;
        break;
      }
      case 0x53: {
        Value name = pop();
        Value obj = pop();
        std::vector<Value> args;
        if (!popArgs(args) || vm.heapFull()) {
          push(Value());
          break;
        }
        Value ctor = name.isUndefined() || (name.isString() && name.rawString().empty())
                         ? obj : vm.getMember(obj, vm.toString(name));
        if (pushResult(construct(ctor, std::move(args)))) return Flow::Throw;
        break;
      }
      case 0x3E: {
        if (returned) *returned = pop();
        return Flow::Return;
      }
      case 0x42: {
        std::vector<Value> els;
        if (!popArgs(els, kMaxArrayLength) || !vm.canGrow(els.size() * sizeof(Value))) {
          push(Value());
          break;
        }
        push(Value(vm.newArray(std::move(els))));
        break;
      }
      case 0x43: {
        const double n = vm.toNumber(pop());
        const std::size_t count = n > 0 && n < 65536 ? static_cast<std::size_t>(n) : 0;
        if (vm.heapFull()) {
          for (std::size_t i = 0; i < 2 * count && !stack.empty(); ++i) pop();
          push(Value());
          break;
        }
        vm.spend(count);
        auto o = vm.newObject();
        for (std::size_t i = 0; i < count; ++i) {
          Value v = pop();
          const std::string name = vm.toString(pop());
          o->set(vm.key(name), name, v);
        }
        push(Value(o));
        break;
      }
      case 0x44: {
        Value v = pop();
        const char* t = "undefined";
        switch (v.type()) {
          case Value::Type::Undefined: break;
          case Value::Type::Null: t = "null"; break;
          case Value::Type::Bool: t = "boolean"; break;
          case Value::Type::Number: t = "number"; break;
          case Value::Type::String: t = "string"; break;
          case Value::Type::Clip: t = v.clipPtr() && v.clipPtr()->asClip() ? "movieclip" : "object"; break;
          case Value::Type::Object: t = v.object()->isFunction() ? "function" : "object"; break;
        }
        push(Value(t));
        break;
      }
      case 0x45: {
        Value v = pop();
        auto c = v.isClip() ? v.clipPtr() : nullptr;
        push(c ? Value(host.targetPath(*c, true)) : Value());
        break;
      }
      case 0x46: case 0x55: {
        Value obj = op == 0x46 ? vm.lookup(cx, vm.toString(pop())) : pop();
        push(Value::null());
        std::vector<std::string> names;
        if (obj.isObject()) {
          for (std::size_t i = 0; i < obj.object()->elements.size(); ++i) names.push_back(std::to_string(i));
          std::set<const Object*> seen;
          forEachInChain(obj.object().get(), [&](Object& o) {
            if (!seen.insert(&o).second) return true;
            for (const auto& s : o.slots)
              if (s.name.rfind("__", 0) != 0 && !(s.flags & Object::kDontEnum)) names.push_back(s.name);
            return false;
          });
        } else if (obj.isClip() && obj.clipPtr()) {
          if (MovieClip* mc = obj.clipPtr()->asClip()) {
            for (const auto& s : vm.clipVars(*mc)->slots)
              if (!(s.flags & Object::kDontEnum)) names.push_back(s.name);
            for (const auto& ch : mc->children)
              if (!ch->name.empty()) names.push_back(ch->name);
          }
        }
        vm.spend(names.size());
        for (auto it = names.rbegin(); it != names.rend(); ++it) push(Value(*it));
        break;
      }
      case 0x54: {
        Value ctor = pop(), obj = pop();
        push(Value(instanceOf(vm, obj, ctor)));
        break;
      }
      case 0x2B: {
        Value obj = pop(), ctor = pop();
        push(instanceOf(vm, obj, ctor) ? obj : Value::null());
        break;
      }
      case 0x2C: {
        const Value ctor = pop();
        std::vector<Value> interfaces;
        if (!popArgs(interfaces) || !ctor.isObject() || vm.heapFull()) break;
        const Value proto = vm.getMember(ctor, "prototype");
        if (!proto.isObject()) break;
        proto.object()->set("__interfaces__", "__interfaces__", Value(vm.newArray(std::move(interfaces))));
        proto.object()->findSlot("__interfaces__")->flags |= Object::kDontEnum;
        break;
      }
      case 0x69: {
        Value super = pop(), sub = pop();
        if (sub.isObject() && super.isObject()) {
          auto proto = vm.newObject();
          Value sp = vm.getMember(super, "prototype");
          proto->proto = sp.isObject() ? sp.object() : nullptr;
          proto->set(vm.key("__constructor__"), "__constructor__", super);
          proto->set(vm.key("constructor"), "constructor", sub);
          sub.object()->set(vm.key("prototype"), "prototype", Value(proto));
        }
        break;
      }
      case 0x2A:
        thrown = pop();
        return Flow::Throw;
      case 0x8F: {
        const std::uint8_t flags = r.u8();
        const std::uint16_t trySize = r.u16(), catchSize = r.u16(), finallySize = r.u16();
        std::string catchName;
        std::uint8_t catchReg = 0;
        if (flags & 0x04) catchReg = r.u8();
        else catchName = r.cstring();
        const std::size_t tryBegin = next, catchBegin = tryBegin + trySize,
                          finBegin = catchBegin + catchSize, after = finBegin + finallySize;
        if (vm.blockNesting_ >= kMaxBlockNesting || vm.stackLow()) {
          vm.warnOnce("blocks nested too deep", "movie script: blocks nested deeper than 64; skipped");
          next = after;
          break;
        }
        Nest nest(vm.blockNesting_);
        Value ret;
        Interp body{vm, cx, {}, {}};
        Flow f = body.run(tryBegin, std::min(catchBegin, end), &ret);
        if (f == Flow::Throw && (flags & 0x01)) {
          if (flags & 0x04) {
            if (catchReg < cx.registers.size()) cx.registers[catchReg] = body.thrown;
          } else if (cx.activation) {
            cx.activation->set(vm.key(catchName), catchName, body.thrown);
          } else {
            vm.assign(cx, catchName, body.thrown);
          }
          Interp c{vm, cx, {}, {}};
          f = c.run(catchBegin, std::min(finBegin, end), &ret);
          if (f == Flow::Throw) body.thrown = c.thrown;
        }
        if (flags & 0x02) {
          Value fret;
          Interp fin{vm, cx, {}, {}};
          const Flow ff = fin.run(finBegin, std::min(after, end), &fret);
          if (ff != Flow::Normal) {
            if (ff == Flow::Return && returned) *returned = fret;
            thrown = fin.thrown;
            return ff;
          }
        }
        if (f == Flow::Return) {
          if (returned) *returned = ret;
          return f;
        }
        if (f == Flow::Throw) {
          thrown = body.thrown;
          return f;
        }
        if (f == Flow::Abort) return f;
        next = after;
        break;
      }
      case 0x94: {
        const std::uint16_t size = r.u16();
        Value obj = pop();
        const std::size_t blockEnd = std::min(next + size, end);
        if (vm.blockNesting_ >= kMaxBlockNesting || vm.stackLow()) {
          vm.warnOnce("blocks nested too deep", "movie script: blocks nested deeper than 64; skipped");
          next = blockEnd;
          break;
        }
        Nest nest(vm.blockNesting_);
        cx.scope.push_back(obj);
        Value ret;
        Interp body{vm, cx, {}, {}};
        const Flow f = body.run(next, blockEnd, &ret);
        cx.scope.pop_back();
        if (f != Flow::Normal) {
          if (f == Flow::Return && returned) *returned = ret;
          thrown = body.thrown;
          return f;
        }
        next = blockEnd;
        break;
      }
      // -- the outside world
      case 0x83: {
        const std::string url = r.cstring();
        const std::string window = r.cstring();
        host.getUrl(url, window, 0, cx.target.lock());
        break;
      }
      case 0x9A: {
        const std::uint8_t flags = r.u8();
        const std::string window = vm.toString(pop());
        const std::string url = vm.toString(pop());
        host.getUrl(url, window, flags, cx.target.lock());
        break;
      }
      case 0x26: {
        const std::string s = vm.toString(pop());
        host.trace(s);
        break;
      }
      case 0x24: {
        const double depth = vm.toNumber(pop());
        const std::string name = vm.toString(pop());
        Value src = pop();
        std::shared_ptr<DisplayObject> s = src.isClip() ? src.clipPtr() : vm.resolveTarget(cx, vm.toString(src));
        if (s) host.duplicateClip(*s, name, clampToInt(depth));
        break;
      }
      case 0x25: {
        Value t = pop();
        std::shared_ptr<DisplayObject> s = t.isClip() ? t.clipPtr() : vm.resolveTarget(cx, vm.toString(t));
        if (s) host.removeClip(*s);
        break;
      }
      case 0x27: {
        Value t = pop();
        const bool lock = vm.toBool(pop());
        const bool constrain = vm.toBool(pop());
        std::optional<Rect> bounds;
        if (constrain) {
          const double y2 = vm.toNumber(pop()), x2 = vm.toNumber(pop()), y1 = vm.toNumber(pop()),
                       x1 = vm.toNumber(pop());
          bounds = Rect{clampToInt(x1 * 20), clampToInt(x2 * 20), clampToInt(y1 * 20),
                        clampToInt(y2 * 20)};
        }
        std::shared_ptr<DisplayObject> s = t.isClip() ? t.clipPtr() : vm.resolveTarget(cx, vm.toString(t));
        if (s) host.startDrag(*s, lock, bounds);
        break;
      }
      case 0x28: host.stopDrag(); break;
      default:
        vm.warnOnce(op);
        break;
    }
    if (pendingThrow) {
      pendingThrow = false;
      return Flow::Throw;
    }
    pc = next;
  }
  return Flow::Normal;
}

}  // namespace movie::avm1
