// flash.geom (Point, Rectangle, Matrix, ColorTransform, Transform) and Color. Geometry lives
// in plain script properties, as the reference describes; Transform and Color read and write
// a clip's matrix and colour transform, a script's change taking the clip from the timeline.
#include <algorithm>
#include <cmath>

#include "../display_object.h"
#include "lib.h"
#include "strings.h"

namespace movie::avm1 {

using lib::arg;
using lib::define;

namespace {

double num(Vm& v, const Value& o, const char* name) { return v.toNumber(v.getMember(o, name)); }
void put(Vm& v, const Value& o, const char* name, double x) { v.setMember(o, name, Value(x)); }

// A new instance of the class whose prototype is `proto`, with these number fields.
Value instance(Vm& v, const ObjectPtr& proto, std::initializer_list<std::pair<const char*, double>> fields) {
  auto o = v.newObject();
  if (proto) o->proto = proto;
  for (const auto& [name, x] : fields) o->set(v.key(name), name, Value(x));
  return Value(o);
}

// A property worked out from others (Rectangle.right, Point.length): getter and setter.
void accessor(Vm& vm, const ObjectPtr& proto, const char* name, NativeFn get, NativeFn set = nullptr) {
  auto acc = vm.newObject();
  acc->isAccessor = true;
  acc->proto.reset();
  acc->set("get", "get", Value(vm.newFunction(std::move(get))));
  if (set) acc->set("set", "set", Value(vm.newFunction(std::move(set))));
  proto->set(vm.key(name), name, Value(acc));
}

std::string fmt(Vm& v, const Value& self, std::initializer_list<std::pair<const char*, const char*>> parts) {
  std::string out = "(";
  bool first = true;
  for (const auto& [label, field] : parts) {
    if (!first) out += ", ";
    first = false;
    out += label;
    out += '=';
    out += v.toString(v.getMember(self, field));
  }
  return out + ")";
}

std::shared_ptr<rt::DisplayObject> clipOf(Vm& v, const Value& target) {
  if (target.isClip()) return target.clipPtr();
  if (target.isString() && v.host().root()) return v.host().resolvePath(*v.host().root(), target.rawString());
  return nullptr;
}

std::int16_t clamp16(double x) {
  return static_cast<std::int16_t>(std::isfinite(x) ? std::clamp(std::round(x), -32768.0, 32767.0) : 0);
}

constexpr const char* kCt[] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                               "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};

}  // namespace

namespace {

// One installer per class; each returns its prototype for the classes made from it.
ObjectPtr installPoint(Vm& vm, const ObjectPtr& geom) {
  ObjectPtr point = lib::defineClass(
      vm, "Point",
      [](Vm& v, const Value& self, std::vector<Value>& a) {
        put(v, self, "x", a.empty() ? 0 : v.toNumber(a[0]));
        put(v, self, "y", a.size() < 2 ? 0 : v.toNumber(a[1]));
        return Value();
      },
      geom);
  auto mkPoint = [point](Vm& v, double x, double y) { return instance(v, point, {{"x", x}, {"y", y}}); };
  accessor(vm, point, "length", [](Vm& v, const Value& self, std::vector<Value>&) {
    return Value(std::hypot(num(v, self, "x"), num(v, self, "y")));
  });
  define(vm, point, "add", [mkPoint](Vm& v, const Value& self, std::vector<Value>& a) {
    return mkPoint(v, num(v, self, "x") + num(v, arg(a, 0), "x"), num(v, self, "y") + num(v, arg(a, 0), "y"));
  });
  define(vm, point, "subtract", [mkPoint](Vm& v, const Value& self, std::vector<Value>& a) {
    return mkPoint(v, num(v, self, "x") - num(v, arg(a, 0), "x"), num(v, self, "y") - num(v, arg(a, 0), "y"));
  });
  define(vm, point, "clone", [mkPoint](Vm& v, const Value& self, std::vector<Value>&) {
    return mkPoint(v, num(v, self, "x"), num(v, self, "y"));
  });
  define(vm, point, "equals", [](Vm& v, const Value& self, std::vector<Value>& a) {
    return Value(a.size() > 0 && a[0].isObject() && num(v, self, "x") == num(v, a[0], "x") &&
                 num(v, self, "y") == num(v, a[0], "y"));
  });
  define(vm, point, "offset", [](Vm& v, const Value& self, std::vector<Value>& a) {
    put(v, self, "x", num(v, self, "x") + v.toNumber(arg(a, 0)));
    put(v, self, "y", num(v, self, "y") + v.toNumber(arg(a, 1)));
    return Value();
  });
  define(vm, point, "normalize", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const double x = num(v, self, "x"), y = num(v, self, "y"), len = std::hypot(x, y);
    if (len > 0) {
      const double k = v.toNumber(arg(a, 0)) / len;
      put(v, self, "x", x * k);
      put(v, self, "y", y * k);
    }
    return Value();
  });
  define(vm, point, "toString", [](Vm& v, const Value& self, std::vector<Value>&) {
    return Value(fmt(v, self, {{"x", "x"}, {"y", "y"}}));
  });
  ObjectPtr pointCtor = geom->findOwn(vm.key("Point"))->object();
  define(vm, pointCtor, "distance", [](Vm& v, const Value&, std::vector<Value>& a) {
    return Value(std::hypot(num(v, arg(a, 0), "x") - num(v, arg(a, 1), "x"),
                            num(v, arg(a, 0), "y") - num(v, arg(a, 1), "y")));
  });
  define(vm, pointCtor, "interpolate", [mkPoint](Vm& v, const Value&, std::vector<Value>& a) {
    const double f = v.toNumber(arg(a, 2));
    return mkPoint(v, num(v, arg(a, 1), "x") + f * (num(v, arg(a, 0), "x") - num(v, arg(a, 1), "x")),
                   num(v, arg(a, 1), "y") + f * (num(v, arg(a, 0), "y") - num(v, arg(a, 1), "y")));
  });
  define(vm, pointCtor, "polar", [mkPoint](Vm& v, const Value&, std::vector<Value>& a) {
    const double len = v.toNumber(arg(a, 0)), angle = v.toNumber(arg(a, 1));
    return mkPoint(v, len * std::cos(angle), len * std::sin(angle));
  });

