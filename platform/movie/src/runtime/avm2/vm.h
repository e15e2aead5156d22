#pragma once
// The ActionScript 3 virtual machine: ABC blocks loaded into one application domain, the
// object model, the interpreter and the core library. It reaches the movie only through
// ScriptHost. Every run has an instruction budget and a call depth limit; a hostile block
// can neither hang nor exhaust the player.
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "abc.h"
#include "value.h"

namespace movie {
class ScriptHost;
}

namespace movie::avm2 {

// One loaded block: the parsed file and its pools turned into runtime forms.
struct AbcUnit {
  AbcFile file;
  std::vector<int> ns;                   // namespace index -> id
  std::vector<std::vector<int>> nsSets;  // namespace set index -> ids
  std::vector<QString> strings;
  std::vector<std::shared_ptr<Method>> methods;
  std::vector<Class*> classes;  // filled by newclass
  std::vector<ObjRef> scriptGlobals;
  std::vector<bool> scriptRun;
  std::vector<std::unique_ptr<Traits>> scriptTraits;
  std::unordered_map<int, std::unique_ptr<Traits>> activationTraits;      // by body
  std::unordered_map<std::int64_t, std::unique_ptr<Traits>> catchTraits;  // by body << 32 | handler
  std::vector<Class*> mnClass;                                            // multiname -> class, once resolved
  std::vector<bool> mnResolved;
};

// A property name as an instruction names it, with any runtime parts filled in.
struct Name {
  const int* nss = nullptr;  // a set of the unit's, or null for the one namespace below
  std::size_t nsCount = 1;
  int oneNs = 0;
  const int* nsp() const { return nss ? nss : &oneNs; }
  QString name;
  std::int64_t index = -1;  // the name as an array index, when it is one
  Value key;                // a runtime name as given (object keys of a Dictionary)
  bool anyName = false;
  bool attribute = false;
  const AbcMultiname* mn = nullptr;
  AbcUnit* unit = nullptr;
};

struct Thrown {
  Value value;
};
struct Abort {};  // the budget ran out: unwinds every script of the frame

struct VmLimits {
  std::size_t callDepth = 256;
  int stringChars = 1 << 24;                       // longest string
  std::size_t arrayLength = std::size_t{1} << 22;  // most array or vector elements
  std::size_t byteArrayBytes = std::size_t{64} << 20;
  std::size_t heapBytes = std::size_t{256} << 20;  // what the scripts' objects may hold
};

class Vm {
 public:
  Vm(ScriptHost& host, VmLimits limits = {});
  ~Vm();
  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  ScriptHost& host;
  VmLimits limits;

  // Loads a block; its scripts run now, or when first needed when `lazy`. False with a
  // message when the block is damaged.
  bool load(const AbcFile& file, bool lazy, std::string& error) { return load(file, lazy, error, false); }
  // `keepExisting`: a loaded movie's block, whose names already defined stay as they are (a
  // child domain asks its parent first).
  bool load(const AbcFile& file, bool lazy, std::string& error, bool keepExisting);
  // The class of a qualified name ("pkg.Name" or "Name"); null when unknown. Runs the
  // defining script first when needed.
  Class* findClass(const QString& qualified);
  // Constructs an instance of `c` (errors are reported and give null).
  ObjRef constructReported(Class* c, Args args);
  // Calls a function value and reports any uncaught error; false on error.
  bool callReported(const Value& fn, const Value& self, Args args);

  void resetBudget(std::size_t n) {
    budget_ = n;
    aborted_ = false;
  }
  bool exhausted() const { return aborted_; }
  void reportUncaught(const Value& error);

  // ---- the object model, for the library and the interpreter ----
  int publicNs() const { return 0; }
  int internNs(NsKind kind, const QString& uri);
  QString nsUri(int id) const;
  Class* classOf(const Value& v);
  ObjRef newObject(Class* c);
  ObjRef newPlain();
  ObjRef newArray(std::vector<Value> elems = {});
  ObjRef newFunction(std::shared_ptr<Method> m, std::shared_ptr<std::vector<Value>> scope);
  ObjRef nativeFunction(const QString& name, NativeFn fn, int data = 0);
  Value makeError(const QString& cls, const QString& message, int id = 0);
  [[noreturn]] void throwError(const QString& cls, const QString& message, int id = 0);

