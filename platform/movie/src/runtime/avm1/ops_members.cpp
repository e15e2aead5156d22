// Variables and members: by name and path, clip properties by number, locals, deletion,
// array and object literals, and enumeration.
#include <set>

#include "../display_object.h"
#include "interp.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

Flow Interp::variables(ActionCode op) {
  using enum ActionCode;
  switch (op) {
    case ActionGetVariable: {
      const Value name = pop();
      std::string text;
      push(vm.lookup(cx, nameOf(name, text)));
      break;
    }
    case ActionSetVariable: {
      Value v = pop();
      const Value name = pop();
      std::string text;
      vm.assign(cx, nameOf(name, text), v);
      break;
    }
    case ActionGetProperty: {
      const int idx = toInt32(vm.toNumber(pop()));
      Value t = pop();
      std::shared_ptr<DisplayObject> clip = clipOrPath(t, true);
      push(clip ? host.property(*clip, idx) : Value());
      break;
    }
    case ActionSetProperty: {
      Value v = pop();
      const int idx = toInt32(vm.toNumber(pop()));
      Value t = pop();
      std::shared_ptr<DisplayObject> clip = clipOrPath(t, true);
      if (clip) host.setProperty(*clip, idx, v);
      break;
    }
    case ActionDefineLocal: {
      Value v = pop();
      const std::string name = vm.toString(pop());
      if (cx.activation)
        cx.activation->set(vm.key(name), name, v);
      else
        vm.assign(cx, name, v);
      break;
    }
    case ActionDefineLocal2: {
      const std::string name = vm.toString(pop());
      if (cx.activation) {
        if (!cx.activation->findOwn(vm.key(name))) cx.activation->set(vm.key(name), name, Value());
      } else if (vm.lookup(cx, name).isUndefined()) {
        vm.assign(cx, name, Value());
      }
      break;
    }
    case ActionDelete2: {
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
    case ActionTargetPath: {
      Value v = pop();
      auto c = v.isClip() ? v.clipPtr() : nullptr;
      push(c ? Value(host.targetPath(*c, true)) : Value());
      break;
    }
    default:
      break;
  }
  return Flow::Normal;
}

// Enumerate, Enumerate2: a null marker, then the names for..in visits, the first on top.
void Interp::enumerate(const Value& obj) {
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
}

Flow Interp::members(ActionCode op) {
  using enum ActionCode;
  switch (op) {
    case ActionGetMember: {
      Value name = pop();
      Value obj = pop();
      std::string text;
      push(vm.getMember(obj, nameOf(name, text)));
      break;
    }
    case ActionSetMember: {
      Value v = pop();
      Value name = pop();
      Value obj = pop();
      std::string text;
      vm.setMember(obj, nameOf(name, text), v);
      break;
    }
    case ActionDelete: {
      const std::string name = vm.toString(pop());
      Value obj = pop();
      bool ok = false;
      if (obj.isObject()) {
        const Object::Slot* slot = obj.object()->findSlot(vm.key(name));
        ok = !(slot && (slot->flags & Object::kDontDelete)) && obj.object()->remove(vm.key(name));
      } else if (obj.isClip() && obj.clipPtr()) {
        if (auto vars = vm.clipVars(*obj.clipPtr())) ok = vars->remove(vm.key(name));
      }
      push(Value(ok));
      break;
    }
    case ActionInitArray: {
      std::vector<Value> els;
      if (!popArgs(els, kMaxArrayLength) || !vm.canGrow(els.size() * sizeof(Value))) {
        push(Value());
        break;
      }
      push(Value(vm.newArray(std::move(els))));
      break;
    }
    case ActionInitObject: {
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
    case ActionEnumerate:
      enumerate(vm.lookup(cx, vm.toString(pop())));
      break;
    case ActionEnumerate2:
      enumerate(pop());
      break;
    default:
      break;
  }
  return Flow::Normal;
}

}  // namespace movie::avm1
