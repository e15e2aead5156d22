// The object model: namespaces, classes and traits, property access, calls and
// construction, loading ABC blocks into the domain.
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "../script_host.h"
#include "media.h"
#include "vm.h"

namespace movie::avm2 {

// Carries out what scripts do with objects (read, write, delete, call, construct) and builds the
// classes behind them from ABC blocks or native definitions. load turns a block into a unit and
// enters its names in domain_; lookupDomain runs the script behind a name when that name is first
// wanted. getProperty tries indexed or keyed storage, then traits, then XML or proxy handlers,
// then dynamic properties and prototypes. Calls meet in invoke, which holds the depth and stack
// limits. A script error travels as Thrown and a stopped run as Abort, until load,
// constructReported or callReported catches them.
Value xmlGet(Vm& vm, const Value& self, const Name& n);  // lib_xml.cpp
bool xmlHas(Vm& vm, const Value& self, const Name& n);
void xmlSet(Vm& vm, const Value& self, const Name& n, const Value& v);
bool xmlDelete(Vm& vm, const Value& self, const Name& n);
Value proxyName(Vm& vm, const Name& n);  // lib_proxy.cpp
Value proxyCall(Vm& vm, const Value& self, const QString& method, Args args);

// A class object does not count as proxied, so the statics of a proxy class are read and written
// the plain way.
static bool proxied(const Object& o) { return o.cls->isProxy && o.kind != Kind::Class; }

// Whole numbers in the 32-bit signed range become integers: 3.0 gives integer 3, while 3.5 and
// 4294967295 stay real. The range test must come before the cast, which is undefined for a double
// that does not fit; NaN fails the test and stays real too.
Value Value::number(double x) {
  if (x >= -2147483648.0 && x <= 2147483647.0) {
    const auto n = static_cast<std::int32_t>(x);
    // Negative zero equals 0 but must stay real, or its sign would be lost and 1 / -0 would no
    // longer be negative infinity.
    if (double(n) == x && !(n == 0 && std::signbit(x))) return integer(n);
  }
  return real(x);
}

namespace {
// Accepts only the canonical decimal form of an index, so that "7" is an element while "07" stays
// an ordinary property name. The largest index is 4294967294; 4294967295 is refused. On failure
// `out` keeps the value it had.
bool arrayIndex(const QString& s, std::int64_t& out) {
  // Ten digits are enough for the largest index, and the cap keeps the sum below from overflowing.
  if (s.isEmpty() || s.size() > 10) return false;
  std::int64_t v = 0;
  for (QChar c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c.unicode() - u'0');
  }
  if (s.size() > 1 && s[0] == u'0') return false;
  if (v > 0xFFFFFFFELL) return false;
  out = v;
  return true;
}
}  // namespace

Vm::Vm(ScriptHost& h, VmLimits l) : host(h), limits(l) {
  // Id 0 is entered by hand as the public namespace (the package with an empty name). The rest of
  // the code tests for public names by comparing with 0, so this must be the first id given out.
  nsUris_.push_back(QString());
  nsIds_[{int(NsKind::Package), QString()}] = 0;
  // Needed before the library is installed and scripts run, since findBinding compares namespaces
  // with this id.
  as3Ns_ = internNs(NsKind::Namespace, QStringLiteral("http://adobe.com/AS3/2006/builtin"));
  installLibrary();
}

Vm::~Vm() {
  // Must come first: the loops below empty the very objects that this still reads.
  endMedia(*this);  // shared objects written while the objects can still be read
  // Objects hold each other in cycles (closures, prototypes, activations): break them all.
  for (auto& w : objects_)
    if (auto o = w.lock()) {
      // Emptying one object can free others further down the list; their weak pointers then fail
      // to lock and are passed over. Only objects given to track are reached here.
      o->slotv.clear();
      o->dyn.clear();
      o->proto.reset();
      o->elems.clear();
      o->scope.reset();
      o->boundThis = Value();
      o->pairs.clear();
    }
  // The Class records themselves stay allocated for now, as objects point to them with raw
  // pointers. Only their references to objects are dropped, which also frees class objects and
  // prototypes that defineClass made without track.
  for (auto& c : classes_) {
    c->object.reset();
    c->prototype.reset();
    c->scope.reset();
    c->instance.defaults.clear();
    c->statics.defaults.clear();
  }
  // A method's scope holds global and class objects that lead back to the method, so these cycles
  // need breaking as well.
  for (auto& u : units_) {
    u->scriptGlobals.clear();
    for (auto& m : u->methods) m->scope.reset();
  }
  domain_.clear();
  frameScripts.clear();
  timers_.clear();
  document.reset();
  stage.reset();
}

// Adds up an estimate of what the live tracked objects hold, sets when the next measurement and
// sweep are due, and throws a MemoryError when the total passes the limit.
std::size_t Vm::measureHeap() {
  std::erase_if(objects_, [](const std::weak_ptr<Object>& w) { return w.expired(); });
  std::size_t total = 0;
  std::unordered_set<const void*> strings;  // a big string held in many places counts once
  auto value = [&](const Value& v) {
    // Copies of a QString share one buffer, so the data pointer tells whether a string was counted
    // already. Strings of 256 characters or fewer are left out, which keeps the set small;
    // checkedConcat uses the same threshold when it reports growth.
    if (v.isString() && v.s.size() > 256 && strings.insert(v.s.constData()).second)
      total += std::size_t(v.s.capacity()) * 2;
  };
  for (const auto& w : objects_) {
    const auto o = w.lock();
    if (!o) continue;
    total += sizeof(Object) + 16 + (o->elems.capacity() + o->slotv.capacity()) * sizeof(Value) +
             o->bytes.capacity() + o->nativeBytes + o->dyn.entries() * (sizeof(Value) + 48) +
             o->pairs.size() * 2 * sizeof(Value);
    for (const Value& v : o->elems) value(v);
    for (const Value& v : o->slotv) value(v);
    for (std::size_t i = 0; i < o->dyn.entries(); ++i) value(o->dyn.at(i).second);
  }
  // These counters are renewed before the throw further down, because building the error allocates
  // objects and so comes back through track and noteGrowth.
  grown_ = 0;
  // The next measurement comes before the cap can be overshot by much.
  const std::size_t headroom = total < limits.heapBytes ? limits.heapBytes - total : 0;
  // Half the present total or half the room left, whichever is less, but at least 4 MiB. With a
  // limit of 100 MiB, a total of 40 gives min(20, 30) = 20 MiB, a total of 90 gives min(45, 5) = 5
  // MiB, and a total of 96 gives 2, raised to 4 MiB.
  measureAt_ = std::max(std::size_t{4} << 20, std::min(total / 2, headroom / 2));
  trackSweep_ = std::max<std::size_t>(1024, objects_.size() * 2);
  if (total > limits.heapBytes)
    throwError(QStringLiteral("flash.errors.MemoryError"),
               QStringLiteral("The movie's scripts hold more memory than the player allows."), 1000);
  return total;
}

// Enters an object in the list that measureHeap counts and the destructor empties. An object made
// with a bare `new Object` that skips this is not counted, and its cycles must be broken some
// other way.
void Vm::track(const ObjRef& o) {
  objects_.push_back(o);
  noteGrowth(sizeof(Object) + 16);
  // Dropping dead entries only when the list has doubled since the last sweep keeps the cost per
  // object small: with 3000 left alive, the next sweep comes at 6000.
  if (objects_.size() >= trackSweep_) {
    std::erase_if(objects_, [](const std::weak_ptr<Object>& w) { return w.expired(); });
    trackSweep_ = std::max<std::size_t>(1024, objects_.size() * 2);
  }
}

