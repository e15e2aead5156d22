// LoadVars: variables loaded from and sent to a URL.
#include "../display_object.h"
#include "loading_classes.h"
#include "url_vars.h"
#include "vm.h"

namespace movie::avm1 {

namespace {

// The text of loaded bytes; undefined when the load failed.
Value textOf(Vm& vm, const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) return Value();
  return vm.makeString(std::string(bytes->begin(), bytes->end()));
}

// Sends `self`'s variables (or none) and hands the answer to receiver.onData.
bool startLoad(Vm& vm, const Value& self, const std::string& url, bool post, const Value& receiver) {
  if (!self.isObject() || url.empty()) return false;
  auto& host = vm.host();
  LoadRequest req;
  req.url = url;
  req.base = host.baseUrl(nullptr);
  if (post) {
    req.post = true;
    req.body = encodeVars(vm, *self.object(), true);
  }
  if (receiver.isObject()) vm.setMember(receiver, "loaded", Value(false));
  ObjectPtr target = receiver.isObject() ? receiver.object() : nullptr;
  return host.requestLoad(req, [&vm, target](std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!target) return;
    const Value t(target);
    if (bytes) {
      vm.setMember(t, "_bytesLoaded", Value(static_cast<double>(bytes->size())));
    }
    callMethod(vm, t, "onData", {textOf(vm, bytes)});
  });
}

}  // namespace

void installLoadVars(Vm& vm) {
  auto proto = defineClass(vm, "LoadVars", [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  defineMethod(vm, proto, "load", [](Vm& v, const Value& self, std::vector<Value>& a) {
    return Value(startLoad(v, self, v.toString(argAt(a, 0)), false, self));
  });
  // sendAndLoad(url, target[, method]): POST unless the method says GET.
  defineMethod(vm, proto, "sendAndLoad", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const bool get = a.size() > 2 && v.toString(a[2]) == "GET";
    std::string url = v.toString(argAt(a, 0));
    if (get && self.isObject()) {
      const std::string vars = encodeVars(v, *self.object(), true);
      if (!vars.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + vars;
    }
    return Value(startLoad(v, self, url, !get, argAt(a, 1)));
  });
  // send(url[, target[, method]]): a page opened with the variables, as getURL opens pages. A
  // page handed to the system's browser cannot be posted, so the variables go in its address
  // whatever the method.
  defineMethod(vm, proto, "send", [](Vm& v, const Value& self, std::vector<Value>& a) {
    std::string url = v.toString(argAt(a, 0));
    if (!self.isObject() || url.empty()) return Value(false);
    const std::string vars = encodeVars(v, *self.object(), true);
    if (!vars.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + vars;
    v.host().getUrl(url, a.size() > 1 ? v.toString(a[1]) : std::string("_self"), 0, nullptr);
    return Value(true);
  });
  defineMethod(vm, proto, "decode", [](Vm& v, const Value& self, std::vector<Value>& a) {
    if (self.isObject()) decodeVarsInto(v, self, v.toString(argAt(a, 0)));
    return Value();
  });
  defineMethod(vm, proto, "toString", [](Vm& v, const Value& self, std::vector<Value>&) {
    return self.isObject() ? v.makeString(encodeVars(v, *self.object(), true)) : Value("");
  });
  // The default onData: decode what came, then onLoad(success).
  defineMethod(vm, proto, "onData", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value src = argAt(a, 0);
    if (src.isUndefined()) {
      callMethod(v, self, "onLoad", {Value(false)});
    } else {
      decodeVarsInto(v, self, v.toString(src));
      v.setMember(self, "loaded", Value(true));
      callMethod(v, self, "onLoad", {Value(true)});
    }
    return Value();
  });
  defineMethod(vm, proto, "getBytesLoaded", [](Vm& v, const Value& self, std::vector<Value>&) {
    return v.getMember(self, "_bytesLoaded");
  });
  defineMethod(vm, proto, "getBytesTotal", [](Vm& v, const Value& self, std::vector<Value>&) {
    return v.getMember(self, "_bytesLoaded");
  });
  proto->set(vm.key("contentType"), "contentType", Value("application/x-www-form-urlencoded"));
}

}  // namespace movie::avm1
