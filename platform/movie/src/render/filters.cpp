/*
 * Draws filters on a clip's layer by turning it into float premultiplied pixels once, running each
 * filter over that array in list order, and rounding back to 8 bits at the end. Shadows, glows and
 * bevels take the alpha channel as ink, box-blur it, then colour it and combine it with the
 * source. The matrix filters work on straight colour in 0..255 units instead. The layer keeps its
 * size throughout, so the caller must add the room given by filterMargins before calling
 * applyFilters. Cost, margins and drawing share boxOf and effectivePasses, so changing either of
 * those moves all three together.
 */
#include "filters.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace movie::render {
namespace {

// A box wider than this adds nothing a viewer can tell and costs a layer that large.
constexpr int kMaxBox = 512;
// Upper bound for the passes a filter may ask for, whatever the quality; effectivePasses clamps to
// it.
constexpr int kMaxPasses = 15;
// Larger kernels are not drawn: one pixel would cost more than the whole rest of the frame.
constexpr int kMaxKernelCells = 15 * 15;

// One float channel of a layer, stored row after row without padding, so pixel (x, y) sits at y *
// w + x.
struct Plane {
  int w = 0, h = 0;
  std::vector<float> v;
  Plane(int width, int height, float fill = 0) : w(width), h(height), v(std::size_t(width) * height, fill) {}
  float& at(int x, int y) { return v[std::size_t(y) * w + x]; }
  // Outside the layer: `outside` (0 for ink, 1 for the inverted ink of inner filters).
  float get(int x, int y, float outside) const {
    // Offset shadows and bevels sample past the edges, so out-of-range coordinates are normal here
    // and answer `outside` instead of reading beyond the vector.
    return x < 0 || y < 0 || x >= w || y >= h ? outside : v[std::size_t(y) * w + x];
  }
};

struct Px {
  float r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};
// Scales colour and alpha together, which fades a premultiplied pixel and leaves it validly
// premultiplied.
Px operator*(Px p, float s) { return {p.r * s, p.g * s, p.b * s, p.a * s}; }
// Source-over for premultiplied pixels: the bottom shows through by what the top's alpha leaves. A
// top alpha of 0.25 keeps 0.75 of the bottom.
Px over(Px top, Px bottom) {
  float k = 1 - top.a;
  return {top.r + bottom.r * k, top.g + bottom.g * k, top.b + bottom.b * k, top.a + bottom.a * k};
}
Px premultiplied(Rgba c) {
  float a = c.a / 255.f;
  return {c.r / 255.f * a, c.g / 255.f * a, c.b / 255.f * a, a};
}

// Box width in whole device pixels, from 1 (no blur) to kMaxBox. A blur of 4 at scale 1.5 gives 6.
// The test is written as !(k > 1) so that NaN, which fails every comparison, also ends up as 1
// along with zero and negative blurs.
int boxOf(double blur, double pixelScale) {
  double k = std::round(std::min(blur * pixelScale, double(kMaxBox)));
  return !(k > 1) ? 1 : k > kMaxBox ? kMaxBox : int(k);
}

// One pass of a box `k` pixels wide along a line of `n` values `stride` apart; `outside`
// beyond both ends.
void boxLine(float* line, int n, int stride, int k, std::vector<float>& tmp, float outside) {
  // The window around i runs from i - left to i + right. An even width cannot be centred and leans
  // towards lower indices: k = 4 gives left 2 and right 1, k = 5 gives 2 and 2.
  const int left = k / 2, right = k - 1 - left;
  tmp.assign(std::size_t(n + k + 1), outside);
  float* t = tmp.data() + left + 1;  // t[-left - 1 .. n + right - 1] are valid
  // The line is copied out first because results overwrite it in place while the window still has
  // to subtract original values.
  for (int i = 0; i < n; ++i) t[i] = line[std::size_t(i) * stride];
  float sum = 0;
  for (int i = -left; i <= right; ++i) sum += t[i];
  const float inv = 1.f / float(k);
  for (int i = 0; i < n; ++i) {
    line[std::size_t(i) * stride] = sum * inv;
    // Slide the window by one: add the value entering on the right, drop the one leaving on the
    // left. The cost per pixel therefore does not depend on k, but rounding errors can build up
    // along the line.
    sum += (i + right + 1 < n ? t[i + right + 1] : outside) - t[i - left];
  }
}

// The same box down every column at once: rows are added and dropped whole, which keeps
// the inner loops straight and lets them vectorise.
void boxColumns(Plane& p, int k, float outside) {
  const int left = k / 2, right = k - 1 - left;
  const std::size_t w = std::size_t(p.w);
  // `sum` holds one running total per column. `src` is a full copy, since rows already written to
  // p.v are still needed unblurred when they leave the window.
  std::vector<float> sum(w, 0), src(p.v);
  auto row = [&](int y) -> const float* { return y < 0 || y >= p.h ? nullptr : &src[std::size_t(y) * w]; };
  // Adds (sign 1) or removes (sign -1) one row of the window. Rows above or below the plane count
  // as filled with `outside`, and are skipped when that is 0 as they would change nothing.
  auto add = [&](int y, float sign) {
    const float* r = row(y);
    if (r) {
      for (std::size_t x = 0; x < w; ++x) sum[x] += sign * r[x];
    } else if (outside != 0) {
      for (std::size_t x = 0; x < w; ++x) sum[x] += sign * outside;
    }
  };
  for (int y = -left; y <= right; ++y) add(y, 1);
  const float inv = 1.f / float(k);
  for (int y = 0; y < p.h; ++y) {
    float* out = &p.v[std::size_t(y) * w];
    for (std::size_t x = 0; x < w; ++x) out[x] = sum[x] * inv;
    add(y + right + 1, 1);
    add(y - left, -1);
  }
}

// Repeats the horizontal and vertical box `passes` times; more passes bring the result closer to a
// smooth bell shape. A width of 1 skips that direction, and 0 passes leave the plane untouched.
void blur(Plane& p, int kx, int ky, int passes, float outside) {
  std::vector<float> tmp;
  for (int pass = 0; pass < passes; ++pass) {
    if (kx > 1)
      for (int y = 0; y < p.h; ++y) boxLine(&p.v[std::size_t(y) * p.w], p.w, 1, kx, tmp, outside);
    if (ky > 1) boxColumns(p, ky, outside);
  }
}

// Reads rows as QRgb, so the image must already be 32-bit; applyFilters converts to premultiplied
// ARGB32 first. The values stay premultiplied, only scaled to 0..1.
std::vector<Px> toPixels(const QImage& img) {
  const int w = img.width(), h = img.height();
  std::vector<Px> out(std::size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      QRgb c = row[x];
      out[std::size_t(y) * w + x] = {qRed(c) / 255.f, qGreen(c) / 255.f, qBlue(c) / 255.f, qAlpha(c) / 255.f};
    }
  }
  return out;
}

