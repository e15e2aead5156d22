// MovieClip's drawing API: moveTo, lineTo, curveTo, beginFill, beginGradientFill,
// beginBitmapFill, lineStyle, endFill, clear. Each clip draws into a layer of its own under its
// children; coordinates are the clip's pixels, kept as twips.
#include <cmath>
#include <numbers>

#include "../display_object.h"
#include "../drawing_pen.h"
#include "clip_members.h"
#include "heap_charge.h"
#include "vm.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::DrawingLayer;
using rt::MovieClip;

namespace {

// The reference allows 15 colours in a gradient.
constexpr std::size_t kMaxStops = 15;
// Coordinates beyond this many pixels are cut to it, so that twips stay in range.
constexpr double kMaxCoordinatePx = 1e6;

Value arg(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

MovieClip* clipOf(const Value& self) {
  auto c = self.isClip() ? self.clipPtr() : nullptr;
  return c ? c->asClip() : nullptr;  // the clip stays alive in its parent while the call runs
}

// A number argument; false when it is missing or not a finite number.
bool coordinate(Vm& vm, const std::vector<Value>& a, std::size_t i, double& out) {
  if (i >= a.size()) return false;
  const double n = vm.toNumber(a[i]);
  if (!std::isfinite(n)) return false;
  out = std::round(std::clamp(n, -kMaxCoordinatePx, kMaxCoordinatePx) * 20);
  return true;
}

Rgba colorOf(Vm& vm, const Value& rgb, const Value& alpha) {
  const auto c = static_cast<std::uint32_t>(clampToInt(vm.toNumber(rgb)));
  double al = alpha.isUndefined() ? 100 : vm.toNumber(alpha);
  if (!(al == al)) al = 0;
  const auto a8 = static_cast<std::uint8_t>(std::lround(std::clamp(al, 0.0, 100.0) * 2.55));
  return Rgba{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
              static_cast<std::uint8_t>(c), a8};
}

DrawingLayer& layerOf(Vm& vm, MovieClip& mc) {
  if (!mc.drawingLayer) {
    mc.drawingLayer = std::make_unique<DrawingLayer>();
    mc.drawingLayer->charge = std::make_shared<HeapCharge>(vm.clipVars(mc)->meter);
  }
  return *mc.drawingLayer;
}

void changed(DrawingLayer& d) {
  rt::drawingChanged(d);
  if (d.charge) d.charge->set(d.counted);
}

// Room for one more segment in this clip and in the movie's heap; says so once when not.
bool room(Vm& vm, DrawingLayer& d) {
  if (rt::drawingRoom(d) && vm.canGrow(sizeof(DrawingSegment) + sizeof(DrawingPath))) return true;
  vm.warnOnce("drawing too large",
              "movie script: a clip's drawing reached 100,000 segments or the script memory cap; the rest is "
              "not drawn");
  return false;
}

using rt::addSegment;
using rt::closeFill;
using rt::openFill;

// A gradient or bitmap matrix from a script object: {matrixType: "box", x, y, w, h, r}, the
// 3 x 3 form {a, b, d, e, g, h}, or {a, b, c, d, tx, ty}; in pixels. `boxUnit` is the size
// the box form maps onto (the gradient square, 1638.4 px).
Matrix matrixOf(Vm& vm, const Value& m, double boxUnit) {
  Matrix out;
  if (!m.isObject()) return out;
  auto n = [&](const char* name, double dflt) {
    const Value v = vm.getMember(m, name);
    const double d = v.isUndefined() ? dflt : vm.toNumber(v);
    return std::isfinite(d) ? std::clamp(d, -1e9, 1e9) : dflt;
  };
  if (vm.toString(vm.getMember(m, "matrixType")) == "box") {
    const double x = n("x", 0), y = n("y", 0), w = n("w", 0), h = n("h", 0), r = n("r", 0);
    const double sx = w / boxUnit, sy = h / boxUnit;
    out = Matrix{std::cos(r) * sx, std::sin(r) * sx, -std::sin(r) * sy,
                 std::cos(r) * sy, (x + w / 2) * 20, (y + h / 2) * 20};
  } else if (!vm.getMember(m, "g").isUndefined()) {
    out = Matrix{n("a", 1), n("b", 0), n("d", 0), n("e", 1), n("g", 0) * 20, n("h", 0) * 20};
  } else {
    out = Matrix{n("a", 1), n("b", 0), n("c", 0), n("d", 1), n("tx", 0) * 20, n("ty", 0) * 20};
  }
  return out;
}

std::vector<Value> elementsOf(const Value& v) {
  if (!v.isObject() || !v.object()->isArray) return {};
  const auto& e = v.object()->elements;
  return {e.begin(), e.begin() + static_cast<std::ptrdiff_t>(std::min(kMaxStops, e.size()))};
}

}  // namespace

void installDrawing(Vm& vm) {
  const Value mcCtor = vm.getMember(Value(vm.global()), "MovieClip");
  const Value proto = vm.getMember(mcCtor, "prototype");
  if (!proto.isObject()) return;
  auto def = [&](const char* name, NativeFn fn) {
    proto.object()->set(vm.key(name), name, Value(vm.newFunction(std::move(fn))));
  };

  def("moveTo", [](Vm& v, const Value& self, std::vector<Value>& a) {
    MovieClip* mc = clipOf(self);
    double x = 0, y = 0;
    if (!mc || !coordinate(v, a, 0, x) || !coordinate(v, a, 1, y)) return Value();
    DrawingLayer& d = layerOf(v, *mc);
    if (!room(v, d)) return Value();
    // A move inside a fill starts a subpath there (it closes by itself); a stroke goes on from
    // the new place.
    rt::penMove(d, x, y);
    changed(d);
    return Value();
  });
  def("lineTo", [](Vm& v, const Value& self, std::vector<Value>& a) {
    MovieClip* mc = clipOf(self);
    double x = 0, y = 0;
    if (!mc || !coordinate(v, a, 0, x) || !coordinate(v, a, 1, y)) return Value();
    DrawingLayer& d = layerOf(v, *mc);
    if (!room(v, d)) return Value();
    addSegment(d, {DrawingSegment::Kind::Line, 0, 0, x, y});
    changed(d);
    return Value();
  });
  def("curveTo", [](Vm& v, const Value& self, std::vector<Value>& a) {
    MovieClip* mc = clipOf(self);
    double cx = 0, cy = 0, x = 0, y = 0;
    if (!mc || !coordinate(v, a, 0, cx) || !coordinate(v, a, 1, cy) || !coordinate(v, a, 2, x) ||
        !coordinate(v, a, 3, y))
      return Value();
    DrawingLayer& d = layerOf(v, *mc);
    if (!room(v, d)) return Value();
    addSegment(d, {DrawingSegment::Kind::Curve, cx, cy, x, y});
    changed(d);
    return Value();
  });
  def("lineStyle", [](Vm& v, const Value& self, std::vector<Value>& a) {
    MovieClip* mc = clipOf(self);
    if (!mc) return Value();
    DrawingLayer& d = layerOf(v, *mc);
    const double thickness = a.empty() ? NAN : v.toNumber(a[0]);
    if (!std::isfinite(thickness)) {
      rt::setLineStyle(d, std::nullopt);  // lineStyle() or lineStyle(undefined): edges are not stroked
      return Value();
    }
    DrawingLine line;
    line.width = std::clamp(thickness, 0.0, 255.0) * 20;
    line.color = colorOf(v, arg(a, 1), arg(a, 2));
    const std::string scale = v.toString(arg(a, 4));
    line.noHScale = scale == "none" || scale == "horizontal";
    line.noVScale = scale == "none" || scale == "vertical";
    const std::string caps = v.toString(arg(a, 5)), joint = v.toString(arg(a, 6));
    line.caps = caps == "none" ? 1 : caps == "square" ? 2 : 0;
    line.join = joint == "bevel" ? 1 : joint == "miter" ? 2 : 0;
    if (a.size() > 7) {
      const double m = v.toNumber(a[7]);
      if (std::isfinite(m)) line.miterLimit = std::clamp(m, 1.0, 255.0);
    }
    rt::setLineStyle(d, line);
    return Value();
  });
  def("beginFill", [](Vm& v, const Value& self, std::vector<Value>& a) {
    MovieClip* mc = clipOf(self);
    if (!mc) return Value();
    DrawingLayer& d = layerOf(v, *mc);
    if (!room(v, d)) return Value();
    std::optional<DrawingFill> fill;
    if (!arg(a, 0).isUndefined()) {
      fill.emplace();
      fill->color = colorOf(v, a[0], arg(a, 1));
    }
    openFill(d, std::move(fill));
    changed(d);
    return Value();
  });
  def("beginGradientFill", [](Vm& v, const Value& self, std::vector<Value>& a) {
    MovieClip* mc = clipOf(self);
    if (!mc) return Value();
    DrawingLayer& d = layerOf(v, *mc);
    if (!room(v, d)) return Value();
    const std::string type = v.toString(arg(a, 0));
    const auto colors = elementsOf(arg(a, 1)), alphas = elementsOf(arg(a, 2)), ratios = elementsOf(arg(a, 3));
    const std::size_t n = std::min({colors.size(), alphas.size(), ratios.size()});
    std::optional<DrawingFill> fill;
    // A gradient needs its type and a colour per alpha and ratio; otherwise no fill is made,
    // as with beginFill().
    if ((type == "linear" || type == "radial") && n > 0 && colors.size() == alphas.size() &&
        colors.size() == ratios.size()) {
      fill.emplace();
      const double focal = a.size() > 7 ? v.toNumber(a[7]) : 0;
      fill->kind = type == "linear"                     ? DrawingFill::Kind::Linear
                   : std::isfinite(focal) && focal != 0 ? DrawingFill::Kind::Focal
                                                        : DrawingFill::Kind::Radial;
      fill->focal = std::isfinite(focal) ? std::clamp(focal, -1.0, 1.0) : 0;
      int last = 0;
      for (std::size_t i = 0; i < n; ++i) {
        double r = v.toNumber(ratios[i]);
        // Ratios only rise; one below the one before stands at it.
        const int ratio =
            std::max(last, static_cast<int>(std::clamp(std::isfinite(r) ? r : 0.0, 0.0, 255.0)));
        last = ratio;
        fill->stops.emplace_back(static_cast<std::uint8_t>(ratio), colorOf(v, colors[i], alphas[i]));
      }
      fill->matrix = matrixOf(v, arg(a, 4), 1638.4);
      const std::string spread = v.toString(arg(a, 5));
      fill->spread = spread == "reflect" ? 1 : spread == "repeat" ? 2 : 0;
      fill->interpolation = v.toString(arg(a, 6)) == "linearRGB" ? 1 : 0;
    }
    openFill(d, std::move(fill));
    changed(d);
    return Value();
  });
  def("beginBitmapFill", [](Vm& v, const Value& self, std::vector<Value>& a) {
    MovieClip* mc = clipOf(self);
    if (!mc) return Value();
    DrawingLayer& d = layerOf(v, *mc);
    if (!room(v, d)) return Value();
    std::optional<DrawingFill> fill;
    const Value id = arg(a, 0).isObject() ? v.getMember(a[0], "__bitmap__") : Value();
    auto pixels = scriptPixels(arg(a, 0));
    if (id.isNumber() || pixels) {
      fill.emplace();
      fill->kind = DrawingFill::Kind::Bitmap;
      fill->bitmapId =
          id.isNumber() ? static_cast<std::uint16_t>(std::clamp(clampToInt(id.rawNumber()), 0, 65535)) : 0;
      fill->pixels = std::move(pixels);
      // Bitmap fills map the bitmap's pixels; in twips a pixel is 20 units.
      const Matrix m = matrixOf(v, arg(a, 1), 1);
      fill->matrix = Matrix{m.a * 20, m.b * 20, m.c * 20, m.d * 20, m.tx, m.ty};
      fill->repeat = a.size() > 2 ? v.toBool(a[2]) : true;
      fill->smooth = a.size() > 3 ? v.toBool(a[3]) : false;
    }
    openFill(d, std::move(fill));
    changed(d);
    return Value();
  });
  def("endFill", [](Vm& v, const Value& self, std::vector<Value>&) {
    MovieClip* mc = clipOf(self);
    if (!mc || !mc->drawingLayer) return Value();
    closeFill(*mc->drawingLayer);
    changed(*mc->drawingLayer);
    (void)v;
    return Value();
  });
  def("clear", [](Vm&, const Value& self, std::vector<Value>&) {
    MovieClip* mc = clipOf(self);
    if (mc) mc->drawingLayer.reset();
    return Value();
  });
}

}  // namespace movie::avm1
