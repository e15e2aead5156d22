#include "edit_text.h"

#include <QFontMetricsF>
#include <QString>
#include <QTransform>
#include <algorithm>

#include "movie/reader.h"

namespace movie::render {
namespace {

constexpr double kGutter = 40;  // 2 px between the field's border and its text
// A field can be bound to any string a script builds; this bounds the glyphs we lay out.
constexpr qsizetype kMaxChars = 20000;

struct GlyphSource {
  const Font* font = nullptr;
  QFont device;
  double scale = 1;
  double ascent = 0, descent = 0;

  double advance(QChar ch) const {
    if (font) {
      auto it = font->glyphOfCode.find(ch.unicode());
      if (it == font->glyphOfCode.end()) return ch == ' ' ? font->em * 0.25 * scale : 0;
      if (font->hasLayout && it->second < font->advances.size()) return font->advances[it->second] * scale;
      return font->glyphs[it->second].boundingRect().right() * scale;
    }
    return QFontMetricsF(device).horizontalAdvance(ch);
  }
  void addGlyph(QPainterPath& out, QChar ch, double x, double baseline) const {
    if (font) {
      auto it = font->glyphOfCode.find(ch.unicode());
      if (it == font->glyphOfCode.end()) return;
      out.addPath(QTransform(scale, 0, 0, scale, x, baseline).map(font->glyphs[it->second]));
    } else if (!ch.isSpace()) {
      out.addText(QPointF(x, baseline), device, QString(ch));
    }
  }
};

double lineWidth(const GlyphSource& g, const QString& s) {
  double w = 0;
  for (QChar c : s) w += g.advance(c);
  return w;
}

// Greedy wrap at spaces; a word wider than the field is broken where it overflows.
std::vector<QString> wrap(const GlyphSource& g, const QString& para, double width) {
  std::vector<QString> lines;
  QString line;
  double w = 0;
  qsizetype lastSpace = -1;
  for (QChar c : para) {
    double a = g.advance(c);
    if (w + a > width && !line.isEmpty() && !c.isSpace()) {
      if (lastSpace >= 0) {
        lines.push_back(line.left(lastSpace));
        line = line.mid(lastSpace + 1);
      } else {
        lines.push_back(line);
        line.clear();
      }
      w = lineWidth(g, line);
      lastSpace = -1;
    }
    if (c.isSpace()) lastSpace = line.size();
    line.append(c);
    w += a;
  }
  lines.push_back(line);
  return lines;
}

}  // namespace

std::optional<EditTextDef> decodeEditText(const TagRef& tag) {
  if (tag.code != 37) return std::nullopt;
  EditTextDef d;
  Reader r(tag.body);
  r.u16();
  d.bounds = r.rect();
  std::uint8_t f1 = r.u8();
  std::uint8_t f2 = r.u8();
  d.hasText = f1 & 0x80;
  d.wordWrap = f1 & 0x40;
  d.multiline = f1 & 0x20;
  d.password = f1 & 0x10;
  bool hasColor = f1 & 0x04;
  bool hasMaxLength = f1 & 0x02;
  d.hasFont = f1 & 0x01;
  bool hasFontClass = f2 & 0x80;
  bool hasLayout = f2 & 0x20;
  d.border = f2 & 0x08;
  d.html = f2 & 0x02;
  d.useOutlines = f2 & 0x01;
  if (d.hasFont) d.fontId = r.u16();
  if (hasFontClass) r.cstring();
  if (d.hasFont || hasFontClass) d.height = r.u16();
  if (hasColor) d.color = r.rgba();
  if (hasMaxLength) r.u16();
  if (hasLayout) {
    d.align = r.u8();
    d.leftMargin = r.u16();
    d.rightMargin = r.u16();
    d.indent = r.s16();
    d.leading = r.s16();
  }
  d.variable = r.cstring();
  if (d.hasText) d.initialText = r.cstring();
  return d;
}

std::string htmlToPlain(const std::string& html) {
  std::string out;
  bool firstParagraph = true;
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      std::size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      std::string tag = html.substr(i + 1, end - i - 1);
      std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char ch) { return std::tolower(ch); });
      std::string name = tag.substr(0, tag.find_first_of(" /\t"));
      if (name == "br" || name == "li" || ((name == "p") && !firstParagraph)) out += '\n';
      if (name == "p") firstParagraph = false;
      i = end + 1;
      continue;
    }
    if (c == '&') {
      static const std::pair<const char*, char> entities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", ' '}};
      bool matched = false;
      for (const auto& [name, ch] : entities) {
        std::size_t n = std::char_traits<char>::length(name);
        if (html.compare(i, n, name) == 0) {
          out += ch;
          i += n;
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    out += c;
    ++i;
  }
  return out;
}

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

EditTextLayout layoutEditText(const EditTextDef& def, const std::string& text, const Font* font) {
  EditTextLayout out;
  out.color = def.color;
  out.glyphs.setFillRule(Qt::OddEvenFill);
  QString s = QString::fromUtf8(def.html ? htmlToPlain(text) : text).left(kMaxChars);
  s.replace("\r\n", "\n");
  s.replace('\r', '\n');
  if (def.password) {
    for (QChar& c : s) {
      if (c != '\n') c = '*';
    }
  }
  GlyphSource g;
  bool embedded = def.useOutlines && font && !font->glyphs.empty();
  if (embedded) {
    g.font = font;
    g.scale = def.height / font->em;
    g.ascent = font->hasLayout ? font->ascent * g.scale : def.height * 0.8;
    g.descent = font->hasLayout ? font->descent * g.scale : def.height * 0.2;
  } else {
    g.device = deviceFont(font ? font->name : std::string(), def.height, font && font->bold, font && font->italic);
    QFontMetricsF fm(g.device);
    g.ascent = fm.ascent();
    g.descent = fm.descent();
  }
  double left = def.bounds.xmin + kGutter + def.leftMargin;
  double width = def.bounds.width() - 2 * kGutter - def.leftMargin - def.rightMargin;
  std::vector<QString> lines;
  const QStringList paragraphs = s.split('\n');
  for (const QString& para : paragraphs) {
    if (def.wordWrap && def.multiline) {
      for (QString& l : wrap(g, para, width - def.indent)) lines.push_back(std::move(l));
    } else {
      lines.push_back(para);
    }
    if (!def.multiline) break;
  }
  double baseline = def.bounds.ymin + kGutter + g.ascent;
  double lineStep = g.ascent + g.descent + def.leading;
  for (const QString& line : lines) {
    double w = lineWidth(g, line);
    double x = left;
    if (def.align == 1) x = left + width - w;
    if (def.align == 2) x = left + (width - w) / 2;
    for (QChar c : line) {
      g.addGlyph(out.glyphs, c, x, baseline);
      x += g.advance(c);
    }
    baseline += lineStep;
  }
  return out;
}

}  // namespace movie::render
