// ActionScript 3 text: TextField over the player's text field nodes, TextFormat, typing into
// input fields and the focus events. A field's text is plain (UTF-8 in the node) and its
// formats are the spans of the node's TextLook, which the renderer lays out; a field the
// timeline placed takes the look its definition gives when a script first reaches it.
#include <algorithm>
#include <cmath>
#include <map>

#include "../display_object.h"
#include "../script_host.h"
#include "display.h"
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

Class *gTextFormat = nullptr, *gFocusEvent = nullptr, *gTextEvent = nullptr;
// Look revisions: the renderer's cache key. Far from the ones ActionScript 1 fields count.
std::uint64_t gRevisions = std::uint64_t{1} << 62;

constexpr int kMaxFontName = 256;  // longer names name no installed font
constexpr double kMaxSize = 1000;  // points
const QChar kNewline = QChar('\r');
constexpr std::size_t kMaxHtmlNesting = 256;

// Work on a field's text costs instructions by its length, so that a movie that rebuilds a
// long text in a loop is stopped by the budget rather than stalling the frame.
void charge(Vm& vm, std::size_t units) {
  std::size_t& b = vm.budgetRef();
  if (b < units) vm.abort();
  b -= units;
}

rt::TextField* fieldNode(const Value& self) {
  if (!self.isObject() || !self.o->node || self.o->node->kind != rt::DisplayObject::Kind::Text)
    return nullptr;
  return static_cast<rt::TextField*>(self.o->node.get());
}

rt::TextField& need(Vm& vm, const Value& self) {
  rt::TextField* t = fieldNode(self);
  if (!t)
    vm.throwError(
        QStringLiteral("TypeError"),
        QStringLiteral("Error #1009: Cannot access a property or method of a null object reference."), 1009);
  return *t;
}

TextSpan baseOf(const TextLook& l) {
  TextSpan s;
  s.height = l.height;
  s.color = l.color;
  s.font = l.font;
  s.fontId = l.fontId;
  s.bold = l.bold;
  s.italic = l.italic;
  s.underline = l.underline;
  s.align = l.align;
  return s;
}

void setBase(TextLook& l, const TextSpan& s) {
  l.height = s.height;
  l.color = s.color;
  l.font = s.font;
  l.bold = s.bold;
  l.italic = s.italic;
  l.underline = s.underline;
  l.align = s.align;
}

bool sameFormat(const TextSpan& a, const TextSpan& b) {
  TextSpan x = a;
  x.end = b.end;
  return x == b;
}

// Appends `n` characters in `format` to the spans.
void extend(std::vector<TextSpan>& spans, const TextSpan& format, std::uint32_t n) {
  if (n == 0) return;
  const std::uint32_t end = (spans.empty() ? 0 : spans.back().end) + n;
  if (!spans.empty() && sameFormat(spans.back(), format)) {
    spans.back().end = end;
    return;
  }
  spans.push_back(format);
  spans.back().end = end;
}

// ---- HTML ----

Rgba parseColor(const QString& v, Rgba fallback) {
  QString s = v.trimmed();
  if (s.startsWith('#'))
    s = s.mid(1);
  else if (s.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
    s = s.mid(2);
  bool ok = false;
  const uint c = s.left(6).toUInt(&ok, 16);
  if (!ok) return fallback;
  return Rgba{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255};
}

// The value of attribute `name` inside a tag's text, quoted or not.
std::optional<QString> attribute(const QString& tag, const QString& name) {
  for (qsizetype at = tag.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
       at = tag.indexOf(name, at + 1, Qt::CaseInsensitive)) {
    if (at > 0 && !tag[at - 1].isSpace()) continue;
    qsizetype i = at + name.size();
    while (i < tag.size() && tag[i].isSpace()) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && tag[i].isSpace()) ++i;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
      const QChar q = tag[i];
      const qsizetype end = tag.indexOf(q, i + 1);
      return tag.mid(i + 1, end < 0 ? -1 : end - i - 1);
    }
    qsizetype end = i;
    while (end < tag.size() && !tag[end].isSpace()) ++end;
    return tag.mid(i, end - i);
  }
  return std::nullopt;
}

int alignOf(const QString& s, int fallback) {
  const QString a = s.toLower();
  if (a == QLatin1String("left") || a == QLatin1String("start")) return 0;
  if (a == QLatin1String("right") || a == QLatin1String("end")) return 1;
  if (a == QLatin1String("center")) return 2;
  if (a == QLatin1String("justify")) return 3;
  return fallback;
}

