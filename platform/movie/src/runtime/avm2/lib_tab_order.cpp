// Keyboard focus by Tab: InteractiveObject.tabEnabled and tabIndex,
// DisplayObjectContainer.tabChildren, and the move from one object to the next, announced by
// FocusEvent.KEY_FOCUS_CHANGE (whose default the movie may prevent) before FOCUS_OUT and
// FOCUS_IN.
#include <algorithm>
#include <climits>
#include <optional>

#include "../display_object.h"
#include "../script_host.h"
#include "display.h"
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

const QString kTabEnabled = QStringLiteral("__tabEnabled"), kTabIndex = QStringLiteral("__tabIndex"),
              kTabChildren = QStringLiteral("__tabChildren");
// Tab order walks at most this many objects and this deep: a movie's lists may be huge.
constexpr std::size_t kMaxCandidates = 100000;
constexpr int kMaxNesting = 256;

ObjRef objectOfNode(const rt::DisplayObject& n) { return std::static_pointer_cast<Object>(n.as3.lock()); }

std::optional<Value> stored(const rt::DisplayObject& n, const QString& key) {
  const ObjRef o = objectOfNode(n);
  const Value* v = o ? o->dyn.find(key) : nullptr;
  return v ? std::optional<Value>(*v) : std::nullopt;
}

// The reference's defaults: buttons, input fields and sprites in button mode (a script's
// SimpleButton is one of those).
bool tabEnabled(const rt::DisplayObject& n) {
  if (auto v = stored(n, kTabEnabled)) return v->t == Value::T::Bool && v->b;
  switch (n.kind) {
    case rt::DisplayObject::Kind::Button:
      return true;
    case rt::DisplayObject::Kind::Text:
      return !static_cast<const rt::TextField&>(n).readOnly;
    case rt::DisplayObject::Kind::Clip:
      return n.buttonMode;
    case rt::DisplayObject::Kind::Leaf:
      break;
  }
  return false;
}

int tabIndex(const rt::DisplayObject& n) {
  const auto v = stored(n, kTabIndex);
  return v && v->t == Value::T::Int ? v->i : -1;
}

bool tabChildren(const rt::DisplayObject& n) {
  const auto v = stored(n, kTabChildren);
  return !v || v->t != Value::T::Bool || v->b;
}

struct Candidate {
  rt::DisplayObject* node;
  int index;         // tabIndex, -1 for none
  double top, left;  // stage twips of its box's corner, for reading order
};

// The visible interactive objects in tree order, with their stage boxes.
void collect(Vm& vm, rt::DisplayObject& n, const Matrix& toStage, int level, std::vector<Candidate>& out) {
  rt::MovieClip* c = n.asClip();
  if (!c || level > kMaxNesting) return;
  std::size_t& budget = vm.budgetRef();
  for (const auto& k : c->children) {
    if (out.size() >= kMaxCandidates || budget == 0) return;
    --budget;
    rt::DisplayObject& child = *k;
    if (!child.visibleValue) continue;
    const Matrix world = child.matrix().then(toStage);
    if (tabEnabled(child)) {
      Rect box;
      const bool drawn = vm.host.contentBounds(child, child.matrixValue.then(toStage), box);
      out.push_back({&child, tabIndex(child), drawn ? double(box.ymin) : world.ty,
                     drawn ? double(box.xmin) : world.tx});
    }
    if (tabChildren(child)) collect(vm, child, world, level + 1, out);
  }
}

