#pragma once
// The AVM1 interpreter: runs action blocks by byte offset (branches may land anywhere in a
// block), with an instruction budget shared by all scripts of one frame.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "action_cache.h"
#include "value.h"

#include "../script_host.h"
#include "movie/runtime/player.h"

namespace movie::rt {
class DisplayObject;
class MovieClip;
}  // namespace movie::rt
namespace movie::video {
class FlvStream;
}

namespace movie::avm1 {

class Vm;

// What one movie's scripts may take; past a cap the action fails as the format's rules for a
// bad operand say (undefined, or the empty string), one log line says so, and the movie goes on.
constexpr std::size_t kMaxStringBytes = std::size_t{16} << 20;  // one string
constexpr std::size_t kMaxArrayLength = std::size_t{1} << 20;   // elements of one array
constexpr std::size_t kMaxCallArgs = 4096;                      // arguments of one call
constexpr std::size_t kMaxStackValues = std::size_t{1} << 16;   // on all running stacks
constexpr std::size_t kMaxHeapBytes = std::size_t{256} << 20;   // objects and long strings
constexpr int kMaxProtoHops = 256;                              // links of a prototype chain
constexpr std::size_t kMaxConversionDepth = 64;                 // values inside values
constexpr double kMaxScriptMsPerFrame = 1000;                   // wall clock, beside the budget

// Calls `f` on an object and each of its prototypes until `f` returns true: at most
// kMaxProtoHops links, and no further once the chain comes back on itself (a movie may make
// one loop). Brent's check costs one comparison a link.
template <class F>
void forEachInChain(Object* o, F&& f) {
  Object* mark = o;
  std::size_t power = 1, steps = 0;
  for (int hops = 0; o && hops <= kMaxProtoHops; ++hops) {
    if (f(*o)) return;
    o = o->proto.get();
    if (o == mark) return;
    if (++steps == power) {
      mark = o;
      power *= 2;
      steps = 0;
    }
  }
}

// The value of `key` on an object or the nearest prototype that has it.
inline const Value* findInChain(Object* o, const std::string& key) {
  const Value* found = nullptr;
  forEachInChain(o, [&](Object& x) { return (found = x.findOwn(key)) != nullptr; });
  return found;
}

// SetTarget's clip, its address kept beside the reference: variable reads and stores test
// that it still lives instead of taking a counted reference each time.
class TargetRef {
 public:
  TargetRef& operator=(const std::shared_ptr<rt::DisplayObject>& p) {
    weak_ = p;
    raw_ = p.get();
    return *this;
  }
  TargetRef& operator=(const std::weak_ptr<rt::DisplayObject>& w) { return *this = w.lock(); }
  std::shared_ptr<rt::DisplayObject> lock() const { return weak_.lock(); }
  const std::weak_ptr<rt::DisplayObject>& weak() const { return weak_; }
  // The clip while it lives, uncounted: good only until something runs that could free it.
  rt::DisplayObject* peek() const { return weak_.expired() ? nullptr : raw_; }

 private:
  std::weak_ptr<rt::DisplayObject> weak_;
  rt::DisplayObject* raw_ = nullptr;
};

// One running action list.
struct Context {
  std::span<const std::uint8_t> code;
  std::shared_ptr<const std::vector<Value>> constants;  // the pool, shared with functions
  std::vector<Value> registers;                         // 4 globals, or DefineFunction2's own
  std::vector<Value> scope;                             // innermost last: with-objects, activation objects
  TargetRef target;                                     // SetTarget's clip, else the owner
  std::weak_ptr<rt::DisplayObject> original;            // the clip that owns the list
  bool targetLost = false;                              // SetTarget to an unknown path
  Value self;                                           // "this"
  ObjectPtr activation;                                 // function locals (null at frame level)
  ObjectPtr arguments;
  int depth = 0;   // call depth
  ObjectPtr home;  // the object the running method was found on
};

class Vm {
 public:
  using Host = ScriptHost;  // all the engine may ask of the movie
  explicit Vm(Host& host, std::uint8_t version);
  ~Vm();

  // Runs a frame, button or clip-event action block with `owner` as its clip.
  void runBlock(std::span<const std::uint8_t> code, const std::shared_ptr<rt::DisplayObject>& owner);
  Value call(const Value& fn, const Value& self, std::vector<Value> args);

  void resetBudget(std::size_t actions);
  // Work that costs more than one action (many arguments, long strings, big arrays) takes
  // its share of the budget.
  // Big work also looks at the clock, as the interpreter does every 1024 actions.
  void spend(std::size_t actions);

  // Caps. Each says so once (see warnOnce) when it refuses.
  bool heapFull();                     // objects and long strings past kMaxHeapBytes
  bool canGrow(std::size_t bytes);     // room for that much more
  bool arrayFits(std::size_t length);  // an array that long is allowed
  Value makeString(std::string s);     // metered when long; "" past kMaxStringBytes
  Value concat(const std::string& a, const std::string& b);
  Value stringValue(const Value& v);  // a string value itself (shared), else its conversion
  std::string joinElements(Object& array, const std::string& separator);
  std::size_t heapBytes() const { return meter_->bytes; }
  // Says `message` the first time `kind` comes up in this movie; counts it after.
  void warnOnce(const std::string& kind, const char* message);
  std::size_t stackValues = 0;  // values on every running interpreter's stack
  // While blocked (a count), conversions never call into scripts: used where the runtime reads
  // values in the middle of changing its display tree.
  int callsBlocked = 0;
  // A script bound a variable to a field: fields then want the per-frame sync even where
  // the movie placed none.
  bool fieldsBound = false;
  bool exhausted() const { return budget_ == 0; }

