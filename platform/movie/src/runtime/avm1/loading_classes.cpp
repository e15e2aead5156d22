// What the loading classes share, and MovieClip's loading methods.
#include "loading_classes.h"

#include "../display_object.h"
#include "vm.h"

namespace movie::avm1 {

using rt::MovieClip;

ObjectPtr defineClass(Vm& vm, const char* name, NativeFn construct) {
  auto proto = vm.newObject();
  auto ctor = vm.newFunction(std::move(construct));
  ctor->set(vm.key("prototype"), "prototype", Value(proto));
  proto->set(vm.key("constructor"), "constructor", Value(ctor));
  vm.global()->set(vm.key(name), name, Value(ctor));
  return proto;
}

void defineMethod(Vm& vm, const ObjectPtr& proto, const char* name, NativeFn fn) {
  proto->set(vm.key(name), name, Value(vm.newFunction(std::move(fn))));
}

bool callMethod(Vm& vm, const Value& obj, const char* name, std::vector<Value> args) {
  const Value fn = vm.getMember(obj, name);
  if (!fn.isObject() || !fn.object()->isFunction()) return false;
  vm.call(fn, obj, std::move(args));
  return true;
}

namespace {

// The send method of loadMovie and loadVariables: "GET" 1, "POST" 2, else none.
std::uint8_t methodOf(Vm& vm, const std::vector<Value>& a, std::size_t i) {
  if (i >= a.size()) return 0;
  const std::string m = vm.toString(a[i]);
  return m == "GET" ? 1 : m == "POST" ? 2 : 0;
}

}  // namespace

void installLoading(Vm& vm) {
  installLoadVars(vm);
  installMovieClipLoader(vm);
  installXml(vm);
  installSharedObject(vm);
  const Value clipClass = vm.getMember(Value(vm.global()), "MovieClip");
  const Value proto = vm.getMember(clipClass, "prototype");
  if (!proto.isObject()) return;
  const ObjectPtr p = proto.object();
  defineMethod(vm, p, "loadMovie", [](Vm& v, const Value& self, std::vector<Value>& a) {
    if (auto c = self.isClip() ? self.clipPtr() : nullptr)
      v.host().loadMovie(v.toString(argAt(a, 0)), c, -1, c, methodOf(v, a, 1));
    return Value();
  });
  defineMethod(vm, p, "unloadMovie", [](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto c = self.isClip() ? self.clipPtr() : nullptr)
      if (MovieClip* mc = c->asClip()) v.host().unloadMovie(*mc);
    return Value();
  });
  defineMethod(vm, p, "loadVariables", [](Vm& v, const Value& self, std::vector<Value>& a) {
    if (auto c = self.isClip() ? self.clipPtr() : nullptr)
      v.host().loadVariables(v.toString(argAt(a, 0)), c, -1, c, methodOf(v, a, 1));
    return Value();
  });
}

}  // namespace movie::avm1
