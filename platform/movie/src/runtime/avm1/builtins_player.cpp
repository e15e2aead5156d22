// Globals that reach the player: timers, the keyboard, the size of the stage, event sounds.
#include <cmath>

#include "../display_object.h"
#include "../stage_view.h"
#include "lib.h"
#include "vm.h"

namespace movie::avm1 {

using lib::arg;

// setInterval, setTimeout and their clear functions.
void Vm::installTimers() {
  auto timer = [](bool once) {
    return [once](Vm& v, const Value&, std::vector<Value>& a) {
      // setInterval(function, ms, args...) or setInterval(object, "method", ms, args...)
      if (a.empty()) return Value();
      const bool method = a.size() >= 2 && a[1].isString() && !a[0].isUndefined();
      const std::size_t at = method ? 2 : 1;
      Value fn = method ? a[1] : a[0];
      Value self = method ? a[0] : Value();
      if (!method && !(fn.isObject() && fn.object()->isFunction())) return Value();
      const double ms = v.toNumber(arg(a, at));
      std::vector<Value> rest(a.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1, a.size())), a.end());
      const int id = v.host().addInterval(fn, self, std::move(rest), std::isfinite(ms) ? ms : 0, once);
      return id ? Value(static_cast<double>(id)) : Value();
    };
  };
  def(global_, "setInterval", timer(false));
  def(global_, "setTimeout", timer(true));
  auto clear = [](Vm& v, const Value&, std::vector<Value>& a) {
    v.host().clearInterval(clampToInt(v.toNumber(arg(a, 0))));
    return Value();
  };
  def(global_, "clearInterval", clear);
  def(global_, "clearTimeout", clear);
}

// Key: the state of the keyboard, listeners, key codes.
void Vm::installKey() {
  auto keyObj = newObject();
  global_->set(key("Key"), "Key", Value(keyObj));
  def(keyObj, "isDown", [](Vm& v, const Value&, std::vector<Value>& a) {
    return Value(v.host().keyIsDown(clampToInt(v.toNumber(arg(a, 0)))));
  });
  def(keyObj, "getCode", [](Vm& v, const Value&, std::vector<Value>&) {
    return Value(static_cast<double>(v.host().lastKey()));
  });
  def(keyObj, "getAscii", [](Vm& v, const Value&, std::vector<Value>&) {
    return Value(static_cast<double>(v.host().lastAscii()));
  });
  def(keyObj, "addListener", [](Vm& v, const Value&, std::vector<Value>& a) {
    if (!arg(a, 0).isObject()) return Value();
    auto& l = v.keyListeners;
    std::erase_if(l,
                  [&](const std::weak_ptr<Object>& w) { return w.expired() || w.lock() == a[0].object(); });
    if (l.size() < 1000) l.push_back(a[0].object());
    return Value();
  });
  def(keyObj, "removeListener", [](Vm& v, const Value&, std::vector<Value>& a) {
    auto& l = v.keyListeners;
    const auto before = l.size();
    std::erase_if(l, [&](const std::weak_ptr<Object>& w) {
      return w.expired() || (arg(a, 0).isObject() && w.lock() == a[0].object());
    });
    return Value(l.size() != before);
  });
  const std::pair<const char*, int> keyCodes[] = {
      {"BACKSPACE", 8}, {"TAB", 9},    {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17}, {"CAPSLOCK", 20},
      {"ESCAPE", 27},   {"SPACE", 32}, {"PGUP", 33},  {"PGDN", 34},  {"END", 35},     {"HOME", 36},
      {"LEFT", 37},     {"UP", 38},    {"RIGHT", 39}, {"DOWN", 40},  {"INSERT", 45},  {"DELETEKEY", 46}};
  for (auto [n, c] : keyCodes) keyObj->set(key(n), n, Value(static_cast<double>(c)));
}

// Stage: its size (the movie's, or the view's under "noScale") and how it fits the view,
// both kept by the player.
void Vm::installStage() {
  auto stage = newObject();
  global_->set(key("Stage"), "Stage", Value(stage));
  auto property = [&](const char* name, NativeFn get, NativeFn set) {
    auto acc = newObject();
    acc->isAccessor = true;
    acc->proto.reset();
    acc->set("get", "get", Value(newFunction(std::move(get))));
    if (set) acc->set("set", "set", Value(newFunction(std::move(set))));
    stage->set(key(name), name, Value(acc));
    stage->findSlot(key(name))->flags |= Object::kDontDelete;
  };
  property(
      "width", [](Vm& v, const Value&, std::vector<Value>&) { return Value(v.host().stageWidth()); },
      nullptr);
  property(
      "height", [](Vm& v, const Value&, std::vector<Value>&) { return Value(v.host().stageHeight()); },
      nullptr);
  property(
      "scaleMode",
      [](Vm& v, const Value&, std::vector<Value>&) {
        return Value(std::string(rt::scaleModeName(v.host().stageView().mode)));
      },
      // Any other name is the default, "showAll".
      [](Vm& v, const Value&, std::vector<Value>& a) {
        StageView view = v.host().stageView();
        view.mode = rt::scaleModeNamed(v.toString(arg(a, 0))).value_or(ScaleMode::ShowAll);
        v.host().setStageView(view);
        return Value();
      });
  property(
      "align",
      [](Vm& v, const Value&, std::vector<Value>&) {
        return Value(rt::alignName(v.host().stageView().align));
      },
      [](Vm& v, const Value&, std::vector<Value>& a) {
        StageView view = v.host().stageView();
        view.align = rt::alignNamed(v.toString(arg(a, 0)));
        v.host().setStageView(view);
        return Value();
      });
}

// Sound: exported sounds started by script.
void Vm::installSound() {
  auto soundProto = newObject();
  ctor("Sound", soundProto, [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  def(soundProto, "attachSound", [](Vm& v, const Value& self, std::vector<Value>& a) {
    if (self.isObject()) self.object()->set("__sound__", "__sound__", Value(v.toString(arg(a, 0))));
    return Value();
  });
  def(soundProto, "stop", [](Vm& v, const Value&, std::vector<Value>&) {
    v.host().stopAllSounds();
    return Value();
  });
}

}  // namespace movie::avm1