// The HTML subset of text fields (b, i, u, font colour/size/face, p align, br, entities) as
// plain text and spans, each tag's format over `base` until it closes.
void parseHtml(const QString& html, const TextSpan& base, QString& text, std::vector<TextSpan>& spans) {
  struct Open {
    QString name;
    TextSpan format;
  };
  std::vector<Open> stack{{QString(), base}};
  bool paragraphEnded = false;  // a </p> wrote a line break that the end of the text takes back
  auto put = [&](const QString& s) {
    text += s;
    extend(spans, stack.back().format, std::uint32_t(s.size()));
    paragraphEnded = false;
  };
  for (qsizetype i = 0; i < html.size();) {
    const QChar c = html[i];
    if (c == '<') {
      const qsizetype end = html.indexOf('>', i);
      if (end < 0) break;
      const QString tag = html.mid(i + 1, end - i - 1).trimmed();
      i = end + 1;
      const bool closing = tag.startsWith('/');
      QString name = closing ? tag.mid(1) : tag;
      for (qsizetype k = 0; k < name.size(); ++k)
        if (name[k].isSpace() || name[k] == '/') {
          name.truncate(k);
          break;
        }
      name = name.toLower();
      if (closing) {
        auto it =
            std::find_if(stack.rbegin(), stack.rend() - 1, [&](const Open& o) { return o.name == name; });
        if (it != stack.rend() - 1) stack.erase(std::next(it).base(), stack.end());
        if (name == QLatin1String("p") || name == QLatin1String("li")) {
          put(QString(kNewline));
          paragraphEnded = true;
        }
        continue;
      }
      if (name == QLatin1String("br")) {
        put(QString(kNewline));
        continue;
      }
      if (tag.endsWith('/')) continue;  // other empty elements (img) show nothing
      TextSpan f = stack.back().format;
      if (name == QLatin1String("b"))
        f.bold = true;
      else if (name == QLatin1String("i"))
        f.italic = true;
      else if (name == QLatin1String("u"))
        f.underline = true;
      else if (name == QLatin1String("p")) {
        if (auto a = attribute(tag, QStringLiteral("align"))) f.align = alignOf(*a, f.align);
      } else if (name == QLatin1String("font")) {
        if (auto v = attribute(tag, QStringLiteral("color"))) f.color = parseColor(*v, f.color);
        if (auto v = attribute(tag, QStringLiteral("face"))) f.font = v->left(kMaxFontName).toStdString();
        if (auto v = attribute(tag, QStringLiteral("size"))) {
          bool ok = false;
          const double n = v->trimmed().toDouble(&ok);
          const bool relative = v->trimmed().startsWith('+') || v->trimmed().startsWith('-');
          if (ok && std::isfinite(n))
            f.height = std::clamp((relative ? f.height / 20 : 0) + n, 1.0, kMaxSize) * 20;
        }
      }
      // Deeper tags than this keep the format they are in, so closing tags search a short list.
      if (stack.size() < kMaxHtmlNesting) stack.push_back({name, f});
      continue;
    }
    if (c == '&') {
      const qsizetype end = html.indexOf(';', i);
      if (end > i && end - i <= 10) {
        const QString e = html.mid(i + 1, end - i - 1);
        QString out;
        if (e == QLatin1String("lt"))
          out = QStringLiteral("<");
        else if (e == QLatin1String("gt"))
          out = QStringLiteral(">");
        else if (e == QLatin1String("amp"))
          out = QStringLiteral("&");
        else if (e == QLatin1String("quot"))
          out = QStringLiteral("\"");
        else if (e == QLatin1String("apos"))
          out = QStringLiteral("'");
        else if (e == QLatin1String("nbsp"))
          out = QString(QChar(0xA0));
        else if (e.startsWith('#')) {
          bool ok = false;
          const uint code = e.startsWith(QStringLiteral("#x"), Qt::CaseInsensitive) ? e.mid(2).toUInt(&ok, 16)
                                                                                    : e.mid(1).toUInt(&ok);
          if (ok && code > 0 && code <= 0x10FFFF)
            out = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        }
        if (!out.isEmpty()) {
          put(out);
          i = end + 1;
          continue;
        }
      }
    }
    qsizetype j = i + 1;
    while (j < html.size() && html[j] != '<' && html[j] != '&') ++j;
    QString run = html.mid(i, j - i);
    run.replace(QStringLiteral("\r\n"), QString(kNewline)).replace('\n', kNewline);
    put(run);
    i = j;
  }
  if (paragraphEnded) {
    text.chop(1);
    if (!spans.empty() && --spans.back().end == (spans.size() > 1 ? spans[spans.size() - 2].end : 0))
      spans.pop_back();
  }
}

QString escapeHtml(const QString& s) {
  QString out;
  for (QChar c : s) {
    if (c == '<')
      out += QStringLiteral("&lt;");
    else if (c == '>')
      out += QStringLiteral("&gt;");
    else if (c == '&')
      out += QStringLiteral("&amp;");
    else if (c == '"')
      out += QStringLiteral("&quot;");
    else
      out += c;
  }
  return out;
}

QString colorHex(Rgba c) {
  return QStringLiteral("#%1").arg(uint(c.r) << 16 | uint(c.g) << 8 | c.b, 6, 16, QChar('0')).toUpper();
}

const char* const kAlignNames[] = {"left", "right", "center", "justify"};

// The field's text as HTML in the form the language reference shows: a P per paragraph and a
// FONT per stretch of one format.
QString toHtml(const QString& text, const std::vector<TextSpan>& spans, const TextSpan& base) {
  QString out;
  // Characters are asked for in order: the span index only moves forward.
  std::size_t next = 0;
  auto formatAt = [&](qsizetype i) -> const TextSpan& {
    while (next < spans.size() && spans[next].end <= std::uint32_t(i)) ++next;
    return next < spans.size() ? spans[next] : base;
  };
  qsizetype from = 0;
  while (true) {
    qsizetype to = text.indexOf(kNewline, from);
    if (to < 0) to = text.size();
    const TextSpan& first = formatAt(from);
    out += QStringLiteral("<P ALIGN=\"%1\">")
               .arg(QString::fromLatin1(kAlignNames[std::clamp(first.align, 0, 3)]).toUpper());
    qsizetype i = from;
    do {
      const TextSpan& f = formatAt(i);
      const qsizetype end = std::min<qsizetype>(to, std::max<qsizetype>(i, qsizetype(f.end)));
      out += QStringLiteral("<FONT FACE=\"%1\" SIZE=\"%2\" COLOR=\"%3\" LETTERSPACING=\"0\" KERNING=\"0\">")
                 .arg(escapeHtml(QString::fromStdString(f.font)), Vm::numberToString(f.height / 20),
                      colorHex(f.color));
      if (f.bold) out += QStringLiteral("<B>");
      if (f.italic) out += QStringLiteral("<I>");
      if (f.underline) out += QStringLiteral("<U>");
      out += escapeHtml(text.mid(i, end - i));
      if (f.underline) out += QStringLiteral("</U>");
      if (f.italic) out += QStringLiteral("</I>");
      if (f.bold) out += QStringLiteral("</B>");
      out += QStringLiteral("</FONT>");
      i = end == i ? to : end;
    } while (i < to);
    out += QStringLiteral("</P>");
    if (to >= text.size()) break;
    from = to + 1;
  }
  return out;
}