// Gives equal namespaces the same id, so that names can be compared by number. Package and
// Namespace kinds share ids by uri, while the other kinds keep apart even when the uri is the
// same.
int Vm::internNs(NsKind kind, const QString& uri) {
  int k = int(kind);
  if (kind == NsKind::Namespace) k = int(NsKind::Package);  // the same namespace by uri
  // Each private namespace gets a fresh id and no entry in nsIds_, so two blocks that use the same
  // private uri cannot reach each other's members.
  if (kind == NsKind::Private) {
    nsUris_.push_back(uri);
    return int(nsUris_.size()) - 1;
  }
  auto [it, added] = nsIds_.emplace(std::make_pair(k, uri), int(nsUris_.size()));
  if (added) nsUris_.push_back(uri);
  return it->second;
}

QString Vm::nsUri(int id) const {
  return id >= 0 && std::size_t(id) < nsUris_.size() ? nsUris_[std::size_t(id)] : QString();
}

// Makes a name in the public namespace alone. When the text is a canonical index, `index` is
// filled as well, so the same name can reach array elements.
Name Vm::pub(const QString& name) {
  Name n;
  n.oneNs = 0;
  n.nsCount = 1;
  n.name = name;
  arrayIndex(name, n.index);
  return n;
}

// Makes an instance with its slots at their defaults but runs no constructor; constructClass does
// that. The defaults are copied, so each instance owns its slots.
ObjRef Vm::newObject(Class* c) {
  auto o = ObjRef(new Object(c, c->instanceKind));
  o->slotv = c->instance.defaults;
  track(o);
  return o;
}

ObjRef Vm::newPlain() { return newObject(cObject); }

ObjRef Vm::newArray(std::vector<Value> elems) {
  // The length is checked and the growth reported before the object is made, so a refused array
  // leaves nothing behind.
  checkArrayLength(elems.size());
  noteGrowth(elems.size() * sizeof(Value));
  auto o = newObject(cArray);
  o->elems = std::move(elems);
  return o;
}

// Makes a script function with its own prototype object, as `new` on it needs one. The function
// and the prototype refer to each other, a cycle that the destructor breaks.
ObjRef Vm::newFunction(std::shared_ptr<Method> m, std::shared_ptr<std::vector<Value>> scope) {
  auto o = newObject(cFunction);
  o->method = std::move(m);
  o->scope = std::move(scope);
  auto proto = newPlain();
  proto->dyn.set(QStringLiteral("constructor"), Value::object(o));
  o->dyn.set(QStringLiteral("prototype"), Value::object(proto));
  return o;
}

// Wraps a native function as a script value. `data` travels in the Method, so one native function
// can serve several names. Unlike newFunction it makes no prototype object.
ObjRef Vm::nativeFunction(const QString& name, NativeFn fn, int data) {
  auto m = std::make_shared<Method>();
  m->native = fn;
  m->name = name;
  m->nativeData = data;
  auto o = newObject(cFunction);
  o->method = std::move(m);
  return o;
}

// The class whose traits serve a value, primitives included. It is null for null and undefined, so
// callers must rule those out or test the result.
Class* Vm::classOf(const Value& v) {
  switch (v.t) {
    case Value::T::Bool:
      return cBoolean;
    case Value::T::Int:
      return cInt;
    case Value::T::Number:
      return cNumber;
    case Value::T::String:
      return cString;
    case Value::T::Object:
      return v.o->cls;
    default:
      return nullptr;
  }
}

// Builds the error object for throwError. An unknown class name falls back to Error, and a nonzero
// id is put in front of the text: id 1006 gives "Error #1006: " and then the message.
Value Vm::makeError(const QString& cls, const QString& message, int id) {
  Class* c = findClass(cls);
  if (!c) c = cError;
  QString text = message;
  if (id) text = QStringLiteral("Error #%1: %2").arg(id).arg(message);
  Value args[] = {Value::string(text), Value::integer(id)};
  // The error is built even at the depth limit (it reports reaching it).
  const std::size_t depth = depth_;
  // At depth 0 the next invoke takes its own address as the stack base, so both of its limits pass
  // and the error's constructor can run. Restore puts the old depth back even when that
  // constructor throws.
  depth_ = 0;
  struct Restore {
    std::size_t& d;
    std::size_t v;
    ~Restore() { d = v; }
  } restore{depth_, depth};
  return constructClass(c, args);
}

// Never returns: the call ends in a throw. Callers rely on this, such as the Method case in
// setProperty, which would otherwise run on into the Accessor case.
void Vm::throwError(const QString& cls, const QString& message, int id) {
  throw Thrown{makeError(cls, message, id)};
}

void Vm::checkArrayLength(std::size_t n) {
  if (n > limits.arrayLength)
    throwError(QStringLiteral("RangeError"),
               QStringLiteral("an array of %1 elements is more than the player allows").arg(n), 1000);
}

QString Vm::checkedConcat(const QString& a, const QString& b) {
  // The sum is taken in 64 bits so that two very long strings cannot wrap around and pass the
  // test.
  if (std::int64_t(a.size()) + b.size() > limits.stringChars)
    throwError(QStringLiteral("Error"), QStringLiteral("a string longer than the player allows"), 1000);
  // Two bytes per character, the same rate at which measureHeap counts strings.
  if (a.size() + b.size() > 256) noteGrowth(std::size_t(a.size() + b.size()) * 2);
  return a + b;
}

// ---- traits -------------------------------------------------------------------------

const Binding* Vm::findBinding(const Traits& t, const Name& n, Key* found) const {
  // Namespaces are tried in the order the name lists them and the first match wins, so that order
  // decides between members of the same name. `found`, when given, receives the key that matched,
  // with namespace 0 if the AS3 fallback below answered.
  if (t.map.empty() || n.anyName) return nullptr;
  Key k{0, n.name};
  for (std::size_t i = 0; i < n.nsCount; ++i) {
    k.ns = n.nsp()[i];
    auto it = t.map.find(k);
    if (it == t.map.end() && k.ns == as3Ns_) {
      // The library's methods answer in the AS3 namespace too, as compilers call them so.
      k.ns = 0;
      it = t.map.find(k);
    }
    if (it != t.map.end()) {
      if (found) *found = k;
      return &it->second;
    }
  }
  return nullptr;
}

// An object's own traits, then (for class, global and activation objects, whose own traits
// are their statics or variables) those of the class they are instances of.
static const Binding* objectBinding(const Vm& vm, const Object& o, const Name& n,
                                    const Binding* (Vm::*find)(const Traits&, const Name&, Key*) const) {
  // An ordinary instance has no traits of its own and uses its class's instance traits alone.
  if (!o.traits) return (vm.*find)(o.cls->instance, n, nullptr);
  if (const Binding* b = (vm.*find)(*o.traits, n, nullptr)) return b;
  return (vm.*find)(o.cls->instance, n, nullptr);
}

// Elements, dynamic properties and prototypes belong to the public namespace, so a name that does
// not include it must not reach them.
static bool hasPublic(const Name& n) {
  for (std::size_t i = 0; i < n.nsCount; ++i)
    if (n.nsp()[i] == 0) return true;
  return false;
}

