// flash.display.Graphics: the drawing API of Sprite, MovieClip and Shape. Each object draws
// into the drawing layer of its node (over the character of a shape the timeline placed)
// with the pen the ActionScript 1/2 drawing API uses, so the renderer draws, bounds,
// hit-tests and masks it as it does shapes; coordinates are the object's pixels, kept as
// twips.
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <vector>

#include "../display_object.h"
#include "../drawing_pen.h"
#include "display.h"
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

// Coordinates beyond this many pixels are cut to it, so that twips stay in range.
constexpr double kMaxCoordinatePx = 1e6;
// The reference allows 15 colours in a gradient.
constexpr std::size_t kMaxStops = 15;

Class* gGraphics = nullptr;

// Where the owner's drawing is kept: a clip's drawing layer, or for a shape the timeline
// placed the layer drawn over its character; null for objects that cannot draw.
std::unique_ptr<rt::DrawingLayer>* slotOf(const Value& self) {
  if (!self.isObject() || !self.o->node) return nullptr;
  rt::DisplayObject& n = *self.o->node;
  if (rt::MovieClip* mc = n.asClip()) return &mc->drawingLayer;
  if (n.kind == rt::DisplayObject::Kind::Leaf) return &n.leafDrawing;
  return nullptr;
}

rt::DrawingLayer* existingLayer(const Value& self) {
  auto* slot = slotOf(self);
  return slot ? slot->get() : nullptr;
}

// The owner's drawing, made on first use.
rt::DrawingLayer* layerOf(const Value& self) {
  auto* slot = slotOf(self);
  if (!slot) return nullptr;
  if (!*slot) *slot = std::make_unique<rt::DrawingLayer>();
  return slot->get();
}

// Each segment a script adds costs instructions, so that one frame's scripts add at most
// about 250,000 segments for the renderer to draw.
constexpr std::size_t kSegmentCost = 4;

// The drawing's bytes count against the movie's script memory, on the Graphics object, and
// what it grew by against the instruction budget.
void changed(Vm& vm, const Value& self, rt::DrawingLayer& d) {
  rt::drawingChanged(d);
  const std::size_t before = self.o->nativeBytes;
  self.o->nativeBytes = d.counted;
  if (d.counted <= before) return;
  vm.noteGrowth(d.counted - before);
  const std::size_t cost = (d.counted - before) / sizeof(DrawingSegment) * kSegmentCost;
  std::size_t& budget = vm.budgetRef();
  if (budget < cost) vm.abort();
  budget -= cost;
}

bool room(Vm&, const rt::DrawingLayer& d, std::size_t more) {
  if (rt::drawingRoom(d, more)) return true;
  static bool said = false;
  if (!said) qWarning("movie script (AS3): a drawing reached 100,000 segments; the rest is not drawn");
  said = true;
  return false;
}

// A coordinate argument in twips; false when it is missing or no finite number.
bool coord(Vm& vm, Args a, std::size_t i, double& out) {
  if (i >= a.size()) return false;
  const double n = vm.toNumber(a[i]);
  if (!std::isfinite(n)) return false;
  out = std::round(std::clamp(n, -kMaxCoordinatePx, kMaxCoordinatePx) * 20);
  return true;
}

bool coords(Vm& vm, Args a, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i)
    if (!coord(vm, a, i, out[i])) return false;
  return true;
}

Rgba colorOf(Vm& vm, const Value& rgb, const Value& alpha) {
  const std::uint32_t c = rgb.isUndefined() ? 0 : vm.toUint(rgb);
  double al = alpha.isUndefined() ? 1 : vm.toNumber(alpha);
  if (!(al == al)) al = 0;
  return Rgba{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c),
              std::uint8_t(std::lround(std::clamp(al, 0.0, 1.0) * 255))};
}

// A flash.geom.Matrix argument (translation in pixels) in twips; identity when none.
Matrix matrixArg(Vm& vm, const Value& m) {
  if (!m.isObject()) return Matrix{};
  auto n = [&](const char* k, double dflt) {
    const double d = vm.toNumber(vm.get(m, str(k)));
    return std::isfinite(d) ? std::clamp(d, -1e9, 1e9) : dflt;
  };
  return Matrix{n("a", 1), n("b", 0), n("c", 0), n("d", 1), n("tx", 0) * 20, n("ty", 0) * 20};
}

