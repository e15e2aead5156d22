#pragma once
// AVM1 values and objects. Objects are shared; clips are referred to weakly, so a variable
// that holds a removed clip reads as undefined instead of keeping the clip alive.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace movie::rt {
class DisplayObject;
}

namespace movie::avm1 {

// Script numbers as integers: NaN gives 0, anything beyond the range its nearest end, so no
// conversion ever leaves the integer type's range.
inline int clampToInt(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(d);
}

class Object;
class Vm;
using ObjectPtr = std::shared_ptr<Object>;

// What one movie's scripts hold in objects and long strings, so that a cap can stop a movie
// that grows without end. Shared by the VM and everything it metered, which may outlive it.
struct HeapMeter {
  std::size_t bytes = 0;
};

// A library class's own data held by its instances (BitmapData's pixels).
struct NativeData {
  virtual ~NativeData() = default;
};

// String contents are shared between copies of a value: a long string pushed, stored or
// duplicated a million times is held once. A metered one gives its bytes back when freed.
// Counted by the values that hold it, without atomics: values live on their player's thread.
struct StringRep {
  std::string text;
  std::shared_ptr<HeapMeter> meter;
  mutable std::uint32_t refs = 1;
  StringRep(std::string t, std::shared_ptr<HeapMeter> m) : text(std::move(t)), meter(std::move(m)) {
    if (meter) meter->bytes += text.size();
  }
  ~StringRep() {
    if (meter) meter->bytes -= text.size();
  }
  StringRep(const StringRep&) = delete;
  StringRep& operator=(const StringRep&) = delete;
};

// One tag and one slot: a number, or the one reference the type needs (counted string
// contents, an object, or a weak reference to a clip). 24 bytes, so stacks, registers and
// arrays stay dense.
class Value {
 public:
  enum class Type : std::uint8_t { Undefined, Null, Bool, Number, String, Object, Clip };

  Value() noexcept : raw_{} {}
  Value(double n) noexcept : type_(Type::Number), num_(n) {}  // NOLINT: values convert freely in AVM1
  Value(int n) noexcept : type_(Type::Number), num_(n) {}
  Value(bool b) noexcept : type_(Type::Bool), num_(b ? 1 : 0) {}
  Value(std::string s) : Value() { setString(makeRep(std::move(s), nullptr)); }
  Value(const char* s) : Value(std::string(s)) {}
  // A string whose bytes count against `meter`.
  static Value metered(std::string s, const std::shared_ptr<HeapMeter>& meter) {
    Value v;
    v.setString(makeRep(std::move(s), meter));
    return v;
  }
  Value(ObjectPtr o) noexcept : Value() {
    if (!o) {
      type_ = Type::Null;
      return;
    }
    type_ = Type::Object;
    new (&obj_) ObjectPtr(std::move(o));
  }
  static Value null() {
    Value v;
    v.type_ = Type::Null;
    return v;
  }
  static Value clip(const std::shared_ptr<rt::DisplayObject>& c);

  [[gnu::always_inline]] Value(const Value& o) : type_(o.type_), raw_{} { copyFrom(o); }
  [[gnu::always_inline]] Value(Value&& o) noexcept : type_(o.type_), raw_{} { moveFrom(o); }
  Value& operator=(const Value& o) {
    if (this == &o) return *this;
    // The old contents go last: `o` may live inside the object this value held.
    Value old(std::move(*this));
    type_ = o.type_;
    copyFrom(o);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      destroy();
      type_ = o.type_;
      moveFrom(o);
    }
    return *this;
  }
  [[gnu::always_inline]] ~Value() { destroy(); }

  Type type() const { return type_; }
  bool isUndefined() const { return type_ == Type::Undefined; }
  bool isNull() const { return type_ == Type::Null; }
  bool isNumber() const { return type_ == Type::Number; }
  bool isString() const { return type_ == Type::String; }
  bool isObject() const { return type_ == Type::Object; }
  bool isClip() const { return type_ == Type::Clip; }

  double rawNumber() const { return type_ == Type::Bool || type_ == Type::Number ? num_ : 0; }
  const std::string& rawString() const { return type_ == Type::String && str_ ? str_->text : emptyString(); }
  // Both strings with the very same contents: one text pushed and copied around, which a
  // cached lookup may take for the text it was filled with.
  bool sameText(const Value& o) const {
    return type_ == Type::String && o.type_ == Type::String && str_ == o.str_;
  }
  const ObjectPtr& object() const { return type_ == Type::Object ? obj_ : noObject(); }
  std::shared_ptr<rt::DisplayObject> clipPtr() const { return type_ == Type::Clip ? clip_.lock() : nullptr; }

 private:
  // The empty string holds no contents. The value that makes a rep holds its first count;
  // the last value to let go of it deletes it.
  static const StringRep* makeRep(std::string s, std::shared_ptr<HeapMeter> meter) {
    if (s.empty()) return nullptr;
    return new StringRep(std::move(s), std::move(meter));
  }
  static const std::string& emptyString();
  static const ObjectPtr& noObject();