  return point;
}

ObjectPtr installRectangle(Vm& vm, const ObjectPtr& geom, const ObjectPtr& point) {
  auto mkPoint = [point](Vm& v, double x, double y) { return instance(v, point, {{"x", x}, {"y", y}}); };
  ObjectPtr rect = lib::defineClass(
      vm, "Rectangle",
      [](Vm& v, const Value& self, std::vector<Value>& a) {
        const char* names[] = {"x", "y", "width", "height"};
        for (std::size_t i = 0; i < 4; ++i) put(v, self, names[i], i < a.size() ? v.toNumber(a[i]) : 0);
        return Value();
      },
      geom);
  auto mkRect = [rect](Vm& v, double x, double y, double w, double h) {
    return instance(v, rect, {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
  };
  struct Box {
    double x, y, w, h;
  };
  auto box = [](Vm& v, const Value& r) {
    return Box{num(v, r, "x"), num(v, r, "y"), num(v, r, "width"), num(v, r, "height")};
  };
  auto isEmpty = [](const Box& b) { return !(b.w > 0) || !(b.h > 0); };
  accessor(
      vm, rect, "left", [](Vm& v, const Value& s, std::vector<Value>&) { return Value(num(v, s, "x")); },
      [](Vm& v, const Value& s, std::vector<Value>& a) {
        const double x = v.toNumber(arg(a, 0));
        put(v, s, "width", num(v, s, "width") + num(v, s, "x") - x);
        put(v, s, "x", x);
        return Value();
      });
  accessor(
      vm, rect, "top", [](Vm& v, const Value& s, std::vector<Value>&) { return Value(num(v, s, "y")); },
      [](Vm& v, const Value& s, std::vector<Value>& a) {
        const double y = v.toNumber(arg(a, 0));
        put(v, s, "height", num(v, s, "height") + num(v, s, "y") - y);
        put(v, s, "y", y);
        return Value();
      });
  accessor(
      vm, rect, "right",
      [](Vm& v, const Value& s, std::vector<Value>&) { return Value(num(v, s, "x") + num(v, s, "width")); },
      [](Vm& v, const Value& s, std::vector<Value>& a) {
        put(v, s, "width", v.toNumber(arg(a, 0)) - num(v, s, "x"));
        return Value();
      });
  accessor(
      vm, rect, "bottom",
      [](Vm& v, const Value& s, std::vector<Value>&) { return Value(num(v, s, "y") + num(v, s, "height")); },
      [](Vm& v, const Value& s, std::vector<Value>& a) {
        put(v, s, "height", v.toNumber(arg(a, 0)) - num(v, s, "y"));
        return Value();
      });
  accessor(vm, rect, "topLeft", [mkPoint](Vm& v, const Value& s, std::vector<Value>&) {
    return mkPoint(v, num(v, s, "x"), num(v, s, "y"));
  });
  accessor(vm, rect, "bottomRight", [mkPoint](Vm& v, const Value& s, std::vector<Value>&) {
    return mkPoint(v, num(v, s, "x") + num(v, s, "width"), num(v, s, "y") + num(v, s, "height"));
  });
  accessor(vm, rect, "size", [mkPoint](Vm& v, const Value& s, std::vector<Value>&) {
    return mkPoint(v, num(v, s, "width"), num(v, s, "height"));
  });
  define(vm, rect, "clone", [mkRect, box](Vm& v, const Value& s, std::vector<Value>&) {
    const Box b = box(v, s);
    return mkRect(v, b.x, b.y, b.w, b.h);
  });
  define(vm, rect, "isEmpty",
         [box, isEmpty](Vm& v, const Value& s, std::vector<Value>&) { return Value(isEmpty(box(v, s))); });
  define(vm, rect, "setEmpty", [](Vm& v, const Value& s, std::vector<Value>&) {
    for (const char* n : {"x", "y", "width", "height"}) put(v, s, n, 0);
    return Value();
  });
  define(vm, rect, "contains", [box](Vm& v, const Value& s, std::vector<Value>& a) {
    const Box b = box(v, s);
    const double x = v.toNumber(arg(a, 0)), y = v.toNumber(arg(a, 1));
    return Value(x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h);
  });
  define(vm, rect, "containsPoint", [box](Vm& v, const Value& s, std::vector<Value>& a) {
    const Box b = box(v, s);
    const double x = num(v, arg(a, 0), "x"), y = num(v, arg(a, 0), "y");
    return Value(x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h);
  });
  define(vm, rect, "containsRectangle", [box](Vm& v, const Value& s, std::vector<Value>& a) {
    const Box b = box(v, s), o = box(v, arg(a, 0));
    return Value(o.x >= b.x && o.y >= b.y && o.x + o.w <= b.x + b.w && o.y + o.h <= b.y + b.h);
  });
  define(vm, rect, "equals", [box](Vm& v, const Value& s, std::vector<Value>& a) {
    if (!arg(a, 0).isObject()) return Value(false);
    const Box b = box(v, s), o = box(v, a[0]);
    return Value(b.x == o.x && b.y == o.y && b.w == o.w && b.h == o.h);
  });
  define(vm, rect, "offset", [](Vm& v, const Value& s, std::vector<Value>& a) {
    put(v, s, "x", num(v, s, "x") + v.toNumber(arg(a, 0)));
    put(v, s, "y", num(v, s, "y") + v.toNumber(arg(a, 1)));
    return Value();
  });
  define(vm, rect, "inflate", [](Vm& v, const Value& s, std::vector<Value>& a) {
    const double dx = v.toNumber(arg(a, 0)), dy = v.toNumber(arg(a, 1));
    put(v, s, "x", num(v, s, "x") - dx);
    put(v, s, "y", num(v, s, "y") - dy);
    put(v, s, "width", num(v, s, "width") + 2 * dx);
    put(v, s, "height", num(v, s, "height") + 2 * dy);
    return Value();
  });
  define(vm, rect, "intersects", [box, isEmpty](Vm& v, const Value& s, std::vector<Value>& a) {
    const Box b = box(v, s), o = box(v, arg(a, 0));
    if (isEmpty(b) || isEmpty(o)) return Value(false);
    return Value(std::max(b.x, o.x) < std::min(b.x + b.w, o.x + o.w) &&
                 std::max(b.y, o.y) < std::min(b.y + b.h, o.y + o.h));
  });
  define(vm, rect, "intersection", [box, mkRect](Vm& v, const Value& s, std::vector<Value>& a) {
    const Box b = box(v, s), o = box(v, arg(a, 0));
    const double x0 = std::max(b.x, o.x), y0 = std::max(b.y, o.y);
    const double x1 = std::min(b.x + b.w, o.x + o.w), y1 = std::min(b.y + b.h, o.y + o.h);
    if (!(x1 > x0) || !(y1 > y0)) return mkRect(v, 0, 0, 0, 0);
    return mkRect(v, x0, y0, x1 - x0, y1 - y0);
  });
  define(vm, rect, "union", [box, isEmpty, mkRect](Vm& v, const Value& s, std::vector<Value>& a) {
    const Box b = box(v, s), o = box(v, arg(a, 0));
    if (isEmpty(b)) return mkRect(v, o.x, o.y, o.w, o.h);
    if (isEmpty(o)) return mkRect(v, b.x, b.y, b.w, b.h);
    const double x0 = std::min(b.x, o.x), y0 = std::min(b.y, o.y);
    return mkRect(v, x0, y0, std::max(b.x + b.w, o.x + o.w) - x0, std::max(b.y + b.h, o.y + o.h) - y0);
  });
  define(vm, rect, "toString", [](Vm& v, const Value& s, std::vector<Value>&) {
    return Value(fmt(v, s, {{"x", "x"}, {"y", "y"}, {"w", "width"}, {"h", "height"}}));
  });

  return rect;
}

ObjectPtr installMatrix(Vm& vm, const ObjectPtr& geom, const ObjectPtr& point) {
  auto mkPoint = [point](Vm& v, double x, double y) { return instance(v, point, {{"x", x}, {"y", y}}); };
  ObjectPtr matrix = lib::defineClass(
      vm, "Matrix",
      [](Vm& v, const Value& self, std::vector<Value>& a) {
        const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
        const double dflt[] = {1, 0, 0, 1, 0, 0};
        for (std::size_t i = 0; i < 6; ++i) put(v, self, names[i], i < a.size() ? v.toNumber(a[i]) : dflt[i]);
        return Value();
      },
      geom);
  auto readM = [](Vm& v, const Value& m) {
    return Matrix{num(v, m, "a"), num(v, m, "b"),  num(v, m, "c"),
                  num(v, m, "d"), num(v, m, "tx"), num(v, m, "ty")};
  };
  auto writeM = [](Vm& v, const Value& m, const Matrix& x) {
    put(v, m, "a", x.a);
    put(v, m, "b", x.b);
    put(v, m, "c", x.c);
    put(v, m, "d", x.d);
    put(v, m, "tx", x.tx);
    put(v, m, "ty", x.ty);
  };
  auto mkMatrix = [matrix](Vm& v, const Matrix& x) {
    return instance(v, matrix, {{"a", x.a}, {"b", x.b}, {"c", x.c}, {"d", x.d}, {"tx", x.tx}, {"ty", x.ty}});
  };
  // this, then m
  auto then = [](const Matrix& t, const Matrix& m) {
    return Matrix{t.a * m.a + t.b * m.c, t.a * m.b + t.b * m.d,          t.c * m.a + t.d * m.c,
                  t.c * m.b + t.d * m.d, t.tx * m.a + t.ty * m.c + m.tx, t.tx * m.b + t.ty * m.d + m.ty};
  };
  define(vm, matrix, "clone",
         [readM, mkMatrix](Vm& v, const Value& s, std::vector<Value>&) { return mkMatrix(v, readM(v, s)); });
  define(vm, matrix, "identity", [writeM](Vm& v, const Value& s, std::vector<Value>&) {
    writeM(v, s, Matrix{});
    return Value();
  });
  define(vm, matrix, "concat", [readM, writeM, then](Vm& v, const Value& s, std::vector<Value>& a) {
    writeM(v, s, then(readM(v, s), readM(v, arg(a, 0))));
    return Value();
  });
  define(vm, matrix, "invert", [readM, writeM](Vm& v, const Value& s, std::vector<Value>&) {
    const Matrix m = readM(v, s);
    const double det = m.a * m.d - m.b * m.c;
    if (det == 0 || !std::isfinite(det)) {
      writeM(v, s, Matrix{});  // a singular matrix has no inverse: identity, as the reference does for none
      return Value();
    }
    Matrix r{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
    r.tx = -(r.a * m.tx + r.c * m.ty);
    r.ty = -(r.b * m.tx + r.d * m.ty);
    writeM(v, s, r);
    return Value();
  });
  define(vm, matrix, "translate", [readM, writeM](Vm& v, const Value& s, std::vector<Value>& a) {
    Matrix m = readM(v, s);
    m.tx += v.toNumber(arg(a, 0));
    m.ty += v.toNumber(arg(a, 1));
    writeM(v, s, m);
    return Value();
  });
  define(vm, matrix, "scale", [readM, writeM, then](Vm& v, const Value& s, std::vector<Value>& a) {
    writeM(v, s, then(readM(v, s), Matrix{v.toNumber(arg(a, 0)), 0, 0, v.toNumber(arg(a, 1)), 0, 0}));
    return Value();
  });
  define(vm, matrix, "rotate", [readM, writeM, then](Vm& v, const Value& s, std::vector<Value>& a) {
    const double q = v.toNumber(arg(a, 0));
    writeM(v, s, then(readM(v, s), Matrix{std::cos(q), std::sin(q), -std::sin(q), std::cos(q), 0, 0}));
    return Value();
  });
  define(vm, matrix, "createBox", [writeM, then](Vm& v, const Value& s, std::vector<Value>& a) {
    const double sx = v.toNumber(arg(a, 0)), sy = v.toNumber(arg(a, 1));
    const double q = a.size() > 2 ? v.toNumber(a[2]) : 0;
    Matrix m =
        then(Matrix{sx, 0, 0, sy, 0, 0}, Matrix{std::cos(q), std::sin(q), -std::sin(q), std::cos(q), 0, 0});
    m.tx = a.size() > 3 ? v.toNumber(a[3]) : 0;
    m.ty = a.size() > 4 ? v.toNumber(a[4]) : 0;
    writeM(v, s, m);
    return Value();
  });
  // createGradientBox(width, height, rotation, tx, ty): the gradient square (1638.4 px a side
  // at scale 1) stretched over the box, turned about its centre and moved to its top left.
  define(vm, matrix, "createGradientBox", [writeM](Vm& v, const Value& s, std::vector<Value>& a) {
    const double w = v.toNumber(arg(a, 0)) / 1638.4, h = v.toNumber(arg(a, 1)) / 1638.4;
    const double q = a.size() > 2 ? v.toNumber(a[2]) : 0;
    const double tx = a.size() > 3 ? v.toNumber(a[3]) : 0, ty = a.size() > 4 ? v.toNumber(a[4]) : 0;
    writeM(v, s,
           Matrix{w * std::cos(q), w * std::sin(q), -h * std::sin(q), h * std::cos(q),
                  tx + v.toNumber(arg(a, 0)) / 2, ty + v.toNumber(arg(a, 1)) / 2});
    return Value();
  });
  define(vm, matrix, "transformPoint", [readM, mkPoint](Vm& v, const Value& s, std::vector<Value>& a) {
    const Matrix m = readM(v, s);
    const double x = num(v, arg(a, 0), "x"), y = num(v, arg(a, 0), "y");
    return mkPoint(v, m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty);
  });
  define(vm, matrix, "deltaTransformPoint", [readM, mkPoint](Vm& v, const Value& s, std::vector<Value>& a) {
    const Matrix m = readM(v, s);
    const double x = num(v, arg(a, 0), "x"), y = num(v, arg(a, 0), "y");
    return mkPoint(v, m.a * x + m.c * y, m.b * x + m.d * y);
  });
  define(vm, matrix, "toString", [](Vm& v, const Value& s, std::vector<Value>&) {
    return Value(fmt(v, s, {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}, {"tx", "tx"}, {"ty", "ty"}}));
  });

  return matrix;
}

ObjectPtr installColorTransform(Vm& vm, const ObjectPtr& geom) {
  ObjectPtr ct = lib::defineClass(
      vm, "ColorTransform",
      [](Vm& v, const Value& self, std::vector<Value>& a) {
        for (std::size_t i = 0; i < 8; ++i)
          put(v, self, kCt[i], i < a.size() ? v.toNumber(a[i]) : i < 4 ? 1 : 0);
        return Value();
      },
      geom);
  auto mkCt = [ct](Vm& v, const ColorTransform& c) {
    return instance(v, ct,
                    {{kCt[0], c.rm / 256.0},
                     {kCt[1], c.gm / 256.0},
                     {kCt[2], c.bm / 256.0},
                     {kCt[3], c.am / 256.0},
                     {kCt[4], double(c.ra)},
                     {kCt[5], double(c.ga)},
                     {kCt[6], double(c.ba)},
                     {kCt[7], double(c.aa)}});
  };
  accessor(
      vm, ct, "rgb",
      [](Vm& v, const Value& s, std::vector<Value>&) {
        auto ch = [&](const char* n) {
          return static_cast<double>(std::clamp(clampToInt(num(v, s, n)), 0, 255));
        };
        return Value(ch("redOffset") * 65536 + ch("greenOffset") * 256 + ch("blueOffset"));
      },
      [](Vm& v, const Value& s, std::vector<Value>& a) {
        const auto rgb = static_cast<std::uint32_t>(clampToInt(v.toNumber(arg(a, 0))));
        put(v, s, "redOffset", (rgb >> 16) & 255);
        put(v, s, "greenOffset", (rgb >> 8) & 255);
        put(v, s, "blueOffset", rgb & 255);
        for (const char* n : {"redMultiplier", "greenMultiplier", "blueMultiplier"}) put(v, s, n, 0);
        return Value();
      });
  define(vm, ct, "concat", [](Vm& v, const Value& s, std::vector<Value>& a) {
    // The second transform applied first, then this one.
    const Value o = arg(a, 0);
    for (int i = 0; i < 4; ++i) {
      const double m = num(v, s, kCt[i]);
      put(v, s, kCt[i + 4], num(v, s, kCt[i + 4]) + m * num(v, o, kCt[i + 4]));
      put(v, s, kCt[i], m * num(v, o, kCt[i]));
    }
    return Value();
  });
  define(vm, ct, "toString", [](Vm& v, const Value& s, std::vector<Value>&) {
    return Value(fmt(v, s,
                     {{kCt[0], kCt[0]},
                      {kCt[1], kCt[1]},
                      {kCt[2], kCt[2]},
                      {kCt[3], kCt[3]},
                      {kCt[4], kCt[4]},
                      {kCt[5], kCt[5]},
                      {kCt[6], kCt[6]},
                      {kCt[7], kCt[7]}}));
  });

  return ct;
}

void installTransform(Vm& vm, const ObjectPtr& geom, const ObjectPtr& rect, const ObjectPtr& matrix,
                      const ObjectPtr& ct) {
  auto readM = [](Vm& v, const Value& m) {
    return Matrix{num(v, m, "a"), num(v, m, "b"),  num(v, m, "c"),
                  num(v, m, "d"), num(v, m, "tx"), num(v, m, "ty")};
  };
  auto mkMatrix = [matrix](Vm& v, const Matrix& x) {
    return instance(v, matrix, {{"a", x.a}, {"b", x.b}, {"c", x.c}, {"d", x.d}, {"tx", x.tx}, {"ty", x.ty}});
  };
  auto mkRect = [rect](Vm& v, double x, double y, double w, double h) {
    return instance(v, rect, {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
  };
  auto mkCt = [ct](Vm& v, const ColorTransform& c) {
    return instance(v, ct,
                    {{kCt[0], c.rm / 256.0},
                     {kCt[1], c.gm / 256.0},
                     {kCt[2], c.bm / 256.0},
                     {kCt[3], c.am / 256.0},
                     {kCt[4], double(c.ra)},
                     {kCt[5], double(c.ga)},
                     {kCt[6], double(c.ba)},
                     {kCt[7], double(c.aa)}});
  };
  auto readCt = [](Vm& v, const Value& o) {
    ColorTransform c;
    c.rm = clamp16(num(v, o, kCt[0]) * 256);
    c.gm = clamp16(num(v, o, kCt[1]) * 256);
    c.bm = clamp16(num(v, o, kCt[2]) * 256);
    c.am = clamp16(num(v, o, kCt[3]) * 256);
    c.ra = clamp16(num(v, o, kCt[4]));
    c.ga = clamp16(num(v, o, kCt[5]));
    c.ba = clamp16(num(v, o, kCt[6]));
    c.aa = clamp16(num(v, o, kCt[7]));
    return c;
  };
  ObjectPtr transform = lib::defineClass(
      vm, "Transform",
      [](Vm&, const Value& self, std::vector<Value>& a) {
        if (self.isObject() && arg(a, 0).isClip()) self.object()->set("__clip__", "__clip__", a[0]);
        return Value();
      },
      geom);
  auto clipField = [](const Value& s) -> std::shared_ptr<rt::DisplayObject> {
    const Value* c = lib::field(s, "__clip__");
    return c && c->isClip() ? c->clipPtr() : nullptr;
  };
  auto pixels = [](Matrix m) {
    m.tx /= 20;
    m.ty /= 20;
    return m;
  };
  accessor(
      vm, transform, "matrix",
      [clipField, mkMatrix, pixels](Vm& v, const Value& s, std::vector<Value>&) {
        auto c = clipField(s);
        return c ? mkMatrix(v, pixels(c->matrixValue)) : Value();
      },
      [clipField, readM](Vm& v, const Value& s, std::vector<Value>& a) {
        auto c = clipField(s);
        if (!c || !arg(a, 0).isObject()) return Value();
        Matrix m = readM(v, a[0]);
        for (double x : {m.a, m.b, m.c, m.d, m.tx, m.ty})
          if (!std::isfinite(x)) return Value();
        m.tx = std::clamp(m.tx * 20, -1e9, 1e9);
        m.ty = std::clamp(m.ty * 20, -1e9, 1e9);
        c->matrixValue = m;
        c->scriptMoved = true;
        return Value();
      });
  accessor(vm, transform, "concatenatedMatrix",
           [clipField, mkMatrix, pixels](Vm& v, const Value& s, std::vector<Value>&) {
             auto c = clipField(s);
             return c ? mkMatrix(v, pixels(v.host().worldMatrix(*c))) : Value();
           });
  // pixelBounds: the clip's box on the stage, in whole pixels.
  accessor(vm, transform, "pixelBounds", [clipField, mkRect](Vm& v, const Value& s, std::vector<Value>&) {
    auto c = clipField(s);
    if (!c) return Value();
    auto& h = v.host();
    const auto b = h.objectBounds(*c, h.worldMatrix(*c));
    if (!b) return mkRect(v, 0, 0, 0, 0);
    const double x0 = std::floor(b->xmin / 20.0), y0 = std::floor(b->ymin / 20.0);
    return mkRect(v, x0, y0, std::ceil(b->xmax / 20.0) - x0, std::ceil(b->ymax / 20.0) - y0);
  });
  accessor(
      vm, transform, "colorTransform",
      [clipField, mkCt](Vm& v, const Value& s, std::vector<Value>&) {
        auto c = clipField(s);
        return c ? mkCt(v, c->cxformValue) : Value();
      },
      [clipField, readCt](Vm& v, const Value& s, std::vector<Value>& a) {
        auto c = clipField(s);
        if (c && arg(a, 0).isObject()) {
          c->cxformValue = readCt(v, a[0]);
          c->scriptMoved = true;
        }
        return Value();
      });
}

void installColor(Vm& vm) {
  auto clipField = [](const Value& s) -> std::shared_ptr<rt::DisplayObject> {
    const Value* c = lib::field(s, "__clip__");
    return c && c->isClip() ? c->clipPtr() : nullptr;
  };
  ObjectPtr color = lib::defineClass(vm, "Color", [](Vm& v, const Value& self, std::vector<Value>& a) {
    if (auto c = clipOf(v, arg(a, 0)); c && self.isObject())
      self.object()->set("__clip__", "__clip__", Value::clip(c));
    return Value();
  });
  define(vm, color, "setRGB", [clipField](Vm& v, const Value& s, std::vector<Value>& a) {
    auto c = clipField(s);
    if (!c) return Value();
    const auto rgb = static_cast<std::uint32_t>(clampToInt(v.toNumber(arg(a, 0))));
    ColorTransform& x = c->cxformValue;
    x.rm = x.gm = x.bm = 0;
    x.ra = static_cast<std::int16_t>((rgb >> 16) & 255);
    x.ga = static_cast<std::int16_t>((rgb >> 8) & 255);
    x.ba = static_cast<std::int16_t>(rgb & 255);
    c->scriptMoved = true;
    return Value();
  });
  define(vm, color, "getRGB", [clipField](Vm&, const Value& s, std::vector<Value>&) {
    auto c = clipField(s);
    if (!c) return Value();
    const ColorTransform& x = c->cxformValue;
    auto ch = [](int o) { return std::clamp(o, 0, 255); };
    return Value(static_cast<double>(ch(x.ra) << 16 | ch(x.ga) << 8 | ch(x.ba)));
  });
  // Multipliers in percent (ra, ga, ba, aa), offsets (rb, gb, bb, ab).
  static const char* const kColor[] = {"ra", "ga", "ba", "aa", "rb", "gb", "bb", "ab"};
  define(vm, color, "getTransform", [clipField](Vm& v, const Value& s, std::vector<Value>&) {
    auto c = clipField(s);
    if (!c) return Value();
    const ColorTransform& x = c->cxformValue;
    const double vals[] = {x.rm * 100 / 256.0, x.gm * 100 / 256.0, x.bm * 100 / 256.0, x.am * 100 / 256.0,
                           double(x.ra),       double(x.ga),       double(x.ba),       double(x.aa)};
    auto o = v.newObject();
    for (int i = 0; i < 8; ++i) o->set(v.key(kColor[i]), kColor[i], Value(vals[i]));
    return Value(o);
  });
  define(vm, color, "setTransform", [clipField](Vm& v, const Value& s, std::vector<Value>& a) {
    auto c = clipField(s);
    const Value t = arg(a, 0);
    if (!c || !t.isObject()) return Value();
    ColorTransform& x = c->cxformValue;
    std::int16_t* slots[] = {&x.rm, &x.gm, &x.bm, &x.am, &x.ra, &x.ga, &x.ba, &x.aa};
    for (int i = 0; i < 8; ++i) {
      const Value f = v.getMember(t, kColor[i]);
      if (f.isUndefined()) continue;
      const double n = v.toNumber(f);
      *slots[i] = clamp16(i < 4 ? n * 256 / 100 : n);
    }
    c->scriptMoved = true;
    return Value();
  });
}
}  // namespace

void installGeometryLib(Vm& vm) {
  ObjectPtr flash = lib::global(vm, "flash");
  if (!flash) {
    flash = vm.newObject();
    vm.global()->set(vm.key("flash"), "flash", Value(flash));
  }
  auto geom = vm.newObject();
  flash->set(vm.key("geom"), "geom", Value(geom));

  const ObjectPtr point = installPoint(vm, geom);
  const ObjectPtr rect = installRectangle(vm, geom, point);
  const ObjectPtr matrix = installMatrix(vm, geom, point);
  const ObjectPtr ct = installColorTransform(vm, geom);
  installTransform(vm, geom, rect, matrix, ct);
  installColor(vm);
}

}  // namespace movie::avm1