// NaN (a matrix of huge values cancelling out) reads as 0.
std::uint8_t to8(float v) { return v > 0 ? std::uint8_t(std::min(v, 1.f) * 255 + 0.5f) : 0; }

// Writes back into an image of the same size as the one the pixels came from. Channels are rounded
// separately, hence the cap of each colour by the rounded alpha.
void fromPixels(QImage& img, const std::vector<Px>& px) {
  const int w = img.width(), h = img.height();
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const Px& p = px[std::size_t(y) * w + x];
      std::uint8_t a = to8(p.a);
      // Premultiplied colour never exceeds its alpha.
      row[x] = qRgba(std::min(to8(p.r), a), std::min(to8(p.g), a), std::min(to8(p.b), a), a);
    }
  }
}

Plane alphaOf(const std::vector<Px>& px, int w, int h) {
  Plane a(w, h);
  for (std::size_t i = 0; i < px.size(); ++i) a.v[i] = px[i].a;
  return a;
}

struct Offset {
  int dx = 0, dy = 0;
};
// Farther than this, a shadow has left any layer we would draw.
constexpr double kMaxOffset = 16384;

Offset offsetOf(const Filter& f, double pixelScale) {
  // The clamp keeps the later conversion to int in range. It turns an infinite distance into a
  // finite one but lets NaN through, which the next line catches.
  const double d = std::clamp(f.distance * pixelScale, -kMaxOffset, kMaxOffset);
  if (!std::isfinite(d) || !std::isfinite(f.angle)) return {};
  // The angle is in radians, with 0 pointing right and positive angles turning downwards, as image
  // rows grow down. Distance 4 at a quarter of pi gives 2.83 each way, rounded to (3, 3).
  return {int(std::lround(std::cos(f.angle) * d)), int(std::lround(std::sin(f.angle) * d))};
}

