#pragma once
// The AVM1 interpreter: runs action blocks by byte offset (branches may land anywhere in a
// block), with an instruction budget shared by all scripts of one frame.
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "value.h"

#include "movie/runtime/player.h"

namespace movie::rt {
class DisplayObject;
class MovieClip;
}

namespace movie::avm1 {

class Vm;

// One running action list.
struct Context {
  std::span<const std::uint8_t> code;
  std::vector<std::string> constants;
  std::vector<Value> registers;         // 4 globals, or DefineFunction2's own
  std::vector<Value> scope;             // innermost last: with-objects, activation objects
  std::weak_ptr<rt::DisplayObject> target;    // SetTarget's clip, else the owner
  std::weak_ptr<rt::DisplayObject> original;  // the clip that owns the list
  bool targetLost = false;              // SetTarget to an unknown path
  Value self;                           // "this"
  ObjectPtr activation;                 // function locals (null at frame level)
  ObjectPtr arguments;
  int depth = 0;                        // call depth
};

class Vm {
 public:
  using Host = Player::Impl;
  explicit Vm(Host& host, std::uint8_t version);
  ~Vm();

  // Runs a frame, button or clip-event action block with `owner` as its clip.
  void runBlock(std::span<const std::uint8_t> code, const std::shared_ptr<rt::DisplayObject>& owner);
  Value call(const Value& fn, const Value& self, std::vector<Value> args);

  void resetBudget(std::size_t actions);
  // While blocked (a count), conversions never call into scripts: used where the runtime reads
  // values in the middle of changing its display tree.
  int callsBlocked = 0;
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
  void setMember(const Value& obj, const std::string& name, const Value& v);

  std::uint8_t version() const { return version_; }
  Host& host() { return host_; }
  const ObjectPtr& global() const { return global_; }

 private:
  friend struct Interp;
  void run(Context& cx, std::size_t begin, std::size_t end, Value* returned);
  void setupGlobals();
  Value lookup(Context& cx, const std::string& name);
  void assign(Context& cx, const std::string& name, const Value& v);
  std::shared_ptr<rt::DisplayObject> resolveTarget(Context& cx, const std::string& path);
  void warnOnce(std::uint8_t code);

  Host& host_;
  std::uint8_t version_;
  std::size_t budget_ = 0;
  int activeCalls_ = 0;    // script functions and nested action lists now running
  int blockNesting_ = 0;   // With and Try bodies now running
  // Where the outermost script started on the native stack: nested runs stop well before the
  // stack could run out, however large the interpreter's frames are in this build.
  const char* stackBase_ = nullptr;
  bool stackLow() const;
  bool budgetWarned_ = false;
  std::set<std::uint8_t> warned_;
  ObjectPtr global_;
  ObjectPtr objectProto_, arrayProto_, functionProto_, stringProto_, clipProto_;
  std::vector<std::weak_ptr<Object>> all_;  // every object made, to break cycles at the end
  double startMs_ = 0;
  friend class Builtins;
};

}  // namespace movie::avm1