  Value getProperty(const Value& obj, const Name& n);
  void setProperty(const Value& obj, const Name& n, Value v, bool init = false);
  bool hasProperty(const Value& obj, const Name& n);
  bool deleteProperty(const Value& obj, const Name& n);
  Value callProperty(const Value& obj, const Name& n, Args args);
  Value call(const Value& fn, const Value& self, Args args);
  Value construct(const Value& cls, Args args);
  Value constructClass(Class* c, Args args);
  Value invoke(const Method& m, const Value& self, Args args,
               const std::shared_ptr<std::vector<Value>>& scope);
  // Convenience: a public name.
  Name pub(const QString& name);
  Value get(const Value& obj, const QString& name) { return getProperty(obj, pub(name)); }
  void set(const Value& obj, const QString& name, Value v) { setProperty(obj, pub(name), std::move(v)); }

  // Conversions (ECMAScript rules).
  bool toBoolean(const Value& v);
  double toNumber(const Value& v);
  std::int32_t toInt(const Value& v);
  std::uint32_t toUint(const Value& v);
  QString toString(const Value& v);
  Value toPrimitive(const Value& v, bool stringHint);
  ObjRef toObject(const Value& v);
  Value coerce(const Value& v, SlotType t, Class* c = nullptr);
  bool equals(const Value& a, const Value& b);
  static bool strictEquals(const Value& a, const Value& b);
  // a < b: true, false, or undefined (NaN) as -1.
  int lessThan(const Value& a, const Value& b);
  QString typeOf(const Value& v);
  bool isType(const Value& v, Class* c);
  static QString numberToString(double d, int radix = 10);
  static double stringToNumber(const QString& s);
  QString checkedConcat(const QString& a, const QString& b);
  void checkArrayLength(std::size_t n);
  // Bytes the scripts just added to the heap; now and then the live heap is measured and a
  // movie past VmLimits::heapBytes gets a MemoryError instead of more memory.
  void noteGrowth(std::size_t bytes) {
    grown_ += bytes;
    if (grown_ >= measureAt_) measureHeap();
  }
  std::size_t measureHeap();

  // The library's classes, by role.
  Class *cObject = nullptr, *cClass = nullptr, *cFunction = nullptr, *cArray = nullptr, *cString = nullptr,
        *cNumber = nullptr, *cInt = nullptr, *cUint = nullptr, *cBoolean = nullptr, *cNamespace = nullptr,
        *cQName = nullptr, *cError = nullptr, *cVector = nullptr, *cVectorObject = nullptr, *cDate = nullptr,
        *cRegExp = nullptr, *cByteArray = nullptr, *cDictionary = nullptr, *cXml = nullptr,
        *cXmlList = nullptr, *cMovieClip = nullptr, *cEvent = nullptr, *cEventDispatcher = nullptr,
        *cStage = nullptr, *cDisplayObject = nullptr;
  Class* cProxy = nullptr;
  Class* cExternalizable = nullptr;
  // Class aliases (registerClassAlias) for AMF: both ways.
  void registerAlias(const QString& alias, Class* c) {
    if (auto it = aliasClasses_.find(alias); it != aliasClasses_.end()) classAliases_.erase(it->second);
    aliasClasses_[alias] = c;
    classAliases_[c] = alias;
  }
  Class* classByAlias(const QString& alias) const {
    auto it = aliasClasses_.find(alias);
    return it == aliasClasses_.end() ? nullptr : it->second;
  }
  QString aliasOf(const Class* c) const {
    auto it = classAliases_.find(c);
    return it == classAliases_.end() ? QString() : it->second;
  }
  int flashProxyNs = -1;  // the namespace of Proxy's methods
  ObjRef stage;
  ObjRef builtinGlobal;  // the scope object that holds the library's definitions

