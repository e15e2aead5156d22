#pragma once
// Values and objects of the ActionScript 3 engine. Strings are QString (UTF-16, as the
// language counts characters); int values stay int32 while they fit, other numbers double.
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace movie::rt {
class DisplayObject;
}

namespace movie::avm2 {

struct Object;
struct Class;
struct Method;
class Vm;
using ObjRef = std::shared_ptr<Object>;

struct Value {
  enum class T : std::uint8_t { Undefined, Null, Bool, Int, Number, String, Object };
  T t = T::Undefined;
  union {
    bool b;
    std::int32_t i;
    double d = 0;
  };
  QString s;
  ObjRef o;

  Value() = default;
  static Value null() {
    Value v;
    v.t = T::Null;
    return v;
  }
  static Value boolean(bool x) {
    Value v;
    v.t = T::Bool;
    v.b = x;
    return v;
  }
  static Value integer(std::int32_t x) {
    Value v;
    v.t = T::Int;
    v.i = x;
    return v;
  }
  static Value number(double x);  // an int when it is one
  static Value real(double x) {
    Value v;
    v.t = T::Number;
    v.d = x;
    return v;
  }
  static Value string(QString x) {
    Value v;
    v.t = T::String;
    v.s = std::move(x);
    return v;
  }
  static Value object(ObjRef x) {
    if (!x) return null();
    Value v;
    v.t = T::Object;
    v.o = std::move(x);
    return v;
  }
  bool isUndefined() const { return t == T::Undefined; }
  bool isNull() const { return t == T::Null; }
  bool isNullish() const { return t == T::Undefined || t == T::Null; }
  bool isNumber() const { return t == T::Int || t == T::Number; }
  bool isString() const { return t == T::String; }
  bool isObject() const { return t == T::Object; }
  double num() const { return t == T::Int ? double(i) : d; }  // for isNumber() values
};

// A property name inside one namespace; namespaces are small integers the Vm hands out.
struct Key {
  int ns = 0;
  QString name;
  bool operator==(const Key& o) const { return ns == o.ns && name == o.name; }
};
struct KeyHash {
  std::size_t operator()(const Key& k) const { return qHash(k.name) ^ (std::size_t(k.ns) * 0x9E3779B9u); }
};

// Dynamic properties in insertion order (for-in order), deletions leave holes.
class PropMap {
 public:
  Value* find(const QString& k) {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  void set(const QString& k, Value v) {
    if (Value* p = find(k)) {
      *p = std::move(v);
      return;
    }
    index_.emplace(k, items_.size());
    items_.emplace_back(k, std::move(v));
    live_.push_back(true);
  }
  bool erase(const QString& k) {
    auto it = index_.find(k);
    if (it == index_.end()) return false;
    live_[it->second] = false;
    items_[it->second].second = Value();
    index_.erase(it);
    return true;
  }
  std::size_t entries() const { return items_.size(); }
  bool live(std::size_t i) const { return live_[i]; }
  const std::pair<QString, Value>& at(std::size_t i) const { return items_[i]; }
  std::size_t size() const { return index_.size(); }
  void clear() {
    items_.clear();
    live_.clear();
    index_.clear();
  }

 private:
  std::vector<std::pair<QString, Value>> items_;
  std::vector<bool> live_;
  std::unordered_map<QString, std::size_t> index_;
};

using Args = std::span<const Value>;
using NativeFn = Value (*)(Vm&, const Value& self, Args args);

struct AbcUnit;

// What a slot holds: coerced on every store.
enum class SlotType : std::uint8_t { Any, Int, UInt, Number, String, Boolean, Object };

// A method: bytecode of an ABC block, or native.
struct Method {
  AbcUnit* unit = nullptr;
  int index = -1;
  NativeFn native = nullptr;
  QString name;
  Class* owner = nullptr;                     // the class whose trait it is (for super)
  int nativeData = 0;                         // a small selector for shared native functions
  std::shared_ptr<std::vector<Value>> scope;  // what a trait method sees
  // Parameter coercions, worked out at the first call.
  mutable bool prepared = false;
  mutable std::vector<SlotType> paramTypes;
  mutable std::vector<Class*> paramClasses;
};

struct Binding {
  enum class K : std::uint8_t { Slot, Const, Method, Accessor } k = K::Slot;
  int slot = -1;
  std::shared_ptr<Method> method, getter, setter;
};

struct Traits {
  std::unordered_map<Key, Binding, KeyHash> map;
  std::vector<Value> defaults;     // per slot
  std::vector<SlotType> types;     // per slot
  std::vector<Class*> classTypes;  // per slot, when typed by a class (for coercion checks)
};

enum class Kind : std::uint8_t {
  Plain,
  Array,
  Vector,
  Function,
  Class,
  Namespace,
  QName,
  Error,
  Date,
  RegExp,
  ByteArray,
  Dictionary,
  Activation,
  Global,
  Catch,
  Xml,
  DisplayObject,
  Event,
};

struct Object {
  explicit Object(Class* c, Kind k = Kind::Plain) : cls(c), kind(k) {}
  virtual ~Object();  // frees long chains of objects without recursion (release.cpp)
  Class* cls;
  Kind kind;
  std::vector<Value> slotv;  // trait slots
  PropMap dyn;
  ObjRef proto;                    // objects made by a function constructor
  const Traits* traits = nullptr;  // instance traits (null: the class's)