// ---- the field's state ----

QString textOf(Vm& vm, const rt::TextField& t) {
  charge(vm, t.text.size() / 64 + 1);
  return QString::fromUtf8(t.text);
}

// Makes sure the field draws from a look; a placed field takes its definition's.
TextLook& lookOf(Vm& vm, rt::TextField& t) {
  if (t.look) return *t.look;
  TextLook l;
  const bool defined = vm.host.definedLook(t, l);
  l.bounds = t.bounds;
  l.multiline = t.multiline;
  if (!defined) l.font = "Times New Roman";
  t.embedFonts = l.fontId != 0;
  const TextSpan base = baseOf(l);
  QString text;
  if (t.html) {
    parseHtml(QString::fromUtf8(t.text), base, text, l.spans);
  } else {
    text = QString::fromUtf8(t.text);
    extend(l.spans, base, std::uint32_t(text.size()));
  }
  t.html = false;
  t.text = text.toStdString();
  t.look = std::move(l);
  return *t.look;
}

// The size of the field's text in twips, from the renderer's layout or, without one, a guess.
void measure(Vm& vm, rt::TextField& t, double& w, double& h) {
  TextLook& l = *t.look;
  charge(vm, t.text.size() / 2 + 1);  // a layout of the whole text
  if (vm.host.textSize(l, t.text, w, h)) return;
  const QString s = textOf(vm, t);
  double tallest = l.height;
  for (const TextSpan& sp : l.spans) tallest = std::max(tallest, sp.height);
  const QStringList lines = s.split(kNewline);
  w = 0;
  for (const QString& line : lines) w = std::max(w, line.size() * tallest * 0.55);
  h = (l.multiline ? double(lines.size()) : 1.0) * tallest * 1.15;
}

// After a change: the spans cover the text, the embedded fonts are found by name, an
// auto-sized box fits the text, and the renderer sees a new revision.
void publish(Vm& vm, rt::TextField& t) {
  TextLook& l = lookOf(vm, t);
  const std::uint32_t n = std::uint32_t(textOf(vm, t).size());
  charge(vm, n / 64 + l.spans.size() + 1);
  std::vector<TextSpan> spans;
  for (TextSpan s : l.spans) {
    const std::uint32_t from = spans.empty() ? 0 : spans.back().end;
    s.end = std::min(s.end, n);
    if (s.end > from) extend(spans, s, s.end - from);
  }
  if ((spans.empty() ? 0 : spans.back().end) < n)
    extend(spans, spans.empty() ? baseOf(l) : spans.back(), n - (spans.empty() ? 0 : spans.back().end));
  std::map<std::tuple<std::string, bool, bool>, std::uint16_t> found;
  auto fontFor = [&](const TextSpan& s) -> std::uint16_t {
    if (!t.embedFonts) return 0;
    auto key = std::make_tuple(s.font, s.bold, s.italic);
    auto it = found.find(key);
    if (it == found.end()) it = found.emplace(key, vm.host.embeddedFont(s.font, s.bold, s.italic)).first;
    return it->second;
  };
  // Fonts first, so that stretches that differ only in them still merge.
  std::vector<TextSpan> merged;
  for (TextSpan s : spans) {
    s.fontId = fontFor(s);
    extend(merged, s, s.end - (merged.empty() ? 0 : merged.back().end));
  }
  l.spans = std::move(merged);
  l.fontId = fontFor(baseOf(l));
  if (t.autoSize != 0) {
    double w = 0, h = 0;
    measure(vm, t, w, h);
    constexpr double kGutters = 80;  // 2 px either side
    auto tw = [](double v) { return Twips(std::clamp(std::ceil(v), 0.0, 1e8)); };
    if (!l.wordWrap) {
      const Twips width = tw(w + kGutters);
      if (t.autoSize == 1)
        t.bounds.xmax = t.bounds.xmin + width;
      else if (t.autoSize == 2)
        t.bounds.xmin = t.bounds.xmax - width;
      else {
        const Twips mid = t.bounds.xmin + t.bounds.width() / 2;
        t.bounds.xmin = mid - width / 2;
        t.bounds.xmax = t.bounds.xmin + width;
      }
    }
    t.bounds.ymax = t.bounds.ymin + tw(h + kGutters);
  }
  l.bounds = t.bounds;
  l.multiline = t.multiline;
  l.revision = ++gRevisions;
}

void setText(Vm& vm, rt::TextField& t, QString text, std::vector<TextSpan> spans) {
  TextLook& l = lookOf(vm, t);
  t.text = text.toStdString();
  l.spans = std::move(spans);
  publish(vm, t);
}

QString normalizedLines(QString s) {
  return s.replace(QStringLiteral("\r\n"), QString(kNewline)).replace('\n', kNewline);
}

// ---- TextFormat ----