  // Defining native classes (builtins.cpp and its siblings).
  Class* defineClass(const QString& package, const QString& name, Class* base, Kind kind = Kind::Plain,
                     bool sealed = true);
  void defineMethod(Class* c, const QString& name, NativeFn fn, bool isStatic = false, int data = 0);
  void defineAccessor(Class* c, const QString& name, NativeFn getter, NativeFn setter, bool isStatic = false);
  void defineConst(Class* c, const QString& name, Value v);  // a static constant
  void defineGlobal(const QString& package, const QString& name, Value v);
  void defineGlobalFunction(const QString& package, const QString& name, NativeFn fn, int data = 0);
  Class* vectorClass(Class* elem);  // Vector.<elem>

  // Timers of setTimeout / setInterval, on the host's clock.
  int addTimer(Value fn, std::vector<Value> args, double periodMs, bool repeat);
  void removeTimer(int id);
  void runTimers();

  // Frame scripts registered on the document (addFrameScript), and enter-frame listeners.
  std::map<int, Value> frameScripts;
  ObjRef document;
  // Classes the SymbolClass tags give timeline symbols, by character id.
  std::unordered_map<std::uint16_t, QString> symbolClasses;
  // The objects on the display list (and the ones just made): kept while they stay there.
  std::vector<ObjRef> displayKeep;
  void dispatchRootEvent(const QString& type);

  QString faultWhere;  // where the error being unwound was thrown
  const Binding* findBinding(const Traits& t, const Name& n, Key* found = nullptr) const;
  std::size_t liveObjects() const { return objects_.size(); }

 private:
  friend class Interpreter;
  struct DomainEntry {
    Value value;  // a library definition
    AbcUnit* unit = nullptr;
    int script = -1;  // or a script's trait, read off its global
  };
  bool lookupDomain(const Name& n, Value& out, ObjRef* holder = nullptr);
  void runScript(AbcUnit& u, int script);
  Class* newClass(AbcUnit& u, int index, Class* base, const std::shared_ptr<std::vector<Value>>& scope);
  void buildTraits(AbcUnit& u, const std::vector<AbcTrait>& src, Traits& into, Class* owner,
                   const std::shared_ptr<std::vector<Value>>& scope, Object* holder);
  void initSlots(Object& o, const Traits& t);
  Value defaultValue(AbcUnit& u, const AbcConstant& c);
  SlotType slotTypeOf(AbcUnit& u, std::uint32_t mn, Class** cls);
  Class* resolveClassName(AbcUnit& u, std::uint32_t mn);
  Class* cachedClass(AbcUnit& u, std::uint32_t mn);
  Value interpret(const Method& m, const Value& self, Args args,
                  const std::shared_ptr<std::vector<Value>>& scope);
  void track(const ObjRef& o);
  void installLibrary();
  void installCore();
  void installCollections();
  void installText();
  void installFlash();

  std::vector<std::unique_ptr<AbcUnit>> units_;
  std::vector<std::unique_ptr<Class>> classes_;
  std::unordered_map<Key, DomainEntry, KeyHash> domain_;
  std::map<std::pair<int, QString>, int> nsIds_;
  std::vector<QString> nsUris_;
  std::vector<std::weak_ptr<Object>> objects_;
  std::size_t trackSweep_ = 1024;
  std::size_t grown_ = 0;
  std::size_t measureAt_ = std::size_t{16} << 20;
  int as3Ns_ = -1;
  std::size_t budget_ = 1000000;
  bool aborted_ = false;
  std::size_t depth_ = 0;
  const char* stackBase_ = nullptr;
  static constexpr std::ptrdiff_t kMaxStackBytes = std::ptrdiff_t{2} << 20;
  struct Timer {
    Value fn;
    std::vector<Value> args;
    double periodMs = 0, dueMs = 0;
    bool repeat = false;
  };
  std::map<int, Timer> timers_;
  std::unordered_map<QString, Class*> aliasClasses_;
  std::unordered_map<const Class*, QString> classAliases_;
  int nextTimer_ = 1;

 public:
  std::size_t& budgetRef() { return budget_; }
  void abort() {
    aborted_ = true;
    throw Abort{};
  }
  std::size_t& depthRef() { return depth_; }
};

}  // namespace movie::avm2
