// XML and XMLNode: a document tree of script objects with the reference's properties
// (nodeType, nodeName, nodeValue, attributes, childNodes, firstChild, lastChild, siblings,
// parentNode), parsed from text or loaded, and written back with toString().
#include "../display_object.h"
#include "loading_classes.h"
#include "strings.h"
#include "vm.h"

namespace movie::avm1 {

namespace {

constexpr int kMaxXmlNesting = 256;  // deeper elements end the parse (status -6)

ObjectPtr objectOf(Vm& vm, const Value& obj, const char* name) {
  const Value v = vm.getMember(obj, name);
  return v.isObject() ? v.object() : nullptr;
}

// A new node of `type` (1 element, 3 text) with the node prototype.
ObjectPtr makeNode(Vm& vm, const ObjectPtr& proto, int type, const Value& name, const Value& value) {
  auto n = vm.newObject();
  if (proto) n->proto = proto;
  const Value node(n);
  vm.setMember(node, "nodeType", Value(type));
  vm.setMember(node, "nodeName", name);
  vm.setMember(node, "nodeValue", value);
  vm.setMember(node, "attributes", Value(vm.newObject()));
  vm.setMember(node, "childNodes", Value(vm.newArray()));
  for (const char* link : {"parentNode", "firstChild", "lastChild", "previousSibling", "nextSibling"})
    vm.setMember(node, link, Value::null());
  return n;
}

// Appends `child` under `parent`, keeping every link true in constant time.
bool append(Vm& vm, const ObjectPtr& parent, const ObjectPtr& child) {
  const ObjectPtr kids = objectOf(vm, Value(parent), "childNodes");
  if (!kids || !kids->isArray || !vm.arrayFits(kids->elements.size() + 1)) return false;
  const Value p(parent), c(child);
  const Value last = vm.getMember(p, "lastChild");
  vm.setMember(c, "parentNode", p);
  vm.setMember(c, "previousSibling", last.isObject() ? last : Value::null());
  vm.setMember(c, "nextSibling", Value::null());
  if (last.isObject())
    vm.setMember(last, "nextSibling", c);
  else
    vm.setMember(p, "firstChild", c);
  vm.setMember(p, "lastChild", c);
  kids->elements.push_back(c);
  kids->recount();
  return true;
}

// Takes `child` out of its parent's list and links its neighbours.
void detachNode(Vm& vm, const ObjectPtr& child) {
  const Value c(child);
  const Value parent = vm.getMember(c, "parentNode");
  if (!parent.isObject()) return;
  const Value prev = vm.getMember(c, "previousSibling"), next = vm.getMember(c, "nextSibling");
  if (prev.isObject())
    vm.setMember(prev, "nextSibling", next.isObject() ? next : Value::null());
  else
    vm.setMember(parent, "firstChild", next.isObject() ? next : Value::null());
  if (next.isObject())
    vm.setMember(next, "previousSibling", prev.isObject() ? prev : Value::null());
  else
    vm.setMember(parent, "lastChild", prev.isObject() ? prev : Value::null());
  if (const ObjectPtr kids = objectOf(vm, parent, "childNodes"); kids && kids->isArray) {
    std::erase_if(kids->elements, [&](const Value& v) { return v.isObject() && v.object() == child; });
    kids->recount();
  }
  for (const char* link : {"parentNode", "previousSibling", "nextSibling"})
    vm.setMember(c, link, Value::null());
}

std::string decodeEntities(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    if (semi == std::string::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    const std::string e = s.substr(i + 1, semi - i - 1);
    std::string rep;
    if (e == "lt")
      rep = "<";
    else if (e == "gt")
      rep = ">";
    else if (e == "amp")
      rep = "&";
    else if (e == "quot")
      rep = "\"";
    else if (e == "apos")
      rep = "'";
    else if (e.size() > 1 && e[0] == '#') {
      char* end = nullptr;
      const bool hex = e[1] == 'x' || e[1] == 'X';
      const unsigned long cp = std::strtoul(e.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
      if (end && *end == 0 && cp > 0 && cp <= 0x10FFFF) rep = encodeUtf8(static_cast<std::uint32_t>(cp));
    }
    if (rep.empty()) {
      out += s[i];
      continue;
    }
    out += rep;
    i = semi;
  }
  return out;
}

std::string escapeText(const std::string& s, bool attribute) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Parses `text` into the children of `doc`; returns the reference's status code.
int parse(Vm& vm, const ObjectPtr& doc, const ObjectPtr& nodeProto, const std::string& text) {
  const bool ignoreWhite = vm.toBool(vm.getMember(Value(doc), "ignoreWhite"));
  std::vector<ObjectPtr> open{doc};
  std::size_t i = 0;
  auto addText = [&](const std::string& raw, bool cdata) -> bool {
    if (raw.empty() || (ignoreWhite && !cdata && isBlank(raw))) return true;
    auto n = makeNode(vm, nodeProto, 3, Value::null(), vm.makeString(cdata ? raw : decodeEntities(raw)));
    return append(vm, open.back(), n);
  };
  while (i < text.size()) {
    vm.spend(1);
    if (vm.exhausted() || vm.heapFull()) return -7;
    const std::size_t lt = text.find('<', i);
    if (lt != i) {
      if (!addText(text.substr(i, lt == std::string::npos ? std::string::npos : lt - i), false)) return -7;
      if (lt == std::string::npos) break;
      i = lt;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      const std::size_t e = text.find("-->", i + 4);
      if (e == std::string::npos) return -5;
      i = e + 3;
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t e = text.find("]]>", i + 9);
      if (e == std::string::npos) return -2;
      if (!addText(text.substr(i + 9, e - i - 9), true)) return -7;
      i = e + 3;
    } else if (text.compare(i, 2, "<?") == 0) {
      const std::size_t e = text.find("?>", i + 2);
      if (e == std::string::npos) return -3;
      vm.setMember(Value(doc), "xmlDecl", vm.makeString(text.substr(i, e + 2 - i)));
      i = e + 2;
    } else if (text.compare(i, 2, "<!") == 0) {
      const std::size_t e = text.find('>', i + 2);
      if (e == std::string::npos) return -4;
      vm.setMember(Value(doc), "docTypeDecl", vm.makeString(text.substr(i, e + 1 - i)));
      i = e + 1;
    } else if (text.compare(i, 2, "</") == 0) {
      const std::size_t e = text.find('>', i + 2);
      if (e == std::string::npos) return -6;
      std::string name = text.substr(i + 2, e - i - 2);
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      if (open.size() == 1) return -10;
      if (vm.toString(vm.getMember(Value(open.back()), "nodeName")) != name) return -9;
      open.pop_back();
      i = e + 1;
    } else {
      // A start tag: name, attributes, then ">" or "/>".
      std::size_t j = i + 1;
      auto isNameEnd = [&](char c) {
        return std::isspace(static_cast<unsigned char>(c)) || c == '>' || c == '/';
      };
      while (j < text.size() && !isNameEnd(text[j])) ++j;
      const std::string name = text.substr(i + 1, j - i - 1);
      if (name.empty() || j >= text.size()) return -6;
      auto el = makeNode(vm, nodeProto, 1, vm.makeString(name), Value::null());
      const Value attrs = vm.getMember(Value(el), "attributes");
      bool closed = false;
      for (;;) {
        while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j >= text.size()) return -6;
        if (text[j] == '>') {
          ++j;
          break;
        }
        if (text.compare(j, 2, "/>") == 0) {
          j += 2;
          closed = true;
          break;
        }
        const std::size_t eq = text.find('=', j);
        if (eq == std::string::npos) return -6;
        std::string an = text.substr(j, eq - j);
        while (!an.empty() && std::isspace(static_cast<unsigned char>(an.back()))) an.pop_back();
        std::size_t q = eq + 1;
        while (q < text.size() && std::isspace(static_cast<unsigned char>(text[q]))) ++q;
        if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) return -8;
        const std::size_t qe = text.find(text[q], q + 1);
        if (qe == std::string::npos) return -8;
        if (an.empty()) return -6;
        vm.setMember(attrs, an, vm.makeString(decodeEntities(text.substr(q + 1, qe - q - 1))));
        j = qe + 1;
      }
      if (!append(vm, open.back(), el)) return -7;
      if (!closed) {
        if (static_cast<int>(open.size()) > kMaxXmlNesting) return -6;
        open.push_back(el);
      }
      i = j;
    }
  }
  return open.size() == 1 ? 0 : -9;
}

void write(Vm& vm, const Value& node, std::string& out, int depth) {
  if (depth > kMaxXmlNesting || out.size() > kMaxStringBytes || vm.exhausted()) return;
  vm.spend(1);
  const double type = vm.toNumber(vm.getMember(node, "nodeType"));
  if (type == 3) {
    out += escapeText(vm.toString(vm.getMember(node, "nodeValue")), false);
    return;
  }
  const Value nameV = vm.getMember(node, "nodeName");
  const bool named = !nameV.isNull() && !nameV.isUndefined();
  const std::string name = named ? vm.toString(nameV) : std::string();
  if (named) {
    out += '<' + name;
    if (const ObjectPtr attrs = objectOf(vm, node, "attributes"))
      for (const auto& slot : attrs->slots)
        out += ' ' + slot.name + "=\"" + escapeText(vm.toString(slot.value), true) + '"';
  }
  const ObjectPtr kids = objectOf(vm, node, "childNodes");
  const bool empty = !kids || kids->elements.empty();
  if (named && empty) {
    out += " />";
    return;
  }
  if (named) out += '>';
  if (kids) {
    const std::vector<Value> list = kids->elements;
    for (const Value& k : list)
      if (k.isObject()) write(vm, k, out, depth + 1);
  }
  if (named) out += "</" + name + '>';
}

ObjectPtr cloneNode(Vm& vm, const ObjectPtr& proto, const Value& node, bool deep, int depth) {
  const int type = static_cast<int>(vm.toNumber(vm.getMember(node, "nodeType")));
  auto copy = makeNode(vm, proto, type, vm.getMember(node, "nodeName"), vm.getMember(node, "nodeValue"));
  if (const ObjectPtr attrs = objectOf(vm, node, "attributes")) {
    const Value to = vm.getMember(Value(copy), "attributes");
    for (const auto& slot : attrs->slots) vm.setMember(to, slot.name, slot.value);
  }
  if (deep && depth < kMaxXmlNesting && !vm.heapFull())
    if (const ObjectPtr kids = objectOf(vm, node, "childNodes")) {
      const std::vector<Value> list = kids->elements;
      for (const Value& k : list)
        if (k.isObject()) append(vm, copy, cloneNode(vm, proto, k, true, depth + 1));
    }
  return copy;
}

}  // namespace

