/*
 * Turns movie::Filter values into the byte form that place tags and button records embed, and
 * builds common filters. filterList writes a count, then for each filter a kind byte and that
 * kind's fields in a fixed order. No length is stored, so one field too many or too few would
 * shift everything after it. The builders stack: dropShadow extends glow, which extends
 * blurFilter, each setting its own kind last.
 */
#include "swfgen/effects.h"

#include <algorithm>

#include "swfgen/bit_writer.h"

namespace swfgen {
namespace {

// Kinds with an on-top flag give it bit 4 and keep four bits for the passes, the others use five.
// Inner with 3 passes gives 0x83 in both layouts if onTop is unset.
void flags(BitWriter& w, const movie::Filter& f, bool onTopBit) {
  std::uint8_t b = (f.inner ? 0x80 : 0) | (f.knockout ? 0x40 : 0) | (f.compositeSource ? 0x20 : 0);
  if (onTopBit)
    b |= (f.onTop ? 0x10 : 0) | (f.passes & 0x0F);
  else
    b |= f.passes & 0x1F;
  w.u8(b);
}

}  // namespace

std::vector<std::uint8_t> filterList(const std::vector<movie::Filter>& filters) {
  using K = movie::Filter::Kind;
  BitWriter w;
  // The count is one byte, so the loop below stops at 255 as well.
  w.u8(static_cast<std::uint32_t>(std::min<std::size_t>(filters.size(), 255)));
  for (std::size_t i = 0; i < filters.size() && i < 255; ++i) {
    const movie::Filter& f = filters[i];
    w.u8(static_cast<std::uint8_t>(f.kind));
    switch (f.kind) {
      case K::DropShadow:
      case K::Glow:
        w.rgba(f.color);
        w.fixed16(f.blurX);
        w.fixed16(f.blurY);
        if (f.kind == K::DropShadow) {
          w.fixed16(f.angle);
          w.fixed16(f.distance);
        }
        w.fixed8(f.strength);
        flags(w, f, false);
        break;
      case K::Blur:
        w.fixed16(f.blurX);
        w.fixed16(f.blurY);
        // The passes sit in the upper five bits: 3 becomes 0x18.
        w.u8(std::uint32_t(f.passes & 0x1F) << 3);
        break;
      case K::Bevel:
        w.rgba(f.color);
        w.rgba(f.highlight);
        w.fixed16(f.blurX);
        w.fixed16(f.blurY);
        w.fixed16(f.angle);
        w.fixed16(f.distance);
        w.fixed8(f.strength);
        flags(w, f, true);
        break;
      case K::GradientGlow:
      case K::GradientBevel: {
        // Colours and ratios share one count, so the shorter list decides and no colour lacks its
        // ratio.
        const std::size_t n = std::min({f.colors.size(), f.ratios.size(), std::size_t{255}});
        w.u8(static_cast<std::uint32_t>(n));
        for (std::size_t c = 0; c < n; ++c) w.rgba(f.colors[c]);
        for (std::size_t c = 0; c < n; ++c) w.u8(f.ratios[c]);
        w.fixed16(f.blurX);
        w.fixed16(f.blurY);
        w.fixed16(f.angle);
        w.fixed16(f.distance);
        w.fixed8(f.strength);
        flags(w, f, true);
        break;
      }
      case K::Convolution:
        w.u8(static_cast<std::uint32_t>(f.matrixX));
        w.u8(static_cast<std::uint32_t>(f.matrixY));
        w.f32(static_cast<float>(f.divisor));
        w.f32(static_cast<float>(f.bias));
        // Missing cells are written as 0, since a reader expects matrixX times matrixY values.
        for (int c = 0; c < f.matrixX * f.matrixY; ++c)
          w.f32(std::size_t(c) < f.matrix.size() ? f.matrix[std::size_t(c)] : 0.f);
        w.rgba(f.defaultColor);
        w.u8((f.clamp ? 0x02 : 0) | (f.preserveAlpha ? 0x01 : 0));
        break;
      case K::ColorMatrix:
        // Four rows of five: a shorter matrix is filled up with zeros, a longer one cut.
        for (int c = 0; c < 20; ++c) w.f32(std::size_t(c) < f.matrix.size() ? f.matrix[std::size_t(c)] : 0.f);
        break;
    }
  }
  return w.take();
}

movie::Filter blurFilter(double blurX, double blurY, int passes) {
  movie::Filter f;
  f.kind = movie::Filter::Kind::Blur;
  f.blurX = blurX;
  f.blurY = blurY;
  f.passes = passes;
  return f;
}

movie::Filter glow(movie::Rgba color, double blurX, double blurY, double strength, int passes) {
  movie::Filter f = blurFilter(blurX, blurY, passes);
  f.kind = movie::Filter::Kind::Glow;
  f.color = color;
  f.strength = strength;
  return f;
}

movie::Filter dropShadow(movie::Rgba color, double blurX, double blurY, double angleRad, double distance,
                         double strength, int passes) {
  movie::Filter f = glow(color, blurX, blurY, strength, passes);
  f.kind = movie::Filter::Kind::DropShadow;
  f.angle = angleRad;
  f.distance = distance;
  return f;
}

movie::Filter colorMatrix(const std::vector<float>& matrix20) {
  movie::Filter f;
  f.kind = movie::Filter::Kind::ColorMatrix;
  f.matrix = matrix20;
  return f;
}

}  // namespace swfgen