std::vector<Value> elementsOf(const Value& v) {
  if (!v.isObject() || (v.o->kind != Kind::Array && v.o->kind != Kind::Vector)) return {};
  const auto& e = v.o->elems;
  return {e.begin(), e.begin() + std::ptrdiff_t(std::min(kMaxStops, e.size()))};
}

Value moveTo(Vm& vm, const Value& self, Args a) {
  double p[2];
  rt::DrawingLayer* d = coords(vm, a, 2, p) ? layerOf(self) : nullptr;
  if (!d || !room(vm, *d, 2)) return Value();
  rt::penMove(*d, p[0], p[1]);
  changed(vm, self, *d);
  return Value();
}

Value lineTo(Vm& vm, const Value& self, Args a) {
  double p[2];
  rt::DrawingLayer* d = coords(vm, a, 2, p) ? layerOf(self) : nullptr;
  if (!d || !room(vm, *d, 3)) return Value();
  rt::addSegment(*d, {DrawingSegment::Kind::Line, 0, 0, p[0], p[1]});
  changed(vm, self, *d);
  return Value();
}

Value curveTo(Vm& vm, const Value& self, Args a) {
  double p[4];
  rt::DrawingLayer* d = coords(vm, a, 4, p) ? layerOf(self) : nullptr;
  if (!d || !room(vm, *d, 3)) return Value();
  rt::addSegment(*d, {DrawingSegment::Kind::Curve, p[0], p[1], p[2], p[3]});
  changed(vm, self, *d);
  return Value();
}

Value cubicCurveTo(Vm& vm, const Value& self, Args a) {
  double p[6];
  rt::DrawingLayer* d = coords(vm, a, 6, p) ? layerOf(self) : nullptr;
  if (!d || !room(vm, *d, 9)) return Value();
  rt::penCubic(*d, p[0], p[1], p[2], p[3], p[4], p[5]);
  changed(vm, self, *d);
  return Value();
}

// drawRect, drawEllipse, drawCircle, drawRoundRect by `data`.
enum Figure { kRect, kEllipse, kCircle, kRoundRect };
Value drawFigure(Vm& vm, const Value& self, Args a, int figure) {
  double p[6] = {0, 0, 0, 0, 0, 0};
  const std::size_t need = figure == kCircle ? 3 : figure == kRoundRect ? 5 : 4;
  rt::DrawingLayer* d = coords(vm, a, need, p) ? layerOf(self) : nullptr;
  if (!d || !room(vm, *d, 40)) return Value();
  switch (figure) {
    case kRect:
      rt::penRect(*d, p[0], p[1], p[2], p[3]);
      break;
    case kEllipse:
      rt::penEllipse(*d, p[0], p[1], p[2], p[3]);
      break;
    case kCircle:
      rt::penEllipse(*d, p[0] - p[2], p[1] - p[2], 2 * p[2], 2 * p[2]);
      break;
    default: {
      // The corners' height is their width when it is left out.
      if (!coord(vm, a, 5, p[5])) p[5] = p[4];
      rt::penRoundRect(*d, p[0], p[1], p[2], p[3], p[4], p[5]);
    }
  }
  changed(vm, self, *d);
  return Value();
}
Value drawRect(Vm& vm, const Value& s, Args a) { return drawFigure(vm, s, a, kRect); }
Value drawEllipse(Vm& vm, const Value& s, Args a) { return drawFigure(vm, s, a, kEllipse); }
Value drawCircle(Vm& vm, const Value& s, Args a) { return drawFigure(vm, s, a, kCircle); }
Value drawRoundRect(Vm& vm, const Value& s, Args a) { return drawFigure(vm, s, a, kRoundRect); }

