#pragma once
// The interpreter's working state for one action list, and the handlers of its actions, one
// file per family: timeline, stack and arithmetic, variables and members, functions and
// calls, control flow, and the outside world.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "action_cache.h"
#include "opcodes.h"
#include "vm.h"

namespace movie {
class Reader;
}

namespace movie::avm1 {

// Nesting limits, so that no script can exhaust the native stack.
constexpr int kMaxCallDepth = 256;
constexpr int kMaxBlockNesting = 64;
constexpr std::ptrdiff_t kMaxStackBytes = std::ptrdiff_t{3} << 20;

enum class Flow { Normal, Return, Throw, Abort };

// Counts a nested run for as long as it lasts.
struct Nest {
  explicit Nest(int& n) : n_(n) { ++n_; }
  ~Nest() { --n_; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  int& n_;
};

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

double nowMs();
std::int32_t toInt32(double d);
bool strictEquals(const Value& a, const Value& b);
bool looseEquals(Vm& vm, const Value& a, const Value& b);
bool instanceOf(Vm& vm, const Value& obj, const Value& ctor);
// The object on `o`'s chain that holds `k` itself; at most kMaxProtoHops links.
ObjectPtr holderOf(ObjectPtr o, const std::string& k);

struct Interp {
  Interp(Vm& v, Context& c) : vm(v), cx(c), host(v.host()) {}
  ~Interp() { vm.stackValues -= stack.size(); }
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Vm& vm;
  Context& cx;
  Vm::Host& host;
  std::vector<Value> stack;
  Value thrown;
  bool pendingThrow = false;

  // The action running: where the next one starts (a handler may move it), where this list
  // ends, and where a Return puts its value.
  std::size_t next = 0;
  std::size_t end = 0;
  Value* returned = nullptr;

  [[gnu::always_inline]] Value pop() {
    if (stack.empty()) return {};
    Value v = std::move(stack.back());
    stack.pop_back();
    --vm.stackValues;
    return v;
  }
  [[gnu::always_inline]] void push(Value v) {
    if (vm.stackValues >= kMaxStackValues) {
      overflow();
      return;
    }
    stack.push_back(std::move(v));
    ++vm.stackValues;
  }
  void overflow();
  double num(const Value& v) { return v.isNumber() ? v.rawNumber() : vm.toNumber(v); }
  Value boolResult(bool b) { return vm.version() < 5 ? Value(b ? 1.0 : 0.0) : Value(b); }

  std::shared_ptr<rt::DisplayObject> target() {
    if (cx.targetLost) return nullptr;
    return cx.target.lock();
  }
  // A name operand as a string: a string value's own text (no copy), else its conversion
  // held in `text`.
  const std::string& nameOf(const Value& v, std::string& text) {
    if (!v.isString()) return text = vm.toString(v);
    vm.spend(v.rawString().size() >> 10);
    return v.rawString();
  }
  rt::MovieClip* targetClip(std::shared_ptr<rt::DisplayObject>& hold);
  // A clip operand: a clip value itself, else a path from the current target. With
  // `emptyIsTarget` the empty path is the current target.
  std::shared_ptr<rt::DisplayObject> clipOrPath(const Value& t, bool emptyIsTarget);

  Flow run(std::size_t begin, std::size_t end, Value* returned);
  Flow dispatch(ActionCode op, Reader& r, std::span<const std::uint8_t> payload);

  // The families.
  Flow timeline(ActionCode op, Reader& r);
  Flow arithmetic(ActionCode op);
  Flow stackOp(ActionCode op, Reader& r, std::span<const std::uint8_t> payload);
  Flow variables(ActionCode op);
  Flow members(ActionCode op);
  Flow functions(ActionCode op, Reader& r);
  Flow calls(ActionCode op);
  Flow classes(ActionCode op);
  Flow control(ActionCode op, Reader& r);
  Flow world(ActionCode op, Reader& r);

  // Family helpers.
  void gotoSpec(rt::MovieClip& clip, const Value& frame, bool play, int bias);
  bool frameOf(rt::MovieClip& clip, const Value& spec, int& index, std::shared_ptr<rt::DisplayObject>& where);
  void waitForFrame(ActionCode op, Reader& r);
  void setTarget(const Value& t);
  void pushRecord(std::span<const std::uint8_t> payload);
  void pushItems(const PushItem* items, std::size_t n);
  // The common number cases of a few actions, done in place on the stack; false leaves the
  // action to its family.
  bool fastOp(const Insn& in);
  // GetVariable or SetVariable of a decoded list, through its site.
  void variableAt(std::uint8_t op, NameSite& site);
  // The slot `site` remembers for `name` while it still means the same: the target's own
  // plain variable, no with-object or activation in scope, no slot moved, no child of that
  // name since, and for a store no watcher or read-only flag. Null: look it up in full.
  Object::Slot* siteSlot(const Value& name, const NameSite& site, bool forStore);
  void enumerate(const Value& obj);
  void defineFunction(ActionCode op, Reader& r);
  Flow callMethod();
  Flow tryBlock(Reader& r);
  Flow withBlock(Reader& r);
  void startDrag();

  Value callFunction(const Value& fn, const Value& self, std::vector<Value> args,
                     const ObjectPtr& home = nullptr);
  Value construct(const Value& ctor, std::vector<Value> args);
  // Calls and pushes the result; a script error thrown inside passes on (Flow::Throw).
  Flow callAndRethrow(const Value& fn, const Value& self, std::vector<Value> args,
                      const ObjectPtr& home = nullptr);
  Flow constructAndRethrow(const Value& ctor, std::vector<Value> args);
  // The count and the values of a call's arguments, first on top. More than `most`: the
  // values there are taken off and dropped, and the call fails (false).
  bool popArgs(std::vector<Value>& args, std::size_t most = kMaxCallArgs);
  // Pushes the outcome of a call; a throw inside it leaves instead.
  bool pushResult(Value v) {
    if (pendingThrow) {
      pendingThrow = false;
      return true;
    }
    push(std::move(v));
    return false;
  }

  std::vector<PushItem> scratch_;  // a Push record decoded outside the cache
};

}  // namespace movie::avm1
