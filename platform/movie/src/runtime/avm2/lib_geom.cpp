// flash.geom's Matrix, ColorTransform and Transform, and DisplayObject's transform and
// blendMode over the node's matrix, colour transform and blend mode.
#include <cmath>

#include "../display_object.h"
#include "display.h"
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

Class *gMatrix = nullptr, *gColorTransform = nullptr, *gTransform = nullptr;

const char* const kMatrixFields[] = {"a", "b", "c", "d", "tx", "ty"};
const char* const kCxFields[] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                 "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};

double field(Vm& vm, const Value& o, const char* k) { return vm.toNumber(vm.get(o, str(k))); }
void setField(const Value& o, const char* k, double v) { o.o->dyn.set(str(k), Value::number(v)); }

// Matrices as scripts see them: translation in pixels.
Matrix readMatrix(Vm& vm, const Value& m) {
  return Matrix{field(vm, m, "a"), field(vm, m, "b"),  field(vm, m, "c"),
                field(vm, m, "d"), field(vm, m, "tx"), field(vm, m, "ty")};
}
void writeMatrix(const Value& o, const Matrix& m) {
  const double v[] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (int i = 0; i < 6; ++i) setField(o, kMatrixFields[i], v[i]);
}
Value newMatrix(Vm& vm, const Matrix& m) {
  const Value o = Value::object(vm.newObject(gMatrix));
  writeMatrix(o, m);
  return o;
}
Matrix self(Vm& vm, const Value& s) { return readMatrix(vm, s); }

Value matrixInit(Vm& vm, const Value& s, Args a) {
  const double def[] = {1, 0, 0, 1, 0, 0};
  for (std::size_t i = 0; i < 6; ++i)
    setField(s, kMatrixFields[i], i < a.size() ? vm.toNumber(a[i]) : def[i]);
  return Value();
}
Value mIdentity(Vm&, const Value& s, Args) {
  writeMatrix(s, Matrix{});
  return Value();
}
Value mTranslate(Vm& vm, const Value& s, Args a) {
  Matrix m = self(vm, s);
  m.tx += vm.toNumber(arg(a, 0));
  m.ty += vm.toNumber(arg(a, 1));
  writeMatrix(s, m);
  return Value();
}
Value mScale(Vm& vm, const Value& s, Args a) {
  writeMatrix(s, self(vm, s).then(Matrix{vm.toNumber(arg(a, 0)), 0, 0, vm.toNumber(arg(a, 1)), 0, 0}));
  return Value();
}
Value mRotate(Vm& vm, const Value& s, Args a) {
  const double q = vm.toNumber(arg(a, 0));
  writeMatrix(s, self(vm, s).then(Matrix{std::cos(q), std::sin(q), -std::sin(q), std::cos(q), 0, 0}));
  return Value();
}
Value mConcat(Vm& vm, const Value& s, Args a) {
  writeMatrix(s, self(vm, s).then(readMatrix(vm, arg(a, 0))));
  return Value();
}
Value mInvert(Vm& vm, const Value& s, Args) {
  const auto inv = self(vm, s).inverted();
  writeMatrix(s, inv ? *inv : Matrix{0, 0, 0, 0, 0, 0});
  return Value();
}
Value mCreateBox(Vm& vm, const Value& s, Args a) {
  const double sx = vm.toNumber(arg(a, 0)), sy = vm.toNumber(arg(a, 1));
  const double r = a.size() > 2 ? vm.toNumber(a[2]) : 0;
  writeMatrix(s, Matrix{sx * std::cos(r), sx * std::sin(r), -sy * std::sin(r), sy * std::cos(r),
                        a.size() > 3 ? vm.toNumber(a[3]) : 0, a.size() > 4 ? vm.toNumber(a[4]) : 0});
  return Value();
}
// The matrix a gradient fill needs to cover a box: the gradient square is 1638.4 pixels wide.
Value mCreateGradientBox(Vm& vm, const Value& s, Args a) {
  const double w = vm.toNumber(arg(a, 0)) / 1638.4, h = vm.toNumber(arg(a, 1)) / 1638.4;
  const double r = a.size() > 2 ? vm.toNumber(a[2]) : 0;
  const double tx = a.size() > 3 ? vm.toNumber(a[3]) : 0, ty = a.size() > 4 ? vm.toNumber(a[4]) : 0;
  writeMatrix(s, Matrix{w * std::cos(r), w * std::sin(r), -h * std::sin(r), h * std::cos(r),
                        tx + vm.toNumber(arg(a, 0)) / 2, ty + vm.toNumber(arg(a, 1)) / 2});
  return Value();
}
Value mTransformPoint(Vm& vm, const Value& s, Args a) {
  const Matrix m = self(vm, s);
  const double x = field(vm, arg(a, 0), "x"), y = field(vm, arg(a, 0), "y");
  Class* point = vm.findClass(QStringLiteral("flash.geom.Point"));
  const Value p = Value::object(vm.newObject(point));
  setField(p, "x", m.a * x + m.c * y + m.tx);
  setField(p, "y", m.b * x + m.d * y + m.ty);
  return p;
}
Value mClone(Vm& vm, const Value& s, Args) { return newMatrix(vm, self(vm, s)); }
Value mToString(Vm& vm, const Value& s, Args) {
  const Matrix m = self(vm, s);
  return Value::string(QStringLiteral("(a=%1, b=%2, c=%3, d=%4, tx=%5, ty=%6)")
                           .arg(Vm::numberToString(m.a), Vm::numberToString(m.b), Vm::numberToString(m.c),
                                Vm::numberToString(m.d), Vm::numberToString(m.tx), Vm::numberToString(m.ty)));
}