// 256 premultiplied colours along the gradient's stops.
std::array<Px, 256> gradientTable(const Filter& f) {
  std::array<Px, 256> t{};
  const std::size_t n = std::min(f.colors.size(), f.ratios.size());
  if (n == 0) return t;
  for (int i = 0; i < 256; ++i) {
    // Find the first stop at or after i. Entries before the first stop take its colour, entries
    // past the last stop take the last one.
    std::size_t hi = 0;
    while (hi < n && f.ratios[hi] < i) ++hi;
    Rgba c;
    if (hi == 0) {
      c = f.colors[0];
    } else if (hi == n) {
      c = f.colors[n - 1];
    } else {
      const int r0 = f.ratios[hi - 1], r1 = f.ratios[hi];
      // Colours are mixed straight and premultiplied afterwards. With stops at 0 and 128, entry 32
      // has s = 0.25, so red going from 0 to 200 gives 50.
      const double s = r1 == r0 ? 1 : double(i - r0) / (r1 - r0);
      auto mixc = [&](std::uint8_t a, std::uint8_t b) { return std::uint8_t(std::lround(a + (b - a) * s)); };
      const Rgba& a = f.colors[hi - 1];
      const Rgba& b = f.colors[hi];
      c = {mixc(a.r, b.r), mixc(a.g, b.g), mixc(a.b, b.b), mixc(a.a, b.a)};
    }
    t[std::size_t(i)] = premultiplied(c);
  }
  return t;
}

// Drop shadow, glow and gradient glow: the blurred (or, inner, inverted) ink, offset,
// coloured and put under or over the clip.
void shadow(std::vector<Px>& px, int w, int h, const Filter& f, double pixelScale, Quality q, bool gradient) {
  Plane a = alphaOf(px, w, h);
  Plane s(w, h);
  // An inner effect is cast by what surrounds the clip, so its ink is 1 - alpha. Everything beyond
  // the layer then counts as full ink, which is why `outside` must be 1 in both the blur and the
  // offset lookup.
  for (std::size_t i = 0; i < a.v.size(); ++i) s.v[i] = f.inner ? 1 - a.v[i] : a.v[i];
  const float outside = f.inner ? 1.f : 0.f;
  blur(s, boxOf(f.blurX, pixelScale), boxOf(f.blurY, pixelScale), effectivePasses(f.passes, q), outside);
  // A plain glow ignores any distance and angle in the filter; a gradient glow uses them like a
  // drop shadow. filterMargins makes the same distinction.
  const Offset o = f.kind == Filter::Kind::Glow ? Offset{} : offsetOf(f, pixelScale);
  const Px color = premultiplied(f.color);
  std::array<Px, 256> table{};
  if (gradient) table = gradientTable(f);
  const float strength = float(std::max(0.0, f.strength));
  std::vector<Px> out(px.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      // Running sums can dip a hair below 0.
      const float v = std::clamp(s.get(x - o.dx, y - o.dy, outside) * strength, 0.f, 1.f);
      // The blurred ink either picks a table entry, 0..255, or fades the single colour. Strength
      // was applied before the clamp, so ink 0.6 at strength 2 is already solid.
      Px fx = gradient ? table[std::size_t(v * 255 + 0.5f)] : color * v;
      const Px src = px[i];
      // Inner effects are cut to the clip by its alpha and lie over it. Outer ones lie under it;
      // knockout keeps only the part outside the clip, while leaving out the source alone keeps
      // the whole shadow, also where the clip was.
      if (f.inner) {
        fx = fx * src.a;
        out[i] = f.knockout || !f.compositeSource ? fx : over(fx, src);
      } else {
        out[i] = f.knockout ? fx * (1 - src.a) : !f.compositeSource ? fx : over(src, fx);
      }
    }
  }
  px = std::move(out);
}