// Finds a top-level definition in the domain. A native entry holds its value directly; an entry
// from a block names the script that defines it, and that script may run here, so a lookup can
// execute code and throw. `holder` is set only for entries from a block.
bool Vm::lookupDomain(const Name& n, Value& out, ObjRef* holder) {
  if (n.anyName) return false;
  Key k{0, n.name};
  for (std::size_t i = 0; i < n.nsCount; ++i) {
    k.ns = n.nsp()[i];
    auto it = domain_.find(k);
    if (it == domain_.end()) continue;
    DomainEntry& e = it->second;
    if (!e.unit) {
      out = e.value;
      return true;
    }
    // runScript returns at once if the script has run or is still running. In the second case the
    // value read below is whatever the global object holds so far.
    runScript(*e.unit, e.script);
    ObjRef g = e.unit->scriptGlobals[std::size_t(e.script)];
    if (holder) *holder = g;
    // The definition is read from the global object by the one namespace that matched. That object
    // has traits, so getProperty does not turn back to the domain for it.
    Name q;
    q.oneNs = k.ns;
    q.nsCount = 1;
    q.name = k.name;
    out = getProperty(Value::object(g), q);
    return true;
  }
  return false;
}

// Takes both spellings: "flash.errors.MemoryError" and "flash.errors::MemoryError" give package
// "flash.errors" and name "MemoryError". The "::" is tested first, since the package before it may
// contain dots. Returns null when the name is unknown or is not a class.
Class* Vm::findClass(const QString& qualified) {
  QString pkg, name = qualified;
  const int cc = qualified.lastIndexOf(QStringLiteral("::"));
  const int dot = qualified.lastIndexOf(u'.');
  if (cc >= 0) {
    pkg = qualified.left(cc);
    name = qualified.mid(cc + 2);
  } else if (dot >= 0) {
    pkg = qualified.left(dot);
    name = qualified.mid(dot + 1);
  }
  Name n;
  n.oneNs = internNs(NsKind::Package, pkg);
  n.nsCount = 1;
  n.name = name;
  Value v;
  if (!lookupDomain(n, v) || !v.isObject() || v.o->kind != Kind::Class) return nullptr;
  return v.o->classInfo;
}

// ---- property access ------------------------------------------------------------------

Value Vm::getProperty(const Value& objv, const Name& n) {
  // Only null and undefined throw here. Other primitives are looked up through their class.
  if (objv.isNullish())
    throwError(QStringLiteral("TypeError"),
               QStringLiteral("Cannot access a property or method of a null object reference."), 1009);
  if (!objv.isObject()) {
    Class* c = classOf(objv);
    if (objv.isString() && n.index >= 0 && hasPublic(n)) {
      // An index past the end gives undefined, not an error: in "abc", index 2 gives "c" and index
      // 3 undefined.
      return n.index < objv.s.size() ? Value::string(QString(objv.s[qsizetype(n.index)])) : Value();
    }
    if (const Binding* b = findBinding(c->instance, n)) {
      if (b->k == Binding::K::Method) {
        // A method read without being called becomes a function tied to its receiver, so it keeps
        // its `this` when passed around. Each read makes a new function object; callProperty
        // avoids that for direct calls.
        auto f = newFunction(b->method, nullptr);
        f->bound = true;
        f->boundThis = objv;
        return Value::object(f);
      }
      if (b->k == Binding::K::Accessor && b->getter) return invoke(*b->getter, objv, {}, c->scope);
    }
    if (hasPublic(n))
      for (Class* k = c; k; k = k->base)
        if (k->prototype)
          if (Value* p = k->prototype->dyn.find(n.name)) return *p;
    return Value();
  }
  Object& o = *objv.o;
  // Elements come before traits, since a numeric name can only mean an element here. Past the end
  // an Array gives undefined while a Vector throws a RangeError.
  if ((o.kind == Kind::Array || o.kind == Kind::Vector) && n.index >= 0 && hasPublic(n)) {
    if (std::size_t(n.index) < o.elems.size()) return o.elems[std::size_t(n.index)];
    if (o.kind == Kind::Vector)
      throwError(QStringLiteral("RangeError"),
                 QStringLiteral("The index %1 is out of range %2.").arg(n.index).arg(o.elems.size()), 1125);
    return Value();
  }
  // Object keys are compared by identity and searched from the front, so the cost grows with the
  // number of entries. A key that is not an object goes on to the ordinary path and lives among
  // the dynamic properties.
  if (o.kind == Kind::Dictionary && n.key.isObject()) {
    for (auto& [k, v] : o.pairs)
      if (k.o == n.key.o) return v;
    return Value();
  }
  if (o.kind == Kind::ByteArray && n.index >= 0 && hasPublic(n))
    return std::size_t(n.index) < o.bytes.size() ? Value::integer(o.bytes[std::size_t(n.index)]) : Value();
  // Declared members come before XML, proxy and dynamic lookups, so a dynamic property cannot hide
  // a member of the class.
  if (const Binding* b = objectBinding(*this, o, n, &Vm::findBinding)) {
    switch (b->k) {
      case Binding::K::Slot:
      case Binding::K::Const:
        return o.slotv[std::size_t(b->slot)];
      case Binding::K::Method: {
        auto f = newFunction(b->method, b->method->scope);
        f->bound = true;
        f->boundThis = objv;
        return Value::object(f);
      }
      case Binding::K::Accessor:
        if (!b->getter)
          throwError(QStringLiteral("ReferenceError"),
                     QStringLiteral("Illegal read of write-only property %1.").arg(n.name), 1077);
        return invoke(*b->getter, objv, {}, b->getter->scope);
    }
  }
  if (o.kind == Kind::Xml) return xmlGet(*this, objv, n);
  if (proxied(o)) {
    Value a[] = {proxyName(*this, n)};
    return proxyCall(*this, objv, QStringLiteral("getProperty"), a);
  }
  // The object's own properties first, then its prototype chain, then the prototypes of its class
  // and base classes. The test against `&o` skips a prototype object that is being read itself, as
  // its own properties were searched already.
  if (hasPublic(n) && !n.anyName) {
    if (Value* p = o.dyn.find(n.name)) return *p;
    for (Object* p = o.proto.get(); p; p = p->proto.get())
      if (Value* v = p->dyn.find(n.name)) return *v;
    for (Class* k = o.cls; k; k = k->base)
      if (k->prototype && k->prototype.get() != &o)
        if (Value* p = k->prototype->dyn.find(n.name)) return *p;
  }
  // A global object without traits stands for the whole domain. Globals made by load have traits
  // and stop short of this.
  if (o.kind == Kind::Global && !o.traits) {
    Value v;
    if (lookupDomain(n, v)) return v;
  }
  // Only sealed instances make an unknown name an error. Dynamic ones, along with class, function,
  // global, activation and catch objects, give undefined.
  if (o.cls->sealed && o.kind != Kind::Class && o.kind != Kind::Function && o.kind != Kind::Global &&
      o.kind != Kind::Activation && o.kind != Kind::Catch)
    throwError(QStringLiteral("ReferenceError"),
               QStringLiteral("Property %1 not found on %2 and there is no default value.")
                   .arg(n.name, o.cls->qualified().replace(QStringLiteral("::"), QStringLiteral("."))),
               1069);
  return Value();
}

