#pragma once
// FILTERLIST records from typed filters, for Place::withFilters and button records.
//   m.place(1, id, swfgen::Place().withFilters(swfgen::filterList({swfgen::glow({255, 0, 0, 255}, 4, 4)})));
#include <cstdint>
#include <vector>

#include "movie/effects.h"

namespace swfgen {

// Every field of each filter as its record stores it (angles in radians, blur and distance in
// pixels); fields a filter kind does not store are ignored.
std::vector<std::uint8_t> filterList(const std::vector<movie::Filter>& filters);

// Shorthands with the authoring tool's usual defaults (one pass unless given).
movie::Filter blurFilter(double blurX, double blurY, int passes = 1);
movie::Filter glow(movie::Rgba color, double blurX, double blurY, double strength = 1, int passes = 1);
movie::Filter dropShadow(movie::Rgba color, double blurX, double blurY, double angleRad, double distance,
                         double strength = 1, int passes = 1);
movie::Filter colorMatrix(const std::vector<float>& matrix20);

}  // namespace swfgen