// Bevel and gradient bevel: the blurred ink sampled on both sides along the angle; where the
// light side wins, highlight, where the far side wins, shadow.
void bevel(std::vector<Px>& px, int w, int h, const Filter& f, double pixelScale, Quality q, bool gradient) {
  Plane b = alphaOf(px, w, h);
  blur(b, boxOf(f.blurX, pixelScale), boxOf(f.blurY, pixelScale), effectivePasses(f.passes, q), 0);
  const Offset o = offsetOf(f, pixelScale);
  const Px shadowColor = premultiplied(f.color), lightColor = premultiplied(f.highlight);
  std::array<Px, 256> table{};
  if (gradient) table = gradientTable(f);
  const float strength = float(std::max(0.0, f.strength));
  // Three placements: `full` covers both sides of the edge, `inner` stays within the clip, and
  // otherwise the bevel shows only outside it. onTop wins when both flags are set.
  const bool full = f.onTop, inner = f.inner && !f.onTop;
  std::vector<Px> out(px.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      // The difference of two samples is zero in flat areas and outside the ink, so only edges get
      // colour. With an offset to the right, a left edge has more ink ahead than behind and turns
      // positive, which is the highlight.
      const float v =
          std::clamp((b.get(x + o.dx, y + o.dy, 0) - b.get(x - o.dx, y - o.dy, 0)) * strength, -1.f, 1.f);
      // The table is centred on 128 for flat areas: v = -1 reads entry 0, v = 0 entry 128 and v =
      // 1 entry 255.
      Px fx = gradient ? table[std::size_t(128.f + v * 127.5f)] : v > 0 ? lightColor * v : shadowColor * -v;
      const Px src = px[i];
      if (inner)
        fx = fx * src.a;
      else if (!full)
        fx = fx * (1 - src.a);
      if (f.knockout || !f.compositeSource)
        out[i] = fx;
      else
        out[i] = inner || full ? over(fx, src) : over(src, fx);
    }
  }
  px = std::move(out);
}

// Blurs all four premultiplied channels alike, so transparent pixels weigh nothing in the colour.
// It returns early when nothing would change, before allocating the planes.
void blurFilter(std::vector<Px>& px, int w, int h, const Filter& f, double pixelScale, Quality q) {
  const int kx = boxOf(f.blurX, pixelScale), ky = boxOf(f.blurY, pixelScale),
            passes = effectivePasses(f.passes, q);
  if ((kx <= 1 && ky <= 1) || passes == 0) return;
  Plane ch[4] = {Plane(w, h), Plane(w, h), Plane(w, h), Plane(w, h)};
  for (std::size_t i = 0; i < px.size(); ++i) {
    ch[0].v[i] = px[i].r;
    ch[1].v[i] = px[i].g;
    ch[2].v[i] = px[i].b;
    ch[3].v[i] = px[i].a;
  }
  for (Plane& p : ch) blur(p, kx, ky, passes, 0);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = {ch[0].v[i], ch[1].v[i], ch[2].v[i], ch[3].v[i]};
}

// Straight colour in 0..255 units, as both matrix filters define their arithmetic.
std::array<float, 4> straight(const Px& p) {
  // A transparent pixel has no colour to recover; returning zeros also avoids dividing by 0.
  if (p.a <= 0) return {0, 0, 0, 0};
  return {p.r / p.a * 255, p.g / p.a * 255, p.b / p.a * 255, p.a * 255};
}
// Inverse of straight(): clamps each channel to 0..255, then premultiplies with the clamped alpha,
// so no result can leave the range the other filters expect.
Px fromStraight(float r, float g, float b, float a) {
  auto unit = [](float v) { return v > 0 ? std::min(v, 255.f) / 255 : 0.f; };  // NaN: 0
  const float al = unit(a);
  return {unit(r) * al, unit(g) * al, unit(b) * al, al};
}

void colorMatrix(std::vector<Px>& px, const Filter& f) {
  if (f.matrix.size() < 20) return;
  const float* m = f.matrix.data();
  for (Px& p : px) {
    auto c = straight(p);
    float o[4];
    for (int row = 0; row < 4; ++row) {
      // Four rows of five, for red, green, blue and alpha: four factors and an added constant in
      // 0..255 units. A constant of 255 in the alpha row makes even empty pixels opaque. Matrices
      // of fewer than 20 values leave the layer as it is.
      const float* k = m + row * 5;
      o[row] = k[0] * c[0] + k[1] * c[1] + k[2] * c[2] + k[3] * c[3] + k[4];
    }
    p = fromStraight(o[0], o[1], o[2], o[3]);
  }
}

