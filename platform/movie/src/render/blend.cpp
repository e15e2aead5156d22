/*
 * Composites a finished layer onto the painter's image. compositeLayer() maps each mode to a
 * QPainter composition mode where one exists; Subtract and Invert have none and go to
 * compositeByHand(), which copies the pixels beneath, blends them with blendChannel() and draws
 * the result back. Either way the painter does the final drawing, so its clip holds, and its state
 * is restored afterwards.
 */
#include "blend.h"

#include <algorithm>
#include <cmath>

namespace movie::render {

// Takes colours not multiplied by alpha. Modes without a formula of their own return the source,
// which makes the composite a plain source-over.
float blendChannel(BlendMode mode, float b, float s) {
  switch (mode) {
    case BlendMode::Multiply:
      return b * s;
    case BlendMode::Screen:
      return b + s - b * s;
    case BlendMode::Lighten:
      return std::max(b, s);
    case BlendMode::Darken:
      return std::min(b, s);
    case BlendMode::Difference:
      return std::abs(b - s);
    case BlendMode::Add:
      return std::min(1.f, b + s);
    case BlendMode::Subtract:
      return std::max(0.f, b - s);
    case BlendMode::Invert:
      return 1 - b;
    case BlendMode::Overlay:
      // Overlay picks its half by the backdrop and Hardlight by the source; the formulas are the
      // same. With b = 0.25 and s = 0.8, Overlay gives 0.4 and Hardlight 0.7.
      return b <= 0.5f ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
    case BlendMode::Hardlight:
      return s <= 0.5f ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
    default:
      return s;
  }
}

namespace {

// Modes QPainter does not have, computed on the pixels beneath and put back in Source mode,
// so the painter's clip still decides which pixels change.
void compositeByHand(QPainter& p, const QImage& layer, QPoint at, BlendMode mode) {
  // The pixels beneath must be readable, so on a device that is not a QImage nothing is drawn.
  auto* target = dynamic_cast<QImage*>(p.device());
  if (!target) return;
  const QRect area = QRect(at, layer.size()).intersected(target->rect());
  if (area.isEmpty()) return;
  QImage patch = target->copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < patch.height(); ++y) {
    QRgb* dst = reinterpret_cast<QRgb*>(patch.scanLine(y));
    // The patch covers only the part inside the target, so the layer is read from a shifted start:
    // with `at` 3 pixels left of the edge, the first 3 layer pixels of each row are skipped.
    const QRgb* src =
        reinterpret_cast<const QRgb*>(layer.constScanLine(y + area.y() - at.y())) + (area.x() - at.x());
    for (int x = 0; x < patch.width(); ++x) {
      const QRgb s = src[x], d = dst[x];
      const float as = qAlpha(s) / 255.f, ab = qAlpha(d) / 255.f;
      // A transparent source changes nothing, Invert included, and skipping it also avoids
      // dividing by zero below.
      if (as <= 0) continue;
      auto channel = [&](int sc, int dc) {
        const float cs = sc / 255.f, cb = dc / 255.f;  // premultiplied
        const float us = cs / as, ub = ab > 0 ? cb / ab : 0;
        // The first two terms are where only one of the two covers, the last where both do. With
        // both opaque only the blend is left: Subtract of 0.25 from 0.75 gives 0.5.
        const float v = cs * (1 - ab) + cb * (1 - as) + as * ab * blendChannel(mode, ub, us);
        return int(std::lround(std::clamp(v, 0.f, 1.f) * 255));
      };
      const int a = int(std::lround((as + ab - as * ab) * 255));
      // Rounding could lift a channel just above alpha, which is not valid in a premultiplied
      // pixel.
      dst[x] = qRgba(std::min(a, channel(qRed(s), qRed(d))), std::min(a, channel(qGreen(s), qGreen(d))),
                     std::min(a, channel(qBlue(s), qBlue(d))), a);
    }
  }
  // The patch already contains the backdrop, so it must replace the pixels; drawing it source-over
  // would count the backdrop twice.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(area.topLeft(), patch);
}

}  // namespace

void compositeLayer(QPainter& p, const QImage& layer, QPoint at, BlendMode mode) {
  if (layer.isNull()) return;
  p.save();
  // `at` is in device pixels, so the painter's own transform must not move or scale the layer. A
  // clip set earlier stays where it is.
  p.setTransform(QTransform());
  QPainter::CompositionMode qt = QPainter::CompositionMode_SourceOver;
  bool byHand = false;
  switch (mode) {
    case BlendMode::Multiply:
      qt = QPainter::CompositionMode_Multiply;
      break;
    case BlendMode::Screen:
      qt = QPainter::CompositionMode_Screen;
      break;
    case BlendMode::Lighten:
      qt = QPainter::CompositionMode_Lighten;
      break;
    case BlendMode::Darken:
      qt = QPainter::CompositionMode_Darken;
      break;
    case BlendMode::Difference:
      qt = QPainter::CompositionMode_Difference;
      break;
    case BlendMode::Add:
      qt = QPainter::CompositionMode_Plus;
      break;
    case BlendMode::Overlay:
      qt = QPainter::CompositionMode_Overlay;
      break;
    case BlendMode::Hardlight:
      qt = QPainter::CompositionMode_HardLight;
      break;
    case BlendMode::Alpha:
      qt = QPainter::CompositionMode_DestinationIn;
      break;
    case BlendMode::Erase:
      qt = QPainter::CompositionMode_DestinationOut;
      break;
    case BlendMode::Subtract:
    case BlendMode::Invert:
      byHand = true;
      break;
    // The remaining modes are drawn as plain source-over.
    default:
      break;
  }
  if (byHand) {
    compositeByHand(p, layer, at, mode);
  } else {
    p.setCompositionMode(qt);
    p.drawImage(at, layer);
  }
  p.restore();
}

}  // namespace movie::render