  // Conversions by the movie's version rules.
  std::string toString(const Value& v);
  double toNumber(const Value& v);
  bool toBool(const Value& v) const;
  std::string key(const std::string& name) const;  // case folded before SWF 7

  // Variables by path, relative to `base`.
  Value getVariable(const std::string& path, rt::DisplayObject& base);
  void setVariable(const std::string& path, rt::DisplayObject& base, const Value& v);

  ObjectPtr newObject();
  ObjectPtr newArray(std::vector<Value> elements = {});
  ObjectPtr newFunction(NativeFn fn);
  ObjectPtr clipVars(rt::DisplayObject& clip);  // makes one if needed
  // A handler method the movie set on a clip or button ("onEnterFrame"); undefined if none.
  Value handler(rt::DisplayObject& obj, const char* name);

  Value getMember(const Value& obj, const std::string& name);
  // `super` for a method of `home` running with `self` as "this"; null without a home.
  ObjectPtr makeSuper(const Value& self, const ObjectPtr& home);
  void setMember(const Value& obj, const std::string& name, const Value& v);

  std::uint8_t version() const { return version_; }
  Host& host() { return host_; }
  const ObjectPtr& global() const { return global_; }

  // Script objects the player asks about: Key's listeners, SharedObject.getLocal's objects by
  // name (written to the storage folder on flush() and at the end), NetStream objects and the
  // streams they play.
  std::vector<std::weak_ptr<Object>> keyListeners;
  std::map<std::string, ObjectPtr> sharedObjects;
  std::vector<std::pair<std::weak_ptr<Object>, std::shared_ptr<video::FlvStream>>> netStreams;

 private:
  friend struct Interp;
  void run(Context& cx, std::size_t begin, std::size_t end, Value* returned);
  void setupGlobals();
  // The core globals, one installer each (builtins*.cpp), and their two helpers: a native
  // method on `o`, and a global constructor with its prototype.
  void def(const ObjectPtr& o, const char* name, NativeFn fn);
  ObjectPtr ctor(const char* name, const ObjectPtr& proto, NativeFn fn);
  void installObjectClass();
  void installArrayClass();
  void installStringClass();
  void installNumberClass();
  void installBooleanClass();
  void installConversions();
  void installTimers();
  void installKey();
  void installStage();
  void installSound();
  void installMath();
  void installMovieClipClass();
  Value lookup(Context& cx, const std::string& name);
  Value lookupPath(Context& cx, const std::string& name);  // with ':', '/' or '.'
  // A plain name. With a site, a name found among the target's own variables is remembered
  // there, and read from there again while nothing could have changed what the name means.
  Value lookupName(Context& cx, const std::string& name, NameSite* site = nullptr,
                   const Value* nameValue = nullptr);
  void assignName(Context& cx, const std::string& name, const Value& v, NameSite* site = nullptr,
                  const Value* nameValue = nullptr);
  // GetVariable and SetVariable of a decoded list in full, `name` the operand as pushed (a
  // string), remembering in `site`; the interpreter reads and writes what a site remembers
  // itself (Interp::siteSlot).
  Value lookupAt(Context& cx, const Value& name, NameSite& site);
  void assignAt(Context& cx, const Value& name, const Value& v, NameSite& site);
  bool siteFits(const std::string& key) const;
  // The own slot of `k` when a store may simply replace its value: no accessor, not
  // read-only, no watcher on the object.
  Object::Slot* plainSlot(Object& o, const std::string& k);
  // A found property's value: an addProperty getter runs with `self` as "this".
  Value readSlot(const Value& self, const Value& found);
  // Assignments that an accessor, a read-only flag or a watcher take over; true when done.
  bool assignSpecial(const Value& self, Object& o, const std::string& k, const std::string& name,
                     const Value& v);
  void assign(Context& cx, const std::string& name, const Value& v);
  std::shared_ptr<rt::DisplayObject> resolveTarget(Context& cx, const std::string& path);
  void warnOnce(std::uint8_t code);
  // A value being converted to a string or number, while it is: a value met again inside
  // itself (or nested past kMaxConversionDepth) converts as empty.
  bool enterConversion(const Object* o);
  void leaveConversion() { converting_.pop_back(); }
  friend struct ConversionScope;
  std::vector<const Object*> converting_;
  ActionCache actions_;
  std::shared_ptr<HeapMeter> meter_ = std::make_shared<HeapMeter>();

  Host& host_;
  std::uint8_t version_;
  std::size_t budget_ = 0;
  double deadlineMs_ = 0;
  std::size_t ticks_ = 0;
  int activeCalls_ = 0;   // script functions and nested action lists now running
  int blockNesting_ = 0;  // With and Try bodies now running
  // Where the outermost script started on the native stack: nested runs stop well before the
  // stack could run out, however large the interpreter's frames are in this build.
  const char* stackBase_ = nullptr;
  bool stackLow() const;
  ObjectPtr global_;
  ObjectPtr objectProto_, arrayProto_, functionProto_, stringProto_, clipProto_;
  ObjectPtr numberProto_, boolProto_;
  std::vector<std::weak_ptr<Object>> all_;  // every object made, to break cycles at the end
  // Objects that hold each other (a function and its prototype, a closure and the locals it
  // is stored in) but that nothing else holds are emptied, so that they are freed. Runs
  // between scripts once as many objects were made as were alive after the last run.
  void collectCycles();
  void maybeCollect();
  std::size_t madeSinceCollect_ = 0, aliveAfterCollect_ = 0;

  double startMs_ = 0;
  friend class Builtins;
};

}  // namespace movie::avm1