const char* const kFormatFields[] = {"font",        "size",          "color",    "bold",        "italic",
                                     "underline",   "url",           "target",   "align",       "leftMargin",
                                     "rightMargin", "indent",        "leading",  "blockIndent", "bullet",
                                     "kerning",     "letterSpacing", "tabStops", "display"};

Value formatInit(Vm&, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  for (std::size_t i = 0; i < std::size(kFormatFields); ++i)
    self.o->dyn.set(str(kFormatFields[i]),
                    i < 13 && i < a.size() && !a[i].isUndefined() ? a[i] : Value::null());
  return Value();
}

Rgba rgbOf(Vm& vm, const Value& v) {
  const std::uint32_t c = vm.toUint(v);
  return Rgba{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255};
}
Value rgbValue(Rgba c) {
  return Value::number(double(std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b));
}

// The fields a TextFormat sets, onto a span; the paragraph's margins onto the look.
void readFormat(Vm& vm, const Value& f, TextSpan& s, TextLook* look) {
  auto get = [&](const char* n) -> std::optional<Value> {
    Value v = vm.get(f, str(n));
    if (v.isNullish()) return std::nullopt;
    return v;
  };
  if (auto v = get("font")) s.font = vm.toString(*v).left(kMaxFontName).toStdString();
  if (auto v = get("size")) {
    const double n = vm.toNumber(*v);
    if (std::isfinite(n)) s.height = std::clamp(n, 1.0, kMaxSize) * 20;
  }
  if (auto v = get("color")) s.color = rgbOf(vm, *v);
  if (auto v = get("bold")) s.bold = vm.toBoolean(*v);
  if (auto v = get("italic")) s.italic = vm.toBoolean(*v);
  if (auto v = get("underline")) s.underline = vm.toBoolean(*v);
  if (auto v = get("align")) s.align = alignOf(vm.toString(*v), s.align);
  if (!look) return;
  auto px = [&](const char* n, double& out) {
    if (auto v = get(n)) {
      const double d = vm.toNumber(*v);
      if (std::isfinite(d)) out = std::clamp(d, -1000.0, 1000.0) * 20;
    }
  };
  px("leftMargin", look->leftMargin);
  px("rightMargin", look->rightMargin);
  px("indent", look->indent);
  px("leading", look->leading);
}

// A TextFormat of the spans in [from, to): a field that differs between them is null.
Value formatObject(Vm& vm, const std::vector<const TextSpan*>& spans, const TextLook& l) {
  auto o = vm.newObject(gTextFormat);
  formatInit(vm, Value::object(o), {});
  if (spans.empty()) return Value::object(o);
  const TextSpan& a = *spans.front();
  auto all = [&](auto same) {
    return std::all_of(spans.begin(), spans.end(), [&](const TextSpan* s) { return same(*s); });
  };
  auto set = [&](const char* n, Value v) { o->dyn.set(str(n), std::move(v)); };
  if (all([&](const TextSpan& s) { return s.font == a.font; }))
    set("font", Value::string(QString::fromStdString(a.font)));
  if (all([&](const TextSpan& s) { return s.height == a.height; })) set("size", Value::number(a.height / 20));
  if (all([&](const TextSpan& s) { return s.color == a.color; })) set("color", rgbValue(a.color));
  if (all([&](const TextSpan& s) { return s.bold == a.bold; })) set("bold", Value::boolean(a.bold));
  if (all([&](const TextSpan& s) { return s.italic == a.italic; })) set("italic", Value::boolean(a.italic));
  if (all([&](const TextSpan& s) { return s.underline == a.underline; }))
    set("underline", Value::boolean(a.underline));
  if (all([&](const TextSpan& s) { return s.align == a.align; }))
    set("align", Value::string(str(kAlignNames[std::clamp(a.align, 0, 3)])));
  set("leftMargin", Value::number(l.leftMargin / 20));
  set("rightMargin", Value::number(l.rightMargin / 20));
  set("indent", Value::number(l.indent / 20));
  set("leading", Value::number(l.leading / 20));
  set("blockIndent", Value::integer(0));
  set("letterSpacing", Value::integer(0));
  set("kerning", Value::boolean(false));
  set("bullet", Value::boolean(false));
  set("url", Value::string(QString()));
  set("target", Value::string(QString()));
  return Value::object(o);
}

// The range arguments of getTextFormat / setTextFormat: -1 for the whole text, a begin
// alone for its one character.
std::pair<std::uint32_t, std::uint32_t> rangeArgs(Vm& vm, Args a, std::size_t first, std::uint32_t length) {
  const int b = a.size() > first ? vm.toInt(a[first]) : -1;
  const int e = a.size() > first + 1 ? vm.toInt(a[first + 1]) : -1;
  if (b < 0 && e < 0) return {0, length};
  const std::uint32_t from = std::uint32_t(std::max(b, 0));
  const std::uint32_t to = e < 0 ? from + 1 : std::uint32_t(e);
  if (from > length || to > length || from > to)
    vm.throwError(QStringLiteral("RangeError"),
                  QStringLiteral("Error #2006: The supplied index is out of bounds."), 2006);
  return {from, to};
}

// ---- TextField ----

Value fieldInit(Vm& vm, const Value& self, Args) {
  if (!self.isObject() || self.o->node) return Value();
  auto t = std::make_shared<rt::TextField>();
  t->timelineOwned = false;
  t->readOnly = true;
  t->bounds = Rect{0, 2000, 0, 2000};  // 100 x 100 px
  t->as3 = self.o;
  self.o->node = t;
  lookOf(vm, *t);
  publish(vm, *t);
  return Value();
}