// `init` is what lets a Const slot be written; without it the write throws a ReferenceError.
// Values are coerced to the declared type of the slot or Vector element.
void Vm::setProperty(const Value& objv, const Name& n, Value v, bool init) {
  if (objv.isNullish())
    throwError(QStringLiteral("TypeError"),
               QStringLiteral("Cannot access a property or method of a null object reference."), 1009);
  if (!objv.isObject()) return;  // primitives take no properties
  Object& o = *objv.o;
  if ((o.kind == Kind::Array || o.kind == Kind::Vector) && n.index >= 0 && hasPublic(n)) {
    const auto i = std::size_t(n.index);
    if (o.kind == Kind::Vector) {
      // A Vector may grow by one element at a time and only when not fixed: at length 3, a write
      // to index 3 appends and a write to index 4 throws.
      if (i > o.elems.size() || (i == o.elems.size() && o.fixed))
        throwError(QStringLiteral("RangeError"),
                   QStringLiteral("The index %1 is out of range %2.").arg(i).arg(o.elems.size()), 1125);
      // Coercion comes before the resize, so a value of the wrong type throws and leaves the
      // length as it was.
      v = coerce(v, o.elemType, o.elemClass);
    }
    // An Array may be written far past its end, and the gap is filled with undefined: at length 2,
    // a write to index 5 gives length 6. The limit is checked first, or a single large index could
    // take a huge block of memory.
    if (i >= o.elems.size()) {
      checkArrayLength(i + 1);
      noteGrowth((i + 1 - o.elems.size()) * sizeof(Value));
      o.elems.resize(i + 1);
    }
    o.elems[i] = std::move(v);
    return;
  }
  if (o.kind == Kind::ByteArray && n.index >= 0 && hasPublic(n)) {
    const auto i = std::size_t(n.index);
    if (i >= limits.byteArrayBytes)
      throwError(QStringLiteral("flash.errors.MemoryError"),
                 QStringLiteral("A byte array larger than the player allows."), 1000);
    // A write past the end extends the array and fills the gap with zero bytes.
    if (i >= o.bytes.size()) {
      noteGrowth(i + 1 - o.bytes.size());
      o.bytes.resize(i + 1);
    }
    // Only the low eight bits are kept: 300 is stored as 44 and -1 as 255.
    o.bytes[i] = static_cast<std::uint8_t>(toInt(v));
    return;
  }
  if (o.kind == Kind::Dictionary && n.key.isObject()) {
    for (auto& [k, val] : o.pairs)
      if (k.o == n.key.o) {
        val = std::move(v);
        return;
      }
    o.pairs.emplace_back(n.key, std::move(v));
    return;
  }
  if (o.kind == Kind::Xml) {
    xmlSet(*this, objv, n, v);
    return;
  }
  const Traits& t = o.traits ? *o.traits : o.cls->instance;
  if (const Binding* b = findBinding(t, n)) {
    switch (b->k) {
      case Binding::K::Const:
        if (!init)
          throwError(QStringLiteral("ReferenceError"),
                     QStringLiteral("Illegal write to read-only property %1.").arg(n.name), 1074);
        [[fallthrough]];
      // A Const being initialised arrives here too, so it gets the same coercion as a variable.
      case Binding::K::Slot: {
        const auto s = std::size_t(b->slot);
        o.slotv[s] = coerce(v, t.types[s], t.classTypes[s]);
        return;
      }
      case Binding::K::Method:
        throwError(QStringLiteral("ReferenceError"),
                   QStringLiteral("Cannot assign to a method %1.").arg(n.name), 1037);
      case Binding::K::Accessor: {
        if (!b->setter)
          throwError(QStringLiteral("ReferenceError"),
                     QStringLiteral("Illegal write to read-only property %1.").arg(n.name), 1074);
        Value arg[] = {std::move(v)};
        invoke(*b->setter, objv, arg, b->setter->scope);
        return;
      }
    }
  }
  // Reached only for names that are not declared members, so a proxy class can still have real
  // variables and setters of its own.
  if (proxied(o)) {
    Value a[] = {proxyName(*this, n), std::move(v)};
    proxyCall(*this, objv, QStringLiteral("setProperty"), a);
    return;
  }
  if (o.cls->sealed && o.kind != Kind::Function && o.kind != Kind::Global && o.kind != Kind::Activation)
    throwError(QStringLiteral("ReferenceError"),
               QStringLiteral("Cannot create property %1 on %2.")
                   .arg(n.name, o.cls->qualified().replace(QStringLiteral("::"), QStringLiteral("."))),
               1056);
  if (n.anyName) return;
  // The cap applies to new names only; a property that exists can still be overwritten when the
  // object is full.
  if (o.dyn.size() >= limits.arrayLength && !o.dyn.find(n.name)) checkArrayLength(o.dyn.size() + 1);
  // The same cost per entry that measureHeap uses for dynamic properties.
  noteGrowth(sizeof(Value) + 48);
  o.dyn.set(n.name, std::move(v));
}

// Follows the lookup order of getProperty but does not throw for a missing name. An index out of
// range is false even for a Vector, and null or undefined have no class and so give false.
bool Vm::hasProperty(const Value& objv, const Name& n) {
  if (!objv.isObject()) {
    Class* c = classOf(objv);
    return c && findBinding(c->instance, n);
  }
  Object& o = *objv.o;
  if ((o.kind == Kind::Array || o.kind == Kind::Vector) && n.index >= 0)
    return std::size_t(n.index) < o.elems.size();
  if (o.kind == Kind::Dictionary && n.key.isObject()) {
    for (auto& kv : o.pairs)
      if (kv.first.o == n.key.o) return true;
    return false;
  }
  if (objectBinding(*this, o, n, &Vm::findBinding)) return true;
  if (o.kind == Kind::Xml) return xmlHas(*this, objv, n);
  if (proxied(o)) {
    Value a[] = {proxyName(*this, n)};
    return toBoolean(proxyCall(*this, objv, QStringLiteral("hasProperty"), a));
  }
  if (hasPublic(n) && !n.anyName) {
    if (o.dyn.find(n.name)) return true;
    for (Object* p = o.proto.get(); p; p = p->proto.get())
      if (p->dyn.find(n.name)) return true;
    for (Class* k = o.cls; k; k = k->base)
      if (k->prototype && k->prototype.get() != &o && k->prototype->dyn.find(n.name)) return true;
  }
  if (o.kind == Kind::Global && !o.traits) {
    Value v;
    // The lookup runs the defining script if it has not run yet, so even this test can execute
    // code.
    return lookupDomain(n, v);
  }
  return false;
}

bool Vm::deleteProperty(const Value& objv, const Name& n) {
  if (!objv.isObject()) return false;
  Object& o = *objv.o;
  // The element becomes undefined and the length stays, so later elements keep their indices. An
  // index past the end also answers true.
  if ((o.kind == Kind::Array) && n.index >= 0) {
    if (std::size_t(n.index) < o.elems.size()) o.elems[std::size_t(n.index)] = Value();
    return true;
  }
  if (o.kind == Kind::Dictionary && n.key.isObject()) {
    std::erase_if(o.pairs, [&](const auto& kv) { return kv.first.o == n.key.o; });
    return true;
  }
  if (o.kind == Kind::Xml) return xmlDelete(*this, objv, n);
  const Traits& t = o.traits ? *o.traits : o.cls->instance;
  // Declared members cannot be deleted; only dynamic properties can, which the last line removes.
  if (findBinding(t, n)) return false;
  if (proxied(o)) {
    Value a[] = {proxyName(*this, n)};
    return toBoolean(proxyCall(*this, objv, QStringLiteral("deleteProperty"), a));
  }
  return o.dyn.erase(n.name);
}

