// The Player's side of ActionScript 3 text fields: embedded fonts by name, the look a placed
// field's definition gives, text sizes through the renderer's geometry, the keyboard focus
// and the frame rate a script sets.
#include <cmath>

#include "avm2/engine.h"
#include "avm2_host.h"
#include "movie/decode/edit_text.h"
#include "movie/decode/tag_codes.h"
#include "movie/decode/text_records.h"

namespace movie {

namespace {

struct FontName {
  std::string name;
  bool bold = false, italic = false, outlines = false;
};

// The name and style a DefineFont2/3 gives its font.
std::optional<FontName> fontName(const TagRef& tag) {
  if (tag.code != tag::DefineFont2 && tag.code != tag::DefineFont3) return std::nullopt;
  const auto font = readFont(tag, nullptr);
  if (!font) return std::nullopt;
  FontName f;
  f.name = font->name;
  while (!f.name.empty() && f.name.back() == '\0') f.name.pop_back();
  f.bold = font->bold;
  f.italic = font->italic;
  f.outlines = !font->glyphs.empty();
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

bool Player::Impl::definedLook(const rt::TextField& field, TextLook& out) const {
  const TagRef* tag = field.charId ? movieOf(field)->library.find(field.charId) : nullptr;
  const auto e = tag ? readEditText(*tag) : std::nullopt;
  if (!e || !e->complete) return false;
  out.bounds = e->bounds;
  out.wordWrap = e->wordWrap;
  out.multiline = e->multiline;
  out.password = e->password;
  out.border = out.background = e->border;
  const bool useOutlines = e->useOutlines;
  const std::uint16_t fontId = e->hasFont ? e->fontId : 0;
  if (e->hasFont || e->hasFontClass) out.height = e->fontHeight;
  if (e->hasColor) out.color = {e->color.r, e->color.g, e->color.b, 255};
  if (e->hasLayout) {
    out.align = std::min<int>(e->align, 3);
    out.leftMargin = e->leftMargin;
    out.rightMargin = e->rightMargin;
    out.indent = e->indent;
    out.leading = e->leading;
  }
  if (const TagRef* font = fontId ? movieOf(field)->library.find(fontId) : nullptr) {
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
  for (int hops = 0; n && n != p_.treeTop.get() && hops < 100000; ++hops) n = n->parent;
  return f && !f->removed && n == p_.treeTop.get() ? f.get() : nullptr;
}

void Avm2Host::setFocus(rt::DisplayObject* to) { p_.as3Focus(to ? to->shared_from_this() : nullptr); }

}  // namespace movie
