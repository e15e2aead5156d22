// MovieClipLoader: loadMovie with events for the clip that receives the movie. Handlers are
// looked up on every listener; the loader listens to itself from the start.
#include <cstdlib>

#include "../display_object.h"
#include "loading_classes.h"
#include "vm.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

namespace {

void broadcast(Vm& vm, const Value& loader, const char* event, const std::vector<Value>& args) {
  const Value list = vm.getMember(loader, "_listeners");
  if (!list.isObject() || !list.object()->isArray) return;
  const std::vector<Value> listeners = list.object()->elements;  // a handler may change the list
  for (const Value& l : listeners) callMethod(vm, l, event, args);
}

// A target names a clip, or a level by number or as "_levelN".
struct Where {
  std::shared_ptr<DisplayObject> clip;
  int level = -1;
};
Where whereOf(Vm& vm, const Value& target) {
  Where w;
  if (target.isClip()) {
    w.clip = target.clipPtr();
    if (MovieClip* mc = w.clip ? w.clip->asClip() : nullptr; mc && mc->level >= 0) {
      w.level = mc->level;
      w.clip = nullptr;
    }
    return w;
  }
  if (target.isNumber()) {
    const double n = target.rawNumber();
    if (n >= 0 && n <= 65535) w.level = static_cast<int>(n);
    return w;
  }
  const std::string path = vm.toString(target);
  if (path.size() > 6 && path.size() <= 11 && path.rfind("_level", 0) == 0 &&
      path.find_first_not_of("0123456789", 6) == std::string::npos) {
    w.level = std::atoi(path.c_str() + 6);
    return w;
  }
  w.clip = vm.host().resolvePath(*vm.host().root(), path);
  return w;
}

}  // namespace

void installMovieClipLoader(Vm& vm) {
  auto proto = defineClass(vm, "MovieClipLoader", [](Vm& v, const Value& self, std::vector<Value>&) {
    if (self.isObject()) v.setMember(self, "_listeners", Value(v.newArray({self})));
    return Value();
  });
  defineMethod(vm, proto, "addListener", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value list = v.getMember(self, "_listeners");
    const Value l = argAt(a, 0);
    if (!list.isObject() || !list.object()->isArray || !(l.isObject() || l.isClip())) return Value(false);
    auto& els = list.object()->elements;
    for (const Value& e : els)
      if (e.isObject() && l.isObject() && e.object() == l.object()) return Value(true);
    if (!v.arrayFits(els.size() + 1)) return Value(false);
    els.push_back(l);
    list.object()->recount();
    return Value(true);
  });
  defineMethod(vm, proto, "removeListener", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value list = v.getMember(self, "_listeners");
    const Value l = argAt(a, 0);
    if (!list.isObject() || !list.object()->isArray) return Value(false);
    auto& els = list.object()->elements;
    for (auto it = els.begin(); it != els.end(); ++it) {
      const bool same = (it->isObject() && l.isObject() && it->object() == l.object()) ||
                        (it->isClip() && l.isClip() && it->clipPtr() == l.clipPtr());
      if (same) {
        els.erase(it);
        list.object()->recount();
        return Value(true);
      }
    }
    return Value(false);
  });
  defineMethod(vm, proto, "loadClip", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const std::string url = v.toString(argAt(a, 0));
    const Where w = whereOf(v, argAt(a, 1));
    if (!self.isObject() || url.empty() || (!w.clip && w.level < 0)) return Value(false);
    if (w.clip && !w.clip->asClip()) return Value(false);
    auto& host = v.host();
    LoadRequest req;
    req.url = url;
    req.base = host.baseUrl(nullptr);
    const ObjectPtr loader = self.object();
    std::weak_ptr<DisplayObject> weak = w.clip;
    const int level = w.level;
    return Value(host.requestLoad(
        req, [&v, loader, weak, level, url](std::optional<std::vector<std::uint8_t>>& bytes) {
          auto& h = v.host();
          auto m = bytes ? h.acceptMovie(*bytes) : nullptr;
          // A level comes to be with its movie; the events of a failed load go to _level0 then.
          std::shared_ptr<MovieClip> clip = level >= 0 ? h.levelClip(level, m != nullptr)
                                                       : std::dynamic_pointer_cast<MovieClip>(weak.lock());
          if (!clip && level >= 0) clip = h.root();
          if (!clip || clip->removed) return;
          const Value target = Value::clip(clip);
          const Value me(loader);
          if (!bytes) {
            broadcast(v, me, "onLoadError", {target, Value("URLNotFound"), Value(0)});
            return;
          }
          const double size = static_cast<double>(bytes->size());
          broadcast(v, me, "onLoadStart", {target});
          broadcast(v, me, "onLoadProgress", {target, Value(size), Value(size)});
          broadcast(v, me, "onLoadComplete", {target, Value(0)});
          if (!m) {
            broadcast(v, me, "onLoadError", {target, Value("LoadNeverCompleted"), Value(0)});
            return;
          }
          h.showMovie(*clip, std::move(m), h.joinUrl(h.baseUrl(nullptr), url));
          // onLoadInit comes once the first frame's actions have run: behind them in the queue.
          h.queueMethod(clip, Value(v.newFunction([loader](Vm& vm2, const Value& t, std::vector<Value>&) {
                          broadcast(vm2, Value(loader), "onLoadInit", {t});
                          return Value();
                        })));
        }));
  });
  defineMethod(vm, proto, "unloadClip", [](Vm& v, const Value&, std::vector<Value>& a) {
    const Where w = whereOf(v, argAt(a, 0));
    std::shared_ptr<MovieClip> clip =
        w.level >= 0 ? v.host().levelClip(w.level, false) : std::dynamic_pointer_cast<MovieClip>(w.clip);
    if (!clip) return Value(false);
    v.host().unloadMovie(*clip);
    return Value(true);
  });
  defineMethod(vm, proto, "getProgress", [](Vm& v, const Value&, std::vector<Value>& a) {
    const Where w = whereOf(v, argAt(a, 0));
    std::shared_ptr<MovieClip> clip =
        w.level >= 0 ? v.host().levelClip(w.level, false) : std::dynamic_pointer_cast<MovieClip>(w.clip);
    auto out = v.newObject();
    const double n = clip && clip->loaded ? static_cast<double>(clip->loaded->bytes.size()) : 0;
    out->set(v.key("bytesLoaded"), "bytesLoaded", Value(n));
    out->set(v.key("bytesTotal"), "bytesTotal", Value(n));
    return Value(out);
  });
}

}  // namespace movie::avm1