Value getText(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  lookOf(vm, t);
  return Value::string(textOf(vm, t));
}
Value setTextProp(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  const QString text = normalizedLines(vm.toString(arg(a, 0)));
  std::vector<TextSpan> spans;
  extend(spans, baseOf(l), std::uint32_t(text.size()));
  setText(vm, t, text, std::move(spans));
  return Value();
}
Value getHtml(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  charge(vm, t.text.size() / 16 + l.spans.size() + 1);
  return Value::string(toHtml(textOf(vm, t), l.spans, baseOf(l)));
}
Value setHtml(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  QString text;
  std::vector<TextSpan> spans;
  const QString html = vm.toString(arg(a, 0));
  charge(vm, std::size_t(html.size()) / 16 + 1);
  parseHtml(html, baseOf(l), text, spans);
  if (text.size() > vm.limits.stringChars)
    vm.throwError(QStringLiteral("RangeError"), QStringLiteral("The text is too long."), 1125);
  setText(vm, t, text, std::move(spans));
  return Value();
}
Value appendText(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  const QString add = normalizedLines(vm.toString(arg(a, 0)));
  const QString text = vm.checkedConcat(textOf(vm, t), add);
  std::vector<TextSpan> spans = l.spans;
  extend(spans, spans.empty() ? baseOf(l) : spans.back(), std::uint32_t(add.size()));
  setText(vm, t, text, std::move(spans));
  return Value();
}
Value replaceText(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  const QString old = textOf(vm, t);
  const auto [from, to] = rangeArgs(vm, a, 0, std::uint32_t(old.size()));
  const QString add = normalizedLines(vm.toString(arg(a, 2)));
  const QString text = vm.checkedConcat(vm.checkedConcat(old.left(from), add), old.mid(to));
  // The new text takes the format of the first character it replaces (or the one before).
  TextSpan format = baseOf(l);
  for (const TextSpan& sp : l.spans)
    if (sp.end > (from > 0 && from == to ? from - 1 : from)) {
      format = sp;
      break;
    }
  std::vector<TextSpan> spans;
  std::uint32_t at = 0;
  for (const TextSpan& sp : l.spans) {
    const std::uint32_t b = at, e = std::min(sp.end, from);
    if (e > b) extend(spans, sp, e - b);
    at = sp.end;
    if (at >= from) break;
  }
  extend(spans, format, std::uint32_t(add.size()));
  at = 0;
  for (const TextSpan& sp : l.spans) {
    const std::uint32_t b = std::max(at, to);
    if (sp.end > b) extend(spans, sp, sp.end - b);
    at = sp.end;
  }
  setText(vm, t, text, std::move(spans));
  return Value();
}
Value getLength(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  lookOf(vm, t);
  return Value::integer(int(textOf(vm, t).size()));
}

Value setTextFormat(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  const Value f = arg(a, 0);
  if (!f.isObject())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter format must be non-null."), 2007);
  const auto [from, to] = rangeArgs(vm, a, 1, std::uint32_t(textOf(vm, t).size()));
  std::vector<TextSpan> spans;
  std::uint32_t at = 0;
  // Each span splits where the range begins and ends; the part inside takes the format.
  for (const TextSpan& sp : l.spans) {
    const std::uint32_t cuts[] = {at, std::clamp(from, at, sp.end), std::clamp(to, at, sp.end), sp.end};
    for (int k = 0; k < 3; ++k) {
      if (cuts[k + 1] <= cuts[k]) continue;
      TextSpan part = sp;
      if (k == 1) readFormat(vm, f, part, nullptr);
      extend(spans, part, cuts[k + 1] - cuts[k]);
    }
    at = sp.end;
  }
  TextSpan unused;
  readFormat(vm, f, unused, &l);  // the paragraph fields are the field's own
  setText(vm, t, textOf(vm, t), std::move(spans));
  return Value();
}

Value getTextFormat(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  const auto [from, to] = rangeArgs(vm, a, 0, std::uint32_t(textOf(vm, t).size()));
  std::vector<const TextSpan*> in;
  std::uint32_t at = 0;
  for (const TextSpan& sp : l.spans) {
    if (sp.end > from && at < std::max(to, from + 1)) in.push_back(&sp);
    at = sp.end;
  }
  const TextSpan base = baseOf(l);
  if (in.empty()) in.push_back(&base);
  return formatObject(vm, in, l);
}

Value getDefaultFormat(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  const TextSpan base = baseOf(l);
  return formatObject(vm, {&base}, l);
}
Value setDefaultFormat(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  if (!arg(a, 0).isObject())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter format must be non-null."), 2007);
  TextSpan base = baseOf(l);
  readFormat(vm, arg(a, 0), base, &l);
  setBase(l, base);
  publish(vm, t);
  return Value();
}

Value getTextColor(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  return rgbValue(l.spans.empty() ? l.color : l.spans.front().color);
}
Value setTextColor(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  const Rgba c = rgbOf(vm, arg(a, 0));
  l.color = c;
  for (TextSpan& sp : l.spans) sp.color = c;
  publish(vm, t);
  return Value();
}