// Calls a declared method straight away, without the bound function and prototype object that
// getProperty would make. Everything else, such as a function kept in a variable or returned by a
// getter, is read first and then called.
Value Vm::callProperty(const Value& objv, const Name& n, Args args) {
  if (objv.isObject()) {
    Object& o = *objv.o;
    const Binding* b = objectBinding(*this, o, n, &Vm::findBinding);
    if (b && b->k == Binding::K::Method) return invoke(*b->method, objv, args, b->method->scope);
    // Only names that are not declared members go to the proxy, with the name put in front of the
    // script's arguments.
    if (!b && proxied(o)) {
      std::vector<Value> a{proxyName(*this, n)};
      a.insert(a.end(), args.begin(), args.end());
      return proxyCall(*this, objv, QStringLiteral("callProperty"), a);
    }
  } else if (!objv.isNullish()) {
    Class* c = classOf(objv);
    if (const Binding* b = findBinding(c->instance, n); b && b->k == Binding::K::Method)
      return invoke(*b->method, objv, args, nullptr);
  }
  // For null and undefined this read is what throws. The function found gets `objv` as its
  // receiver, except when that is a global object, where null is passed and `call` picks the
  // receiver.
  const Value f = getProperty(objv, n);
  if (!f.isObject() || (f.o->kind != Kind::Function && f.o->kind != Kind::Class))
    throwError(QStringLiteral("TypeError"), QStringLiteral("Value is not a function (%1).").arg(n.name),
               1006);
  // Calls through a plain property get no receiver of their own, as in the language.
  return call(f, objv.isObject() && objv.o->kind == Kind::Global ? Value::null() : objv, args);
}

// Calls a function or a class. A bound function uses its stored receiver and ignores `self`, so a
// method taken from an object cannot be pointed at another.
Value Vm::call(const Value& fn, const Value& self, Args args) {
  if (!fn.isObject())
    throwError(QStringLiteral("TypeError"), QStringLiteral("Value is not a function."), 1006);
  Object& f = *fn.o;
  if (f.kind == Kind::Class) {
    Class* c = f.classInfo;
    // Classes with a native conversion use it; the others treat the call as a cast.
    if (c->call) return c->call(*this, fn, args);
    // A cast: the value when it is of the class, else a type error.
    const Value v = args.empty() ? Value() : args[0];
    return coerce(v, SlotType::Object, c);
  }
  if (f.kind != Kind::Function || !f.method)
    throwError(QStringLiteral("TypeError"), QStringLiteral("Value is not a function."), 1006);
  // A function called without a receiver (an event listener, say) gets the global object.
  if (!f.bound && self.isNullish() && builtinGlobal)
    return invoke(*f.method, Value::object(builtinGlobal), args, f.scope);
  return invoke(*f.method, f.bound ? f.boundThis : self, args, f.scope);
}

Value Vm::construct(const Value& cls, Args args) {
  if (cls.isObject() && cls.o->kind == Kind::Class) return constructClass(cls.o->classInfo, args);
  // `new` on a plain function: the new object is linked to the function's prototype and passed as
  // the receiver. An object returned by the function replaces it; a primitive result is ignored.
  // Bound functions are refused, as they are methods tied to another receiver.
  if (cls.isObject() && cls.o->kind == Kind::Function && cls.o->method && !cls.o->bound) {
    auto o = newPlain();
    const Value proto = get(cls, QStringLiteral("prototype"));
    if (proto.isObject()) o->proto = proto.o;
    const Value r = invoke(*cls.o->method, Value::object(o), args, cls.o->scope);
    return r.isObject() ? r : Value::object(o);
  }
  throwError(QStringLiteral("TypeError"), QStringLiteral("Instantiation attempted on a non-constructor."),
             1115);
}

Value Vm::constructClass(Class* c, Args args) {
  if (c->isInterface)
    throwError(QStringLiteral("TypeError"), QStringLiteral("Interfaces cannot be instantiated."), 1001);
  // The native constructor runs only when no script constructor stands in front of it, and it
  // receives the class object as its receiver. A script class that extends a native one inherits
  // `construct`, but its own interpreted initialiser sends it down the path below.
  if (c->construct && (!c->iinit || c->iinit->native))
    return c->construct(*this, Value::object(c->object), args);
  auto o = newObject(c);
  const Value self = Value::object(o);
  if (c->iinit) invoke(*c->iinit, self, args, c->scope);
  return self;
}

// The one place where a Method runs, native or interpreted, so the limits here cover both. After
// an abort it refuses to start, which stops native code from calling back into scripts.
Value Vm::invoke(const Method& m, const Value& self, Args args,
                 const std::shared_ptr<std::vector<Value>>& scope) {
  if (aborted_) throw Abort{};
  // Calls nest by depth and by the machine stack they take (frames are larger in some
  // builds), whichever ends first.
  const char here = 0;
  // The outermost call marks where the stack starts, and deeper calls measure their distance from
  // that address.
  if (depth_ == 0) stackBase_ = &here;
  const std::ptrdiff_t used = stackBase_ - &here;
  // Both signs are tested because the direction in which the stack grows depends on the machine.
  // The test comes before the counter is raised, so a refused call does not disturb the depth.
  if (depth_ >= limits.callDepth || used > kMaxStackBytes || used < -kMaxStackBytes)
    throwError(QStringLiteral("Error"), QStringLiteral("Stack overflow occurred."), 1023);
  // Lowers the count on every way out, including when Thrown or Abort passes through.
  struct Depth {
    std::size_t& d;
    explicit Depth(std::size_t& x) : d(x) { ++d; }
    ~Depth() { --d; }
  } guard(depth_);
  if (m.native) return m.native(*this, self, args);
  return interpret(m, self, args, scope);
}

// ---- loading --------------------------------------------------------------------------

SlotType Vm::slotTypeOf(AbcUnit& u, std::uint32_t mn, Class** cls) {
  *cls = nullptr;
  // Index 0 means that no type was declared, so the slot takes any value.
  if (mn == 0) return SlotType::Any;
  const AbcMultiname& m = u.file.multinames[mn];
  if (m.kind != MnKind::QName || u.file.namespaces[m.ns].name != 0 ||
      (u.file.namespaces[m.ns].kind != NsKind::Package && u.file.namespaces[m.ns].kind != NsKind::Namespace))
    return SlotType::Object;  // a class of a package: checked when resolved
  // Only unpackaged names get this far, so a class called "int" inside a named package is not
  // taken for the primitive type.
  const QString& n = u.strings[m.name];
  if (n == u"int") return SlotType::Int;
  if (n == u"uint") return SlotType::UInt;
  if (n == u"Number") return SlotType::Number;
  if (n == u"String") return SlotType::String;
  if (n == u"Boolean") return SlotType::Boolean;
  return SlotType::Object;
}