  void setString(const StringRep* rep) {
    type_ = Type::String;
    str_ = rep;
  }
  // Undefined up to Number carry only num_; strings a counted pointer, handled inline; objects
  // and clips a shared or weak pointer, handled out of line.
  [[gnu::always_inline]] void copyFrom(const Value& o) {
    if (type_ == Type::String) {
      str_ = o.str_;
      if (str_) ++str_->refs;
    } else if (type_ >= Type::Object) {
      copyRef(o);
    } else {
      num_ = o.num_;
    }
  }
  // References move and leave `o` undefined.
  [[gnu::always_inline]] void moveFrom(Value& o) noexcept {
    if (type_ == Type::String) {
      str_ = o.str_;
      o.type_ = Type::Undefined;
      o.num_ = 0;
    } else if (type_ >= Type::Object) {
      moveRef(o);
    } else {
      num_ = o.num_;
    }
  }
  [[gnu::always_inline]] void destroy() noexcept {
    if (type_ == Type::String) {
      if (str_ && --str_->refs == 0) freeString(str_);
    } else if (type_ >= Type::Object) {
      destroyRef();
    }
  }
  static void freeString(const StringRep* rep) noexcept;
  void copyRef(const Value& o);
  void moveRef(Value& o) noexcept;
  void destroyRef() noexcept;

  Type type_ = Type::Undefined;
  union {
    std::uint64_t raw_[2];  // the whole slot, zeroed before a member is put there
    double num_;
    const StringRep* str_;
    ObjectPtr obj_;
    std::weak_ptr<rt::DisplayObject> clip_;
  };
};
static_assert(sizeof(Value) <= 24);

struct Context;
using NativeFn = std::function<Value(Vm& vm, const Value& self, std::vector<Value>& args)>;

// A function written in the movie: its body and how to call it.
struct ScriptFunction {
  std::span<const std::uint8_t> code;                        // the whole action block the body lies in
  std::size_t begin = 0, end = 0;                            // the body's byte range within `code`
  std::shared_ptr<const std::vector<Value>> constants;       // the pool current when it was defined
  std::vector<std::pair<std::uint8_t, std::string>> params;  // register (0 = by name), name
  bool v2 = false;                                           // DefineFunction2
  std::uint8_t registerCount = 0;
  std::uint16_t flags = 0;                  // DefineFunction2 flag bytes (byte 1 high)
  std::vector<Value> scope;                 // the scope chain where it was defined
  std::weak_ptr<rt::DisplayObject> target;  // the clip whose script defined it
  std::uint8_t version = 0;
};

class Object {
 public:
  Object() = default;
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectPtr proto;  // __proto__
  // Property names keep their spelling; lookups fold case for movies before SWF 7.
  // ASSetPropFlags bits: hidden from for..in, kept by delete, kept by assignment.
  enum SlotFlag : std::uint8_t { kDontEnum = 1, kDontDelete = 2, kReadOnly = 4 };
  struct Slot {
    std::string name;
    Value value;
    std::uint8_t flags = 0;
  };
  // Changed through set, remove and clear only: they keep layout() true.
  std::vector<Slot> slots;
  std::unordered_map<std::string, std::size_t> index;  // key -> slot

  // Arrays keep their elements apart from named properties.
  bool isArray = false;
  std::vector<Value> elements;

  // Functions.
  std::shared_ptr<ScriptFunction> script;
  NativeFn native;
  bool isFunction() const { return script || native; }

  std::shared_ptr<NativeData> nativeData;

  // The clip whose variables these are, if any.
  std::weak_ptr<rt::DisplayObject> clip;

  // A property made by addProperty: this object holds its getter and setter as "get"/"set".
  bool isAccessor = false;
  // `super` inside a method: lookups start above the method's home, calls keep "this".
  bool isSuper = false;
  // Set once the object has had a "__watch__" property (watch()): stores must ask it.
  bool watched = false;

  const Value* findOwn(const std::string& key) const;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t slotIndex(const std::string& key) const { return slotOf(key); }  // npos: none
  Slot* findSlot(const std::string& key);
  Value* findOwnMut(const std::string& key);
  void set(const std::string& key, const std::string& name, Value v);
  bool remove(const std::string& key);
  void clear();

  // The meter this object counts against (none for objects made outside a VM), and what it
  // has counted there. `recount` after changing `elements` directly; the named properties
  // recount themselves.
  std::shared_ptr<HeapMeter> meter;
  void recount();

  // Where keys sit: a number no other object has had, changed whenever a slot may have moved
  // or gone (a key added takes a new slot at the end). A cache that remembered a key's slot
  // with this number may use the slot again while the number stays.
  std::uint64_t layout() const { return layout_; }

 private:
  // The slot of `key`, or npos. The last two keys found are remembered (the index's own key
  // strings, which stay put until removed), so a script that reads and writes the same few
  // names compares them instead of hashing.
  std::size_t slotOf(const std::string& key) const;
  void forget() const;
  struct Memo {
    const std::string* key = nullptr;
    std::size_t slot = 0;
  };
  mutable Memo memo_[2];
  mutable std::uint8_t memoNext_ = 0;
  static std::uint64_t nextLayout();
  void relayout() { layout_ = nextLayout(); }
  std::uint64_t layout_ = nextLayout();

  std::size_t counted_ = 0;
  std::size_t nameBytes_ = 0;
};

}  // namespace movie::avm1