// Boolean and colour properties of the look, by selector.
enum LookFlag { kBorder, kBackground, kWordWrap, kPassword };
bool& flagOf(TextLook& l, int which) {
  switch (which) {
    case kBorder:
      return l.border;
    case kBackground:
      return l.background;
    case kWordWrap:
      return l.wordWrap;
    default:
      return l.password;
  }
}
template <int Which>
Value getFlag(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  return Value::boolean(flagOf(lookOf(vm, t), Which));
}
template <int Which>
Value setFlag(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  flagOf(lookOf(vm, t), Which) = vm.toBoolean(arg(a, 0));
  publish(vm, t);
  return Value();
}
template <bool Background>
Value getBoxColor(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  return rgbValue(Background ? l.backgroundColor : l.borderColor);
}
template <bool Background>
Value setBoxColor(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  TextLook& l = lookOf(vm, t);
  (Background ? l.backgroundColor : l.borderColor) = rgbOf(vm, arg(a, 0));
  publish(vm, t);
  return Value();
}

Value getMultiline(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).multiline); }
Value setMultiline(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  t.multiline = vm.toBoolean(arg(a, 0));
  publish(vm, t);
  return Value();
}
Value getSelectable(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).selectable); }
Value setSelectable(Vm& vm, const Value& s, Args a) {
  need(vm, s).selectable = vm.toBoolean(arg(a, 0));
  return Value();
}
Value getEmbedFonts(Vm& vm, const Value& s, Args) { return Value::boolean(need(vm, s).embedFonts); }
Value setEmbedFonts(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  lookOf(vm, t);
  t.embedFonts = vm.toBoolean(arg(a, 0));
  publish(vm, t);
  return Value();
}

[[noreturn]] void badValue(Vm& vm, const char* property) {
  vm.throwError(
      QStringLiteral("ArgumentError"),
      QStringLiteral("Error #2008: Parameter %1 must be one of the accepted values.").arg(str(property)),
      2008);
}

Value getType(Vm& vm, const Value& s, Args) {
  return Value::string(need(vm, s).readOnly ? QStringLiteral("dynamic") : QStringLiteral("input"));
}
Value setType(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  const QString v = vm.toString(arg(a, 0));
  if (v == QLatin1String("input"))
    t.readOnly = false;
  else if (v == QLatin1String("dynamic"))
    t.readOnly = true;
  else
    badValue(vm, "type");
  return Value();
}

const char* const kAutoSizes[] = {"none", "left", "right", "center"};
Value getAutoSize(Vm& vm, const Value& s, Args) {
  return Value::string(str(kAutoSizes[std::clamp(need(vm, s).autoSize, 0, 3)]));
}
Value setAutoSize(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  const QString v = vm.toString(arg(a, 0));
  const auto it = std::find_if(std::begin(kAutoSizes), std::end(kAutoSizes),
                               [&](const char* n) { return v == QLatin1String(n); });
  if (it == std::end(kAutoSizes)) badValue(vm, "autoSize");
  t.autoSize = int(it - std::begin(kAutoSizes));
  publish(vm, t);
  return Value();
}

Value getMaxChars(Vm& vm, const Value& s, Args) { return Value::integer(need(vm, s).maxLength); }
Value setMaxChars(Vm& vm, const Value& s, Args a) {
  const int n = vm.toInt(arg(a, 0));
  need(vm, s).maxLength = std::uint16_t(std::clamp(n, 0, 65535));
  return Value();
}
Value getRestrict(Vm& vm, const Value& s, Args) {
  const rt::TextField& t = need(vm, s);
  return t.restrict ? Value::string(QString::fromStdString(*t.restrict)) : Value::null();
}
Value setRestrict(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  if (arg(a, 0).isNullish())
    t.restrict.reset();
  else
    t.restrict = vm.toString(arg(a, 0)).left(4096).toStdString();
  return Value();
}

Value getTextWidth(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  lookOf(vm, t);
  double w = 0, h = 0;
  measure(vm, t, w, h);
  return Value::number(std::round(w) / 20);
}
Value getTextHeight(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  lookOf(vm, t);
  double w = 0, h = 0;
  measure(vm, t, w, h);
  return Value::number(std::round(h) / 20);
}
Value getNumLines(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  lookOf(vm, t);
  return Value::integer(t.multiline ? int(textOf(vm, t).count(kNewline)) + 1 : 1);
}
Value getCaret(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  lookOf(vm, t);
  return Value::integer(int(textOf(vm, t).size()));
}
Value getOne(Vm&, const Value&, Args) { return Value::integer(1); }
Value getZero(Vm&, const Value&, Args) { return Value::integer(0); }
Value ignore(Vm&, const Value&, Args) { return Value(); }

// A field's width and height are its box (in its own space), not a scale.
double scaleOf(const Matrix& m, bool y) {
  const double v = y ? std::hypot(m.c, m.d) : std::hypot(m.a, m.b);
  return v > 1e-9 ? v : 1;
}
template <bool Height>
Value getSize(Vm& vm, const Value& s, Args) {
  rt::TextField& t = need(vm, s);
  return Value::number((Height ? t.bounds.height() : t.bounds.width()) * scaleOf(t.matrixValue, Height) /
                       20.0);
}
template <bool Height>
Value setSize(Vm& vm, const Value& s, Args a) {
  rt::TextField& t = need(vm, s);
  lookOf(vm, t);
  const double v = vm.toNumber(arg(a, 0));
  if (!std::isfinite(v) || v < 0) return Value();
  const Twips size = Twips(std::clamp(std::round(v * 20 / scaleOf(t.matrixValue, Height)), 0.0, 1e8));
  if (Height)
    t.bounds.ymax = t.bounds.ymin + size;
  else
    t.bounds.xmax = t.bounds.xmin + size;
  publish(vm, t);
  return Value();
}

// ---- typing and focus ----

