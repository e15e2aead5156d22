// The core globals: the prototypes everything starts from, Object, Number, Boolean, the
// conversion functions and Math; then every other installer, in the order they build on.
#include <cmath>
#include <limits>
#include <random>

#include "../display_object.h"
#include "clip_members.h"
#include "lib.h"
#include "loading_classes.h"
#include "netstream.h"
#include "strings.h"
#include "vm.h"

namespace movie::avm1 {

using lib::arg;

namespace {

// The engine is seeded from random_device on the first call and then kept for the life of the
// process, so every Vm draws from the same sequence. Returning a reference matters: a copy would
// repeat the same numbers.
std::mt19937& mathRng() {
  static std::mt19937 gen(std::random_device{}());
  return gen;
}

}  // namespace

// Stores the function under key(name) and passes the plain spelling beside it. A later lookup has
// to go through key() too, as hasOwnProperty does.
void Vm::def(const ObjectPtr& o, const char* name, NativeFn fn) {
  o->set(key(name), name, Value(newFunction(std::move(fn))));
}

// Links both ways, prototype on the function and constructor on the prototype, then publishes the
// function as a global. Both proto and global_ must already exist. The function is returned for
// callers that want to add to it.
ObjectPtr Vm::ctor(const char* name, const ObjectPtr& proto, NativeFn fn) {
  auto f = newFunction(std::move(fn));
  f->set(key("prototype"), "prototype", Value(proto));
  proto->set(key("constructor"), "constructor", Value(f));
  global_->set(key(name), name, Value(f));
  return f;
}

void Vm::setupGlobals() {
  // The root prototype is made directly and entered in all_ by hand, before the first newObject
  // call. The other shared prototypes and global_ follow, because the installers below write
  // straight into them.
  objectProto_ = std::make_shared<Object>();
  all_.push_back(objectProto_);
  functionProto_ = newObject();
  arrayProto_ = newObject();
  stringProto_ = newObject();
  clipProto_ = newObject();
  global_ = newObject();
  Vm& vm = *this;
  installObjectClass();
  installArrayClass();
  installStringClass();
  installNumberClass();
  installBooleanClass();
  installConversions();
  installTimers();
  installKey();
  installStage();
  installSound();
  installMath();
  installMovieClipClass();
  installNetStream(*this);
  installLoading(*this);

  installLanguageLib(vm);
  installDateLib(vm);
  installSoundControls(vm);
  installGeometryLib(vm);
  installSystemLib(vm);
  installClipMethods(*this);
  installFilters(*this);
  installDrawing(*this);
  installBitmapData(*this);
  installSelection(*this);
  installTextFields(*this);
}

// Object: the constructor, toString, hasOwnProperty.
void Vm::installObjectClass() {
  // An object or clip argument comes back as itself, not as a copy. Any other argument is ignored:
  // the result is then self when that is an object, else a new empty object, so Object(5) does not
  // wrap the 5.
  ctor("Object", objectProto_, [](Vm& v, const Value& self, std::vector<Value>& a) -> Value {
    if (!a.empty() && (a[0].isObject() || a[0].isClip())) return a[0];
    return self.isObject() ? self : Value(v.newObject());
  });
  def(objectProto_, "toString",
      [](Vm&, const Value&, std::vector<Value>&) { return Value("[object Object]"); });
  // The isObject test comes first, so for any other self the answer is false and the argument is
  // never converted to a string.
  def(objectProto_, "hasOwnProperty", [](Vm& v, const Value& self, std::vector<Value>& a) {
    return Value(self.isObject() && self.object()->findOwn(v.key(v.toString(arg(a, 0)))) != nullptr);
  });
}

// Number: the constructor and toString with a radix.
void Vm::installNumberClass() {
  // This prototype is created here and not in setupGlobals, so it stays unset until this installer
  // runs.
  numberProto_ = newObject();
  const ObjectPtr& numberProto = numberProto_;
  // No argument gives 0. When self is an object the number is also kept on it as __value__, which
  // is where toString below looks first. That name is used without key() in both places, and the
  // two must stay alike.
  ctor("Number", numberProto, [](Vm& v, const Value& self, std::vector<Value>& a) {
    const double n = a.empty() ? 0 : v.toNumber(a[0]);
    if (self.isObject()) self.object()->set("__value__", "__value__", Value(n));
    return Value(n);
  });
  def(numberProto, "toString", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const double n = self.isObject() && self.object()->findOwn("__value__")
                         ? v.toNumber(*self.object()->findOwn("__value__"))
                         : v.toNumber(self);
    const double radix = a.empty() ? 10 : v.toNumber(a[0]);
    // The range test is negated as a whole so that a NaN radix fails it too and falls back to
    // decimal. NaN and infinite numbers also take this path, since the digit loop needs an
    // integer.
    if (radix == 10 || !(radix >= 2 && radix <= 36) || !std::isfinite(n)) return Value(numberToString(n));
    // The cast drops the fraction, so 255.9 is handled as 255. The magnitude limit keeps the cast
    // within long long and makes the negation below free of overflow.
    long long i = std::fabs(n) < 9e15 ? static_cast<long long>(n) : 0;
    const bool neg = i < 0;
    unsigned long long u = neg ? static_cast<unsigned long long>(-i) : static_cast<unsigned long long>(i);
    std::string out;
    // Digits come out lowest first and are put in front: 255 with radix 16 gives f, leaves 15,
    // gives f again, hence "ff". The test sits at the end so that 0 still yields "0". A fractional
    // radix such as 2.5 is cut to 2.
    do {
      out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % static_cast<unsigned>(radix)]);
      u /= static_cast<unsigned>(radix);
    } while (u);
    return Value(neg ? "-" + out : out);
  });
}

