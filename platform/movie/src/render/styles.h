#pragma once
// Fill and line styles of shapes and morph shapes as the decoder reads them, and the styles of
// a morph shape at a ratio.
#include "movie/decode/shape_records.h"

namespace movie::render {

using movie::FillStyle;
using movie::Gradient;
using movie::GradientStop;
using movie::LineStyle;
using movie::MorphStyles;
using movie::readFillStyle;
using movie::readMorphStyles;
using movie::readStyleArrays;
using movie::StyleSet;

StyleSet interpolate(const MorphStyles& styles, double t);
FillStyle interpolate(const FillStyle& a, const FillStyle& b, double t);

}  // namespace movie::render