// Whether `restrict` lets `c` be typed: ranges with "-", "^" switching between the accepted
// and the refused characters, "\" taking the next character as it is.
bool restrictAllows(const QString& r, QChar c) {
  bool accepting = true, anyAccepted = false, allowed = false, decided = false;
  for (qsizetype i = 0; i < r.size(); ++i) {
    if (r[i] == '^') {
      accepting = !accepting;
      continue;
    }
    if (r[i] == '\\' && i + 1 < r.size()) ++i;
    QChar lo = r[i], hi = r[i];
    if (i + 2 < r.size() && r[i + 1] == '-') {
      hi = r[i + 2] == '\\' && i + 3 < r.size() ? r[i + 3] : r[i + 2];
      i += r[i + 2] == '\\' && i + 3 < r.size() ? 3 : 2;
    }
    anyAccepted = anyAccepted || accepting;
    if (c >= lo && c <= hi) allowed = accepting, decided = true;
  }
  return decided ? allowed : (!anyAccepted && !r.isEmpty());
}

ObjRef textEvent(Vm& vm, Class* c, const QString& type, bool cancelable) {
  auto ev = vm.newObject(c ? c : vm.cEvent);
  ev->text = type;
  ev->dyn.set(QStringLiteral("bubbles"), Value::boolean(true));
  ev->dyn.set(QStringLiteral("cancelable"), Value::boolean(cancelable));
  return ev;
}

Value eventInit(Vm& vm, const Value& self, Args a, bool bubblesByDefault) {
  if (!self.isObject()) return Value();
  self.o->text = vm.toString(arg(a, 0));
  self.o->dyn.set(QStringLiteral("bubbles"),
                  Value::boolean(a.size() > 1 ? vm.toBoolean(a[1]) : bubblesByDefault));
  self.o->dyn.set(QStringLiteral("cancelable"), Value::boolean(vm.toBoolean(arg(a, 2))));
  return Value();
}

}  // namespace

void typeInto(Vm& vm, rt::TextField& t, const QString& insert, bool backspace) {
  if (t.readOnly) return;
  lookOf(vm, t);
  const ObjRef self = wrapNode(vm, t);
  QString text = textOf(vm, t);
  if (backspace) {
    if (text.isEmpty()) return;
    const qsizetype n =
        text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate() ? 2 : 1;
    text.chop(n);
    t.text = text.toStdString();
  } else {
    QString add;
    for (QChar c : insert) {
      if (c == '\r' || c == '\n') {
        if (!t.multiline) continue;
        c = kNewline;
      } else if (c.unicode() < 32 || c.unicode() == 127) {
        continue;
      } else if (t.restrict && !restrictAllows(QString::fromStdString(*t.restrict), c)) {
        continue;
      }
      if (t.maxLength && text.size() + add.size() >= t.maxLength) break;
      add += c;
    }
    if (add.isEmpty() || text.size() + add.size() > vm.limits.stringChars) return;
    const ObjRef input = textEvent(vm, gTextEvent, QStringLiteral("textInput"), true);
    input->dyn.set(QStringLiteral("text"), Value::string(add));
    if (!dispatchOn(vm, Value::object(self), Value::object(input))) return;
    if (t.removed || !t.look) return;
    text = textOf(vm, t) + add;
    t.text = text.toStdString();
    extend(t.look->spans, baseOf(*t.look), std::uint32_t(add.size()));
  }
  publish(vm, t);
  dispatchOn(vm, Value::object(self),
             Value::object(textEvent(vm, vm.cEvent, QStringLiteral("change"), false)));
}

void focusEvents(Vm& vm, rt::DisplayObject* from, rt::DisplayObject* to) {
  auto send = [&](rt::DisplayObject* on, const QString& type, rt::DisplayObject* related) {
    if (!on || on->removed) return;
    const ObjRef target = wrapNode(vm, *on);
    const ObjRef ev = textEvent(vm, gFocusEvent, type, false);
    ev->dyn.set(QStringLiteral("relatedObject"),
                related && !related->removed ? Value::object(wrapNode(vm, *related)) : Value::null());
    ev->dyn.set(QStringLiteral("shiftKey"), Value::boolean(false));
    ev->dyn.set(QStringLiteral("keyCode"), Value::integer(0));
    ev->dyn.set(QStringLiteral("isRelatedObjectInaccessible"), Value::boolean(false));
    dispatchOn(vm, Value::object(target), Value::object(ev));
  };
  send(from, QStringLiteral("focusOut"), to);
  send(to, QStringLiteral("focusIn"), from);
}

