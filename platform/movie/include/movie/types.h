#pragma once
// Basic SWF value types shared by the decoder, the runtime and the renderer.
#include <cmath>
#include <cstdint>
#include <optional>

namespace movie {

using Twips = std::int32_t;  // 1/20 pixel

struct Rect {  // in twips, as stored: xmin, xmax, ymin, ymax
  Twips xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  Twips width() const { return xmax - xmin; }
  Twips height() const { return ymax - ymin; }
  bool operator==(const Rect&) const = default;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// x' = a*x + c*y + tx ; y' = b*x + d*y + ty  (Qt: QTransform(a, b, c, d, tx, ty)).
// a = ScaleX, b = RotateSkew0, c = RotateSkew1, d = ScaleY; tx, ty in twips.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const Matrix&) const = default;
  // None for a matrix that squashes the plane onto a line (a scale of 0, say).
  std::optional<Matrix> inverted() const {
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12) return std::nullopt;
    Matrix r{d / det, -b / det, -c / det, a / det, 0, 0};
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
  }
  // this applied first, then parent
  Matrix then(const Matrix& parent) const {
    return {a * parent.a + b * parent.c,
            a * parent.b + b * parent.d,
            c * parent.a + d * parent.c,
            c * parent.b + d * parent.d,
            tx * parent.a + ty * parent.c + parent.tx,
            tx * parent.b + ty * parent.d + parent.ty};
  }
};

// Multipliers are 8.8 fixed point (256 = 1.0), adds in colour units.
struct ColorTransform {
  std::int16_t rm = 256, gm = 256, bm = 256, am = 256;
  std::int16_t ra = 0, ga = 0, ba = 0, aa = 0;
  bool operator==(const ColorTransform&) const = default;
  bool isIdentity() const { return *this == ColorTransform{}; }
  Rgba apply(Rgba c) const {
    auto ch = [](int v, int m, int add) {
      int r = v * m / 256 + add;
      return static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
    };
    return {ch(c.r, rm, ra), ch(c.g, gm, ga), ch(c.b, bm, ba), ch(c.a, am, aa)};
  }
  // this applied first, then parent (no clamp between levels)
  ColorTransform then(const ColorTransform& p) const {
    auto m = [](int x, int y) { return static_cast<std::int16_t>(x * y / 256); };
    auto add = [](int ac, int mp, int ap) { return static_cast<std::int16_t>(ac * mp / 256 + ap); };
    return {m(rm, p.rm),         m(gm, p.gm),         m(bm, p.bm),         m(am, p.am),
            add(ra, p.rm, p.ra), add(ga, p.gm, p.ga), add(ba, p.bm, p.ba), add(aa, p.am, p.aa)};
  }
};

}  // namespace movie

namespace movie {

// Rendering quality as the control's Quality2 names it.
enum class Quality { Low, Medium, High, Best };

// How the stage is fitted into the view that shows it, as the movie's scripts set it
// (Stage.scaleMode and Stage.align). The default is the whole stage, aspect kept, centred.
enum class ScaleMode : std::uint8_t { ShowAll, NoBorder, ExactFit, NoScale };
struct StageView {
  // The edges the stage keeps to where it does not fill the view; none: centred. Top wins
  // over bottom and left over right when a script names both.
  enum Edge : std::uint8_t { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8 };
  ScaleMode mode = ScaleMode::ShowAll;
  std::uint8_t align = 0;
  bool operator==(const StageView&) const = default;
};

}  // namespace movie