// drawPath(commands, data, winding): 1 moveTo, 2 lineTo, 3 curveTo, 4 wide moveTo,
// 5 wide lineTo, 6 cubicCurveTo; the rest of the commands when the data runs out.
Value drawPath(Vm& vm, const Value& self, Args a) {
  const Value cmds = arg(a, 0), data = arg(a, 1);
  rt::DrawingLayer* d = layerOf(self);
  if (!d || !cmds.isObject() || !data.isObject()) return Value();
  const std::vector<Value>& c = cmds.o->elems;
  const std::vector<Value>& v = data.o->elems;
  std::size_t at = 0;
  auto take = [&](std::size_t n, double* out) {
    if (at + n > v.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = vm.toNumber(v[at + i]);
      out[i] = std::isfinite(x) ? std::round(std::clamp(x, -kMaxCoordinatePx, kMaxCoordinatePx) * 20) : 0;
    }
    at += n;
    return true;
  };
  std::size_t& budget = vm.budgetRef();
  for (const Value& cv : c) {
    if (budget == 0) vm.abort();
    --budget;
    double p[6];
    const int k = vm.toInt(cv);
    if (!room(vm, *d, 9)) break;
    if (k == 1 || k == 4) {
      if (k == 4) at += 2;
      if (!take(2, p)) break;
      rt::penMove(*d, p[0], p[1]);
    } else if (k == 2 || k == 5) {
      if (k == 5) at += 2;
      if (!take(2, p)) break;
      rt::addSegment(*d, {DrawingSegment::Kind::Line, 0, 0, p[0], p[1]});
    } else if (k == 3) {
      if (!take(4, p)) break;
      rt::addSegment(*d, {DrawingSegment::Kind::Curve, p[0], p[1], p[2], p[3]});
    } else if (k == 6) {
      if (!take(6, p)) break;
      rt::penCubic(*d, p[0], p[1], p[2], p[3], p[4], p[5]);
    }
  }
  changed(vm, self, *d);
  return Value();
}

Value lineStyle(Vm& vm, const Value& self, Args a) {
  rt::DrawingLayer* d = layerOf(self);
  if (!d) return Value();
  const double thickness = a.empty() ? NAN : vm.toNumber(a[0]);
  if (!std::isfinite(thickness)) {
    rt::setLineStyle(*d, std::nullopt);  // lineStyle() or lineStyle(NaN): edges are not stroked
    return Value();
  }
  DrawingLine line;
  line.width = std::clamp(thickness, 0.0, 255.0) * 20;
  line.color = colorOf(vm, arg(a, 1), arg(a, 2));
  const Value scaleV = arg(a, 4), capsV = arg(a, 5), jointV = arg(a, 6);
  const QString scale = scaleV.isNullish() ? QString() : vm.toString(scaleV);
  line.noHScale = scale == QStringLiteral("none") || scale == QStringLiteral("horizontal");
  line.noVScale = scale == QStringLiteral("none") || scale == QStringLiteral("vertical");
  const QString caps = capsV.isNullish() ? QString() : vm.toString(capsV);
  const QString joint = jointV.isNullish() ? QString() : vm.toString(jointV);
  line.caps = caps == QStringLiteral("none") ? 1 : caps == QStringLiteral("square") ? 2 : 0;
  line.join = joint == QStringLiteral("bevel") ? 1 : joint == QStringLiteral("miter") ? 2 : 0;
  if (a.size() > 7) {
    const double m = vm.toNumber(a[7]);
    if (std::isfinite(m)) line.miterLimit = std::clamp(m, 1.0, 255.0);
  }
  rt::setLineStyle(*d, line);
  return Value();
}

Value beginFill(Vm& vm, const Value& self, Args a) {
  rt::DrawingLayer* d = layerOf(self);
  if (!d || !room(vm, *d, 2)) return Value();
  DrawingFill fill;
  fill.color = colorOf(vm, arg(a, 0), arg(a, 1));
  rt::openFill(*d, fill);
  changed(vm, self, *d);
  return Value();
}