void convolution(std::vector<Px>& px, int w, int h, const Filter& f) {
  const int mx = f.matrixX, my = f.matrixY;
  if (mx <= 0 || my <= 0 || mx * my > kMaxKernelCells || f.matrix.size() < std::size_t(mx * my)) return;
  // All pixels are unpremultiplied up front into a copy, because each result needs neighbours that
  // px has already overwritten.
  std::vector<std::array<float, 4>> src(px.size());
  for (std::size_t i = 0; i < px.size(); ++i) src[i] = straight(px[i]);
  const std::array<float, 4> def{float(f.defaultColor.r), float(f.defaultColor.g), float(f.defaultColor.b),
                                 float(f.defaultColor.a)};
  // A divisor of 0 is read as 1. The bias is added after the division, in 0..255 units.
  const float divisor = f.divisor == 0 ? 1.f : float(f.divisor), bias = float(f.bias);
  const int cx = mx / 2, cy = my / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < my; ++j) {
        for (int i = 0; i < mx; ++i) {
          // The kernel's centre cell is at (mx / 2, my / 2), so a 3 x 3 kernel reaches one pixel
          // each way. Neighbours off the layer come from the nearest edge pixel when clamp is set,
          // else from the default colour.
          int sx = x + i - cx, sy = y + j - cy;
          const std::array<float, 4>* s = &def;
          if (sx >= 0 && sy >= 0 && sx < w && sy < h) {
            s = &src[std::size_t(sy) * w + sx];
          } else if (f.clamp) {
            s = &src[std::size_t(std::clamp(sy, 0, h - 1)) * w + std::clamp(sx, 0, w - 1)];
          }
          const float k = f.matrix[std::size_t(j) * mx + i];
          for (int c = 0; c < 4; ++c) sum[c] += k * (*s)[std::size_t(c)];
        }
      }
      const std::size_t at = std::size_t(y) * w + x;
      const float alpha = f.preserveAlpha ? src[at][3] : sum[3] / divisor + bias;
      px[at] = fromStraight(sum[0] / divisor + bias, sum[1] / divisor + bias, sum[2] / divisor + bias, alpha);
    }
  }
}

}  // namespace

// Negative counts become 0. A filter with 3 passes gets 1 at Low, 2 at Medium and 3 otherwise.
int effectivePasses(int passes, Quality quality) {
  int p = std::clamp(passes, 0, kMaxPasses);
  if (quality == Quality::Low) return std::min(p, 1);
  if (quality == Quality::Medium) return std::min(p, 2);
  return p;
}

// Works out weights per pixel without drawing anything. A 3 x 3 convolution counts 36 per pixel,
// and a shadow blurred in 3 passes counts 2 * 3 + 16 = 22.
std::int64_t filterCost(const FilterList& filters, QSize size, double pixelScale, Quality quality) {
  const std::int64_t px = std::int64_t(size.width()) * size.height();
  std::int64_t cost = 0;
  for (const Filter& f : filters) {
    const int passes = effectivePasses(f.passes, quality);
    const bool blurs = boxOf(f.blurX, pixelScale) > 1 || boxOf(f.blurY, pixelScale) > 1;
    switch (f.kind) {
      case Filter::Kind::ColorMatrix:
        cost += px * 20;
        break;
      case Filter::Kind::Convolution:
        cost += px * 4 * std::max(1, std::min(f.matrixX * f.matrixY, kMaxKernelCells));
        break;
      case Filter::Kind::Blur:
        cost += px * 8 * (blurs ? passes : 0) + px * 8;
        break;
      default:
        cost += px * (2 * (blurs ? passes : 0) + 16);
        break;
    }
  }
  return cost;
}

// Adds up the reach of each filter, since every one works on the already spread output of the one
// before. The same margin is used on opposite sides, whichever way a shadow falls.
QMargins filterMargins(const FilterList& filters, double pixelScale, Quality quality) {
  int mx = 0, my = 0;
  for (const Filter& f : filters) {
    switch (f.kind) {
      case Filter::Kind::ColorMatrix:
        continue;
      case Filter::Kind::Convolution:
        mx += f.matrixX / 2 + 1;
        my += f.matrixY / 2 + 1;
        continue;
      default:
        break;
    }
    if (f.inner && !f.onTop && f.kind != Filter::Kind::Blur) continue;  // stays inside the ink
    const int passes = std::max(1, effectivePasses(f.passes, quality));
    const Offset o =
        f.kind == Filter::Kind::Glow || f.kind == Filter::Kind::Blur ? Offset{} : offsetOf(f, pixelScale);
    // Each pass reaches half a box further, plus one pixel to spare. A blur of 4 at scale 1 with 3
    // passes needs 3 * (4 / 2 + 1) = 9 pixels, and a shadow adds its offset on top.
    mx += passes * (boxOf(f.blurX, pixelScale) / 2 + 1) + std::abs(o.dx);
    my += passes * (boxOf(f.blurY, pixelScale) / 2 + 1) + std::abs(o.dy);
  }
  return {mx, my, mx, my};
}

