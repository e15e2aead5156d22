#include "text_runs.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "../display_object.h"
#include "strings.h"

namespace movie::avm1 {

namespace {

constexpr std::size_t kMaxHtmlNesting = 256;  // deeper tags keep the format they are in
constexpr std::size_t kMaxFontName = 256;

// Look revisions, the renderer's cache key; ActionScript 3 counts its own far from these.
std::uint64_t lookRevisions = 0;

bool sameFormat(const TextSpan& a, const TextSpan& b) {
  TextSpan x = a;
  x.end = b.end;
  return x == b;
}

void extend(std::vector<TextSpan>& spans, const TextSpan& format, std::uint32_t n) {
  if (n == 0) return;
  const std::uint32_t end = (spans.empty() ? 0 : spans.back().end) + n;
  if (!spans.empty() && (sameFormat(spans.back(), format) || spans.size() >= kMaxTextRuns)) {
    spans.back().end = end;
    return;
  }
  spans.push_back(format);
  spans.back().end = end;
}

// Makes `at` a boundary between two runs.
void split(std::vector<TextSpan>& spans, std::uint32_t at) {
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < spans.size(); start = spans[i].end, ++i) {
    if (at <= start) return;
    if (at < spans[i].end) {
      TextSpan head = spans[i];
      head.end = at;
      spans.insert(spans.begin() + std::ptrdiff_t(i), head);
      return;
    }
  }
}

void mergeEqual(std::vector<TextSpan>& spans) {
  std::vector<TextSpan> out;
  out.reserve(spans.size());
  for (const TextSpan& s : spans) {
    if (!out.empty() && sameFormat(out.back(), s))
      out.back().end = s.end;
    else if (out.empty() ? s.end > 0 : s.end > out.back().end)
      out.push_back(s);
  }
  spans = std::move(out);
}

bool isBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// ---- HTML ----

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of attribute `name` (lower case) inside a tag's text, quoted or not.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  const std::string low = lower(tag);
  for (std::size_t at = low.find(name); at != std::string::npos; at = low.find(name, at + 1)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(low[at - 1]))) continue;
    std::size_t i = at + name.size();
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
      const std::size_t end = tag.find(tag[i], i + 1);
      return tag.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    }
    std::size_t end = i;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end]))) ++end;
    return tag.substr(i, end - i);
  }
  return std::nullopt;
}

int alignOf(const std::string& s, int fallback) {
  const std::string a = lower(s);
  if (a == "left") return 0;
  if (a == "right") return 1;
  if (a == "center") return 2;
  if (a == "justify") return 3;
  return fallback;
}