void installTextFields(Vm& vm) {
  const QString text = QStringLiteral("flash.text"), events = QStringLiteral("flash.events");
  Class* field = vm.findClass(QStringLiteral("flash.text.TextField"));
  auto init = std::make_shared<Method>();
  init->native = fieldInit;
  init->owner = field;
  field->iinit = init;
  struct Acc {
    const char* name;
    NativeFn get;
    NativeFn set;
  };
  const Acc props[] = {
      {"text", getText, setTextProp},
      {"htmlText", getHtml, setHtml},
      {"length", getLength, nullptr},
      {"defaultTextFormat", getDefaultFormat, setDefaultFormat},
      {"textColor", getTextColor, setTextColor},
      {"border", getFlag<kBorder>, setFlag<kBorder>},
      {"background", getFlag<kBackground>, setFlag<kBackground>},
      {"wordWrap", getFlag<kWordWrap>, setFlag<kWordWrap>},
      {"displayAsPassword", getFlag<kPassword>, setFlag<kPassword>},
      {"borderColor", getBoxColor<false>, setBoxColor<false>},
      {"backgroundColor", getBoxColor<true>, setBoxColor<true>},
      {"multiline", getMultiline, setMultiline},
      {"selectable", getSelectable, setSelectable},
      {"embedFonts", getEmbedFonts, setEmbedFonts},
      {"type", getType, setType},
      {"autoSize", getAutoSize, setAutoSize},
      {"maxChars", getMaxChars, setMaxChars},
      {"restrict", getRestrict, setRestrict},
      {"textWidth", getTextWidth, nullptr},
      {"textHeight", getTextHeight, nullptr},
      {"numLines", getNumLines, nullptr},
      {"caretIndex", getCaret, nullptr},
      {"selectionBeginIndex", getCaret, nullptr},
      {"selectionEndIndex", getCaret, nullptr},
      {"scrollV", getOne, ignore},
      {"scrollH", getZero, ignore},
      {"maxScrollV", getOne, nullptr},
      {"maxScrollH", getZero, nullptr},
      {"bottomScrollV", getNumLines, nullptr},
      {"width", getSize<false>, setSize<false>},
      {"height", getSize<true>, setSize<true>},
  };
  for (const Acc& p : props) vm.defineAccessor(field, str(p.name), p.get, p.set);
  vm.defineMethod(field, QStringLiteral("appendText"), appendText);
  vm.defineMethod(field, QStringLiteral("replaceText"), replaceText);
  vm.defineMethod(field, QStringLiteral("setTextFormat"), setTextFormat);
  vm.defineMethod(field, QStringLiteral("getTextFormat"), getTextFormat);
  vm.defineMethod(field, QStringLiteral("setSelection"), ignore);

  gTextFormat = vm.findClass(QStringLiteral("flash.text.TextFormat"));
  auto finit = std::make_shared<Method>();
  finit->native = formatInit;
  finit->owner = gTextFormat;
  gTextFormat->iinit = finit;

  struct Constants {
    const char* cls;
    std::vector<std::pair<const char*, const char*>> values;
  };
  const Constants constants[] = {
      {"TextFieldType", {{"INPUT", "input"}, {"DYNAMIC", "dynamic"}}},
      {"TextFieldAutoSize", {{"NONE", "none"}, {"LEFT", "left"}, {"RIGHT", "right"}, {"CENTER", "center"}}},
      {"TextFormatAlign",
       {{"LEFT", "left"},
        {"RIGHT", "right"},
        {"CENTER", "center"},
        {"JUSTIFY", "justify"},
        {"START", "start"},
        {"END", "end"}}},
      {"AntiAliasType", {{"NORMAL", "normal"}, {"ADVANCED", "advanced"}}},
      {"GridFitType", {{"NONE", "none"}, {"PIXEL", "pixel"}, {"SUBPIXEL", "subpixel"}}},
  };
  for (const Constants& k : constants) {
    Class* c = vm.defineClass(text, str(k.cls), vm.cObject);
    for (auto& [name, value] : k.values) vm.defineConst(c, str(name), Value::string(str(value)));
  }

  gFocusEvent = vm.defineClass(events, QStringLiteral("FocusEvent"), vm.cEvent, Kind::Event, false);
  auto focusInit = std::make_shared<Method>();
  focusInit->owner = gFocusEvent;
  focusInit->native = [](Vm& v, const Value& self, Args a) {
    eventInit(v, self, a, true);
    self.o->dyn.set(QStringLiteral("relatedObject"), a.size() > 3 ? a[3] : Value::null());
    self.o->dyn.set(QStringLiteral("shiftKey"), Value::boolean(v.toBoolean(arg(a, 4))));
    self.o->dyn.set(QStringLiteral("keyCode"), Value::integer(a.size() > 5 ? v.toInt(a[5]) : 0));
    return Value();
  };
  gFocusEvent->iinit = focusInit;
  for (auto [name, value] : {std::pair{"FOCUS_IN", "focusIn"},
                             {"FOCUS_OUT", "focusOut"},
                             {"KEY_FOCUS_CHANGE", "keyFocusChange"},
                             {"MOUSE_FOCUS_CHANGE", "mouseFocusChange"}})
    vm.defineConst(gFocusEvent, str(name), Value::string(str(value)));

  gTextEvent = vm.defineClass(events, QStringLiteral("TextEvent"), vm.cEvent, Kind::Event, false);
  auto textInit = std::make_shared<Method>();
  textInit->owner = gTextEvent;
  textInit->native = [](Vm& v, const Value& self, Args a) {
    eventInit(v, self, a, false);
    self.o->dyn.set(QStringLiteral("text"), Value::string(a.size() > 3 ? v.toString(a[3]) : QString()));
    return Value();
  };
  gTextEvent->iinit = textInit;
  vm.defineConst(gTextEvent, QStringLiteral("TEXT_INPUT"), Value::string(QStringLiteral("textInput")));
  vm.defineConst(gTextEvent, QStringLiteral("LINK"), Value::string(QStringLiteral("link")));

  // The stage's keyboard focus: an interactive object, or null.
  vm.defineAccessor(
      vm.cStage, QStringLiteral("focus"),
      [](Vm& v, const Value&, Args) {
        rt::DisplayObject* f = v.host.focus();
        return f ? Value::object(wrapNode(v, *f)) : Value::null();
      },
      [](Vm& v, const Value&, Args a) {
        const Value to = arg(a, 0);
        if (to.isNullish())
          v.host.setFocus(nullptr);
        else if (to.isObject() && to.o->node && to.o != v.stage)
          v.host.setFocus(to.o->node.get());
        return Value();
      });
}

}  // namespace movie::avm2
