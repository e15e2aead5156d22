/*
 * Extracts bytecode blocks and the id and name pairs of SymbolClass tags. The bytecode is a view
 * into the tag's body, so it lasts only as long as the movie's bytes.
 */
#include "movie/decode/script_records.h"

#include "movie/decode/tag_codes.h"
#include "movie/reader.h"

namespace movie {

std::optional<AbcBlockRecord> readAbcBlock(const TagRef& tag) {
  AbcBlockRecord out;
  // This tag has no flags or name in front: the whole body is bytecode.
  if (tag.code == tag::DoABCDefine) {
    out.abc = tag.body;
    return out;
  }
  if (tag.code != tag::DoABC) return std::nullopt;
  Reader r(tag.body);
  out.lazy = r.u32() & 1;
  out.name = r.cstring();
  if (r.failed()) return std::nullopt;
  out.abc = tag.body.subspan(r.pos());
  return out;
}

std::vector<std::pair<std::uint16_t, std::string>> readSymbolClass(const TagRef& tag) {
  std::vector<std::pair<std::uint16_t, std::string>> out;
  if (tag.code != tag::SymbolClass) return out;
  Reader r(tag.body);
  const std::uint16_t n = r.u16();
  for (std::uint32_t i = 0; i < n && !r.failed(); ++i) {
    const std::uint16_t id = r.u16();
    std::string name = r.cstring();
    // A pair cut short is dropped, while those before it are kept.
    if (r.failed()) break;
    out.emplace_back(id, std::move(name));
  }
  return out;
}

}  // namespace movie