// Finds the class that a multiname of the block refers to, or null. The lookup may run the script
// that defines the class.
Class* Vm::resolveClassName(AbcUnit& u, std::uint32_t mn) {
  if (mn == 0 || mn >= u.file.multinames.size()) return nullptr;
  const AbcMultiname& m = u.file.multinames[mn];
  // A parameterised type such as Vector.<Vector.<int>> resolves its parameter by recursion and
  // then asks for the Vector class of that element. Parameter index 0 means any type and is passed
  // on as null.
  if (m.kind == MnKind::TypeName) {
    Class* base = resolveClassName(u, m.base);
    if (!base || !base->isVector || m.params.size() != 1) return base;
    return vectorClass(m.params[0] ? resolveClassName(u, m.params[0]) : nullptr);
  }
  Name n;
  n.unit = &u;
  n.mn = &m;
  if (m.kind == MnKind::QName || m.kind == MnKind::QNameA) {
    n.oneNs = u.ns[m.ns];
    n.nsCount = 1;
  } else if (m.kind == MnKind::Multiname || m.kind == MnKind::MultinameA) {
    n.nss = u.nsSets[m.nsSet].data();
    n.nsCount = u.nsSets[m.nsSet].size();
  } else {
    return nullptr;
  }
  n.name = u.strings[m.name];
  Value v;
  if (!lookupDomain(n, v) || !v.isObject() || v.o->kind != Kind::Class) return nullptr;
  return v.o->classInfo;
}

// Turns a constant of the block into a value; the kind decides which pool the index refers to.
// Kinds without a case of their own are taken as namespaces and give a new Namespace object.
Value Vm::defaultValue(AbcUnit& u, const AbcConstant& c) {
  switch (c.kind) {
    case 0x01:
      return Value::string(u.strings[c.index]);
    case 0x03:
      return Value::integer(u.file.ints[c.index]);
    case 0x04:
      // Goes through `number` because unsigned values may not fit a signed integer: 5 becomes an
      // integer, 4000000000 a real.
      return Value::number(u.file.uints[c.index]);
    case 0x06:
      return Value::number(u.file.doubles[c.index]);
    case 0x0A:
      return Value::boolean(false);
    case 0x0B:
      return Value::boolean(true);
    case 0x0C:
      return Value::null();
    case 0x00:
      return Value();
    default: {
      auto ns = newObject(cNamespace);
      ns->nsId = u.ns[c.index];
      ns->text = nsUri(ns->nsId);
      return Value::object(ns);
    }
  }
}

// Adds declared members to `into`, which for a subclass already holds a copy of the inherited
// ones. Variables get a slot, a type and a default value; methods and accessors get a binding.
// `holder` is given for class and global objects, whose function traits become real function
// objects here.
void Vm::buildTraits(AbcUnit& u, const std::vector<AbcTrait>& src, Traits& into, Class* owner,
                     const std::shared_ptr<std::vector<Value>>& scope, Object* holder) {
  const std::size_t base = into.defaults.size();
  std::size_t next = base;
  // Picks a slot: a declared id counts from 1 after the inherited slots, and id 0 takes the next
  // free one. With 3 inherited slots, id 2 gives slot 4 and a following id 0 gives slot 5; slot 3
  // stays as an untyped gap. The three vectors are resized together, as they share the index.
  auto slotFor = [&](std::uint32_t id) {
    std::size_t s = id ? base + id - 1 : next;
    // Without this bound a single huge id would make the vectors huge. With no inherited slots and
    // one trait the limit is 66, so id 67 would mean slot 66 and is renumbered.
    if (s >= base + src.size() * 2 + 64)  // ids far past the list: renumber
      s = next;
    next = std::max(next, s + 1);
    if (into.defaults.size() <= s) {
      into.defaults.resize(s + 1);
      into.types.resize(s + 1, SlotType::Any);
      into.classTypes.resize(s + 1, nullptr);
    }
    return static_cast<int>(s);
  };
  for (const AbcTrait& t : src) {
    const AbcMultiname& mn = u.file.multinames[t.name];
    Key key{u.ns[mn.ns], u.strings[mn.name]};
    switch (t.kind) {
      case TraitKind::Slot:
      case TraitKind::Const:
      case TraitKind::Class:
      case TraitKind::Function: {
        Binding b;
        b.k = t.kind == TraitKind::Const ? Binding::K::Const : Binding::K::Slot;
        b.slot = slotFor(t.slotId);
        const auto s = std::size_t(b.slot);
        Class* tc = nullptr;
        SlotType st = t.kind == TraitKind::Slot || t.kind == TraitKind::Const ? slotTypeOf(u, t.typeName, &tc)
                                                                              : SlotType::Any;
        into.types[s] = st;
        Value dv;
        // An explicit value wins; otherwise the type decides: 0 for integers, NaN for Number,
        // false for Boolean, null for String and class types. An untyped slot stays undefined.
        if (t.value.index != 0 || t.value.kind != 0)
          dv = defaultValue(u, t.value);
        else if (st == SlotType::Int || st == SlotType::UInt)
          dv = Value::integer(0);
        else if (st == SlotType::Number)
          dv = Value::real(std::nan(""));
        else if (st == SlotType::Boolean)
          dv = Value::boolean(false);
        else if (st == SlotType::String || st == SlotType::Object)
          dv = Value::null();
        if (t.kind == TraitKind::Function && holder)
          dv = Value::object(newFunction(u.methods[t.index], scope));
        // Only primitive types are coerced here. Defaults of class types are stored as they are,
        // as slotTypeOf does not name the class.
        if (st != SlotType::Any && st != SlotType::Object) dv = coerce(dv, st);
        into.defaults[s] = dv;
        into.map[key] = b;
        break;
      }
      case TraitKind::Method:
      case TraitKind::Getter:
      case TraitKind::Setter: {
        std::shared_ptr<Method> m = u.methods[t.index];
        // Owner, scope and name are filled only when still unset, so the first trait to use a
        // method decides them.
        if (!m->owner) m->owner = owner;
        if (!m->scope) m->scope = scope;
        if (m->name.isEmpty()) m->name = key.name;
        // A reference into the map on purpose: a getter and a setter of one name meet in the same
        // binding. A subclass that overrides just the getter therefore keeps the inherited setter.
        Binding& b = into.map[key];
        if (t.kind == TraitKind::Method) {
          b.k = Binding::K::Method;
          b.method = m;
        } else {
          if (b.k != Binding::K::Accessor) b = Binding{Binding::K::Accessor, -1, nullptr, nullptr, nullptr};
          (t.kind == TraitKind::Getter ? b.getter : b.setter) = m;
        }
        break;
      }
    }
  }
}

void Vm::initSlots(Object& o, const Traits& t) { o.slotv = t.defaults; }

