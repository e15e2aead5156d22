// The display tree's own bookkeeping: children by depth and by name.
#include "display_object.h"

#include <algorithm>

namespace movie::rt {

std::shared_ptr<DisplayObject> MovieClip::childAt(int d) const {
  auto it = std::lower_bound(children.begin(), children.end(), d,
                             [](const auto& c, int v) { return c->depthValue < v; });
  return it != children.end() && (*it)->depthValue == d ? *it : nullptr;
}

namespace {
std::string folded(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}
}  // namespace

std::shared_ptr<DisplayObject> MovieClip::childNamed(const std::string& n, bool foldCase) const {
  auto it = byName_.find(folded(n));
  if (it == byName_.end()) return nullptr;
  for (const auto& [depth, c] : it->second)
    if (foldCase || c->name == n) return c->shared_from_this();
  return nullptr;
}

void MovieClip::index(DisplayObject& child) {
  ++namesChanged_;
  child.indexedAs = folded(child.name);
  byName_[child.indexedAs][child.depthValue] = &child;
}

void MovieClip::unindex(DisplayObject& child) {
  ++namesChanged_;
  auto it = byName_.find(child.indexedAs);
  if (it == byName_.end()) return;
  auto at = it->second.find(child.depthValue);
  if (at != it->second.end() && at->second == &child) it->second.erase(at);
  if (it->second.empty()) byName_.erase(it);
}

void MovieClip::insert(std::shared_ptr<DisplayObject> obj) {
  auto it = std::lower_bound(children.begin(), children.end(), obj->depthValue,
                             [](const auto& c, int v) { return c->depthValue < v; });
  if (it != children.end() && (*it)->depthValue == obj->depthValue) {
    unindex(**it);
    index(*obj);
    *it = std::move(obj);
  } else {
    index(*obj);
    children.insert(it, std::move(obj));
  }
}

std::shared_ptr<DisplayObject> MovieClip::take(int d) {
  auto it = std::lower_bound(children.begin(), children.end(), d,
                             [](const auto& c, int v) { return c->depthValue < v; });
  if (it == children.end() || (*it)->depthValue != d) return nullptr;
  auto obj = std::move(*it);
  children.erase(it);
  unindex(*obj);
  return obj;
}

void MovieClip::rename(DisplayObject& child, std::string n) {
  const bool inList = childAt(child.depthValue).get() == &child;
  if (inList) unindex(child);
  child.name = std::move(n);
  if (inList) index(child);
}

void setName(DisplayObject& obj, std::string name) {
  if (MovieClip* p = obj.parent ? obj.parent->asClip() : nullptr)
    p->rename(obj, std::move(name));
  else
    obj.name = std::move(name);
}

}  // namespace movie::rt
