/*
 * Maps stored blend mode bytes to the enum and reads a counted list of filters from the caller's
 * reader. The filters carry no body length, so each case must consume exactly its own bytes for
 * the next id, and whatever the caller reads afterwards, to line up. After a failure the list
 * holds the filters completed before it.
 */
#include "movie/decode/effects.h"

#include <cmath>

namespace movie {
namespace {

double fixedOrZero(Reader& r) {
  double v = r.fixed16();
  return std::isfinite(v) ? v : 0;
}

// The stored bits can spell NaN or infinity, which would spread through later arithmetic; such
// values become 0.
double floatOrZero(Reader& r) {
  float v = r.f32();
  return std::isfinite(v) ? v : 0;
}

// The last byte of the shadow-like filters: inner, knockout, composite source, then either
// five pass bits or on-top and four pass bits.
void readFlags(Reader& r, Filter& f, bool hasOnTop) {
  std::uint8_t b = r.u8();
  f.inner = b & 0x80;
  f.knockout = b & 0x40;
  f.compositeSource = b & 0x20;
  // With on-top, 0x93 means inner, on top and 3 passes; without it, the same byte means inner and
  // 19 passes.
  if (hasOnTop) {
    f.onTop = b & 0x10;
    f.passes = b & 0x0F;
  } else {
    f.passes = b & 0x1F;
  }
}

}  // namespace

BlendMode blendModeOf(std::uint8_t stored) {
  // 0 and values above 14 become Normal, so the cast sees just 1 to 14.
  return stored >= 1 && stored <= 14 ? static_cast<BlendMode>(stored) : BlendMode::Normal;
}

FilterList readFilterList(Reader& r) {
  FilterList out;
  const unsigned n = r.u8();
  for (unsigned i = 0; i < n && !r.failed(); ++i) {
    const std::uint8_t id = r.u8();
    Filter f;
    // The cast precedes any check of the id, but an unknown id returns from the default case
    // before the filter is added.
    f.kind = static_cast<Filter::Kind>(id);
    switch (id) {
      case 0:  // drop shadow
      case 2:  // glow
        f.color = r.rgba();
        f.blurX = fixedOrZero(r);
        f.blurY = fixedOrZero(r);
        // Glow has the drop shadow's layout without angle and distance.
        if (id == 0) {
          f.angle = fixedOrZero(r);
          f.distance = fixedOrZero(r);
        }
        f.strength = r.fixed8();
        readFlags(r, f, false);
        break;
      case 1: {
        f.blurX = fixedOrZero(r);
        f.blurY = fixedOrZero(r);
        // The pass count sits in the top five bits: 0x18 gives 3.
        f.passes = r.u8() >> 3;
        break;
      }
      case 3:
        f.color = r.rgba();
        f.highlight = r.rgba();
        f.blurX = fixedOrZero(r);
        f.blurY = fixedOrZero(r);
        f.angle = fixedOrZero(r);
        f.distance = fixedOrZero(r);
        f.strength = r.fixed8();
        readFlags(r, f, true);
        break;
      case 4:
      case 7: {
        const unsigned colors = r.u8();
        // The colors are all stored before the ratios, hence two loops over the same count.
        for (unsigned c = 0; c < colors && !r.failed(); ++c) f.colors.push_back(r.rgba());
        for (unsigned c = 0; c < colors && !r.failed(); ++c) f.ratios.push_back(r.u8());
        f.blurX = fixedOrZero(r);
        f.blurY = fixedOrZero(r);
        f.angle = fixedOrZero(r);
        f.distance = fixedOrZero(r);
        f.strength = r.fixed8();
        readFlags(r, f, true);
        break;
      }
      case 5: {
        f.matrixX = r.u8();
        f.matrixY = r.u8();
        f.divisor = floatOrZero(r);
        f.bias = floatOrZero(r);
        // Both factors come from single bytes, so there are at most 65025 cells to reserve.
        const int cells = f.matrixX * f.matrixY;
        f.matrix.reserve(static_cast<std::size_t>(cells));
        for (int c = 0; c < cells && !r.failed(); ++c) f.matrix.push_back(static_cast<float>(floatOrZero(r)));
        f.defaultColor = r.rgba();
        const std::uint8_t b = r.u8();
        f.clamp = b & 0x02;
        f.preserveAlpha = b & 0x01;
        break;
      }
      case 6:
        f.matrix.reserve(20);
        for (int c = 0; c < 20; ++c) f.matrix.push_back(static_cast<float>(floatOrZero(r)));
        break;
      default:
        r.seek(r.size() + 1);  // an unknown body size: nothing after it can be found
        return out;
    }
    // A filter cut off by the end of the data is dropped here, which also covers the loop of 20
    // that has no check of its own.
    if (!r.failed()) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace movie
