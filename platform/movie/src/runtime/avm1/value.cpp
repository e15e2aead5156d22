#include "value.h"

#include "../display_object.h"

namespace movie::avm1 {

Value Value::clip(const std::shared_ptr<rt::DisplayObject>& c) {
  Value v;
  if (!c) return v;
  v.type_ = Type::Clip;
  v.clip_ = c;
  return v;
}

const Value* Object::findOwn(const std::string& key) const {
  auto it = index.find(key);
  return it == index.end() ? nullptr : &slots[it->second].value;
}

Value* Object::findOwnMut(const std::string& key) {
  auto it = index.find(key);
  return it == index.end() ? nullptr : &slots[it->second].value;
}

void Object::set(const std::string& key, const std::string& name, Value v) {
  auto it = index.find(key);
  if (it != index.end()) {
    slots[it->second].value = std::move(v);
    return;
  }
  index.emplace(key, slots.size());
  slots.push_back({name, std::move(v)});
}

bool Object::remove(const std::string& key) {
  auto it = index.find(key);
  if (it == index.end()) return false;
  const std::size_t at = it->second;
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(at));
  index.erase(it);
  for (auto& [k, i] : index)
    if (i > at) --i;
  return true;
}

void Object::clear() {
  slots.clear();
  index.clear();
  elements.clear();
  proto.reset();
  script.reset();
  native = nullptr;
}

}  // namespace movie::avm1