Value beginGradientFill(Vm& vm, const Value& self, Args a) {
  rt::DrawingLayer* d = layerOf(self);
  if (!d || !room(vm, *d, 2)) return Value();
  const QString type = vm.toString(arg(a, 0));
  const auto colors = elementsOf(arg(a, 1)), alphas = elementsOf(arg(a, 2)), ratios = elementsOf(arg(a, 3));
  const std::size_t n = std::min({colors.size(), alphas.size(), ratios.size()});
  std::optional<DrawingFill> fill;
  // A gradient needs its type and a colour per alpha and ratio; otherwise no fill is made.
  if ((type == QStringLiteral("linear") || type == QStringLiteral("radial")) && n > 0) {
    fill.emplace();
    const double focal = a.size() > 7 ? vm.toNumber(a[7]) : 0;
    fill->kind = type == QStringLiteral("linear")     ? DrawingFill::Kind::Linear
                 : std::isfinite(focal) && focal != 0 ? DrawingFill::Kind::Focal
                                                      : DrawingFill::Kind::Radial;
    fill->focal = std::isfinite(focal) ? std::clamp(focal, -1.0, 1.0) : 0;
    int last = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double r = vm.toNumber(ratios[i]);
      // Ratios only rise; one below the one before stands at it.
      const int ratio = std::max(last, int(std::clamp(std::isfinite(r) ? r : 0.0, 0.0, 255.0)));
      last = ratio;
      fill->stops.emplace_back(std::uint8_t(ratio), colorOf(vm, colors[i], alphas[i]));
    }
    fill->matrix = matrixArg(vm, arg(a, 4));
    const QString spread = arg(a, 5).isNullish() ? QString() : vm.toString(arg(a, 5));
    fill->spread = spread == QStringLiteral("reflect") ? 1 : spread == QStringLiteral("repeat") ? 2 : 0;
    fill->interpolation =
        !arg(a, 6).isNullish() && vm.toString(arg(a, 6)) == QStringLiteral("linearRGB") ? 1 : 0;
  }
  rt::openFill(*d, std::move(fill));
  changed(vm, self, *d);
  return Value();
}

Value beginBitmapFill(Vm& vm, const Value& self, Args a) {
  rt::DrawingLayer* d = layerOf(self);
  if (!d || !room(vm, *d, 2)) return Value();
  std::optional<DrawingFill> fill;
  if (auto pixels = bitmapDataPixels(arg(a, 0))) {
    fill.emplace();
    fill->kind = DrawingFill::Kind::Bitmap;
    fill->pixels = std::move(pixels);
    // Bitmap fills map the bitmap's pixels; in twips a pixel is 20 units.
    const Matrix m = matrixArg(vm, arg(a, 1));
    fill->matrix = Matrix{m.a * 20, m.b * 20, m.c * 20, m.d * 20, m.tx, m.ty};
    fill->repeat = a.size() > 2 ? vm.toBoolean(a[2]) : true;
    fill->smooth = a.size() > 3 ? vm.toBoolean(a[3]) : false;
  }
  rt::openFill(*d, std::move(fill));
  changed(vm, self, *d);
  return Value();
}

Value endFill(Vm& vm, const Value& self, Args) {
  rt::DrawingLayer* d = existingLayer(self);
  if (!d) return Value();
  rt::closeFill(*d);
  changed(vm, self, *d);
  return Value();
}

Value clear(Vm&, const Value& self, Args) {
  if (auto* slot = slotOf(self)) slot->reset();
  // A placed shape's character is part of its graphics: clearing takes it away too.
  if (self.isObject() && self.o->node && self.o->node->kind == rt::DisplayObject::Kind::Leaf)
    self.o->node->characterCleared = true;
  if (self.isObject()) self.o->nativeBytes = 0;
  return Value();
}

// copyFrom(source): this drawing becomes a copy of the source's, pen and styles included.
Value copyFrom(Vm& vm, const Value& self, Args a) {
  const Value src = arg(a, 0);
  if (!src.isObject() || src.o->cls != gGraphics)
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("Error #2007: Parameter sourceGraphics must be non-null."), 2007);
  const rt::DrawingLayer* s = existingLayer(src);
  rt::DrawingLayer* d = layerOf(self);
  if (!d || s == d) return Value();
  d->content.paths = s ? s->content.paths : std::vector<DrawingPath>{};
  d->segments = s ? s->segments : 0;
  d->line = s ? s->line : std::nullopt;
  d->fillPath = s ? s->fillPath : -1;
  d->strokePath = s ? s->strokePath : -1;
  d->penX = s ? s->penX : 0;
  d->penY = s ? s->penY : 0;
  d->fillStartX = s ? s->fillStartX : 0;
  d->fillStartY = s ? s->fillStartY : 0;
  d->bounds = s ? s->bounds : std::nullopt;
  changed(vm, self, *d);
  return Value();
}

