#pragma once
// Reads FILTERLIST records (PlaceObject3, DefineButton2 records) and blend mode bytes.
#include "movie/effects.h"
#include "movie/reader.h"

namespace movie {

// Reads a FILTERLIST at the reader's position. An unknown filter id ends the list there (its
// body size is unknown) and fails the reader, as a cut-short record does; the filters read
// before it are returned.
FilterList readFilterList(Reader& r);

// 0 and 1 are Normal; values above 14 draw as Normal too.
BlendMode blendModeOf(std::uint8_t stored);

}  // namespace movie