void installXml(Vm& vm) {
  auto nodeProto = defineClass(vm, "XMLNode", [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  // new XMLNode(type, value): the reference's constructor fills the object it is given.
  const Value nodeCtor = vm.getMember(Value(vm.global()), "XMLNode");
  std::weak_ptr<Object> weakNodeProto = nodeProto;
  nodeCtor.object()->native = [weakNodeProto](Vm& v, const Value& self, std::vector<Value>& a) {
    if (!self.isObject()) return Value();
    const int type = static_cast<int>(v.toNumber(argAt(a, 0)));
    auto tmp = makeNode(v, weakNodeProto.lock(), type == 3 ? 3 : 1, type == 3 ? Value::null() : argAt(a, 1),
                        type == 3 ? argAt(a, 1) : Value::null());
    for (const auto& slot : tmp->slots) self.object()->set(v.key(slot.name), slot.name, slot.value);
    return Value();
  };
  defineMethod(vm, nodeProto, "appendChild", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value c = argAt(a, 0);
    if (!self.isObject() || !c.isObject() || c.object() == self.object()) return Value();
    // A node that holds the parent cannot go under it: the tree would loop.
    for (Value up = self; up.isObject(); up = v.getMember(up, "parentNode"))
      if (up.object() == c.object()) return Value();
    detachNode(v, c.object());
    append(v, self.object(), c.object());
    return Value();
  });
  defineMethod(vm, nodeProto, "insertBefore", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value c = argAt(a, 0), before = argAt(a, 1);
    if (!self.isObject() || !c.isObject() || !before.isObject() || c.object() == before.object())
      return Value();
    for (Value up = self; up.isObject(); up = v.getMember(up, "parentNode"))
      if (up.object() == c.object()) return Value();
    const ObjectPtr kids = objectOf(v, self, "childNodes");
    if (!kids) return Value();
    detachNode(v, c.object());
    // Rebuild the list with the node in place; the links follow from the order.
    std::vector<Value> list = kids->elements;
    for (const Value& k : list)
      if (k.isObject()) detachNode(v, k.object());
    bool placed = false;
    for (const Value& k : list) {
      if (!k.isObject()) continue;
      if (k.object() == before.object()) {
        append(v, self.object(), c.object());
        placed = true;
      }
      append(v, self.object(), k.object());
    }
    if (!placed) append(v, self.object(), c.object());
    return Value();
  });
  defineMethod(vm, nodeProto, "removeNode", [](Vm& v, const Value& self, std::vector<Value>&) {
    if (self.isObject()) detachNode(v, self.object());
    return Value();
  });
  defineMethod(vm, nodeProto, "hasChildNodes", [](Vm& v, const Value& self, std::vector<Value>&) {
    const ObjectPtr kids = objectOf(v, self, "childNodes");
    return Value(kids && !kids->elements.empty());
  });
  defineMethod(vm, nodeProto, "cloneNode", [weakNodeProto](Vm& v, const Value& self, std::vector<Value>& a) {
    if (!self.isObject()) return Value();
    return Value(cloneNode(v, weakNodeProto.lock(), self, v.toBool(argAt(a, 0)), 0));
  });
  defineMethod(vm, nodeProto, "toString", [](Vm& v, const Value& self, std::vector<Value>&) {
    std::string out;
    if (self.isObject()) {
      for (const char* decl : {"xmlDecl", "docTypeDecl"}) {
        const Value d = v.getMember(self, decl);
        if (d.isString()) out += d.rawString();
      }
      write(v, self, out, 0);
    }
    return v.makeString(std::move(out));
  });

  auto xmlProto = defineClass(vm, "XML", [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  xmlProto->proto = nodeProto;
  const Value xmlCtor = vm.getMember(Value(vm.global()), "XML");
  xmlCtor.object()->native = [weakNodeProto](Vm& v, const Value& self, std::vector<Value>& a) {
    if (!self.isObject()) return Value();
    auto tmp = makeNode(v, nullptr, 1, Value::null(), Value::null());
    for (const auto& slot : tmp->slots) self.object()->set(v.key(slot.name), slot.name, slot.value);
    if (!a.empty())
      v.setMember(self, "status", Value(parse(v, self.object(), weakNodeProto.lock(), v.toString(a[0]))));
    return Value();
  };
  defineMethod(vm, xmlProto, "parseXML", [weakNodeProto](Vm& v, const Value& self, std::vector<Value>& a) {
    if (!self.isObject()) return Value();
    if (const ObjectPtr kids = objectOf(v, self, "childNodes")) {
      const std::vector<Value> list = kids->elements;
      for (const Value& k : list)
        if (k.isObject()) detachNode(v, k.object());
    }
    v.setMember(self, "status",
                Value(parse(v, self.object(), weakNodeProto.lock(), v.toString(argAt(a, 0)))));
    return Value();
  });
  defineMethod(vm, xmlProto, "createElement", [weakNodeProto](Vm& v, const Value&, std::vector<Value>& a) {
    return Value(makeNode(v, weakNodeProto.lock(), 1, v.makeString(v.toString(argAt(a, 0))), Value::null()));
  });
  defineMethod(vm, xmlProto, "createTextNode", [weakNodeProto](Vm& v, const Value&, std::vector<Value>& a) {
    return Value(makeNode(v, weakNodeProto.lock(), 3, Value::null(), v.makeString(v.toString(argAt(a, 0)))));
  });
  auto startLoad = [](Vm& v, const Value& self, const std::string& url, bool post, const Value& receiver) {
    if (!self.isObject() || url.empty()) return Value(false);
    LoadRequest req;
    req.url = url;
    req.base = v.host().baseUrl(nullptr);
    if (post) {
      req.post = true;
      req.body = v.toString(self);
    }
    if (!receiver.isObject()) return Value(false);
    v.setMember(receiver, "loaded", Value(false));
    ObjectPtr target = receiver.object();
    return Value(v.host().requestLoad(req, [&v, target](std::optional<std::vector<std::uint8_t>>& bytes) {
      const Value src = bytes ? v.makeString(std::string(bytes->begin(), bytes->end())) : Value();
      callMethod(v, Value(target), "onData", {src});
    }));
  };
  defineMethod(vm, xmlProto, "load", [startLoad](Vm& v, const Value& self, std::vector<Value>& a) {
    return startLoad(v, self, v.toString(argAt(a, 0)), false, self);
  });
  defineMethod(vm, xmlProto, "sendAndLoad", [startLoad](Vm& v, const Value& self, std::vector<Value>& a) {
    return startLoad(v, self, v.toString(argAt(a, 0)), true, argAt(a, 1));
  });
  defineMethod(vm, xmlProto, "onData", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value src = argAt(a, 0);
    if (src.isUndefined()) {
      v.setMember(self, "loaded", Value(false));
      callMethod(v, self, "onLoad", {Value(false)});
      return Value();
    }
    callMethod(v, self, "parseXML", {src});
    v.setMember(self, "loaded", Value(true));
    callMethod(v, self, "onLoad", {Value(true)});
    return Value();
  });
  xmlProto->set(vm.key("contentType"), "contentType", Value("application/x-www-form-urlencoded"));
  xmlProto->set(vm.key("ignoreWhite"), "ignoreWhite", Value(false));
}

}  // namespace movie::avm1