Value getTabEnabled(Vm& vm, const Value& s, Args) {
  rt::DisplayObject* n = displayNodeOf(vm, s);
  return Value::boolean(n && tabEnabled(*n));
}
Value setTabEnabled(Vm& vm, const Value& s, Args a) {
  if (displayNodeOf(vm, s)) s.o->dyn.set(kTabEnabled, Value::boolean(vm.toBoolean(arg(a, 0))));
  return Value();
}
Value getTabIndex(Vm& vm, const Value& s, Args) {
  rt::DisplayObject* n = displayNodeOf(vm, s);
  return Value::integer(n ? tabIndex(*n) : -1);
}
Value setTabIndex(Vm& vm, const Value& s, Args a) {
  if (!displayNodeOf(vm, s)) return Value();
  const int i = vm.toInt(arg(a, 0));
  if (i < -1)
    vm.throwError(
        QStringLiteral("RangeError"),
        QStringLiteral("Error #2027: Parameter tabIndex must be a non-negative number; got %1.").arg(i),
        2027);
  s.o->dyn.set(kTabIndex, Value::integer(i));
  return Value();
}
Value getTabChildren(Vm& vm, const Value& s, Args) {
  if (s.isObject() && s.o == vm.stage) {
    const Value* v = s.o->dyn.find(kTabChildren);
    return Value::boolean(!v || v->t != Value::T::Bool || v->b);
  }
  rt::DisplayObject* n = displayNodeOf(vm, s);
  return Value::boolean(!n || tabChildren(*n));
}
Value setTabChildren(Vm& vm, const Value& s, Args a) {
  if (displayNodeOf(vm, s) || (s.isObject() && s.o == vm.stage))
    s.o->dyn.set(kTabChildren, Value::boolean(vm.toBoolean(arg(a, 0))));
  return Value();
}

}  // namespace

void installTabOrder(Vm& vm, Class* interactive, Class* container) {
  if (interactive) {
    vm.defineAccessor(interactive, QStringLiteral("tabEnabled"), getTabEnabled, setTabEnabled);
    vm.defineAccessor(interactive, QStringLiteral("tabIndex"), getTabIndex, setTabIndex);
  }
  if (container) vm.defineAccessor(container, QStringLiteral("tabChildren"), getTabChildren, setTabChildren);
}

void tabFocus(Vm& vm, bool backwards) {
  rt::MovieClip* top = vm.host.stageClip();
  if (!top) top = vm.host.rootClip();
  if (!top || !vm.stage) return;
  const Value* stageTabs = vm.stage->dyn.find(kTabChildren);
  if (stageTabs && stageTabs->t == Value::T::Bool && !stageTabs->b) return;
  std::vector<Candidate> all;
  collect(vm, *top, Matrix{}, 0, all);
  // Any object with a tabIndex makes the order the movie's own, of those objects alone;
  // otherwise it is reading order: rows from the top, each from the left.
  const bool custom = std::any_of(all.begin(), all.end(), [](const Candidate& c) { return c.index >= 0; });
  if (custom) {
    std::erase_if(all, [](const Candidate& c) { return c.index < 0; });
    std::stable_sort(all.begin(), all.end(),
                     [](const Candidate& a, const Candidate& b) { return a.index < b.index; });
  } else {
    std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
      return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
  }
  if (all.empty()) return;
  rt::DisplayObject* from = vm.host.focus();
  auto at = std::find_if(all.begin(), all.end(), [&](const Candidate& c) { return c.node == from; });
  std::size_t next;
  if (at == all.end())
    next = backwards ? all.size() - 1 : 0;
  else
    next = (std::size_t(at - all.begin()) + (backwards ? all.size() - 1 : 1)) % all.size();
  rt::DisplayObject* to = all[next].node;
  auto keep = to->shared_from_this();
  // The object that has the focus (else the stage) hears of the move first and may stop it.
  Class* c = vm.findClass(QStringLiteral("flash.events.FocusEvent"));
  auto ev = vm.newObject(c ? c : vm.cEvent);
  ev->text = QStringLiteral("keyFocusChange");
  ev->dyn.set(QStringLiteral("bubbles"), Value::boolean(true));
  ev->dyn.set(QStringLiteral("cancelable"), Value::boolean(true));
  ev->dyn.set(QStringLiteral("relatedObject"), Value::object(wrapNode(vm, *to)));
  ev->dyn.set(QStringLiteral("shiftKey"), Value::boolean(backwards));
  ev->dyn.set(QStringLiteral("keyCode"), Value::integer(9));
  ev->dyn.set(QStringLiteral("isRelatedObjectInaccessible"), Value::boolean(false));
  const Value target = from ? Value::object(wrapNode(vm, *from)) : Value::object(vm.stage);
  if (!dispatchOn(vm, target, Value::object(ev))) return;
  // A listener may have taken it off the stage.
  const rt::DisplayObject* up = to;
  for (int hops = 0; up && up != top && hops < 100000; ++hops) up = up->parent;
  if (up != top || to->removed) return;
  if (vm.host.focus() == from) vm.host.setFocus(to);
}

}  // namespace movie::avm2
