// The Player's side of ActionScript 3 text fields: embedded fonts by name, the look a placed
// field's definition gives, text sizes through the renderer's geometry, the keyboard focus
// and the frame rate a script sets.
#include <cmath>

#include "avm2/engine.h"
#include "avm2_host.h"
#include "movie/reader.h"

namespace movie {

namespace {

constexpr std::uint16_t kDefineFont2 = 48, kDefineFont3 = 75, kDefineEditText = 37;

struct FontName {
  std::string name;
  bool bold = false, italic = false, outlines = false;
};

// The name and style a DefineFont2/3 gives its font.
std::optional<FontName> fontName(const TagRef& tag) {
  if (tag.code != kDefineFont2 && tag.code != kDefineFont3) return std::nullopt;
  Reader r(tag.body);
  r.u16();
  const std::uint8_t flags = r.u8();
  r.u8();  // language
  const auto name = r.bytes(r.u8());
  const std::uint16_t glyphs = r.u16();
  if (r.failed()) return std::nullopt;
  FontName f;
  f.name.assign(name.begin(), name.end());
  while (!f.name.empty() && f.name.back() == '\0') f.name.pop_back();
  f.bold = flags & 0x01;
  f.italic = flags & 0x02;
  f.outlines = glyphs > 0;
  return f;
}

}  // namespace

void Avm2Host::setFrameRate(double fps) {
  // The range the language reference gives; anything else leaves the rate as it is.
  if (std::isfinite(fps)) p_.scriptFrameRate = std::clamp(fps, 0.01, 1000.0);
}

std::uint16_t Avm2Host::embeddedFont(const std::string& name, bool bold, bool italic) const {
  if (name.empty()) return 0;
  std::uint16_t best = 0;
  int bestScore = -1;
  for (const auto& [id, tag] : p_.def->library.characters) {
    const auto f = fontName(tag);
    if (!f || !f->outlines || f->name != name) continue;
    const int score = (f->bold == bold) + (f->italic == italic);
    if (score > bestScore || (score == bestScore && id < best)) best = id, bestScore = score;
  }
  return best;
}

bool Avm2Host::textSize(const TextLook& look, const std::string& text, double& w, double& h) const {
  return p_.geometry && p_.geometry->textSize(look, text, w, h);
}

bool Avm2Host::definedLook(const rt::TextField& field, TextLook& out) const {
  const TagRef* tag = field.charId ? p_.movieOf(field)->library.find(field.charId) : nullptr;
  if (!tag || tag->code != kDefineEditText) return false;
  Reader r(tag->body);
  r.u16();
  out.bounds = r.rect();
  const std::uint8_t f1 = r.u8(), f2 = r.u8();
  out.wordWrap = f1 & 0x40;
  out.multiline = f1 & 0x20;
  out.password = f1 & 0x10;
  out.border = out.background = f2 & 0x08;
  const bool useOutlines = f2 & 0x01;
  std::uint16_t fontId = 0;
  if (f1 & 0x01) fontId = r.u16();
  if (f2 & 0x80) r.cstring();  // font class
  if ((f1 & 0x01) || (f2 & 0x80)) out.height = r.u16();
  if (f1 & 0x04) {
    const std::uint8_t c[4] = {r.u8(), r.u8(), r.u8(), r.u8()};
    out.color = {c[0], c[1], c[2], 255};
  }
  if (f1 & 0x02) r.u16();  // max length: the node has it
  if (f2 & 0x20) {
    out.align = std::min<int>(r.u8(), 3);
    out.leftMargin = r.u16();
    out.rightMargin = r.u16();
    out.indent = r.s16();
    out.leading = r.s16();
  }
  if (r.failed()) return false;
  if (const TagRef* font = fontId ? p_.movieOf(field)->library.find(fontId) : nullptr) {
    if (const auto f = fontName(*font)) {
      out.font = f->name;
      out.bold = f->bold;
      out.italic = f->italic;
      if (useOutlines && f->outlines) out.fontId = fontId;
    }
  }
  return true;
}

rt::DisplayObject* Avm2Host::focus() const {
  // An object taken off the list loses the focus with it.
  auto f = p_.focusText.lock();
  const rt::DisplayObject* n = f.get();
  for (int hops = 0; n && n != p_.root.get() && hops < 100000; ++hops) n = n->parent;
  return f && !f->removed && n == p_.root.get() ? f.get() : nullptr;
}

void Avm2Host::setFocus(rt::DisplayObject* to) {
  p_.as3Focus(to ? to->shared_from_this() : nullptr);
}

}  // namespace movie
