#pragma once
// Puts a clip's off-screen layer onto what lies under it with one of the fourteen blend modes.
#include <QImage>
#include <QPainter>

#include "movie/effects.h"

namespace movie::render {

// `layer` (premultiplied) goes to device position `at` of the painter, whose device is a
// QImage, under the painter's clip. Alpha and Erase change the destination's alpha only.
void compositeLayer(QPainter& p, const QImage& layer, QPoint at, BlendMode mode);

// The separable blend function B(backdrop, source) of a mode, channel values 0..1; the
// composite is source·(1−αb) + backdrop·(1−αs) + αs·αb·B, as for the standard modes.
float blendChannel(BlendMode mode, float backdrop, float source);

}  // namespace movie::render
