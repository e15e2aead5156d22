#pragma once
// The ActionScript 3 tags as typed records: DoABC (with its lazy-initialize flag and name) and
// DoABCDefine, SymbolClass.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "movie/library.h"

namespace movie {

struct AbcBlockRecord {
  bool lazy = false;                  // kDoAbcLazyInitializeFlag: the scripts run when first needed
  std::string name;                   // DoABC's name; empty for DoABCDefine
  std::span<const std::uint8_t> abc;  // the ABC file
};

// Null when the tag is neither, or a DoABC is cut short before its ABC file.
std::optional<AbcBlockRecord> readAbcBlock(const TagRef& tag);

// SymbolClass: each character id (0: the document) with its class name, as far as the body
// holds whole entries.
std::vector<std::pair<std::uint16_t, std::string>> readSymbolClass(const TagRef& tag);

}  // namespace movie