Value ignore(Vm&, const Value&, Args) { return Value(); }

// The object's Graphics, made on first read; it draws on the object's node.
Value graphicsOf(Vm& vm, const Value& self, Args) {
  if (!self.isObject()) return Value::null();
  if (Value* g = self.o->dyn.find(QStringLiteral("__graphics"))) return *g;
  rt::DisplayObject* node = displayNodeOf(vm, self);
  const ObjRef g = vm.newObject(gGraphics);
  if (node) g->node = node->shared_from_this();
  self.o->dyn.set(QStringLiteral("__graphics"), Value::object(g));
  return Value::object(g);
}

}  // namespace

void installGraphics(Vm& vm, std::initializer_list<Class*> drawers) {
  gGraphics = vm.defineClass(QStringLiteral("flash.display"), QStringLiteral("Graphics"), vm.cObject,
                             Kind::Plain, false);
  struct M {
    const char* name;
    NativeFn fn;
  };
  const M methods[] = {
      {"moveTo", moveTo},
      {"lineTo", lineTo},
      {"curveTo", curveTo},
      {"cubicCurveTo", cubicCurveTo},
      {"drawRect", drawRect},
      {"drawEllipse", drawEllipse},
      {"drawCircle", drawCircle},
      {"drawRoundRect", drawRoundRect},
      {"drawPath", drawPath},
      {"lineStyle", lineStyle},
      {"beginFill", beginFill},
      {"beginGradientFill", beginGradientFill},
      {"beginBitmapFill", beginBitmapFill},
      {"endFill", endFill},
      {"clear", clear},
      {"copyFrom", copyFrom},
      // Strokes take a solid colour only: gradient and bitmap lines keep the colour they had.
      {"lineGradientStyle", ignore},
      {"lineBitmapStyle", ignore},
  };
  for (const M& m : methods) vm.defineMethod(gGraphics, str(m.name), m.fn);
  for (Class* c : drawers)
    if (c) vm.defineAccessor(c, QStringLiteral("graphics"), graphicsOf, nullptr);
  // The names the drawing calls take, as constants.
  struct Names {
    const char* cls;
    std::vector<std::pair<const char*, const char*>> values;
  };
  const Names names[] = {
      {"LineScaleMode",
       {{"NORMAL", "normal"}, {"NONE", "none"}, {"VERTICAL", "vertical"}, {"HORIZONTAL", "horizontal"}}},
      {"CapsStyle", {{"NONE", "none"}, {"ROUND", "round"}, {"SQUARE", "square"}}},
      {"JointStyle", {{"BEVEL", "bevel"}, {"MITER", "miter"}, {"ROUND", "round"}}},
      {"GradientType", {{"LINEAR", "linear"}, {"RADIAL", "radial"}}},
      {"SpreadMethod", {{"PAD", "pad"}, {"REFLECT", "reflect"}, {"REPEAT", "repeat"}}},
      {"InterpolationMethod", {{"LINEAR_RGB", "linearRGB"}, {"RGB", "rgb"}}},
      {"GraphicsPathWinding", {{"EVEN_ODD", "evenOdd"}, {"NON_ZERO", "nonZero"}}},
  };
  for (const Names& n : names) {
    Class* c = vm.defineClass(QStringLiteral("flash.display"), str(n.cls), vm.cObject);
    for (const auto& [k, v] : n.values) vm.defineConst(c, str(k), Value::string(str(v)));
  }
  Class* commands =
      vm.defineClass(QStringLiteral("flash.display"), QStringLiteral("GraphicsPathCommand"), vm.cObject);
  const char* const command[] = {"NO_OP",        "MOVE_TO",      "LINE_TO",       "CURVE_TO",
                                 "WIDE_MOVE_TO", "WIDE_LINE_TO", "CUBIC_CURVE_TO"};
  for (int i = 0; i < 7; ++i) vm.defineConst(commands, str(command[i]), Value::integer(i));
}

}  // namespace movie::avm2
