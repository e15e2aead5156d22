#include "edit_text.h"

#include <QFontMetricsF>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <unordered_map>

#include "movie/decode/edit_text.h"

namespace movie::render {
namespace {

constexpr double kGutter = 40;  // 2 px between the field's border and its text
// A field can be bound to any string a script builds; this bounds the glyphs we lay out.
constexpr qsizetype kMaxChars = 20000;

struct GlyphSource {
  const Font* font = nullptr;
  QFont device;
  std::optional<QFontMetricsF> metrics;  // of the device font, made once: asked per character
  mutable std::unordered_map<char16_t, QPainterPath> deviceGlyphs;  // at the origin
  double scale = 1;
  double ascent = 0, descent = 0;
  double underlineAt = 0, underlineWidth = 20;
  std::size_t* elements = nullptr;  // path elements laid out so far, against kMaxTextElements

  double advance(QChar ch) const {
    if (font) {
      auto it = font->glyphOfCode.find(ch.unicode());
      if (it == font->glyphOfCode.end()) return ch == ' ' ? font->em * 0.25 * scale : 0;
      if (font->hasLayout && it->second < font->advances.size()) return font->advances[it->second] * scale;
      return font->glyphs[it->second].boundingRect().right() * scale;
    }
    return metrics->horizontalAdvance(ch);
  }
  void addGlyph(QPainterPath& out, QChar ch, double x, double baseline) const {
    if (font) {
      auto it = font->glyphOfCode.find(ch.unicode());
      if (it == font->glyphOfCode.end()) return;
      *elements += std::size_t(font->glyphs[it->second].elementCount());
      if (*elements > kMaxTextElements) return;
      out.addPath(QTransform(scale, 0, 0, scale, x, baseline).map(font->glyphs[it->second]));
    } else if (!ch.isSpace()) {
      // Shaping a character is slow; a field repeats few of them.
      auto it = deviceGlyphs.find(ch.unicode());
      if (it == deviceGlyphs.end()) {
        QPainterPath p;
        p.addText(QPointF(0, 0), device, QString(ch));
        it = deviceGlyphs.emplace(ch.unicode(), std::move(p)).first;
      }
      out.addPath(it->second.translated(x, baseline));
    }
  }
};

// The glyphs of one format: the embedded font's outlines when it has them and the field
// asks for them, else the device font of that name.
GlyphSource sourceFor(const Font* font, bool useOutlines, double height, const std::string& deviceName,
                      bool bold, bool italic, std::size_t* elements) {
  GlyphSource g;
  g.elements = elements;
  if (useOutlines && font && font->hasOutlines) {
    g.font = font;
    g.scale = height / font->em;
    g.ascent = font->hasLayout ? font->ascent * g.scale : height * 0.8;
    g.descent = font->hasLayout ? font->descent * g.scale : height * 0.2;
    g.underlineAt = height * 0.1;
    g.underlineWidth = std::max(height / 16, 20.0);
  } else {
    g.device = font ? deviceFont(font->name, height, font->bold || bold, font->italic || italic)
                    : deviceFont(deviceName, height, bold, italic);
    const QFontMetricsF& fm = g.metrics.emplace(g.device);
    g.ascent = fm.ascent();
    g.descent = fm.descent();
    g.underlineAt = fm.underlinePos();
    g.underlineWidth = std::max(fm.lineWidth(), 20.0);
  }
  return g;
}

// Greedy wrap of s[from, to) at spaces; a word wider than the field is broken where it
// overflows. Returns [start, end) of each line; the space a line breaks at is dropped.
template <typename Advance>
std::vector<std::pair<qsizetype, qsizetype>> wrap(const Advance& advance, const QString& s, qsizetype from,
                                                  qsizetype to, double width) {
  std::vector<std::pair<qsizetype, qsizetype>> lines;
  qsizetype start = from, lastSpace = -1;
  double w = 0;
  for (qsizetype i = from; i < to; ++i) {
    QChar c = s[i];
    double a = advance(i);
    if (w + a > width && i > start && !c.isSpace()) {
      if (lastSpace >= 0) {
        lines.emplace_back(start, lastSpace);
        start = lastSpace + 1;
      } else {
        lines.emplace_back(start, i);
        start = i;
      }
      w = 0;
      for (qsizetype k = start; k < i; ++k) w += advance(k);
      lastSpace = -1;
    }
    if (c.isSpace()) lastSpace = i;
    w += a;
  }
  lines.emplace_back(start, to);
  return lines;
}

}  // namespace

std::optional<EditTextDef> decodeEditText(const TagRef& tag) {
  const std::optional<EditTextRecord> rec = readEditText(tag);
  if (!rec) return std::nullopt;
  EditTextDef d;
  d.bounds = rec->bounds;
  d.hasText = rec->hasText;
  d.wordWrap = rec->wordWrap;
  d.multiline = rec->multiline;
  d.password = rec->password;
  d.border = rec->border;
  d.html = rec->html;
  d.useOutlines = rec->useOutlines;
  d.hasFont = rec->hasFont;
  d.fontId = rec->fontId;
  if (rec->hasFont || rec->hasFontClass) d.height = rec->fontHeight;
  if (rec->hasColor) d.color = rec->color;
  if (rec->hasLayout) {
    d.align = rec->align;
    d.leftMargin = rec->leftMargin;
    d.rightMargin = rec->rightMargin;
    d.indent = rec->indent;
    d.leading = rec->leading;
  }
  d.variable = rec->variable;
  if (rec->hasText) d.initialText = rec->initialText;
  return d;
}

namespace {

std::optional<Rgba> parseColor(const std::string& tag) {
  std::size_t at = tag.find("color");
  if (at == std::string::npos) return std::nullopt;
  std::size_t hash = tag.find('#', at);
  if (hash == std::string::npos || hash + 7 > tag.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = hash + 1; i < hash + 7; ++i) {
    char c = tag[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return Rgba{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
              static_cast<std::uint8_t>(v), 255};
}

}  // namespace

StyledText parseHtml(const std::string& html, Rgba base) {
  StyledText out;
  std::vector<Rgba> stack{base};
  std::string pending;  // UTF-8 bytes of the current colour
  auto flush = [&] {
    QString part = QString::fromUtf8(pending);
    out.text += part;
    out.colors.insert(out.colors.end(), static_cast<std::size_t>(part.size()), stack.back());
    pending.clear();
  };
  bool firstParagraph = true;
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      std::size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      std::string tag = html.substr(i + 1, end - i - 1);
      std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char ch) { return std::tolower(ch); });
      bool closing = !tag.empty() && tag[0] == '/';
      std::string name = tag.substr(closing ? 1 : 0);
      name = name.substr(0, name.find_first_of(" /\t"));
      if (!closing && (name == "br" || name == "li" || (name == "p" && !firstParagraph))) pending += '\n';
      if (name == "p") firstParagraph = false;
      if (name == "font" && !closing) {
        flush();
        auto color = parseColor(tag);
        // Nesting is bounded by the text itself; an unclosed tag just keeps its colour.
        stack.push_back(color ? Rgba{color->r, color->g, color->b, base.a} : stack.back());
      } else if (name == "font" && stack.size() > 1) {
        flush();
        stack.pop_back();
      }
      i = end + 1;
      continue;
    }
    if (c == '&') {
      static const std::pair<const char*, char> entities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", ' '}};
      bool matched = false;
      for (const auto& [entity, ch] : entities) {
        std::size_t n = std::char_traits<char>::length(entity);
        if (html.compare(i, n, entity) == 0) {
          pending += ch;
          i += n;
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    pending += c;
    ++i;
  }
  flush();
  return out;
}

std::string htmlToPlain(const std::string& html) { return parseHtml(html, {}).text.toStdString(); }

QFont deviceFont(const std::string& name, double pixelHeight, bool bold, bool italic) {
  QFont f;
  if (name == "_serif") {
    f.setStyleHint(QFont::Serif);
    f.setFamily("serif");
  } else if (name == "_typewriter") {
    f.setStyleHint(QFont::TypeWriter);
    f.setFamily("monospace");
  } else if (name.empty() || name == "_sans") {
    f.setStyleHint(QFont::SansSerif);
    f.setFamily("sans-serif");
  } else {
    f.setFamily(QString::fromUtf8(name.c_str()));
  }
  f.setPixelSize(std::max(1, static_cast<int>(pixelHeight)));
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

EditTextLayout layoutEditText(const EditTextDef& def, const std::string& text, const Font* font,
                              const std::vector<TextSpan>* spans, const FontLookup* fonts, bool glyphs) {
  EditTextLayout out;
  StyledText styled;
  if (def.html) {
    styled = parseHtml(text, def.color);
  } else {
    styled.text = QString::fromUtf8(text);
    styled.colors.assign(static_cast<std::size_t>(styled.text.size()), def.color);
  }
  QString s = styled.text.left(kMaxChars);
  for (QChar& c : s) {
    if (c == '\r') c = '\n';
    if (def.password && c != '\n') c = '*';
  }
  std::size_t elements = 0;
  // One glyph source per format; each character names its format and carries its colour.
  struct Style {
    GlyphSource g;
    bool underline = false;
    int align = 0;
    std::optional<double> leftMargin, rightMargin, indent, leading;  // unset: the definition's
  };
  std::vector<Style> styles;
  std::vector<std::uint16_t> styleOf(static_cast<std::size_t>(s.size()), 0);
  std::vector<Rgba> colors(static_cast<std::size_t>(s.size()), def.color);
  for (std::size_t i = 0; i < colors.size() && i < styled.colors.size(); ++i) colors[i] = styled.colors[i];
  if (spans && !spans->empty()) {
    // A movie's spans are bounded by its text, but not its number of different formats.
    constexpr std::size_t kMaxStyles = 256;
    std::vector<const TextSpan*> formats;  // the span each style was made from
    auto sameFormat = [](const TextSpan& a, const TextSpan& b) {
      return a.height == b.height && a.font == b.font && a.fontId == b.fontId && a.bold == b.bold &&
             a.italic == b.italic && a.underline == b.underline && a.align == b.align &&
             a.leftMargin == b.leftMargin && a.rightMargin == b.rightMargin && a.indent == b.indent &&
             a.leading == b.leading;
    };
    std::size_t at = 0;
    for (const TextSpan& span : *spans) {
      if (at >= colors.size()) break;
      std::size_t index = 0;
      while (index < formats.size() && !sameFormat(*formats[index], span)) ++index;
      if (index == formats.size() && formats.size() >= kMaxStyles) index = formats.size() - 1;
      if (index == formats.size()) {
        const Font* f = span.fontId && fonts && *fonts ? (*fonts)(span.fontId) : nullptr;
        styles.push_back({sourceFor(f, f != nullptr, std::clamp(span.height, 20.0, 20000.0), span.font,
                                    span.bold, span.italic, &elements),
                          span.underline, span.align, span.leftMargin, span.rightMargin, span.indent,
                          span.leading});
        formats.push_back(&span);
      }
      const std::size_t to = std::min<std::size_t>(std::max<std::size_t>(span.end, at), colors.size());
      for (; at < to; ++at) {
        styleOf[at] = static_cast<std::uint16_t>(index);
        colors[at] = span.color;
      }
    }
  }
  if (styles.empty() || styleOf.empty() || !spans || spans->empty()) {
    styles.clear();
    std::fill(styleOf.begin(), styleOf.end(), 0);
    styles.push_back({sourceFor(font, def.useOutlines, def.height, def.deviceName, def.deviceBold,
                                def.deviceItalic, &elements),
                      def.underline, def.align, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  }
  auto advance = [&](qsizetype i) { return styles[styleOf[std::size_t(i)]].g.advance(s[i]); };
  // The paragraph's box: its first character's format says its margins, indent and leading.
  struct Paragraph {
    double left = 0, width = 0, indent = 0, leading = 0;
  };
  auto paragraphAt = [&](qsizetype from) {
    const Style& st =
        styles[styleOf.empty() ? 0 : styleOf[std::size_t(std::clamp<qsizetype>(from, 0, s.size() - 1))]];
    const double lm = st.leftMargin.value_or(def.leftMargin), rm = st.rightMargin.value_or(def.rightMargin);
    return Paragraph{def.bounds.xmin + kGutter + lm, def.bounds.width() - 2 * kGutter - lm - rm,
                     st.indent.value_or(def.indent), st.leading.value_or(def.leading)};
  };
  std::vector<std::pair<qsizetype, qsizetype>> lines;
  std::vector<Paragraph> lineBox;  // per line
  for (qsizetype from = 0; from <= s.size();) {
    qsizetype to = s.indexOf('\n', from);
    if (to < 0) to = s.size();
    const Paragraph para = paragraphAt(from);
    if (def.wordWrap && def.multiline) {
      for (const auto& l : wrap(advance, s, from, to, para.width)) lines.push_back(l);
    } else {
      lines.emplace_back(from, to);
    }
    lineBox.resize(lines.size(), para);
    if (!def.multiline) break;
    from = to + 1;
    if (to == s.size()) break;
  }
  // One path per colour, in the order colours first appear.
  auto pathFor = [&](Rgba c) -> QPainterPath& {
    for (TextRun& r : out.runs) {
      if (r.color == c) return r.path;
    }
    out.runs.push_back({c, QPainterPath()});
    out.runs.back().path.setFillRule(Qt::OddEvenFill);
    return out.runs.back().path;
  };
  double top = def.bounds.ymin + kGutter;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto [from, to] = lines[n];
    // A line is as tall as its tallest format; an empty line takes the format before it.
    const std::size_t first =
        styleOf.empty() ? 0 : styleOf[std::size_t(std::clamp<qsizetype>(from, 0, s.size() - 1))];
    double ascent = styles[first].g.ascent, descent = styles[first].g.descent, w = 0;
    for (qsizetype i = from; i < to; ++i) {
      const GlyphSource& g = styles[styleOf[std::size_t(i)]].g;
      ascent = std::max(ascent, g.ascent);
      descent = std::max(descent, g.descent);
      w += advance(i);
    }
    const double baseline = top + ascent;
    const int align = styles[first].align;
    const double left = lineBox[n].left, width = lineBox[n].width;
    // The first line of a paragraph starts the indent further in.
    const double indent = from == 0 || s[from - 1] == '\n' ? lineBox[n].indent : 0;
    double x = left + indent;
    if (align == 1) x = left + width - w;
    if (align == 2) x = left + indent + (width - indent - w) / 2;
    for (qsizetype i = from; i < to; ++i) {
      const std::size_t ci = static_cast<std::size_t>(i);
      const Style& st = styles[styleOf[ci]];
      const double a = st.g.advance(s[i]);
      if (glyphs) {
        QPainterPath& path = pathFor(colors[ci]);
        st.g.addGlyph(path, s[i], x, baseline);
        if (st.underline && a > 0)
          path.addRect(QRectF(x, baseline + st.g.underlineAt, a, st.g.underlineWidth));
      }
      x += a;
    }
    out.textWidth = std::max(out.textWidth, w);
    out.textHeight = baseline + descent - (def.bounds.ymin + kGutter);
    top = baseline + descent + lineBox[n].leading;
  }
  return out;
}

}  // namespace movie::render