  // Array and Vector elements.
  std::vector<Value> elems;
  bool fixed = false;  // Vector.fixed
  SlotType elemType = SlotType::Any;
  Class* elemClass = nullptr;

  // Functions and method closures.
  std::shared_ptr<Method> method;
  std::shared_ptr<std::vector<Value>> scope;
  Value boundThis;
  bool bound = false;

  // Class objects.
  Class* classInfo = nullptr;

  // Small native data: a Date's time, a Namespace's id and uri, a byte array's bytes.
  double number = 0;
  int nsId = 0;
  QString text, text2;
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  bool littleEndian = false;
  int objectEncoding = 3;                      // a byte array's AMF version
  std::vector<std::pair<Value, Value>> pairs;  // Dictionary entries with object keys
  int displayFrameScripts = 0;
  // A display object's node in the player's display tree (which refers back weakly).
  std::shared_ptr<rt::DisplayObject> node;
  // A native class's own state (a BitmapData's pixels) and the bytes it holds, which the
  // heap measure counts.
  std::shared_ptr<void> native;
  std::size_t nativeBytes = 0;
};

struct Class {
  QString name;     // local name
  QString package;  // "" for the top level
  Key key;
  Class* base = nullptr;
  std::vector<Class*> interfaces;
  Traits instance;                            // instance traits, inherited ones included
  Traits statics;                             // the class object's traits
  std::shared_ptr<std::vector<Value>> scope;  // what the class's methods see
  ObjRef object;                              // the class object (its slots hold the statics)
  ObjRef prototype;
  std::shared_ptr<Method> iinit;
  bool sealed = true, isFinal = false, isInterface = false;
  bool isProxy = false;  // flash.utils.Proxy or a subclass: undeclared names go to its methods
  Kind instanceKind = Kind::Plain;
  // Native: what calling the class as a function does (String(x), int(x)); and a native
  // construction for classes whose instances are not plain objects.
  NativeFn call = nullptr;
  NativeFn construct = nullptr;
  SlotType primitive = SlotType::Any;  // the type a coercion to this class gives
  Class* vectorOf = nullptr;           // Vector.<T>: T (null for *)
  bool isVector = false;
  std::unordered_map<Class*, Class*> applied;  // Vector.<T> classes made from this one
  // Methods by dispatch id (callmethod), inherited ones included; instance, then static.
  std::unordered_map<std::uint32_t, std::shared_ptr<Method>> dispatch, staticDispatch;
  QString qualified() const { return package.isEmpty() ? name : package + "::" + name; }
  bool isSubclassOf(const Class* c) const {
    for (const Class* k = this; k; k = k->base) {
      if (k == c) return true;
      for (const Class* i : k->interfaces)
        if (i == c || i->isSubclassOf(c)) return true;
    }
    return false;
  }
};

}  // namespace movie::avm2
