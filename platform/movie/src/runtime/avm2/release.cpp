// Freeing objects without recursion. Each object would otherwise free what it holds from
// inside its own destructor, so a chain a few hundred thousand links long (a list, arrays in
// arrays, a prototype or scope chain) would run off the machine stack. The outermost
// destructor drains a list of what dying objects held, one entry at a time.
#include <vector>

#include "value.h"

namespace movie::avm2 {

namespace {

// What a dying object held that can keep other objects alive.
struct Remains {
  std::vector<Value> slotv, elems;
  PropMap dyn;
  ObjRef proto;
  std::shared_ptr<Method> method;
  std::shared_ptr<std::vector<Value>> scope;
  Value boundThis;
  std::vector<std::pair<Value, Value>> pairs;
  std::shared_ptr<void> native;
};

// The list of the destructor that drains on this thread, if one does. A plain pointer: it
// needs no destruction at thread exit.
thread_local std::vector<Remains>* pending = nullptr;

}  // namespace

Object::~Object() {
  Remains held{std::move(slotv), std::move(elems),     std::move(dyn),   std::move(proto), std::move(method),
               std::move(scope), std::move(boundThis), std::move(pairs), std::move(native)};
  if (pending) {
    pending->push_back(std::move(held));
    return;
  }
  std::vector<Remains> list;
  pending = &list;
  { Remains first = std::move(held); }  // objects it frees queue their remains on `list`
  while (!list.empty()) {
    Remains next = std::move(list.back());
    list.pop_back();
  }
  pending = nullptr;
}

}  // namespace movie::avm2
