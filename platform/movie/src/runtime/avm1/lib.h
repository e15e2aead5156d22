#pragma once
// Helpers for the library classes installed beside the core globals, one group per file.
#include <functional>
#include <string>
#include <vector>

#include "vm.h"

namespace movie::avm1::lib {

inline Value arg(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

inline void define(Vm& vm, const ObjectPtr& o, const char* name, NativeFn fn) {
  o->set(vm.key(name), name, Value(vm.newFunction(std::move(fn))));
}

inline void constant(Vm& vm, const ObjectPtr& o, const char* name, Value v) {
  o->set(vm.key(name), name, std::move(v));
}

// A global by name, if it is an object.
inline ObjectPtr global(Vm& vm, const char* name) {
  const Value* v = vm.global()->findOwn(vm.key(name));
  return v && v->isObject() ? v->object() : nullptr;
}

inline ObjectPtr prototypeOf(Vm& vm, const char* ctor) {
  ObjectPtr c = global(vm, ctor);
  const Value* p = c ? c->findOwn(vm.key("prototype")) : nullptr;
  return p && p->isObject() ? p->object() : nullptr;
}

// A class: its constructor under `name` in `where` (the globals when null), and its prototype.
inline ObjectPtr defineClass(Vm& vm, const char* name, NativeFn ctor, const ObjectPtr& where = nullptr) {
  auto proto = vm.newObject();
  auto f = vm.newFunction(std::move(ctor));
  f->set(vm.key("prototype"), "prototype", Value(proto));
  proto->set(vm.key("constructor"), "constructor", Value(f));
  (where ? where : vm.global())->set(vm.key(name), name, Value(f));
  return proto;
}

// A hidden field of a library object (kept out of for..in by its "__" name).
inline const Value* field(const Value& self, const char* name) {
  return self.isObject() ? self.object()->findOwn(name) : nullptr;
}
inline double numberField(Vm& vm, const Value& self, const char* name, double dflt) {
  const Value* v = field(self, name);
  return v ? vm.toNumber(*v) : dflt;
}

// A stable bottom-up merge sort that reads and writes only inside `items`, whatever `less`
// answers (a movie's comparator need not be an order).
template <class T, class Less>
void mergeSort(std::vector<T>& items, Less&& less) {
  const std::size_t n = items.size();
  std::vector<T> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
      while (i < mid) buffer[k++] = items[i++];
      while (j < hi) buffer[k++] = items[j++];
    }
    items.swap(buffer);
  }
}

}  // namespace movie::avm1::lib

namespace movie::avm1 {
void installLanguageLib(Vm& vm);  // numbers, strings, arrays, functions, objects
void installDateLib(Vm& vm);
void installSoundControls(Vm& vm);  // Sound's volume, pan and transform
void installGeometryLib(Vm& vm);    // flash.geom, Color
void installSystemLib(Vm& vm);      // System.capabilities, Stage, Mouse
// The class Object.registerClass gave the symbol `obj` was made from: its prototype becomes
// the clip's, and the constructor is returned for the caller to run with the clip as "this"
// once the display tree is settled. Undefined when the symbol has none.
Value registeredClassFor(Vm& vm, rt::DisplayObject& obj);
// Calls `method` on each listener added to the global object `broadcaster` ("Mouse").
void broadcastToListeners(Vm& vm, const char* broadcaster, const char* method);
}  // namespace movie::avm1