// Boolean: the constructor.
void Vm::installBooleanClass() {
  boolProto_ = newObject();
  const ObjectPtr& boolProto = boolProto_;
  // Follows the same pattern as Number: the result is returned and also kept as __value__ when
  // self is an object. No argument means false.
  ctor("Boolean", boolProto, [](Vm& v, const Value& self, std::vector<Value>& a) {
    const bool b = !a.empty() && v.toBool(a[0]);
    if (self.isObject()) self.object()->set("__value__", "__value__", Value(b));
    return Value(b);
  });
}

// parseFloat, isNaN, isFinite.
void Vm::installConversions() {
  // strtod reads the longest numeric prefix, so "12.5px" gives 12.5. If end has not moved, nothing
  // was read and the result is NaN, which keeps "abc" distinct from a real 0.
  def(global_, "parseFloat", [](Vm& v, const Value&, std::vector<Value>& a) {
    const std::string s = v.toString(arg(a, 0));
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    return Value(end == s.c_str() ? std::numeric_limits<double>::quiet_NaN() : d);
  });
  def(global_, "isNaN",
      [](Vm& v, const Value&, std::vector<Value>& a) { return Value(std::isnan(v.toNumber(arg(a, 0)))); });
  def(global_, "isFinite",
      [](Vm& v, const Value&, std::vector<Value>& a) { return Value(std::isfinite(v.toNumber(arg(a, 0)))); });
}

// Math: functions of one and two numbers, min, max, random, constants.
void Vm::installMath() {
  auto math = newObject();
  global_->set(key("Math"), "Math", Value(math));
  // The stored function captures f by value because it outlives this installer; the outer captures
  // by reference are used only during it. The lambdas passed in capture nothing, so they convert
  // to plain function pointers.
  auto m1 = [&](const char* name, double (*f)(double)) {
    def(math, name,
        [f](Vm& v, const Value&, std::vector<Value>& a) { return Value(f(v.toNumber(arg(a, 0)))); });
  };
  m1("abs", [](double x) { return std::fabs(x); });
  m1("acos", [](double x) { return std::acos(x); });
  m1("asin", [](double x) { return std::asin(x); });
  m1("atan", [](double x) { return std::atan(x); });
  m1("ceil", [](double x) { return std::ceil(x); });
  m1("cos", [](double x) { return std::cos(x); });
  m1("exp", [](double x) { return std::exp(x); });
  m1("floor", [](double x) { return std::floor(x); });
  m1("log", [](double x) { return std::log(x); });
  // Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would
  // give -3.
  m1("round", [](double x) { return std::floor(x + 0.5); });
  m1("sin", [](double x) { return std::sin(x); });
  m1("sqrt", [](double x) { return std::sqrt(x); });
  m1("tan", [](double x) { return std::tan(x); });
  def(math, "atan2", [](Vm& v, const Value&, std::vector<Value>& a) {
    return Value(std::atan2(v.toNumber(arg(a, 0)), v.toNumber(arg(a, 1))));
  });
  def(math, "pow", [](Vm& v, const Value&, std::vector<Value>& a) {
    return Value(std::pow(v.toNumber(arg(a, 0)), v.toNumber(arg(a, 1))));
  });
  // Starting from infinity makes a call with no arguments return Infinity. NaN needs its own test,
  // since std::min(r, n) would keep r and lose it; the first NaN ends the loop, and later
  // arguments are not converted.
  def(math, "min", [](Vm& v, const Value&, std::vector<Value>& a) {
    double r = std::numeric_limits<double>::infinity();
    for (auto& x : a) {
      const double n = v.toNumber(x);
      if (std::isnan(n)) return Value(n);
      r = std::min(r, n);
    }
    return Value(r);
  });
  // Mirrors min: no arguments give -Infinity, and the first NaN is returned at once.
  def(math, "max", [](Vm& v, const Value&, std::vector<Value>& a) {
    double r = -std::numeric_limits<double>::infinity();
    for (auto& x : a) {
      const double n = v.toNumber(x);
      if (std::isnan(n)) return Value(n);
      r = std::max(r, n);
    }
    return Value(r);
  });
  // The distribution is rebuilt for each call; what advances from one call to the next is the
  // engine in mathRng.
  def(math, "random", [](Vm&, const Value&, std::vector<Value>&) {
    return Value(std::uniform_real_distribution<double>(0.0, 1.0)(mathRng()));
  });
  math->set(key("PI"), "PI", Value(3.141592653589793));
  math->set(key("E"), "E", Value(2.718281828459045));
  math->set(key("SQRT2"), "SQRT2", Value(1.4142135623730951));
  math->set(key("LN2"), "LN2", Value(0.6931471805599453));
  math->set(key("LN10"), "LN10", Value(2.302585092994046));
}

}  // namespace movie::avm1
