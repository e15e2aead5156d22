// TextField properties of the fields a movie places (text, htmlText, length, html, maxChars,
// multiline, type, variable), their formats (TextFormat on ranges, through text_runs), their
// focus events, and the Selection object.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "../display_object.h"
#include "clip_members.h"
#include "heap_charge.h"
#include "strings.h"
#include "text_runs.h"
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

// The field's text without markup: a field with a look holds it so; a placed HTML field
// keeps its markup until a script formats it.
std::string plainText(const TextField& t) { return t.look || !t.html ? t.text : plainOf(t.text); }

// The field's HTML text as htmlText reads it: a field with a look writes its runs as HTML.
std::string htmlOf(Vm& vm, const TextField& t) {
  if (!t.look || !t.html) return t.text;
  vm.spend(t.text.size() / 256 + t.look->spans.size() / 16);
  return toHtml(t.text, t.look->spans, newFormatOf(t));
}

void store(Vm& vm, TextField& t, std::string text) {
  t.text = std::move(text);
  storeBound(vm, t);
}

Value arg(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

void touched(TextField& t) { touchLook(t); }

TextRestyle& restyled(TextField& t) {
  if (!t.restyle) t.restyle.emplace();
  touchLook(t);
  return *t.restyle;
}

// The runs count on the script heap, like everything else a script makes grow.
void meterRuns(Vm& vm, TextField& t) {
  if (!t.look) return;
  if (!t.runsCharge) t.runsCharge = std::make_shared<HeapCharge>(vm.clipVars(t)->meter);
  t.runsCharge->set(t.look->spans.size() * sizeof(TextSpan));
}
bool roomForRuns(Vm& vm, std::size_t runs) { return vm.canGrow(runs * sizeof(TextSpan)); }

// Runs that HTML made in place of `before`: past the memory cap the text keeps one format.
void settleParsedRuns(Vm& vm, TextField& t, std::size_t before) {
  const std::size_t now = t.look->spans.size();
  if (now > before && !roomForRuns(vm, now - before)) fitTextRuns(t, true);
  meterRuns(vm, t);
}

// Makes the field draw from a look of its own: a placed field takes its definition's, with
// what scripts changed of it, and its HTML becomes plain text and runs.
TextLook& lookOf(Vm& vm, TextField& t) {
  if (t.look) return *t.look;
  TextLook l;
  vm.host().definedLook(t, l);
  l.bounds = t.bounds;
  l.multiline = t.multiline;
  l.html = false;
  if (t.restyle) {
    if (t.restyle->color) l.color = *t.restyle->color;
    l.border = t.restyle->border.value_or(l.border);
    l.background = t.restyle->background.value_or(l.background);
    l.borderColor = t.restyle->borderColor;
    l.backgroundColor = t.restyle->backgroundColor;
  }
  const TextSpan base = baseFormat(l);
  std::string plain;
  if (t.html) {
    vm.spend(t.text.size() / 1024);
    parseHtml(t.text, base, plain, l.spans);
  } else {
    plain = t.text;
  }
  if (t.restyle && t.restyle->color)
    for (TextSpan& sp : l.spans) sp.color = *t.restyle->color;  // textColor held for all of it
  t.text = std::move(plain);
  t.look = std::move(l);
  t.restyle.reset();
  fitTextRuns(t, false);
  settleParsedRuns(vm, t, 1);
  return *t.look;
}

// Shows `s` as htmlText does: an HTML field with a look parses it into runs, so does a placed
// HTML field whose renderer would not parse it; a placed field whose renderer parses HTML keeps
// the markup; a field that is no HTML field takes the text of the tags.
void showHtml(Vm& vm, TextField& t, const std::string& s) {
  if (t.html && !t.look && !t.definedHtml) lookOf(vm, t);
  if (t.look && t.html) {
    vm.spend(s.size() / 1024);
    std::string plain;
    const std::size_t before = t.look->spans.size();
    t.look->spans.clear();
    parseHtml(s, newFormatOf(t), plain, t.look->spans);
    t.text = std::move(plain);
    fitTextRuns(t, false);
    settleParsedRuns(vm, t, before);
  } else if (t.look) {
    t.text = plainOf(s);
    fitTextRuns(t, true);
  } else {
    t.text = t.html ? s : plainOf(s);
  }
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

// What a TextFormat sets: its fields that are neither null nor undefined.
struct FormatSet {
  std::optional<double> height;
  std::optional<Rgba> color;
  std::optional<bool> bold, italic, underline;
  std::optional<std::string> font, url, target;
  std::optional<int> align;
  std::optional<double> leftMargin, rightMargin, indent, leading;

  void chars(TextSpan& s, const TextLook& l) const {
    if (height) s.height = *height;
    if (color) s.color = *color;
    if (bold) s.bold = *bold;
    if (italic) s.italic = *italic;
    if (underline) s.underline = *underline;
    if (font) {
      s.font = *font;
      s.fontId = *font == l.font ? l.fontId : 0;  // the embedded font only under its own name
    }
    if (url) s.url = *url;
    if (target) s.target = *target;
  }
  void paragraph(TextSpan& s) const {
    if (align) s.align = *align;
    if (leftMargin) s.leftMargin = *leftMargin;
    if (rightMargin) s.rightMargin = *rightMargin;
    if (indent) s.indent = *indent;
    if (leading) s.leading = *leading;
  }
};

FormatSet readFormat(Vm& v, const Value& f) {
  FormatSet out;
  auto get = [&](const char* n) -> std::optional<Value> {
    Value x = v.getMember(f, n);
    if (x.isNull() || x.isUndefined()) return std::nullopt;
    return x;
  };
  if (auto x = get("size")) {
    const double n = v.toNumber(*x);
    if (std::isfinite(n)) out.height = std::clamp(n, 1.0, 1000.0) * 20;
  }
  if (auto x = get("color")) out.color = rgbOf(v, *x);
  if (auto x = get("bold")) out.bold = v.toBool(*x);
  if (auto x = get("italic")) out.italic = v.toBool(*x);
  if (auto x = get("underline")) out.underline = v.toBool(*x);
  if (auto x = get("font")) out.font = v.toString(*x).substr(0, kMaxFontName);
  if (auto x = get("url")) out.url = v.toString(*x).substr(0, 4096);
  if (auto x = get("target")) out.target = v.toString(*x).substr(0, 256);
  if (auto x = get("align")) {
    const std::string s = v.toString(*x);
    out.align = s == "right" ? 1 : s == "center" ? 2 : s == "justify" ? 3 : 0;
  }
  auto px = [&](const char* n, std::optional<double>& to) {
    if (auto x = get(n)) {
      const double d = v.toNumber(*x);
      if (std::isfinite(d)) to = std::clamp(d, -1000.0, 1000.0) * 20;
    }
  };
  px("leftMargin", out.leftMargin);
  px("rightMargin", out.rightMargin);
  px("indent", out.indent);
  px("leading", out.leading);
  return out;
}

// A TextFormat of the runs: each field as they all have it, null where they differ.
Value formatObject(Vm& v, const std::vector<const TextSpan*>& runs) {
  auto out = v.newObject();
  if (auto p = protoOf(v, "TextFormat")) out->proto = p;
  for (const char* n : kFormatFields) out->set(v.key(n), n, Value::null());
  if (runs.empty()) return Value(out);
  const TextSpan& a = *runs.front();
  auto same = [&](auto field) {
    return std::all_of(runs.begin(), runs.end(), [&](const TextSpan* s) { return field(*s) == field(a); });
  };
  auto set = [&](const char* n, Value x) { out->set(v.key(n), n, std::move(x)); };
  const char* const aligns[] = {"left", "right", "center", "justify"};
  if (same([](const TextSpan& s) { return s.font; }))
    set("font", v.makeString(a.font.empty() ? std::string("_sans") : a.font));
  if (same([](const TextSpan& s) { return s.height; })) set("size", Value(a.height / 20));
  if (same([](const TextSpan& s) { return s.color; })) set("color", rgbValue(a.color));
  if (same([](const TextSpan& s) { return s.bold; })) set("bold", Value(a.bold));
  if (same([](const TextSpan& s) { return s.italic; })) set("italic", Value(a.italic));
  if (same([](const TextSpan& s) { return s.underline; })) set("underline", Value(a.underline));
  if (same([](const TextSpan& s) { return s.url; })) set("url", v.makeString(a.url));
  if (same([](const TextSpan& s) { return s.target; })) set("target", v.makeString(a.target));
  if (same([](const TextSpan& s) { return s.align; })) set("align", Value(aligns[std::clamp(a.align, 0, 3)]));
  auto px = [&](const char* n, std::optional<double> TextSpan::*field) {
    if (same([&](const TextSpan& s) { return (s.*field).value_or(0); }))
      set(n, Value((a.*field).value_or(0) / 20));
  };
  px("leftMargin", &TextSpan::leftMargin);
  px("rightMargin", &TextSpan::rightMargin);
  px("indent", &TextSpan::indent);
  px("leading", &TextSpan::leading);
  return Value(out);
}

// The UTF-16 range that begin and end arguments in a[0 .. count) name: the whole text
// without them, one character for a begin alone; not ok when they are no numbers.
struct Range {
  std::uint32_t from = 0, to = 0;
  bool ok = true;
};
Range rangeOf(Vm& v, const TextField& t, const std::vector<Value>& a, std::size_t count) {
  Range r;
  r.to = utf16Length(t.text);
  if (count == 0) return r;
  const double b = std::floor(v.toNumber(a[0]));
  const double e = count >= 2 ? std::floor(v.toNumber(a[1])) : b + 1;
  if (!std::isfinite(b) || !std::isfinite(e)) return Range{0, 0, false};
  auto at = [&](double i) { return utf16Index(t.text, std::size_t(std::clamp(i, 0.0, 1e9))); };
  r.from = at(b);
  r.to = at(e);
  r.ok = e > b && b < double(decodeUtf8(t.text).size());
  return r;
}
}  // namespace

void storeBound(Vm& vm, TextField& t) {
  if (t.variable.empty() || !t.parent) return;
  if (!t.html) {
    vm.setVariable(t.variable, *t.parent, Value(plainText(t)));
    return;
  }
  t.boundHtml = htmlOf(vm, t);
  vm.setVariable(t.variable, *t.parent, Value(*t.boundHtml));
}

bool showBound(Vm& vm, TextField& t, std::string v) {
  if (!t.html) {
    if (v == t.text) return false;
    t.text = std::move(v);
    fitTextRuns(t, true);
    return true;
  }
  // Checked against what they last agreed on: the HTML a look writes back reads differently
  // from what was stored, and parsing it again each frame would lose the formats set since.
  if (t.boundHtml ? *t.boundHtml == v : htmlOf(vm, t) == v) {
    t.boundHtml = std::move(v);
    return false;
  }
  showHtml(vm, t, v);
  std::string now = htmlOf(vm, t);
  if (now != v && !t.variable.empty() && t.parent) vm.setVariable(t.variable, *t.parent, Value(now));
  t.boundHtml = std::move(now);
  return true;
}

bool getTextFieldMember(Vm& vm, DisplayObject& obj, const std::string& key, Value& out) {
  if (obj.kind != DisplayObject::Kind::Text) return false;
  auto& t = static_cast<TextField&>(obj);
  if (key == vm.key("text"))
    out = vm.makeString(plainText(t));
  else if (key == vm.key("htmlText"))
    out = vm.makeString(htmlOf(vm, t));
  else if (key == vm.key("length"))
    out = Value(static_cast<double>(decodeUtf8(plainText(t)).size()));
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
    out = rgbValue(t.look ? (t.look->spans.empty() ? newFormatOf(t).color : t.look->spans.front().color)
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
  else if (key == vm.key("wordWrap"))
    out = Value(lookOf(vm, t).wordWrap);
  else if (key == vm.key("password"))
    out = Value(lookOf(vm, t).password);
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
    if (t.look) {
      // Text assigned takes the new-text format, all of it.
      t.text = s;
      fitTextRuns(t, true);
      meterRuns(vm, t);
      storeBound(vm, t);
    } else {
      store(vm, t, t.html ? escaped(s) : s);
    }
  } else if (key == vm.key("htmlText")) {
    showHtml(vm, t, vm.toString(v));
    storeBound(vm, t);
  } else if (key == vm.key("html")) {
    // The variable now holds what the field holds in the other form.
    if (const bool html = vm.toBool(v); html != t.html) {
      t.html = html;
      t.boundHtml.reset();
      storeBound(vm, t);
    }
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
    t.boundHtml.reset();
    if (!t.variable.empty()) vm.fieldsBound = true;
  } else if (key == vm.key("textColor")) {
    const Rgba c = rgbOf(vm, v);
    if (t.look) {
      // All the text and what comes later.
      t.look->color = c;
      for (TextSpan& sp : t.look->spans) sp.color = c;
      if (t.newFormat) t.newFormat->color = c;
      fitTextRuns(t, false);
    } else {
      restyled(t).color = c;
    }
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
  } else if (key == vm.key("wordWrap")) {
    lookOf(vm, t).wordWrap = vm.toBool(v);
    touched(t);
  } else if (key == vm.key("password")) {
    lookOf(vm, t).password = vm.toBool(v);
    touched(t);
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

  // setTextFormat([begin, [end,]] format): the range (one character for a begin alone, the
  // whole text without either) takes the format's set fields, the paragraphs it touches its
  // paragraph fields; an empty field keeps them for the text to come.
  def(fieldProto, "setTextFormat", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto t = fieldOf(self);
    if (!t || a.empty() || !a.back().isObject()) return Value();
    const FormatSet f = readFormat(v, a.back());
    TextLook& l = lookOf(v, *t);
    Range r = rangeOf(v, *t, a, a.size() - 1);
    if (!r.ok) return Value();
    if (t->text.empty() && a.size() == 1) {
      TextSpan n = newFormatOf(*t);
      f.chars(n, l);
      f.paragraph(n);
      t->newFormat = n;
    }
    v.spend(l.spans.size() / 16 + t->text.size() / 1024);
    if (!roomForRuns(v, 4)) return Value();  // a range splits at most four runs
    formatRange(
        t->text, l.spans, r.from, r.to, [&](TextSpan& s) { f.chars(s, l); },
        [&](TextSpan& s) { f.paragraph(s); });
    touched(*t);
    meterRuns(v, *t);
    return Value();
  });
  def(fieldProto, "setNewTextFormat", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto t = fieldOf(self);
    if (!t || a.empty() || !a.back().isObject()) return Value();
    const FormatSet f = readFormat(v, a.back());
    TextLook& l = lookOf(v, *t);
    TextSpan n = newFormatOf(*t);
    f.chars(n, l);
    f.paragraph(n);
    t->newFormat = n;
    touched(*t);
    return Value();
  });
  // getTextFormat([begin, [end]]): the range's format, null where it differs within it.
  def(fieldProto, "getTextFormat", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto t = fieldOf(self);
    if (!t) return formatObject(v, {});
    TextLook& l = lookOf(v, *t);
    const Range r = rangeOf(v, *t, a, a.size());
    std::vector<const TextSpan*> in =
        r.ok ? spansIn(l.spans, r.from, std::max(r.to, r.from + 1)) : std::vector<const TextSpan*>{};
    const TextSpan n = newFormatOf(*t);
    if (in.empty() && (l.spans.empty() || (r.ok && a.empty()))) in.push_back(&n);
    v.spend(in.size() / 16);
    return formatObject(v, in);
  });
  def(fieldProto, "getNewTextFormat", [](Vm& v, const Value& self, std::vector<Value>&) {
    auto t = fieldOf(self);
    if (!t) return formatObject(v, {});
    lookOf(v, *t);
    const TextSpan n = newFormatOf(*t);
    return formatObject(v, {&n});
  });
  // replaceSel(text): at the caret, which stands at the end of the focused field's text.
  def(fieldProto, "replaceSel", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto t = fieldOf(self);
    if (!t || a.empty() || v.host().focusText() != t) return Value();
    lookOf(v, *t);
    if (!roomForRuns(v, 2)) return Value();
    const std::uint32_t end = utf16Length(t->text);
    spliceText(*t, end, end, v.toString(a[0]));
    meterRuns(v, *t);
    storeBound(v, *t);
    return Value();
  });
  // replaceText(begin, end, text): the characters of [begin, end) give way to the text, which
  // takes the new-text format.
  def(fieldProto, "replaceText", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto t = fieldOf(self);
    if (!t || a.size() < 3) return Value();
    const double b = std::floor(v.toNumber(a[0])), e = std::floor(v.toNumber(a[1]));
    if (!(b >= 0 && e >= b)) return Value();
    lookOf(v, *t);
    if (!roomForRuns(v, 2)) return Value();
    const std::string s = v.toString(a[2]);
    v.spend((t->text.size() + s.size()) / 1024);
    spliceText(*t, utf16Index(t->text, std::size_t(std::min(b, 1e9))),
               utf16Index(t->text, std::size_t(std::min(e, 1e9))), s);
    meterRuns(v, *t);
    storeBound(v, *t);
    return Value();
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
    return Value(static_cast<double>(decodeUtf8(plainText(t)).size()));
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
