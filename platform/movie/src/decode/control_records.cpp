/*
 * Reads the tags that change a timeline or the stage: placing and removing objects, starting
 * sounds, init actions and the background colour. Action and sound bytes are returned as views
 * into the tag body, so they are valid only as long as it is.
 */
#include "movie/decode/control_records.h"

#include "movie/decode/effects.h"
#include "movie/decode/tag_codes.h"
#include "movie/reader.h"

namespace movie {

bool readPlace(const TagRef& tag, PlaceRecord& out) {
  Reader r(tag.body);
  out = {};
  if (tag.code == tag::PlaceObject) {
    out.hasCharacter = true;
    out.characterId = r.u16();
    out.depth = r.u16();
    out.matrix = r.matrix();
    // The colour transform is optional here, present only if bytes remain after the matrix.
    if (!r.failed() && r.remaining() > 0) {
      ColorTransform cx = r.cxform(false);
      if (!r.failed()) out.cxform = cx;
    }
    return !r.failed() || out.depth != 0;
  }
  const std::uint8_t f1 = r.u8();
  std::uint8_t f2 = 0;
  if (tag.code == tag::PlaceObject3) f2 = r.u8();
  out.depth = r.u16();
  if (r.failed()) return false;
  out.move = f1 & 0x01;
  out.hasCharacter = f1 & 0x02;
  const bool hasClassName = (f2 & 0x08) || ((f2 & 0x10) && out.hasCharacter);
  // The class name is not kept, but it must be read past to reach the character id.
  if (tag.code == tag::PlaceObject3 && hasClassName) r.cstring();
  if (out.hasCharacter) out.characterId = r.u16();
  if (f1 & 0x04) out.matrix = r.matrix();
  if (f1 & 0x08) out.cxform = r.cxform(true);
  if (f1 & 0x10) out.ratio = r.u16();
  if (f1 & 0x20) out.name = r.cstring();
  if (f1 & 0x40) out.clipDepth = r.u16();
  // A record cut short in these fields still counts if it names a character or moves one; the
  // later fields keep their defaults.
  if (r.failed()) return out.hasCharacter || out.move;
  if (tag.code == tag::PlaceObject3) {
    if (f2 & 0x01) {
      FilterList list = readFilterList(r);
      if (!r.failed()) out.filters = std::move(list);
    }
    if (f2 & 0x02) out.blendMode = blendModeOf(r.u8());
    if (f2 & 0x04) out.cacheAsBitmap = r.u8() != 0;
    if (f2 & 0x20) {
      out.visible = r.u8() != 0;
      r.skip(4);  // background colour
    } else if (f2 & 0x40) {
      r.skip(4);
    }
  }
  if ((f1 & 0x80) && !r.failed()) out.clipActions = tag.body.subspan(r.pos());
  return true;
}

std::vector<ClipAction> readClipActions(std::span<const std::uint8_t> record, std::uint8_t version) {
  std::vector<ClipAction> out;
  Reader r(record);
  // Event masks are 32 bits wide from version 6 and 16 before, so a wrong version would misplace
  // every field that follows.
  const bool wide = version >= 6;
  r.u16();                   // reserved
  wide ? r.u32() : r.u16();  // all events
  while (!r.failed() && !r.atEnd()) {
    const std::uint32_t events = wide ? r.u32() : r.u16();
    if (events == 0 || r.failed()) break;
    const std::uint32_t size = r.u32();
    if (r.failed()) break;
    const std::size_t start = r.pos();
    // A size larger than what is left is cut to the end of the record.
    const std::size_t end = size > r.remaining() ? r.size() : start + size;
    ClipAction a;
    a.events = events;
    // The key code is counted in the size: with size 5, one byte is the key and four are actions.
    if (events & kEventKeyPress) a.keyCode = r.u8();
    if (r.pos() <= end) a.actions = record.subspan(r.pos(), end - r.pos());
    out.push_back(a);
    // Going on from the declared end keeps the next entry aligned even when a key press entry has
    // size 0 and its key byte was read past that end.
    r.seek(end);
  }
  return out;
}

std::optional<std::uint16_t> readRemoveDepth(const TagRef& tag) {
  Reader r(tag.body);
  if (tag.code == tag::RemoveObject) {
    // RemoveObject2 has no id, only the depth.
    r.u16();  // character id
  } else if (tag.code != tag::RemoveObject2) {
    return std::nullopt;
  }
  const std::uint16_t depth = r.u16();
  if (r.failed()) return std::nullopt;
  return depth;
}

std::optional<StartSoundRecord> readStartSound(const TagRef& tag) {
  Reader r(tag.body);
  StartSoundRecord s;
  if (tag.code == tag::StartSound) {
    s.soundId = r.u16();
  } else if (tag.code == tag::StartSound2) {
    s.className = r.cstring();
  } else {
    return std::nullopt;
  }
  if (r.failed()) return std::nullopt;
  s.info = tag.body.subspan(r.pos());
  return s;
}

std::optional<InitActionRecord> readInitAction(const TagRef& tag) {
  if (tag.code != tag::DoInitAction) return std::nullopt;
  Reader r(tag.body);
  InitActionRecord a;
  a.spriteId = r.u16();
  if (r.failed()) return std::nullopt;
  a.actions = tag.body.subspan(r.pos());
  return a;
}

std::optional<Rgba> readBackgroundColor(const TagRef& tag) {
  if (tag.code != tag::SetBackgroundColor) return std::nullopt;
  Reader r(tag.body);
  const Rgba c = r.rgb();
  if (r.failed()) return std::nullopt;
  return c;
}

}  // namespace movie
