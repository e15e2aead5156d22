// TextField properties of the fields a movie places (text, htmlText, length, html, maxChars,
// multiline, type, variable), their focus events, and the Selection object.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "../display_object.h"
#include "clip_members.h"
#include "strings.h"
#include "vm.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::TextField;

namespace {

// The text of an HTML field without its tags, the basic entities decoded.
std::string plainOf(const std::string& html) {
  std::string out;
  out.reserve(html.size());
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      const auto end = html.find('>', i);
      if (end == std::string::npos) break;
      std::string tag = html.substr(i + 1, std::min<std::size_t>(end - i - 1, 3));
      for (char& ch : tag) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (tag.rfind("br", 0) == 0 || tag == "/p") out += '\r';
      i = end;
      continue;
    }
    if (c == '&') {
      static const std::pair<const char*, char> entities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", ' '}};
      bool done = false;
      for (auto [name, ch] : entities) {
        if (html.compare(i, std::string_view(name).size(), name) == 0) {
          out += ch;
          i += std::string_view(name).size() - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out += c;
  }
  // A closing paragraph at the very end adds no line.
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

void store(Vm& vm, TextField& t, std::string text) {
  t.text = std::move(text);
  if (!t.variable.empty() && t.parent)
    vm.setVariable(t.variable, *t.parent, Value(t.html ? plainOf(t.text) : t.text));
}

Value arg(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

std::uint64_t lookRevisions = 0;

void touched(TextField& t) {
  if (t.look) t.look->revision = ++lookRevisions;
  if (t.restyle) t.restyle->revision = ++lookRevisions;
}

TextRestyle& restyled(TextField& t) {
  if (!t.restyle) t.restyle.emplace();
  t.restyle->revision = ++lookRevisions;
  return *t.restyle;
}

Rgba rgbOf(Vm& vm, const Value& v, std::uint8_t alpha = 255) {
  const auto c = static_cast<std::uint32_t>(clampToInt(vm.toNumber(v)));
  return Rgba{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
              static_cast<std::uint8_t>(c), alpha};
}
Value rgbValue(Rgba c) { return Value(static_cast<double>(c.r << 16 | c.g << 8 | c.b)); }

ObjectPtr protoOf(Vm& vm, const char* cls) {
  const Value p = vm.getMember(vm.getMember(Value(vm.global()), cls), "prototype");
  return p.isObject() ? p.object() : nullptr;
}

constexpr std::size_t kMaxFontName = 256;  // longer names name no installed font

constexpr const char* kFormatFields[] = {"font",        "size",   "color",  "bold",  "italic",
                                         "underline",   "url",    "target", "align", "leftMargin",
                                         "rightMargin", "indent", "leading"};

std::shared_ptr<TextField> fieldOf(const Value& self) {
  auto c = self.isClip() ? self.clipPtr() : nullptr;
  if (!c || c->kind != DisplayObject::Kind::Text) return nullptr;
  return std::static_pointer_cast<TextField>(c);
}

}  // namespace

bool getTextFieldMember(Vm& vm, DisplayObject& obj, const std::string& key, Value& out) {
  if (obj.kind != DisplayObject::Kind::Text) return false;
  auto& t = static_cast<TextField&>(obj);
  if (key == vm.key("text"))
    out = vm.makeString(t.html ? plainOf(t.text) : t.text);
  else if (key == vm.key("htmlText"))
    out = vm.makeString(t.text);
  else if (key == vm.key("length"))
    out = Value(static_cast<double>(decodeUtf8(t.html ? plainOf(t.text) : t.text).size()));
  else if (key == vm.key("html"))
    out = Value(t.html);
  else if (key == vm.key("maxChars"))
    out = t.maxLength ? Value(static_cast<double>(t.maxLength)) : Value::null();
  else if (key == vm.key("multiline"))
    out = Value(t.multiline);
  else if (key == vm.key("type"))
    out = Value(t.readOnly ? "dynamic" : "input");
  else if (key == vm.key("variable"))
    out = t.variable.empty() ? Value::null() : Value(t.variable);
  else if (key == vm.key("textColor"))
    out = rgbValue(t.look                          ? t.look->color
                   : t.restyle && t.restyle->color ? *t.restyle->color
                                                   : t.definedColor);
  else if (key == vm.key("border"))
    out = Value(t.look                           ? t.look->border
                : t.restyle && t.restyle->border ? *t.restyle->border
                                                 : t.definedBorder);
  else if (key == vm.key("background"))
    out = Value(t.look                               ? t.look->background
                : t.restyle && t.restyle->background ? *t.restyle->background
                                                     : t.definedBorder);
  else if (key == vm.key("borderColor"))
    out = rgbValue(t.look ? t.look->borderColor : t.restyle ? t.restyle->borderColor : Rgba{0, 0, 0, 255});
  else if (key == vm.key("backgroundColor"))
    out = rgbValue(t.look      ? t.look->backgroundColor
                   : t.restyle ? t.restyle->backgroundColor
                               : Rgba{255, 255, 255, 255});
  else if (t.look && key == vm.key("wordWrap"))
    out = Value(t.look->wordWrap);
  else if (t.look && key == vm.key("password"))
    out = Value(t.look->password);
  else {
    // TextField.prototype's methods, and what a movie added there.
    auto proto = protoOf(vm, "TextField");
    const Value* m = proto ? findInChain(proto.get(), key) : nullptr;
    if (!m || (t.vars && t.vars->findOwn(key))) return false;
    out = *m;
  }
  return true;
}

bool setTextFieldMember(Vm& vm, DisplayObject& obj, const std::string& key, const Value& v) {
  if (obj.kind != DisplayObject::Kind::Text) return false;
  auto& t = static_cast<TextField&>(obj);
  touched(t);
  if (key == vm.key("text")) {
    const std::string s = vm.toString(v);
    store(vm, t, t.html ? escaped(s) : s);
  } else if (key == vm.key("htmlText")) {
    const std::string s = vm.toString(v);
    store(vm, t, t.html ? s : plainOf(s));
  } else if (key == vm.key("html")) {
    t.html = vm.toBool(v);
    if (t.look) t.look->html = t.html;
  } else if (key == vm.key("maxChars")) {
    const double n = vm.toNumber(v);
    t.maxLength = n >= 1 && n <= 65535 ? static_cast<std::uint16_t>(n) : 0;
  } else if (key == vm.key("multiline")) {
    t.multiline = vm.toBool(v);
    if (t.look) t.look->multiline = t.multiline;
  } else if (key == vm.key("type")) {
    const std::string s = vm.toString(v);
    if (s == "input")
      t.readOnly = false;
    else if (s == "dynamic")
      t.readOnly = true;
  } else if (key == vm.key("variable")) {
    t.variable = v.isNull() || v.isUndefined() ? std::string() : vm.toString(v);
  } else if (key == vm.key("textColor")) {
    if (t.look)
      t.look->color = rgbOf(vm, v);
    else
      restyled(t).color = rgbOf(vm, v);
  } else if (key == vm.key("border")) {
    if (t.look)
      t.look->border = vm.toBool(v);
    else
      restyled(t).border = vm.toBool(v);
  } else if (key == vm.key("background")) {
    if (t.look)
      t.look->background = vm.toBool(v);
    else
      restyled(t).background = vm.toBool(v);
  } else if (key == vm.key("borderColor")) {
    (t.look ? t.look->borderColor : restyled(t).borderColor) = rgbOf(vm, v);
  } else if (key == vm.key("backgroundColor")) {
    (t.look ? t.look->backgroundColor : restyled(t).backgroundColor) = rgbOf(vm, v);
  } else if (t.look && key == vm.key("wordWrap")) {
    t.look->wordWrap = vm.toBool(v);
  } else if (t.look && key == vm.key("password")) {
    t.look->password = vm.toBool(v);
  } else {
    return false;
  }
  return true;
}

void installTextFields(Vm& vm) {
  // TextFormat: a plain object of the format's fields, null where the constructor gave none.
  auto formatProto = vm.newObject();
  auto format = vm.newFunction([](Vm& v, const Value& self, std::vector<Value>& a) {
    if (!self.isObject()) return Value();
    for (std::size_t i = 0; i < std::size(kFormatFields); ++i)
      self.object()->set(v.key(kFormatFields[i]), kFormatFields[i],
                         i < a.size() && !a[i].isUndefined() ? a[i] : Value::null());
    return Value();
  });
  format->set(vm.key("prototype"), "prototype", Value(formatProto));
  formatProto->set(vm.key("constructor"), "constructor", Value(format));
  vm.global()->set(vm.key("TextFormat"), "TextFormat", Value(format));

  auto fieldProto = vm.newObject();
  auto field = vm.newFunction([](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  field->set(vm.key("prototype"), "prototype", Value(fieldProto));
  fieldProto->set(vm.key("constructor"), "constructor", Value(field));
  vm.global()->set(vm.key("TextField"), "TextField", Value(field));
  auto def = [&](const ObjectPtr& o, const char* name, NativeFn fn) {
    o->set(vm.key(name), name, Value(vm.newFunction(std::move(fn))));
  };

  // setTextFormat([begin, [end,]] format): the whole field takes the format's set fields.
  auto setFormat = [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto t = fieldOf(self);
    if (!t || a.empty() || !a.back().isObject()) return Value();
    if (!t->look) return Value();  // placed fields keep their definition's look
    const Value f = a.back();
    auto get = [&](const char* n) { return v.getMember(f, n); };
    auto set = [](const Value& x) { return !x.isNull() && !x.isUndefined(); };
    TextLook& l = *t->look;
    if (Value x = get("size"); set(x)) {
      const double n = v.toNumber(x);
      if (std::isfinite(n)) l.height = std::clamp(n, 1.0, 1000.0) * 20;
    }
    if (Value x = get("color"); set(x)) l.color = rgbOf(v, x);
    if (Value x = get("bold"); set(x)) l.bold = v.toBool(x);
    if (Value x = get("italic"); set(x)) l.italic = v.toBool(x);
    if (Value x = get("underline"); set(x)) l.underline = v.toBool(x);
    if (Value x = get("font"); set(x)) l.font = v.toString(x).substr(0, kMaxFontName);
    if (Value x = get("align"); set(x)) {
      const std::string s = v.toString(x);
      l.align = s == "right" ? 1 : s == "center" ? 2 : s == "justify" ? 3 : 0;
    }
    auto px = [&](const char* n, double& out) {
      if (Value x = get(n); set(x)) {
        const double d = v.toNumber(x);
        if (std::isfinite(d)) out = std::clamp(d, -1000.0, 1000.0) * 20;
      }
    };
    px("leftMargin", l.leftMargin);
    px("rightMargin", l.rightMargin);
    px("indent", l.indent);
    px("leading", l.leading);
    touched(*t);
    return Value();
  };
  def(fieldProto, "setTextFormat", setFormat);
  def(fieldProto, "setNewTextFormat", setFormat);
  def(fieldProto, "getTextFormat", [](Vm& v, const Value& self, std::vector<Value>&) {
    auto t = fieldOf(self);
    auto out = v.newObject();
    if (auto p = protoOf(v, "TextFormat")) out->proto = p;
    for (const char* n : kFormatFields) out->set(v.key(n), n, Value::null());
    if (t && t->look) {
      const TextLook& l = *t->look;
      const char* const aligns[] = {"left", "right", "center", "justify"};
      out->set(v.key("size"), "size", Value(l.height / 20));
      out->set(v.key("color"), "color", rgbValue(l.color));
      out->set(v.key("bold"), "bold", Value(l.bold));
      out->set(v.key("italic"), "italic", Value(l.italic));
      out->set(v.key("underline"), "underline", Value(l.underline));
      out->set(v.key("font"), "font", v.makeString(l.font.empty() ? std::string("_sans") : l.font));
      out->set(v.key("align"), "align", Value(aligns[std::clamp(l.align, 0, 3)]));
      out->set(v.key("leftMargin"), "leftMargin", Value(l.leftMargin / 20));
      out->set(v.key("rightMargin"), "rightMargin", Value(l.rightMargin / 20));
      out->set(v.key("indent"), "indent", Value(l.indent / 20));
      out->set(v.key("leading"), "leading", Value(l.leading / 20));
    }
    return Value(out);
  });
  def(fieldProto, "getDepth", [](Vm&, const Value& self, std::vector<Value>&) {
    auto t = fieldOf(self);
    return t ? Value(static_cast<double>(t->depthValue - rt::kScriptDepthBase)) : Value();
  });
  def(fieldProto, "removeTextField", [](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto t = fieldOf(self)) v.host().removeClip(*t);
    return Value();
  });

  // createTextField(name, depth, x, y, width, height): a dynamic field of the device font,
  // 12 points, black.
  const Value clipProto = vm.getMember(vm.getMember(Value(vm.global()), "MovieClip"), "prototype");
  if (!clipProto.isObject()) return;
  def(clipProto.object(), "createTextField", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = self.isClip() ? self.clipPtr() : nullptr;
    rt::MovieClip* mc = c ? c->asClip() : nullptr;
    double n[5];
    for (std::size_t i = 0; i < 5; ++i) {
      n[i] = v.toNumber(arg(a, i + 1));
      if (!std::isfinite(n[i])) return Value();
    }
    const double depth = std::floor(n[0]);
    if (!mc || depth < -rt::kScriptDepthBase || depth > 1048575) return Value();
    auto& h = v.host();
    const int d = static_cast<int>(depth) + rt::kScriptDepthBase;
    h.removeChild(*mc, d);
    auto t = std::make_shared<TextField>();
    t->depthValue = d;
    t->name = v.toString(arg(a, 0));
    t->timelineOwned = false;
    t->parent = mc;
    t->readOnly = true;
    const auto tw = [](double px) { return static_cast<Twips>(std::clamp(px, -1e6, 1e6) * 20); };
    t->matrixValue.tx = tw(n[1]);
    t->matrixValue.ty = tw(n[2]);
    t->bounds = Rect{0, std::max<Twips>(0, tw(n[3])), 0, std::max<Twips>(0, tw(n[4]))};
    t->look.emplace();
    t->look->bounds = t->bounds;
    touched(*t);
    mc->insert(t);
    return Value::clip(t);
  });
}

void installSelection(Vm& vm) {
  auto sel = vm.newObject();
  vm.global()->set(vm.key("Selection"), "Selection", Value(sel));
  auto def = [&](const char* name, NativeFn fn) {
    sel->set(vm.key(name), name, Value(vm.newFunction(std::move(fn))));
  };
  def("getFocus", [](Vm& v, const Value&, std::vector<Value>&) {
    auto f = v.host().focusText();
    return f && !f->removed ? Value(v.host().targetPath(*f, true)) : Value::null();
  });
  def("setFocus", [](Vm& v, const Value&, std::vector<Value>& a) {
    auto& h = v.host();
    const Value t = arg(a, 0);
    std::shared_ptr<DisplayObject> to = t.isClip() ? t.clipPtr() : nullptr;
    if (!to && t.isString() && h.root()) to = h.resolvePath(*h.root(), t.rawString());
    if (to && to->kind != DisplayObject::Kind::Text) return Value(false);
    if (!to && !t.isNull() && !t.isUndefined()) return Value(false);
    h.moveFocus(to);
    return Value(true);
  });
  // The caret stands at the end of the focused field's text; there is no selection of a part.
  auto caret = [](Vm& v, const Value&, std::vector<Value>&) {
    auto f = v.host().focusText();
    if (!f || f->removed || f->kind != DisplayObject::Kind::Text) return Value(-1.0);
    const auto& t = static_cast<TextField&>(*f);
    return Value(static_cast<double>(decodeUtf8(t.html ? plainOf(t.text) : t.text).size()));
  };
  def("getCaretIndex", caret);
  def("getBeginIndex", caret);
  def("getEndIndex", caret);
  def("setSelection", [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  // Listeners, kept in a hidden array on Selection; one object is listed once, 1000 at most.
  sel->set("__listeners__", "__listeners__", Value(vm.newArray()));
  def("addListener", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value list = v.getMember(self, "__listeners__");
    const Value l = arg(a, 0);
    if (!list.isObject() || !list.object()->isArray || !(l.isObject() || l.isClip())) return Value(false);
    auto& e = list.object()->elements;
    for (const Value& x : e)
      if ((x.isObject() && l.isObject() && x.object() == l.object()) ||
          (x.isClip() && l.isClip() && x.clipPtr() == l.clipPtr()))
        return Value(true);
    if (e.size() >= 1000) return Value(false);
    e.push_back(l);
    list.object()->recount();
    return Value(true);
  });
  def("removeListener", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value list = v.getMember(self, "__listeners__");
    const Value l = arg(a, 0);
    if (!list.isObject() || !list.object()->isArray) return Value(false);
    auto& e = list.object()->elements;
    const auto before = e.size();
    std::erase_if(e, [&](const Value& x) {
      return (x.isObject() && l.isObject() && x.object() == l.object()) ||
             (x.isClip() && l.isClip() && x.clipPtr() == l.clipPtr());
    });
    list.object()->recount();
    return Value(e.size() != before);
  });
}

}  // namespace movie::avm1