std::optional<double> number(const std::string& s) {
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::string entity(const std::string& e) {
  static const std::pair<const char*, const char*> named[] = {{"lt", "<"},    {"gt", ">"},   {"amp", "&"},
                                                              {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  for (auto [n, v] : named)
    if (e == n) return v;
  if (e.size() > 1 && e[0] == '#') {
    const bool hex = e[1] == 'x' || e[1] == 'X';
    char* end = nullptr;
    const std::string digits = e.substr(hex ? 2 : 1);
    const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    if (!digits.empty() && *end == '\0' && code > 0 && code <= 0x10FFFF)
      return encodeUtf8(static_cast<std::uint32_t>(code));
  }
  return {};
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string points(double twips) { return numberToString(twips / 20); }

}  // namespace

TextSpan baseFormat(const TextLook& l) {
  TextSpan s;
  s.height = l.height;
  s.color = l.color;
  s.font = l.font;
  s.fontId = l.fontId;
  s.bold = l.bold;
  s.italic = l.italic;
  s.underline = l.underline;
  s.align = l.align;
  s.leftMargin = l.leftMargin;
  s.rightMargin = l.rightMargin;
  s.indent = l.indent;
  s.leading = l.leading;
  return s;
}

TextSpan newFormatOf(const rt::TextField& t) {
  if (t.newFormat) return *t.newFormat;
  return t.look ? baseFormat(*t.look) : TextSpan{};
}

void touchLook(rt::TextField& t) {
  if (t.restyle) t.restyle->revision = ++lookRevisions;
  if (!t.look) return;
  TextLook& l = *t.look;
  // Margins, indent and leading are drawn for the whole field: the first paragraph's.
  const TextSpan first = l.spans.empty() ? newFormatOf(t) : l.spans.front();
  l.leftMargin = first.leftMargin.value_or(l.leftMargin);
  l.rightMargin = first.rightMargin.value_or(l.rightMargin);
  l.indent = first.indent.value_or(l.indent);
  l.leading = first.leading.value_or(l.leading);
  l.revision = ++lookRevisions;
}

void fitTextRuns(rt::TextField& t, bool replaced) {
  if (!t.look) return;
  std::vector<TextSpan>& spans = t.look->spans;
  const std::uint32_t n = utf16Length(t.text);
  if (replaced) spans.clear();
  std::size_t keep = 0;
  for (std::uint32_t start = 0; keep < spans.size() && start < n; ++keep) start = spans[keep].end;
  spans.resize(keep);
  if (!spans.empty()) spans.back().end = std::min(spans.back().end, n);
  extend(spans, newFormatOf(t), n - (spans.empty() ? 0 : spans.back().end));
  touchLook(t);
}

void spliceText(rt::TextField& t, std::uint32_t from, std::uint32_t to, const std::string& insert) {
  if (!t.look) return;
  std::u16string s = QString::fromUtf8(t.text).toStdU16String();
  to = std::min<std::uint32_t>(to, std::uint32_t(s.size()));
  from = std::min(from, to);
  const std::u16string added = QString::fromUtf8(insert).toStdU16String();
  s.replace(from, to - from, added);
  t.text = QString::fromStdU16String(s).toStdString();
  std::vector<TextSpan>& spans = t.look->spans;
  split(spans, from);
  split(spans, to);
  std::vector<TextSpan> out;
  std::uint32_t start = 0;
  bool placed = false;
  const auto shift = std::int64_t(added.size()) - std::int64_t(to - from);
  auto put = [&] {
    if (placed || added.empty()) return;
    TextSpan f = newFormatOf(t);
    f.end = from + std::uint32_t(added.size());
    out.push_back(f);
    placed = true;
  };
  for (TextSpan sp : spans) {
    const std::uint32_t begin = start;
    start = sp.end;
    if (begin >= from && sp.end <= to) continue;  // replaced
    if (begin >= to) {
      put();
      sp.end = std::uint32_t(std::int64_t(sp.end) + shift);
    }
    out.push_back(sp);
  }
  put();
  mergeEqual(out);
  // Past the cap the last runs take the format of the one before them.
  while (out.size() > kMaxTextRuns) {
    out[out.size() - 2].end = out.back().end;
    out.pop_back();
  }
  spans = std::move(out);
  fitTextRuns(t, false);
}

std::uint32_t utf16Length(const std::string& utf8) {
  std::uint32_t n = 0;
  for (std::uint32_t cp : decodeUtf8(utf8)) n += cp >= 0x10000 ? 2 : 1;
  return n;
}

std::uint32_t utf16Index(const std::string& utf8, std::size_t chars) {
  std::uint32_t n = 0;
  std::size_t i = 0;
  for (std::uint32_t cp : decodeUtf8(utf8)) {
    if (i++ >= chars) break;
    n += cp >= 0x10000 ? 2 : 1;
  }
  return n;
}

bool formatRange(const std::string& text, std::vector<TextSpan>& spans, std::uint32_t from, std::uint32_t to,
                 const std::function<void(TextSpan&)>& chars,
                 const std::function<void(TextSpan&)>& paragraph) {
  if (from >= to) return true;
  const std::u16string s = QString::fromUtf8(text).toStdU16String();
  to = std::min<std::uint32_t>(to, std::uint32_t(s.size()));
  if (from >= to) return true;
  std::uint32_t pFrom = from, pTo = to;
  while (pFrom > 0 && !isBreak(s[pFrom - 1])) --pFrom;
  while (pTo < s.size() && !isBreak(s[pTo - 1])) ++pTo;
  std::vector<TextSpan> out = spans;
  for (std::uint32_t at : {from, to, pFrom, pTo}) split(out, at);
  std::uint32_t start = 0;
  for (TextSpan& sp : out) {
    if (start >= pFrom && sp.end <= pTo) paragraph(sp);
    if (start >= from && sp.end <= to) chars(sp);
    start = sp.end;
  }
  mergeEqual(out);
  if (out.size() > kMaxTextRuns) return false;
  spans = std::move(out);
  return true;
}

std::vector<const TextSpan*> spansIn(const std::vector<TextSpan>& spans, std::uint32_t from,
                                     std::uint32_t to) {
  std::vector<const TextSpan*> out;
  std::uint32_t start = 0;
  for (const TextSpan& s : spans) {
    if (start < to && s.end > from) out.push_back(&s);
    start = s.end;
  }
  return out;
}

void parseHtml(const std::string& html, const TextSpan& base, std::string& plain,
               std::vector<TextSpan>& spans) {
  struct Open {
    std::string name;
    TextSpan format;
  };
  std::vector<Open> stack{{std::string(), base}};
  bool paragraphEnded = false;  // a </p> wrote a line break that the end of the text takes back
  auto put = [&](const std::string& piece) {
    plain += piece;
    extend(spans, stack.back().format, utf16Length(piece));
    paragraphEnded = false;
  };
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      std::string tag = html.substr(i + 1, end - i - 1);
      i = end + 1;
      const bool closing = !tag.empty() && tag[0] == '/';
      std::string name = lower(tag.substr(closing ? 1 : 0));
      name = name.substr(0, name.find_first_of(" \t\r\n/"));
      if (closing) {
        auto it =
            std::find_if(stack.rbegin(), stack.rend() - 1, [&](const Open& o) { return o.name == name; });
        if (it != stack.rend() - 1) stack.erase(std::next(it).base(), stack.end());
        if (name == "p" || name == "li") {
          put("\r");
          paragraphEnded = true;
        }
        continue;
      }
      if (name == "br") {
        put("\r");
        continue;
      }
      if (!tag.empty() && tag.back() == '/') continue;  // other empty elements show nothing
      TextSpan f = stack.back().format;
      if (name == "b") {
        f.bold = true;
      } else if (name == "i") {
        f.italic = true;
      } else if (name == "u") {
        f.underline = true;
      } else if (name == "p") {
        if (auto a = attribute(tag, "align")) f.align = alignOf(*a, f.align);
      } else if (name == "a") {
        f.url = attribute(tag, "href").value_or("");
        f.target = attribute(tag, "target").value_or("");
      } else if (name == "textformat") {
        auto px = [&](const char* n, std::optional<double>& out) {
          if (auto v = attribute(tag, n))
            if (auto d = number(*v)) out = std::clamp(*d, -1000.0, 1000.0) * 20;
        };
        px("leftmargin", f.leftMargin);
        px("rightmargin", f.rightMargin);
        px("indent", f.indent);
        px("leading", f.leading);
      } else if (name == "font") {
        if (auto v = attribute(tag, "color")) {
          std::string h = *v;
          if (!h.empty() && h[0] == '#') h.erase(0, 1);
          h = h.substr(0, 6);
          char* stop = nullptr;
          const unsigned long rgb = std::strtoul(h.c_str(), &stop, 16);
          if (!h.empty() && *stop == '\0')
            f.color = Rgba{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
        }
        if (auto v = attribute(tag, "face")) {
          f.font = v->substr(0, kMaxFontName);
          if (f.font != base.font) f.fontId = 0;
        }
        if (auto v = attribute(tag, "size"))
          if (auto d = number(*v)) {
            const bool relative = !v->empty() && ((*v)[0] == '+' || (*v)[0] == '-');
            f.height = std::clamp((relative ? f.height / 20 : 0) + *d, 1.0, 1000.0) * 20;
          }
      }
      if (stack.size() < kMaxHtmlNesting) stack.push_back({name, f});
      continue;
    }
    if (c == '&') {
      const std::size_t end = html.find(';', i);
      if (end != std::string::npos && end - i <= 10) {
        const std::string out = entity(html.substr(i + 1, end - i - 1));
        if (!out.empty()) {
          put(out);
          i = end + 1;
          continue;
        }
      }
    }
    std::size_t j = i + 1;
    while (j < html.size() && html[j] != '<' && html[j] != '&') ++j;
    std::string run = html.substr(i, j - i);
    std::string lines;
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (run[k] == '\r' && k + 1 < run.size() && run[k + 1] == '\n') continue;
      lines += run[k] == '\n' ? '\r' : run[k];
    }
    put(lines);
    i = j;
  }
  if (paragraphEnded && !plain.empty()) {
    plain.pop_back();
    if (!spans.empty() && --spans.back().end == (spans.size() > 1 ? spans[spans.size() - 2].end : 0))
      spans.pop_back();
  }
}

std::string toHtml(const std::string& plain, const std::vector<TextSpan>& spans, const TextSpan& base) {
  static const char* const aligns[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};
  const std::u16string s = QString::fromUtf8(plain).toStdU16String();
  auto piece = [&](std::size_t from, std::size_t to) {
    return QString::fromStdU16String(s.substr(from, to - from)).toStdString();
  };
  std::size_t next = 0;  // characters are asked for in order
  auto formatAt = [&](std::size_t i) -> const TextSpan& {
    while (next < spans.size() && spans[next].end <= i) ++next;
    return next < spans.size() ? spans[next] : base;
  };
  std::string out;
  for (std::size_t from = 0;;) {
    std::size_t to = from;
    while (to < s.size() && !isBreak(s[to])) ++to;
    const TextSpan& first = formatAt(from);
    const double lm = first.leftMargin.value_or(0), rm = first.rightMargin.value_or(0);
    const double in = first.indent.value_or(0), ld = first.leading.value_or(0);
    const bool block = lm != 0 || rm != 0 || in != 0 || ld != 0;
    if (block)
      out += "<TEXTFORMAT LEFTMARGIN=\"" + points(lm) + "\" RIGHTMARGIN=\"" + points(rm) + "\" INDENT=\"" +
             points(in) + "\" LEADING=\"" + points(ld) + "\">";
    out += std::string("<P ALIGN=\"") + aligns[std::clamp(first.align, 0, 3)] + "\">";
    std::size_t i = from;
    do {
      const TextSpan& f = formatAt(i);
      const std::size_t end = std::min<std::size_t>(to, std::max<std::size_t>(i, f.end));
      char color[8];
      std::snprintf(color, sizeof color, "#%02X%02X%02X", f.color.r, f.color.g, f.color.b);
      out += "<FONT FACE=\"" + escape(f.font.empty() ? std::string("_sans") : f.font) + "\" SIZE=\"" +
             points(f.height) + "\" COLOR=\"" + color + "\" LETTERSPACING=\"0\" KERNING=\"0\">";
      if (!f.url.empty()) out += "<A HREF=\"" + escape(f.url) + "\" TARGET=\"" + escape(f.target) + "\">";
      if (f.bold) out += "<B>";
      if (f.italic) out += "<I>";
      if (f.underline) out += "<U>";
      out += escape(piece(i, end));
      if (f.underline) out += "</U>";
      if (f.italic) out += "</I>";
      if (f.bold) out += "</B>";
      if (!f.url.empty()) out += "</A>";
      out += "</FONT>";
      i = end == i ? to : end;
    } while (i < to);
    out += "</P>";
    if (block) out += "</TEXTFORMAT>";
    if (to >= s.size()) break;
    from = to + 1;
  }
  return out;
}

}  // namespace movie::avm1
