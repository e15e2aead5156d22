// The player as scripts see it: System.capabilities, the Stage object's settings and
// listeners, and the Mouse object (hide, show, listeners told of mouse events).
#include <algorithm>

#include "../display_object.h"
#include "lib.h"

namespace movie::avm1 {

using lib::arg;
using lib::define;

namespace {

constexpr std::size_t kMaxListeners = 1000;

// Listener lists live on their broadcaster, as a hidden array.
ObjectPtr listenersOf(Vm& v, const ObjectPtr& owner) {
  const Value* l = owner->findOwn("__listeners__");
  if (l && l->isObject()) return l->object();
  auto list = v.newArray();
  owner->set("__listeners__", "__listeners__", Value(list));
  owner->findSlot("__listeners__")->flags |= Object::kDontEnum;
  return list;
}

void addListenerMethods(Vm& vm, const ObjectPtr& owner) {
  define(vm, owner, "addListener", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value l = arg(a, 0);
    if (!self.isObject() || !(l.isObject() || l.isClip())) return Value(false);
    auto list = listenersOf(v, self.object());
    auto& el = list->elements;
    std::erase_if(el, [&](const Value& x) {
      return x.isObject() ? l.isObject() && x.object() == l.object()
                          : x.isClip() && l.isClip() && x.clipPtr() == l.clipPtr();
    });
    if (el.size() >= kMaxListeners) return Value(false);
    el.push_back(l);
    list->recount();
    return Value(true);
  });
  define(vm, owner, "removeListener", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value l = arg(a, 0);
    if (!self.isObject()) return Value(false);
    auto list = listenersOf(v, self.object());
    const auto before = list->elements.size();
    std::erase_if(list->elements, [&](const Value& x) {
      return x.isObject() ? l.isObject() && x.object() == l.object()
                          : x.isClip() && l.isClip() && x.clipPtr() == l.clipPtr();
    });
    list->recount();
    return Value(list->elements.size() != before);
  });
}

}  // namespace

void broadcastToListeners(Vm& vm, const char* broadcaster, const char* method) {
  ObjectPtr owner = lib::global(vm, broadcaster);
  if (!owner) return;
  const Value* l = owner->findOwn("__listeners__");
  if (!l || !l->isObject()) return;
  // A copy: a listener may remove itself or others while it is told.
  const std::vector<Value> list = l->object()->elements;
  for (const Value& x : list) {
    Value fn = vm.getMember(x, method);
    if (fn.isObject() && fn.object()->isFunction()) vm.call(fn, x, {});
  }
}

namespace {

// System and its capabilities.
void installSystemObject(Vm& vm) {
  // System.capabilities: this player on a Linux desktop.
  ObjectPtr system = lib::global(vm, "System");
  if (!system) {
    system = vm.newObject();
    vm.global()->set(vm.key("System"), "System", Value(system));
  }
  auto caps = vm.newObject();
  system->set(vm.key("capabilities"), "capabilities", Value(caps));
  const std::string version = "LNX 9,0,0,0";
  const std::pair<const char*, Value> values[] = {{"version", Value(version)},
                                                  {"os", Value("Linux")},
                                                  {"manufacturer", Value("Vellory Linux")},
                                                  {"playerType", Value("StandAlone")},
                                                  {"language", Value("ru")},
                                                  {"screenResolutionX", Value(1920)},
                                                  {"screenResolutionY", Value(1080)},
                                                  {"screenDPI", Value(96)},
                                                  {"screenColor", Value("color")},
                                                  {"pixelAspectRatio", Value(1)},
                                                  {"hasAudio", Value(true)},
                                                  {"hasMP3", Value(true)},
                                                  {"hasAudioEncoder", Value(false)},
                                                  {"hasVideoEncoder", Value(false)},
                                                  {"hasEmbeddedVideo", Value(true)},
                                                  {"hasStreamingAudio", Value(true)},
                                                  {"hasStreamingVideo", Value(false)},
                                                  {"hasPrinting", Value(false)},
                                                  {"hasScreenBroadcast", Value(false)},
                                                  {"hasScreenPlayback", Value(false)},
                                                  {"hasAccessibility", Value(false)},
                                                  {"isDebugger", Value(false)},
                                                  {"localFileReadDisable", Value(false)},
                                                  {"avHardwareDisable", Value(true)},
                                                  {"windowlessDisable", Value(true)},
                                                  {"hasIME", Value(false)},
                                                  {"hasTLS", Value(true)}};
  for (const auto& [name, value] : values) lib::constant(vm, caps, name, value);
  for (auto& s : caps->slots) s.flags |= Object::kReadOnly;
  if (!vm.global()->findOwn(vm.key("$version"))) lib::constant(vm, vm.global(), "$version", Value(version));
  define(vm, vm.global(), "getVersion",
         [version](Vm&, const Value&, std::vector<Value>&) { return Value(version); });
}

// Stage: scale and align settings, listeners.
void installStageObject(Vm& vm) {
  // Stage: its size and fitting are the player's (installStage); listeners hear onResize.
  if (ObjectPtr stage = lib::global(vm, "Stage")) {
    lib::constant(vm, stage, "showMenu", Value(true));
    addListenerMethods(vm, stage);
  }
}

// Mouse: show, hide, listeners.
void installMouseObject(Vm& vm) {
  // Mouse
  auto mouse = vm.newObject();
  vm.global()->set(vm.key("Mouse"), "Mouse", Value(mouse));
  addListenerMethods(vm, mouse);
  auto visibility = [](bool show) {
    return [show](Vm& v, const Value&, std::vector<Value>&) {
      const bool was = v.host().setCursorShown(show);
      return Value(was ? 1 : 0);
    };
  };
  define(vm, mouse, "show", visibility(true));
  define(vm, mouse, "hide", visibility(false));
}

}  // namespace

void installSystemLib(Vm& vm) {
  installSystemObject(vm);
  installStageObject(vm);
  installMouseObject(vm);
}

}  // namespace movie::avm1
