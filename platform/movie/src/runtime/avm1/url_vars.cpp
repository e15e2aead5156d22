#include "url_vars.h"

#include "vm.h"

namespace movie::avm1 {

std::string urlEscape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string urlUnescape(const std::string& s) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && val(s[i + 1]) >= 0 && val(s[i + 2]) >= 0) {
      out += static_cast<char>(val(s[i + 1]) * 16 + val(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string encodeVars(Vm& vm, const Object& obj, bool loadState) {
  std::string out;
  for (const auto& slot : obj.slots) {
    const Value& v = slot.value;
    if (v.isObject() && v.object() && v.object()->isFunction()) continue;
    if (loadState && (slot.name == "loaded" || slot.name == "_bytesLoaded")) continue;
    if (out.size() > kMaxStringBytes) return {};
    if (!out.empty()) out += '&';
    out += urlEscape(slot.name) + '=' + urlEscape(vm.toString(v));
  }
  vm.spend(out.size() / 1024);
  return out;
}

void decodeVarsInto(Vm& vm, const Value& target, const std::string& text) {
  if (text.size() > kMaxStringBytes) {
    vm.warnOnce("loaded variables too long", "movie: loaded variables longer than 16 MiB; not read");
    return;
  }
  std::size_t at = 0;
  while (at <= text.size() && !vm.exhausted()) {
    std::size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    at = end + 1;
    vm.spend(1 + pair.size() / 1024);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string name = urlUnescape(pair.substr(0, eq));
    if (name.empty()) continue;
    const std::string value = eq == std::string::npos ? std::string() : urlUnescape(pair.substr(eq + 1));
    vm.setMember(target, name, vm.makeString(value));
  }
}

}  // namespace movie::avm1
