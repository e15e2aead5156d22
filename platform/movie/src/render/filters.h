#pragma once
// The eight filters of the Flash 8 picture, applied to a clip's off-screen layer in its own
// device pixels: premultiplied ARGB32 in, the same size out.
#include <QImage>
#include <QMargins>
#include <cstdint>

#include "movie/effects.h"
#include "movie/types.h"

namespace movie::render {

// How far the filters can spread ink beyond what the clip draws, in device pixels.
// `pixelScale` is device pixels per stage pixel; blur and distance scale with it.
QMargins filterMargins(const FilterList& filters, double pixelScale, Quality quality);

// Applies the filters in order. `layer` holds the clip with room for filterMargins around it.
void applyFilters(QImage& layer, const FilterList& filters, double pixelScale, Quality quality);

// A colour transform on premultiplied pixels (each pixel unpremultiplied, transformed as
// ColorTransform::apply does, premultiplied again).
void applyColorTransform(QImage& layer, const ColorTransform& cx);

// Roughly how many pixel operations the filters cost on a layer of `size`, so that a movie
// piling up filters cannot stall a frame.
std::int64_t filterCost(const FilterList& filters, QSize size, double pixelScale, Quality quality);

// The box blur passes a filter gets at a quality: Low draws one, Medium at most two.
int effectivePasses(int passes, Quality quality);

std::uint64_t filterHash(const FilterList& filters);

}  // namespace movie::render
