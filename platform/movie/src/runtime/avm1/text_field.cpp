// TextField properties of the fields a movie places (text, htmlText, length, html, maxChars,
// multiline, type, variable), their focus events, and the Selection object.
#include <cctype>

#include "../player_impl.h"
#include "clip_members.h"
#include "strings.h"
#include "vm.h"

namespace movie {

void Player::Impl::moveFocus(const std::shared_ptr<rt::DisplayObject>& to) {
  auto from = focusText.lock();
  focusText = to;
  if (from == to) return;
  if (from && !from->removed) enqueueHandler(*from, "onKillFocus");
  if (to) enqueueHandler(*to, "onSetFocus");
  runQueue();
}

}  // namespace movie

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
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

void store(Vm& vm, TextField& t, std::string text) {
  t.text = std::move(text);
  if (!t.variable.empty() && t.parent)
    vm.setVariable(t.variable, *t.parent, Value(t.html ? plainOf(t.text) : t.text));
}

Value arg(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

}  // namespace

bool getTextFieldMember(Vm& vm, DisplayObject& obj, const std::string& key, Value& out) {
  if (obj.kind != DisplayObject::Kind::Text) return false;
  auto& t = static_cast<TextField&>(obj);
  if (key == vm.key("text")) out = vm.makeString(t.html ? plainOf(t.text) : t.text);
  else if (key == vm.key("htmlText")) out = vm.makeString(t.text);
  else if (key == vm.key("length")) out = Value(static_cast<double>(decodeUtf8(t.html ? plainOf(t.text) : t.text).size()));
  else if (key == vm.key("html")) out = Value(t.html);
  else if (key == vm.key("maxChars")) out = t.maxLength ? Value(static_cast<double>(t.maxLength)) : Value::null();
  else if (key == vm.key("multiline")) out = Value(t.multiline);
  else if (key == vm.key("type")) out = Value(t.readOnly ? "dynamic" : "input");
  else if (key == vm.key("variable")) out = t.variable.empty() ? Value::null() : Value(t.variable);
  else return false;
  return true;
}

bool setTextFieldMember(Vm& vm, DisplayObject& obj, const std::string& key, const Value& v) {
  if (obj.kind != DisplayObject::Kind::Text) return false;
  auto& t = static_cast<TextField&>(obj);
  if (key == vm.key("text")) {
    const std::string s = vm.toString(v);
    store(vm, t, t.html ? escaped(s) : s);
  } else if (key == vm.key("htmlText")) {
    const std::string s = vm.toString(v);
    store(vm, t, t.html ? s : plainOf(s));
  } else if (key == vm.key("html")) {
    t.html = vm.toBool(v);
  } else if (key == vm.key("maxChars")) {
    const double n = vm.toNumber(v);
    t.maxLength = n >= 1 && n <= 65535 ? static_cast<std::uint16_t>(n) : 0;
  } else if (key == vm.key("multiline")) {
    t.multiline = vm.toBool(v);
  } else if (key == vm.key("type")) {
    const std::string s = vm.toString(v);
    if (s == "input") t.readOnly = false;
    else if (s == "dynamic") t.readOnly = true;
  } else if (key == vm.key("variable")) {
    t.variable = v.isNull() || v.isUndefined() ? std::string() : vm.toString(v);
  } else {
    return false;
  }
  return true;
}

void installSelection(Vm& vm) {
  auto sel = vm.newObject();
  vm.global()->set(vm.key("Selection"), "Selection", Value(sel));
  auto def = [&](const char* name, NativeFn fn) { sel->set(vm.key(name), name, Value(vm.newFunction(std::move(fn)))); };
  def("getFocus", [](Vm& v, const Value&, std::vector<Value>&) {
    auto f = v.host().focusText.lock();
    return f && !f->removed ? Value(v.host().targetPath(*f, true)) : Value::null();
  });
  def("setFocus", [](Vm& v, const Value&, std::vector<Value>& a) {
    auto& h = v.host();
    const Value t = arg(a, 0);
    std::shared_ptr<DisplayObject> to = t.isClip() ? t.clipPtr() : nullptr;
    if (!to && t.isString() && h.root) to = h.resolvePath(*h.root, t.rawString());
    if (to && to->kind != DisplayObject::Kind::Text) return Value(false);
    if (!to && !t.isNull() && !t.isUndefined()) return Value(false);
    h.moveFocus(to);
    return Value(true);
  });
  // The caret stands at the end of the focused field's text; there is no selection of a part.
  auto caret = [](Vm& v, const Value&, std::vector<Value>&) {
    auto f = v.host().focusText.lock();
    if (!f || f->removed || f->kind != DisplayObject::Kind::Text) return Value(-1.0);
    const auto& t = static_cast<TextField&>(*f);
    return Value(static_cast<double>(decodeUtf8(t.html ? plainOf(t.text) : t.text).size()));
  };
  def("getCaretIndex", caret);
  def("getBeginIndex", caret);
  def("getEndIndex", caret);
  def("setSelection", [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
}

}  // namespace movie::avm1