void applyFilters(QImage& layer, const FilterList& filters, double pixelScale, Quality quality) {
  if (layer.isNull() || filters.empty()) return;
  if (layer.format() != QImage::Format_ARGB32_Premultiplied)
    layer = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = layer.width(), h = layer.height();
  std::vector<Px> px = toPixels(layer);
  for (const Filter& f : filters) {
    switch (f.kind) {
      case Filter::Kind::DropShadow:
      case Filter::Kind::Glow:
        shadow(px, w, h, f, pixelScale, quality, false);
        break;
      case Filter::Kind::GradientGlow:
        shadow(px, w, h, f, pixelScale, quality, true);
        break;
      case Filter::Kind::Bevel:
        bevel(px, w, h, f, pixelScale, quality, false);
        break;
      case Filter::Kind::GradientBevel:
        bevel(px, w, h, f, pixelScale, quality, true);
        break;
      case Filter::Kind::Blur:
        blurFilter(px, w, h, f, pixelScale, quality);
        break;
      case Filter::Kind::ColorMatrix:
        colorMatrix(px, f);
        break;
      case Filter::Kind::Convolution:
        convolution(px, w, h, f);
        break;
    }
  }
  fromPixels(layer, px);
}

// Works in place on rows read as QRgb and does not convert, so the layer must already be
// premultiplied ARGB32.
void applyColorTransform(QImage& layer, const ColorTransform& cx) {
  if (cx.isIdentity() || layer.isNull()) return;
  for (int y = 0; y < layer.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
    for (int x = 0; x < layer.width(); ++x) {
      const QRgb p = row[x];
      const int a = qAlpha(p);
      Rgba c{0, 0, 0, 0};
      if (a > 0) {
        // Undo the premultiplication in integers: red 64 at alpha 128 becomes 127. The cap covers
        // a colour larger than its alpha, which would overflow the byte.
        c = {std::uint8_t(std::min(255, qRed(p) * 255 / a)), std::uint8_t(std::min(255, qGreen(p) * 255 / a)),
             std::uint8_t(std::min(255, qBlue(p) * 255 / a)), std::uint8_t(a)};
      }
      // Adds reach transparent pixels too: a clip tinted by an alpha add shows its box.
      c = cx.apply(c);
      row[x] = qPremultiply(qRgba(c.r, c.g, c.b, c.a));
    }
  }
}

// Folds the fields in a fixed order, so reordering the filters changes the value. A new field that
// affects drawing must be mixed in here, or lists differing only in it would hash alike.
std::uint64_t filterHash(const FilterList& filters) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
  // Adding 0.0 turns -0.0 into +0.0, so two equal values with different bits hash the same.
  auto mixd = [&](double v) { mix(std::bit_cast<std::uint64_t>(v + 0.0)); };
  auto mixc = [&](Rgba c) { mix(std::uint64_t(c.r) | c.g << 8 | c.b << 16 | std::uint64_t(c.a) << 24); };
  for (const Filter& f : filters) {
    mix(std::uint64_t(f.kind) | std::uint64_t(f.passes) << 8 | std::uint64_t(f.inner) << 16 |
        std::uint64_t(f.knockout) << 17 | std::uint64_t(f.compositeSource) << 18 |
        std::uint64_t(f.onTop) << 19 | std::uint64_t(f.clamp) << 20 | std::uint64_t(f.preserveAlpha) << 21 |
        std::uint64_t(f.matrixX) << 24 | std::uint64_t(f.matrixY) << 32);
    mixc(f.color);
    mixc(f.highlight);
    mixc(f.defaultColor);
    for (Rgba c : f.colors) mixc(c);
    for (std::uint8_t r : f.ratios) mix(r);
    for (double v : {f.blurX, f.blurY, f.angle, f.distance, f.strength, f.divisor, f.bias}) mixd(v);
    for (float v : f.matrix) mixd(v);
  }
  return h;
}

}  // namespace movie::render