// Builds a class from a block and runs its static initialiser. The base must be complete already,
// because its traits, dispatch table and prototype are copied or linked here.
Class* Vm::newClass(AbcUnit& u, int index, Class* base, const std::shared_ptr<std::vector<Value>>& scope) {
  const AbcInstance& inst = u.file.instances[std::size_t(index)];
  const AbcClass& cls = u.file.classes[std::size_t(index)];
  auto owned = std::make_unique<Class>();
  Class* c = owned.get();
  // The Vm owns the record from here on, so the raw pointer stays valid even if one of the checks
  // below throws.
  classes_.push_back(std::move(owned));
  const AbcMultiname& mn = u.file.multinames[inst.name];
  c->name = u.strings[mn.name];
  c->package = nsUri(u.ns[mn.ns]);
  c->key = {u.ns[mn.ns], c->name};
  c->base = base;
  c->sealed = inst.flags & 0x01;
  c->isFinal = inst.flags & 0x02;
  c->isInterface = inst.flags & 0x04;
  if (base) {
    if (base->isFinal)
      throwError(QStringLiteral("VerifyError"),
                 QStringLiteral("Class %1 cannot extend final base class.").arg(c->name), 1103);
    if (base->isInterface)
      throwError(QStringLiteral("VerifyError"),
                 QStringLiteral("Class %1 cannot extend an interface.").arg(c->name), 1103);
    // Copying the base's traits keeps every inherited slot at the same number, so methods of the
    // base find their variables in a subclass instance. Traits added to the base later would not
    // appear here.
    c->instance = base->instance;
    c->instanceKind = base->instanceKind;
    if (base != cObject) c->construct = base->construct;  // Object's own makes plain objects
    c->primitive = base->primitive;
    c->isProxy = base->isProxy;
  }
  for (std::uint32_t i : inst.interfaces) {
    Class* ic = resolveClassName(u, i);
    if (ic) c->interfaces.push_back(ic);
  }
  c->object = ObjRef(new Object(cClass, Kind::Class));
  track(c->object);
  c->object->classInfo = c;
  c->object->traits = &c->statics;
  // Instance methods see the class object on top of the scope they were defined in; the
  // static ones and the class initialiser only that scope (they push the class themselves).
  auto outerScope = std::make_shared<std::vector<Value>>(scope ? *scope : std::vector<Value>{});
  c->scope = std::make_shared<std::vector<Value>>(*outerScope);
  c->scope->push_back(Value::object(c->object));
  // Overrides: a method that replaces an inherited one must say so, and a final one stays.
  for (const AbcTrait& t : inst.traits) {
    if (t.kind != TraitKind::Method && t.kind != TraitKind::Getter && t.kind != TraitKind::Setter) continue;
    const AbcMultiname& tm = u.file.multinames[t.name];
    auto it = c->instance.map.find(Key{u.ns[tm.ns], u.strings[tm.name]});
    if (it == c->instance.map.end() || !base) continue;
    if (!(t.attributes & 0x2))
      throwError(QStringLiteral("VerifyError"),
                 QStringLiteral("Illegal override of %1 in %2.").arg(u.strings[tm.name], c->name), 1053);
  }
  // Starts from the base's table, so a method with the same id replaces the inherited one and the
  // rest stay callable.
  if (base) c->dispatch = base->dispatch;
  for (const AbcTrait& t : inst.traits)
    if (t.slotId &&
        (t.kind == TraitKind::Method || t.kind == TraitKind::Getter || t.kind == TraitKind::Setter))
      c->dispatch[t.slotId] = u.methods[t.index];
  for (const AbcTrait& t : cls.traits)
    if (t.slotId &&
        (t.kind == TraitKind::Method || t.kind == TraitKind::Getter || t.kind == TraitKind::Setter))
      c->staticDispatch[t.slotId] = u.methods[t.index];
  buildTraits(u, inst.traits, c->instance, c, c->scope, nullptr);
  buildTraits(u, cls.traits, c->statics, c, outerScope, c->object.get());
  // The class object copies its static defaults only now that buildTraits has filled them, and
  // before the static initialiser writes to them.
  initSlots(*c->object, c->statics);
  c->prototype = newPlain();
  if (base && base->prototype) c->prototype->proto = base->prototype;
  c->prototype->dyn.set(QStringLiteral("constructor"), Value::object(c->object));
  c->iinit = u.methods[inst.iinit];
  c->iinit->owner = c;
  // Registered before the static initialiser runs, so code in it can already find the class by its
  // index in the block.
  u.classes[std::size_t(index)] = c;
  u.methods[cls.cinit]->owner = c;
  invoke(*u.methods[cls.cinit], Value::object(c->object), {}, outerScope);
  return c;
}

void Vm::runScript(AbcUnit& u, int script) {
  const auto s = std::size_t(script);
  // The flag is set before the script runs, so scripts that need each other do not recurse for
  // ever. A script that throws is not run again either.
  if (u.scriptRun[s]) return;
  u.scriptRun[s] = true;
  const Value g = Value::object(u.scriptGlobals[s]);
  auto scope = std::make_shared<std::vector<Value>>(1, g);
  invoke(*u.methods[u.file.scripts[s].init], g, {}, scope);
}

// Adds a block to the domain. With `lazy` nothing runs until a name is looked up; otherwise the
// last script runs at once. `keepExisting` lets definitions loaded earlier win over new ones of
// the same name. Returns false with `error` set only when building the script traits throws.
bool Vm::load(const AbcFile& file, bool lazy, std::string& error, bool keepExisting) {
  auto owned = std::make_unique<AbcUnit>();
  AbcUnit& u = *owned;
  u.file = file;
  for (const std::string& s : file.strings)
    u.strings.push_back(QString::fromUtf8(s.data(), qsizetype(s.size())));
  // Entry 0 of the namespace table is mapped to the public id, which is why the loop starts at 1.
  u.ns.push_back(0);
  for (std::size_t i = 1; i < file.namespaces.size(); ++i)
    u.ns.push_back(internNs(file.namespaces[i].kind, u.strings[file.namespaces[i].name]));
  for (const auto& set : file.nsSets) {
    std::vector<int> ids;
    for (std::uint32_t n : set) ids.push_back(u.ns[n]);
    u.nsSets.push_back(std::move(ids));
  }
  for (std::size_t i = 0; i < file.methods.size(); ++i) {
    auto m = std::make_shared<Method>();
    // Methods and domain entries keep the address of the unit, so it must stay where it is; units_
    // holds it through a unique_ptr, whose target does not move when the vector grows.
    m->unit = &u;
    m->index = int(i);
    m->name = u.strings[file.methods[i].name];
    u.methods.push_back(std::move(m));
  }
  u.classes.assign(file.classes.size(), nullptr);
  u.scriptRun.assign(file.scripts.size(), false);
  units_.push_back(std::move(owned));
  for (std::size_t s = 0; s < file.scripts.size(); ++s) {
    auto g = ObjRef(new Object(cObject, Kind::Global));
    track(g);
    u.scriptTraits.push_back(std::make_unique<Traits>());
    g->traits = u.scriptTraits.back().get();
    u.scriptGlobals.push_back(g);
    auto scope = std::make_shared<std::vector<Value>>(1, Value::object(g));
    try {
      buildTraits(u, file.scripts[s].traits, *u.scriptTraits.back(), nullptr, scope, g.get());
    } catch (const Thrown& t) {
      error = toString(t.value).toStdString();
      return false;
    }
    initSlots(*g, *g->traits);
    // Each top-level name points to its script and not to a value, which lets lookupDomain run the
    // script on demand.
    for (const auto& [key, b] : g->traits->map) {
      if (keepExisting)
        domain_.try_emplace(key, DomainEntry{Value(), &u, int(s)});
      else
        domain_[key] = DomainEntry{Value(), &u, int(s)};
    }
  }
  if (!lazy && !file.scripts.empty()) {
    try {
      // The other scripts wait until one of their names is needed. An error or an abort in this
      // one is logged and the load still counts as done, as its definitions are in the domain.
      runScript(u, int(file.scripts.size()) - 1);
    } catch (const Thrown& t) {
      reportUncaught(t.value);
    } catch (const Abort&) {
      qWarning("movie script (AS3): a frame's scripts ran too long and were stopped");
    }
  }
  return true;
}

// For the engine's own calls: script errors and aborts end here as log lines. The result is null
// when construction failed or gave no object.
ObjRef Vm::constructReported(Class* c, Args args) {
  try {
    Value v = constructClass(c, args);
    return v.isObject() ? v.o : nullptr;
  } catch (const Thrown& t) {
    reportUncaught(t.value);
  } catch (const Abort&) {
    qWarning("movie script (AS3): a frame's scripts ran too long and were stopped");
  }
  return nullptr;
}

