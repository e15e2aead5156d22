// Functions and calls: defining functions, calling them and methods, constructing, and the
// class actions (instanceof, casts, interfaces, extends).
#include <algorithm>

#include "../display_object.h"
#include "interp.h"
#include "movie/reader.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

namespace {

// DefineFunction2 flags: what is preloaded into registers (high byte, then low), and what
// the function does without.
constexpr std::uint8_t kPreloadThis = 0x01, kPreloadArguments = 0x04, kSuppressArguments = 0x08,
                       kPreloadSuper = 0x10, kPreloadRoot = 0x40, kPreloadParent = 0x80;
constexpr std::uint8_t kPreloadGlobal = 0x01;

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

}  // namespace

bool instanceOf(Vm& vm, const Value& obj, const Value& ctor) {
  if (!ctor.isObject()) return false;
  // A clip's class chain starts at its variables' prototype (MovieClip's, or a registered class).
  Object* start = obj.isObject()                  ? obj.object()->proto.get()
                  : obj.isClip() && obj.clipPtr() ? vm.clipVars(*obj.clipPtr())->proto.get()
                                                  : nullptr;
  if (!start) return false;
  const Value proto = vm.getMember(ctor, "prototype");
  if (!proto.isObject()) return false;
  return inherits(vm, start, proto.object().get(), 0);
}

ObjectPtr holderOf(ObjectPtr o, const std::string& k) {
  for (int hops = 0; o && hops <= kMaxProtoHops; ++hops, o = o->proto)
    if (o->findOwn(k)) return o;
  return nullptr;
}

Value Interp::callFunction(const Value& fnv, const Value& self, std::vector<Value> args,
                           const ObjectPtr& home) {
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
    const std::uint8_t f1 = static_cast<std::uint8_t>(sf.flags >> 8),
                       f2 = static_cast<std::uint8_t>(sf.flags);
    std::size_t r = 1;
    auto preload = [&](const Value& v) {
      if (r < fc.registers.size()) fc.registers[r] = v;
      ++r;
    };
    if (f1 & kPreloadThis) preload(self);
    if (f1 & kPreloadArguments) preload(Value(argsArray));
    if (f1 & kPreloadSuper) preload(Value(vm.makeSuper(self, home)));
    if (f1 & kPreloadRoot) preload(Value::clip(vm.host().root()));
    if (f1 & kPreloadParent) {
      auto t = fc.target.lock();
      preload(t && t->parent ? Value::clip(t->parent->shared_from_this()) : Value());
    }
    if (f2 & kPreloadGlobal) preload(Value(vm.global()));
    if (!(f1 & kSuppressArguments)) fc.activation->set("arguments", "arguments", Value(argsArray));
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
  Interp inner(vm, fc);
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

Flow Interp::callAndRethrow(const Value& fn, const Value& self, std::vector<Value> args,
                            const ObjectPtr& home) {
  return pushResult(callFunction(fn, self, std::move(args), home)) ? Flow::Throw : Flow::Normal;
}

Flow Interp::constructAndRethrow(const Value& ctor, std::vector<Value> args) {
  return pushResult(construct(ctor, std::move(args))) ? Flow::Throw : Flow::Normal;
}

void Interp::defineFunction(ActionCode op, Reader& r) {
  auto sf = std::make_shared<ScriptFunction>();
  const std::string name = r.cstring();
  const std::uint16_t n = r.u16();
  if (op == ActionCode::ActionDefineFunction2) {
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
  const auto code = cx.code;
  sf->code = code;
  sf->begin = next;
  sf->end = std::min(next + size, code.size());
  sf->constants = cx.constants;
  sf->scope = cx.scope;
  if (!cx.activation) {
    if (auto t = target()) sf->scope.insert(sf->scope.begin(), Value::clip(t));
  }
  sf->target = cx.target.lock() ? cx.target.weak() : cx.original;
  sf->version = vm.version();
  if (vm.heapFull()) {
    if (name.empty()) push(Value());
    next = sf->end;
    return;
  }
  auto fo = vm.newObject();
  fo->proto = vm.functionProto_;
  fo->script = sf;
  auto proto = vm.newObject();
  proto->set(vm.key("constructor"), "constructor", Value(fo));
  fo->set(vm.key("prototype"), "prototype", Value(proto));
  if (name.empty())
    push(Value(fo));
  else if (cx.activation)
    cx.activation->set(vm.key(name), name, Value(fo));
  else
    vm.assign(cx, name, Value(fo));
  next = sf->end;
}

Flow Interp::functions(ActionCode op, Reader& r) {
  defineFunction(op, r);
  return Flow::Normal;
}

// CallMethod: a method by name, the object itself when the name is empty, or through
// `super` the parent's constructor or method on "this".
Flow Interp::callMethod() {
  Value name = pop();
  Value obj = pop();
  std::vector<Value> args;
  if (!popArgs(args)) {
    push(Value());
    return Flow::Normal;
  }
  Value fn, self = obj;
  ObjectPtr home;
  const bool bare = name.isUndefined() || (name.isString() && name.rawString().empty());
  if (obj.isObject() && obj.object()->isSuper) {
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
  return callAndRethrow(fn, self, std::move(args), home);
}

Flow Interp::calls(ActionCode op) {
  using enum ActionCode;
  switch (op) {
    case ActionCallFunction: {
      const std::string name = vm.toString(pop());
      std::vector<Value> args;
      if (!popArgs(args)) {
        push(Value());
        break;
      }
      Value fn = vm.lookup(cx, name);
      return callAndRethrow(fn, Value(), std::move(args));
    }
    case ActionCallMethod:
      return callMethod();
    case ActionNewObject: {
      const std::string name = vm.toString(pop());
      std::vector<Value> args;
      if (!popArgs(args) || vm.heapFull()) {
        push(Value());
        break;
      }
      return constructAndRethrow(vm.lookup(cx, name), std::move(args));
    }
    case ActionNewMethod: {
      Value name = pop();
      Value obj = pop();
      std::vector<Value> args;
      if (!popArgs(args) || vm.heapFull()) {
        push(Value());
        break;
      }
      Value ctor = name.isUndefined() || (name.isString() && name.rawString().empty())
                       ? obj
                       : vm.getMember(obj, vm.toString(name));
      return constructAndRethrow(ctor, std::move(args));
    }
    default:
      break;
  }
  return Flow::Normal;
}

Flow Interp::classes(ActionCode op) {
  using enum ActionCode;
  switch (op) {
    case ActionInstanceOf: {
      Value ctor = pop(), obj = pop();
      push(Value(instanceOf(vm, obj, ctor)));
      break;
    }
    case ActionCastOp: {
      Value obj = pop(), ctor = pop();
      push(instanceOf(vm, obj, ctor) ? obj : Value::null());
      break;
    }
    case ActionImplementsOp: {
      const Value ctor = pop();
      std::vector<Value> interfaces;
      if (!popArgs(interfaces) || !ctor.isObject() || vm.heapFull()) break;
      const Value proto = vm.getMember(ctor, "prototype");
      if (!proto.isObject()) break;
      proto.object()->set("__interfaces__", "__interfaces__", Value(vm.newArray(std::move(interfaces))));
      proto.object()->findSlot("__interfaces__")->flags |= Object::kDontEnum;
      break;
    }
    case ActionExtends: {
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
    default:
      break;
  }
  return Flow::Normal;
}

}  // namespace movie::avm1