// Colour transforms as scripts see them: multipliers 0..1, offsets -255..255.
ColorTransform readCx(Vm& vm, const Value& c) {
  auto mul = [&](const char* k) {
    return std::int16_t(std::clamp(std::round(field(vm, c, k) * 256), -32768.0, 32767.0));
  };
  auto add = [&](const char* k) {
    return std::int16_t(std::clamp(std::round(field(vm, c, k)), -32768.0, 32767.0));
  };
  ColorTransform x;
  x.rm = mul("redMultiplier"), x.gm = mul("greenMultiplier"), x.bm = mul("blueMultiplier"),
  x.am = mul("alphaMultiplier");
  x.ra = add("redOffset"), x.ga = add("greenOffset"), x.ba = add("blueOffset"), x.aa = add("alphaOffset");
  return x;
}
Value newCx(Vm& vm, const ColorTransform& x) {
  const Value o = Value::object(vm.newObject(gColorTransform));
  const double v[] = {x.rm / 256.0, x.gm / 256.0, x.bm / 256.0, x.am / 256.0,
                      double(x.ra), double(x.ga), double(x.ba), double(x.aa)};
  for (int i = 0; i < 8; ++i) setField(o, kCxFields[i], v[i]);
  return o;
}
Value cxInit(Vm& vm, const Value& s, Args a) {
  const double def[] = {1, 1, 1, 1, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 8; ++i) setField(s, kCxFields[i], i < a.size() ? vm.toNumber(a[i]) : def[i]);
  return Value();
}
Value cxGetColor(Vm& vm, const Value& s, Args) {
  auto ch = [&](const char* k) { return std::uint32_t(std::clamp(field(vm, s, k), 0.0, 255.0)); };
  return Value::number(double(ch("redOffset") << 16 | ch("greenOffset") << 8 | ch("blueOffset")));
}
Value cxSetColor(Vm& vm, const Value& s, Args a) {
  const std::uint32_t c = vm.toUint(arg(a, 0));
  setField(s, "redOffset", (c >> 16) & 0xFF);
  setField(s, "greenOffset", (c >> 8) & 0xFF);
  setField(s, "blueOffset", c & 0xFF);
  for (const char* k : {"redMultiplier", "greenMultiplier", "blueMultiplier"}) setField(s, k, 0);
  return Value();
}

// A Transform refers to its display object; its properties read and write the node.
rt::DisplayObject* ownerNode(Vm& vm, const Value& t) {
  Value* of = t.o->dyn.find(QStringLiteral("__of"));
  if (!of || !of->isObject() || !of->o->node)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("The transform belongs to no display object."),
                  1009);
  return of->o->node.get();
}
Value tGetMatrix(Vm& vm, const Value& s, Args) {
  Matrix m = ownerNode(vm, s)->matrixValue;
  m.tx /= 20.0;
  m.ty /= 20.0;
  return newMatrix(vm, m);
}
Value tSetMatrix(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject* n = ownerNode(vm, s);
  if (!arg(a, 0).isObject())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter value must be non-null."), 2007);
  Matrix m = readMatrix(vm, arg(a, 0));
  const double v[] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (double x : v)
    if (!std::isfinite(x)) return Value();
  m.tx = std::clamp(std::round(m.tx * 20.0), -1e9, 1e9);
  m.ty = std::clamp(std::round(m.ty * 20.0), -1e9, 1e9);
  n->matrixValue = m;
  n->scriptMoved = true;
  return Value();
}
Value tGetCx(Vm& vm, const Value& s, Args) { return newCx(vm, ownerNode(vm, s)->cxformValue); }
Value tSetCx(Vm& vm, const Value& s, Args a) {
  rt::DisplayObject* n = ownerNode(vm, s);
  if (!arg(a, 0).isObject())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter value must be non-null."), 2007);
  n->cxformValue = readCx(vm, arg(a, 0));
  n->scriptColored = true;
  return Value();
}
Value tConcatenated(Vm& vm, const Value& s, Args) {
  Matrix m;
  for (const rt::DisplayObject* n = ownerNode(vm, s); n; n = n->parent) m = m.then(n->matrixValue);
  m.tx /= 20.0;
  m.ty /= 20.0;
  return newMatrix(vm, m);
}

