/*
 * Builds a ButtonDef from a button tag in three passes: the display records, the action blocks,
 * then the colour transforms and sounds that the library filed under the button's id. The
 * attachments must therefore be in the library before the call. Action and sound data stay views
 * into tag bodies, which must outlive the result.
 */
#include "movie/decode/button.h"

#include "movie/decode/effects.h"
#include "movie/decode/sound_records.h"
#include "movie/decode/tag_codes.h"
#include "movie/reader.h"

namespace movie {

ButtonDef readButton(const TagRef& tag, const CharacterLibrary& library) {
  ButtonDef def;
  Reader r(tag.body);
  const std::uint16_t id = r.u16();
  const bool two = tag.code == tag::DefineButton2;
  std::size_t actionStart = 0;
  if (two) {
    def.trackAsMenu = r.u8() & 1;
    const std::size_t at = r.pos();
    const std::uint16_t offset = r.u16();
    // The offset counts from its own field: at 3, an offset of 20 puts the actions at 23. Zero
    // means there are none.
    actionStart = offset ? at + offset : 0;
  }
  while (!r.failed() && !r.atEnd()) {
    const std::uint8_t flags = r.u8();
    if (flags == 0 || r.failed()) break;
    ButtonRecord rec;
    rec.states = flags & 0x0f;
    rec.characterId = r.u16();
    rec.depth = r.u16();
    rec.matrix = r.matrix();
    if (two) {
      rec.cxform = r.cxform(true);
      if (flags & 0x10) rec.filters = readFilterList(r);
      if (flags & 0x20) rec.blendMode = blendModeOf(r.u8());
    }
    if (!r.failed()) def.records.push_back(rec);
  }
  if (!two) {
    ButtonAction a;
    a.conditions = kOverDownToOverUp;
    // DefineButton has one action block with no header, so it takes the rest of the body.
    if (!r.failed() && r.pos() < tag.body.size()) a.actions = tag.body.subspan(r.pos());
    def.actions.push_back(a);
  } else if (actionStart && actionStart < tag.body.size()) {
    r.seek(actionStart);
    while (!r.failed() && !r.atEnd()) {
      const std::size_t at = r.pos();
      const std::uint16_t size = r.u16();
      const std::uint16_t cond = r.u16();
      if (r.failed()) break;
      // The size counts from its own field, header included: at 23 with size 10, the block ends at
      // 33 and its actions are bytes 27 to 32. Zero marks the last block.
      const std::size_t end = size == 0 || at + size > tag.body.size() ? tag.body.size() : at + size;
      // A size that ends inside the record's own header leaves nothing to locate: damage.
      if (end < r.pos()) break;
      ButtonAction a;
      a.conditions = cond & 0x1ff;
      // The key code sits above nine condition bits: 0x1A01 gives key 13 and condition 1.
      a.keyCode = static_cast<std::uint8_t>(cond >> 9);
      a.actions = tag.body.subspan(r.pos(), end - r.pos());
      def.actions.push_back(a);
      if (size == 0) break;
      r.seek(end);
    }
  }
  auto att = library.attachments.find(id);
  if (att != library.attachments.end()) {
    for (const TagRef& t : att->second) {
      Reader a(t.body);
      a.u16();
      if (t.code == tag::DefineButtonCxform) {
        const ColorTransform cx = a.cxform(false);
        if (!a.failed())
          for (auto& rec : def.records) rec.cxform = cx;
      } else if (t.code == tag::DefineButtonSound) {
        for (auto& s : def.sounds) {
          const std::uint16_t sid = a.u16();
          // A slot with id 0 has no sound info after it, so the next id follows directly.
          if (a.failed() || sid == 0) continue;
          const std::size_t start = a.pos();
          std::size_t size = 0;
          if (a.atEnd() || !parseSoundInfo(t.body.subspan(start), &size)) break;
          a.skip(size);
          s.sound = library.find(sid);
          s.info = t.body.subspan(start, size);
        }
      }
    }
  }
  return def;
}

}  // namespace movie
