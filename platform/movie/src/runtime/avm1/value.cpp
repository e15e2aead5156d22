#include "value.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "../display_object.h"

namespace movie::avm1 {

const std::string& Value::emptyString() {
  static const std::string empty;
  return empty;
}

const ObjectPtr& Value::noObject() {
  static const ObjectPtr none;
  return none;
}

namespace {

// What a dying object held that can keep other objects alive. Each object would otherwise free
// these inside its own destructor, so a chain a few hundred thousand links long (a list,
// arrays in arrays, a prototype or scope chain) would run off the machine stack; the
// outermost destructor instead drains a list of them one entry at a time.
struct Remains {
  ObjectPtr proto;
  std::vector<Object::Slot> slots;
  std::vector<Value> elements;
  std::shared_ptr<ScriptFunction> script;
  NativeFn native;
  std::shared_ptr<NativeData> nativeData;
};

// The list of the destructor that drains on this thread, if one does. A plain pointer: it
// needs no destruction at thread exit.
thread_local std::vector<Remains>* pending = nullptr;

}  // namespace

Object::~Object() {
  // What the vectors hold is counted here; strings give their own bytes back when freed.
  if (meter) meter->bytes -= counted_;
  Remains held{std::move(proto),  std::move(slots),  std::move(elements),
               std::move(script), std::move(native), std::move(nativeData)};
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

void Object::recount() {
  if (!meter) return;
  // Capacities, and each name twice (its key and its spelling); the index's nodes roughly.
  const std::size_t now = sizeof(Object) + slots.capacity() * sizeof(Slot) + index.size() * 48 +
                          2 * nameBytes_ + elements.capacity() * sizeof(Value);
  meter->bytes = meter->bytes - counted_ + now;
  counted_ = now;
}

void Value::freeString(const StringRep* rep) noexcept { delete rep; }

void Value::copyRef(const Value& o) {
  switch (type_) {
    case Type::Object:
      new (&obj_) ObjectPtr(o.obj_);
      break;
    case Type::Clip:
      new (&clip_) std::weak_ptr<rt::DisplayObject>(o.clip_);
      break;
    default:
      num_ = o.num_;
      break;
  }
}

void Value::moveRef(Value& o) noexcept {
  switch (type_) {
    case Type::Object:
      new (&obj_) ObjectPtr(std::move(o.obj_));
      break;
    case Type::Clip:
      new (&clip_) std::weak_ptr<rt::DisplayObject>(std::move(o.clip_));
      break;
    default:
      num_ = o.num_;
      return;
  }
  // The source keeps its type with an empty slot; make it plain undefined instead.
  o.destroyRef();
  o.type_ = Type::Undefined;
  o.num_ = 0;
}

void Value::destroyRef() noexcept {
  switch (type_) {
    case Type::Object:
      obj_.~ObjectPtr();
      break;
    case Type::Clip:
      clip_.~weak_ptr();
      break;
    default:
      break;
  }
}

Value Value::clip(const std::shared_ptr<rt::DisplayObject>& c) {
  Value v;
  if (!c) return v;
  v.type_ = Type::Clip;
  new (&v.clip_) std::weak_ptr<rt::DisplayObject>(c);
  return v;
}

std::uint64_t Object::nextLayout() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::size_t Object::slotOf(const std::string& key) const {
  // Names are short: the size and first byte settle most keys, and a one-letter one whole,
  // without a call to memcmp.
  const std::size_t n = key.size();
  for (const Memo& m : memo_) {
    if (!m.key || m.key->size() != n) continue;
    if (n == 0) return m.slot;
    if ((*m.key)[0] == key[0] && (n == 1 || std::memcmp(m.key->data() + 1, key.data() + 1, n - 1) == 0))
      return m.slot;
  }
  auto it = index.find(key);
  if (it == index.end()) return npos;
  memo_[memoNext_] = {&it->first, it->second};
  memoNext_ ^= 1;
  return it->second;
}

void Object::forget() const {
  for (Memo& m : memo_) m = {};
}

const Value* Object::findOwn(const std::string& key) const {
  const std::size_t at = slotOf(key);
  return at == npos ? nullptr : &slots[at].value;
}

Object::Slot* Object::findSlot(const std::string& key) {
  const std::size_t at = slotOf(key);
  return at == npos ? nullptr : &slots[at];
}

Value* Object::findOwnMut(const std::string& key) {
  const std::size_t at = slotOf(key);
  return at == npos ? nullptr : &slots[at].value;
}

void Object::set(const std::string& key, const std::string& name, Value v) {
  if (const std::size_t at = slotOf(key); at != npos) {
    slots[at].value = std::move(v);
    return;
  }
  if (key == "__watch__") watched = true;
  index.emplace(key, slots.size());
  slots.push_back({name, std::move(v)});
  nameBytes_ += name.size();
  recount();
}

bool Object::remove(const std::string& key) {
  auto it = index.find(key);
  if (it == index.end()) return false;
  forget();  // slots after this one move down, and its key string goes
  const std::size_t at = it->second;
  nameBytes_ -= std::min(nameBytes_, slots[at].name.size());
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(at));
  index.erase(it);
  for (auto& [k, i] : index)
    if (i > at) --i;
  relayout();
  recount();
  return true;
}

void Object::clear() {
  forget();
  slots.clear();
  index.clear();
  elements.clear();
  proto.reset();
  script.reset();
  native = nullptr;
  slots.shrink_to_fit();
  elements.shrink_to_fit();
  nameBytes_ = 0;
  relayout();
  recount();
}

}  // namespace movie::avm1