// The counterpart for function calls; false means the call threw or was stopped, and its return
// value is dropped either way.
bool Vm::callReported(const Value& fn, const Value& self, Args args) {
  try {
    call(fn, self, args);
    return true;
  } catch (const Thrown& t) {
    reportUncaught(t.value);
  } catch (const Abort&) {
    qWarning("movie script (AS3): a frame's scripts ran too long and were stopped");
  }
  return false;
}

void Vm::reportUncaught(const Value& error) {
  QString cls = QStringLiteral("value");
  QString message;
  // Reading the message and turning it into text may run script code, which can throw in turn.
  // Everything is caught, or the report of one error would let another escape into the engine.
  try {
    if (error.isObject() && error.o->cls->isSubclassOf(cError)) {
      cls = error.o->cls->qualified().replace(QStringLiteral("::"), QStringLiteral("."));
      message = toString(get(error, QStringLiteral("message")));
    } else {
      message = toString(error);
    }
  } catch (...) {
    message = QStringLiteral("(unprintable)");
  }
  if (!faultWhere.isEmpty()) message += QStringLiteral(" (in %1)").arg(faultWhere);
  // Cleared after use so that the next report does not show the place of this one.
  faultWhere.clear();
  qWarning("movie script (AS3): uncaught %s: %s", qPrintable(cls), qPrintable(message));
}

// ---- native definitions ------------------------------------------------------------

Class* Vm::defineClass(const QString& package, const QString& name, Class* base, Kind kind, bool sealed) {
  auto owned = std::make_unique<Class>();
  Class* c = owned.get();
  classes_.push_back(std::move(owned));
  c->name = name;
  c->package = package;
  c->key = {internNs(NsKind::Package, package), name};
  c->base = base;
  c->sealed = sealed;
  c->instanceKind = kind;
  if (base) {
    c->instance = base->instance;
    if (base != cObject) c->construct = base->construct;  // Object's own makes plain objects
    c->iinit = base->iinit;
    if (kind == Kind::Plain) c->instanceKind = base->instanceKind;
  }
  // While the first classes are set up cClass may still be null, and the class then stands in as
  // its own class. Likewise no prototype is made until cObject exists.
  c->object = ObjRef(new Object(cClass ? cClass : c, Kind::Class));
  c->object->classInfo = c;
  c->object->traits = &c->statics;
  c->scope = std::make_shared<std::vector<Value>>();
  if (cObject) {
    c->prototype = ObjRef(new Object(cObject, Kind::Plain));
    if (base && base->prototype) c->prototype->proto = base->prototype;
  }
  domain_[c->key] = DomainEntry{Value::object(c->object), nullptr, -1};
  return c;
}

// Puts a native method in the public namespace of the class; findBinding lets it answer in the AS3
// namespace too. `data` is stored with it for functions that serve several names.
void Vm::defineMethod(Class* c, const QString& name, NativeFn fn, bool isStatic, int data) {
  auto m = std::make_shared<Method>();
  m->native = fn;
  m->name = name;
  m->owner = c;
  m->nativeData = data;
  Binding b;
  b.k = Binding::K::Method;
  b.method = std::move(m);
  (isStatic ? c->statics : c->instance).map[Key{0, name}] = b;
}

// Either function may be null. A missing getter or setter makes the property write-only or
// read-only, and getProperty and setProperty then throw for objects.
void Vm::defineAccessor(Class* c, const QString& name, NativeFn getter, NativeFn setter, bool isStatic) {
  Binding b;
  b.k = Binding::K::Accessor;
  if (getter) {
    b.getter = std::make_shared<Method>();
    b.getter->native = getter;
    b.getter->name = name;
    b.getter->owner = c;
  }
  if (setter) {
    b.setter = std::make_shared<Method>();
    b.setter->native = setter;
    b.setter->name = name;
    b.setter->owner = c;
  }
  (isStatic ? c->statics : c->instance).map[Key{0, name}] = b;
}

void Vm::defineConst(Class* c, const QString& name, Value v) {
  Binding b;
  b.k = Binding::K::Const;
  // The slot number is the current count, and the value is added both to the static defaults and
  // to the class object's slots. The two lists must keep the same length, or the number would
  // point to the wrong value.
  b.slot = int(c->statics.defaults.size());
  c->statics.defaults.push_back(v);
  c->statics.types.push_back(SlotType::Any);
  c->statics.classTypes.push_back(nullptr);
  c->statics.map[Key{0, name}] = b;
  c->object->slotv.push_back(std::move(v));
}

void Vm::defineGlobal(const QString& package, const QString& name, Value v) {
  domain_[Key{internNs(NsKind::Package, package), name}] = DomainEntry{std::move(v), nullptr, -1};
}

void Vm::defineGlobalFunction(const QString& package, const QString& name, NativeFn fn, int data) {
  defineGlobal(package, name, Value::object(nativeFunction(name, fn, data)));
}

// ---- timers ---------------------------------------------------------------------------

int Vm::addTimer(Value fn, std::vector<Value> args, double periodMs, bool repeat) {
  if (timers_.size() >= 1000) return 0;
  Timer t;
  t.fn = std::move(fn);
  t.args = std::move(args);
  t.periodMs = std::max(periodMs, repeat ? 10.0 : 0.0);
  t.dueMs = host.clockMs() + t.periodMs;
  t.repeat = repeat;
  timers_[nextTimer_] = std::move(t);
  return nextTimer_++;
}

void Vm::removeTimer(int id) { timers_.erase(id); }

void Vm::runTimers() {
  const double now = host.clockMs();
  // The due ids are collected first, because a callback may add or remove timers while the list is
  // worked through. A timer added by a callback waits for the next run.
  std::vector<int> due;
  for (auto& [id, t] : timers_)
    if (t.dueMs <= now) due.push_back(id);
  for (int id : due) {
    auto it = timers_.find(id);
    // A timer may have been removed by a callback before its turn. After an abort the remaining
    // ones are passed over but stay due.
    if (it == timers_.end() || aborted_) continue;
    // A copy, as the callback may remove its own timer and destroy the stored function and
    // arguments during the call.
    Timer t = it->second;
    // The next time counts from now and not from the missed time, so a late tick causes no burst:
    // a 10 ms timer due at 100 that runs at 135 is called once and is next due at 145. A single
    // timer is erased before its call.
    if (t.repeat)
      it->second.dueMs = now + t.periodMs;
    else
      timers_.erase(it);
    callReported(t.fn, Value::null(), t.args);
  }
}

// Sends an event to the document and then to the stage, whichever exist. Each listener gets its
// own event object and its own error report, so one that throws does not keep the next from
// running.
void Vm::dispatchRootEvent(const QString& type) {
  for (const ObjRef& target : {document, stage}) {
    if (!target) continue;
    // On these objects `pairs` holds event types and their listeners. The copy keeps the loop
    // valid when a listener adds or removes others; such changes take effect with the next event.
    const auto copy = target->pairs;
    for (const auto& [t, fn] : copy) {
      if (t.s != type || aborted_) continue;
      auto ev = newObject(cEvent);
      ev->text = type;
      ev->dyn.set(QStringLiteral("target"), Value::object(target));
      ev->dyn.set(QStringLiteral("currentTarget"), Value::object(target));
      Value arg[] = {Value::object(ev)};
      callReported(fn, Value::null(), arg);
    }
  }
}

}  // namespace movie::avm2