Value doTransform(Vm& vm, const Value& s, Args) {
  const Value t = Value::object(vm.newObject(gTransform));
  t.o->dyn.set(QStringLiteral("__of"), s);
  return t;
}
Value doSetTransform(Vm& vm, const Value& s, Args a) {
  const Value from = arg(a, 0);
  if (!from.isObject())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter value must be non-null."), 2007);
  const Value t = doTransform(vm, s, {});
  const Value m = vm.get(from, QStringLiteral("matrix")), c = vm.get(from, QStringLiteral("colorTransform"));
  if (m.isObject()) tSetMatrix(vm, t, std::span(&m, 1));
  if (c.isObject()) tSetCx(vm, t, std::span(&c, 1));
  return Value();
}

const char* const kBlendNames[] = {"normal", "layer",      "multiply", "screen",   "lighten",
                                   "darken", "difference", "add",      "subtract", "invert",
                                   "alpha",  "erase",      "overlay",  "hardlight"};
Value doBlendMode(Vm& vm, const Value& s, Args) {
  rt::DisplayObject* n = s.isObject() && s.o->node ? s.o->node.get() : nullptr;
  const int i = n ? int(n->blendValue) - 1 : 0;
  return Value::string(str(kBlendNames[i >= 0 && i < 14 ? i : 0]));
}
Value doSetBlendMode(Vm& vm, const Value& s, Args a) {
  if (!s.isObject() || !s.o->node) return Value();
  const QString name = vm.toString(arg(a, 0));
  for (int i = 0; i < 14; ++i)
    if (name == str(kBlendNames[i])) s.o->node->blendValue = BlendMode(i + 1);
  return Value();
}

std::shared_ptr<Method> native(Class* c, NativeFn fn) {
  auto m = std::make_shared<Method>();
  m->native = fn;
  m->owner = c;
  return m;
}

}  // namespace

ColorTransform readColorTransform(Vm& vm, const Value& c) { return readCx(vm, c); }

void installGeom(Vm& vm) {
  const QString geom = QStringLiteral("flash.geom");
  gMatrix = vm.defineClass(geom, QStringLiteral("Matrix"), vm.cObject, Kind::Plain, false);
  gMatrix->iinit = native(gMatrix, matrixInit);
  struct M {
    const char* name;
    NativeFn fn;
  };
  const M methods[] = {
      {"identity", mIdentity},
      {"translate", mTranslate},
      {"scale", mScale},
      {"rotate", mRotate},
      {"concat", mConcat},
      {"invert", mInvert},
      {"createBox", mCreateBox},
      {"createGradientBox", mCreateGradientBox},
      {"transformPoint", mTransformPoint},
      {"clone", mClone},
      {"toString", mToString},
  };
  for (const M& m : methods) vm.defineMethod(gMatrix, str(m.name), m.fn);
  gColorTransform = vm.defineClass(geom, QStringLiteral("ColorTransform"), vm.cObject, Kind::Plain, false);
  gColorTransform->iinit = native(gColorTransform, cxInit);
  vm.defineAccessor(gColorTransform, QStringLiteral("color"), cxGetColor, cxSetColor);
  gTransform = vm.defineClass(geom, QStringLiteral("Transform"), vm.cObject, Kind::Plain, false);
  vm.defineAccessor(gTransform, QStringLiteral("matrix"), tGetMatrix, tSetMatrix);
  vm.defineAccessor(gTransform, QStringLiteral("colorTransform"), tGetCx, tSetCx);
  vm.defineAccessor(gTransform, QStringLiteral("concatenatedMatrix"), tConcatenated, nullptr);
}

void installTransformAccessors(Vm& vm, Class* displayObject) {
  vm.defineAccessor(displayObject, QStringLiteral("transform"), doTransform, doSetTransform);
  vm.defineAccessor(displayObject, QStringLiteral("blendMode"), doBlendMode, doSetBlendMode);
}

}  // namespace movie::avm2
