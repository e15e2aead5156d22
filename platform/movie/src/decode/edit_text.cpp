/*
 * Decodes a DefineEditText tag in one forward pass, with two flag bytes deciding which optional
 * fields are present. No field is located by an offset, so a read that is skipped or out of order
 * shifts everything after it.
 */
#include "movie/decode/edit_text.h"

#include "movie/decode/tag_codes.h"
#include "movie/reader.h"

namespace movie {

std::optional<EditTextRecord> readEditText(const TagRef& tag) {
  if (tag.code != tag::DefineEditText) return std::nullopt;
  EditTextRecord d;
  Reader r(tag.body);
  d.id = r.u16();
  d.bounds = r.rect();
  const std::uint8_t f1 = r.u8();
  const std::uint8_t f2 = r.u8();
  d.hasText = f1 & 0x80;
  d.wordWrap = f1 & 0x40;
  d.multiline = f1 & 0x20;
  d.password = f1 & 0x10;
  d.readOnly = f1 & 0x08;
  d.hasColor = f1 & 0x04;
  d.hasMaxLength = f1 & 0x02;
  d.hasFont = f1 & 0x01;
  d.hasFontClass = f2 & 0x80;
  d.autoSize = f2 & 0x40;
  d.hasLayout = f2 & 0x20;
  d.noSelect = f2 & 0x10;
  d.border = f2 & 0x08;
  d.wasStatic = f2 & 0x04;
  d.html = f2 & 0x02;
  d.useOutlines = f2 & 0x01;
  // The height follows the font id, or the font class name when the font is named by class.
  if (d.hasFont) d.fontId = r.u16();
  if (d.hasFontClass) d.fontClass = r.cstring();
  if (d.hasFont || d.hasFontClass) d.fontHeight = r.u16();
  if (d.hasColor) d.color = r.rgba();
  if (d.hasMaxLength) d.maxLength = r.u16();
  if (d.hasLayout) {
    d.align = r.u8();
    d.leftMargin = r.u16();
    d.rightMargin = r.u16();
    d.indent = r.s16();
    d.leading = r.s16();
  }
  // The variable name has no flag: it is read even when empty, and before the optional text.
  d.variable = r.cstring();
  if (d.hasText) d.initialText = r.cstring();
  // A body that ends early still yields a record. Callers must check `complete` before relying on
  // the fields.
  d.complete = !r.failed();
  return d;
}

}  // namespace movie
