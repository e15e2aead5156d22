// Number, int, uint, String and Math.
#include <cmath>
#include <cstdio>
#include <random>

#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

// Converts the receiver instead of checking its type, which is why Number, int and uint can share
// one set of methods below.
double thisNumber(Vm& vm, const Value& self) { return vm.toNumber(self); }

// A missing or undefined radix means 10. The range test comes before the conversion so that
// numberToString is handed a base from 2 to 36.
Value numberToStr(Vm& vm, const Value& self, Args a) {
  const int radix = a.empty() || a[0].isUndefined() ? 10 : vm.toInt(a[0]);
  if (radix < 2 || radix > 36)
    vm.throwError(QStringLiteral("RangeError"),
                  QStringLiteral("The radix argument must be between 2 and 36; got %1.").arg(radix), 1003);
  return Value::string(Vm::numberToString(thisNumber(vm, self), radix));
}

Value toFixed(Vm& vm, const Value& self, Args a) {
  const double x = thisNumber(vm, self);
  const int digits = vm.toInt(arg(a, 0));
  if (digits < 0 || digits > 20)
    vm.throwError(QStringLiteral("RangeError"),
                  QStringLiteral("The precision argument must be between 0 and 20; got %1.").arg(digits),
                  1002);
  // Non-finite values and magnitudes from 1e21 up leave fixed notation and take the ordinary
  // number format. The digits argument has already been checked by then, so a bad count is
  // reported even for NaN.
  if (!std::isfinite(x) || std::fabs(x) >= 1e21) return Value::string(Vm::numberToString(x));
  QString s = QString::number(x, 'f', digits);
  // Rounding can leave a signed zero: -0.4 with 0 digits formats as "-0". The sign is dropped when
  // the remaining text reads as zero, so the result is "0", while -1.5 keeps its sign.
  if (s.startsWith(u'-') && s.mid(1).toDouble() == 0) s = s.mid(1);
  return Value::string(s);
}

// Digits and exponent of x rounded to p significant digits.
void digitsOf(double x, int p, std::string& digits, int& e) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", p - 1, std::fabs(x));
  const char* c = buf;
  digits.clear();
  for (; *c && *c != 'e'; ++c)
    if (*c != '.') digits += *c;
  // The loop stopped on the 'e', so c + 1 points at the signed exponent, such as "+03".
  e = std::atoi(c + 1);
}

// Picks fixed or exponential notation from the exponent after rounding. A missing or undefined
// precision falls back to the plain number format before any range check.
Value toPrecision(Vm& vm, const Value& self, Args a) {
  const double x = thisNumber(vm, self);
  if (a.empty() || a[0].isUndefined()) return Value::string(Vm::numberToString(x));
  const int p = vm.toInt(a[0]);
  if (p < 1 || p > 21)
    vm.throwError(QStringLiteral("RangeError"),
                  QStringLiteral("The precision argument must be between 1 and 21; got %1.").arg(p), 1002);
  if (!std::isfinite(x)) return Value::string(Vm::numberToString(x));
  std::string d;
  int e = 0;
  // Zero is written as p zero digits with exponent 0, so p = 3 gives "0.00". Negative zero gets no
  // sign, because x < 0 is false for it.
  if (x == 0) {
    d = std::string(std::size_t(p), '0');
  } else {
    digitsOf(x, p, d, e);
  }
  std::string out = x < 0 ? "-" : "";
  // With p digits available, an exponent of p or more cannot be written in fixed form without
  // inventing digits. 1234.5 at p = 2 becomes "1.2e+3". Rounding may itself push a value over:
  // 99.9 at p = 2 has e = 2 and prints "1.0e+2".
  if (e < -6 || e >= p) {
    out += d.substr(0, 1);
    if (p > 1) out += "." + d.substr(1);
    out += (e >= 0 ? "e+" : "e-") + std::to_string(std::abs(e));
  } else if (e >= 0) {
    // The integer part takes e + 1 digits and the rest follow the point. 1234.5 at p = 6 has
    // digits "123450" and e = 3, giving "1234.50".
    out += d.substr(0, std::size_t(e + 1));
    if (p > e + 1) out += "." + d.substr(std::size_t(e + 1));
  } else {
    // A negative exponent needs -e - 1 zeros after the point: 0.00123 at p = 2 has digits "12" and
    // e = -3, giving "0.0012".
    out += "0." + std::string(std::size_t(-e - 1), '0') + d;
  }
  return Value::string(QString::fromLatin1(out.c_str()));
}

// Non-finite values return before the digit count is read, so NaN with an out-of-range count still
// yields text rather than a RangeError. This order differs from toFixed.
Value toExponential(Vm& vm, const Value& self, Args a) {
  const double x = thisNumber(vm, self);
  if (!std::isfinite(x)) return Value::string(Vm::numberToString(x));
  const int f = vm.toInt(arg(a, 0));
  if (f < 0 || f > 20)
    vm.throwError(QStringLiteral("RangeError"),
                  QStringLiteral("The precision argument must be between 0 and 20; got %1.").arg(f), 1002);
  std::string d;
  int e = 0;
  // f counts digits after the point, so f + 1 significant digits are needed in both branches.
  if (x == 0)
    d = std::string(std::size_t(f + 1), '0');
  else
    digitsOf(x, f + 1, d, e);
  std::string out = x < 0 ? "-" : "";
  out += d.substr(0, 1);
  if (f > 0) out += "." + d.substr(1);
  out += (e >= 0 ? "e+" : "e-") + std::to_string(std::abs(e));
  return Value::string(QString::fromLatin1(out.c_str()));
}

Value numberValueOf(Vm& vm, const Value& self, Args) { return Value::number(thisNumber(vm, self)); }

// Serves as both call and construct. No argument gives 0, whereas an explicit undefined goes
// through toNumber.
Value numberCall(Vm& vm, const Value&, Args a) { return Value::number(a.empty() ? 0 : vm.toNumber(a[0])); }
Value intCall(Vm& vm, const Value&, Args a) { return Value::integer(a.empty() ? 0 : vm.toInt(a[0])); }
// The result passes through double because the upper half of the uint range, such as 4294967295,
// does not fit a signed 32-bit integer.
Value uintCall(Vm& vm, const Value&, Args a) {
  return Value::number(a.empty() ? 0 : double(vm.toUint(a[0])));
}

// ---- String ----

QString thisString(Vm& vm, const Value& self) { return vm.toString(self); }

// Maps a script number to an index from 0 to len: with len 5, -3 gives 0, 2.9 gives 2 and 99 gives
// 5. NaN is tested first because it fails both comparisons and would otherwise reach the integer
// cast, which is undefined for it. The upper bound does the same for infinity.
qsizetype clampIndex(double d, qsizetype len) {
  if (std::isnan(d)) return 0;
  if (d < 0) return 0;
  return d > double(len) ? len : qsizetype(d);
}

// Counts UTF-16 code units, so a character stored as a surrogate pair counts as 2.
Value stringLength(Vm& vm, const Value& self, Args) {
  return Value::integer(std::int32_t(thisString(vm, self).size()));
}

Value charAt(Vm& vm, const Value& self, Args a) {
  const QString s = thisString(vm, self);
  const double i = a.empty() ? 0 : vm.toNumber(a[0]);
  // Written as a negated range test so that NaN, which fails every comparison, also lands in the
  // empty-string case.
  if (!(i >= 0 && i < double(s.size()))) return Value::string(QString());
  return Value::string(QString(s[qsizetype(i)]));
}

// Returns one UTF-16 unit, not a whole code point, and NaN when the index is out of range or NaN.
Value charCodeAt(Vm& vm, const Value& self, Args a) {
  const QString s = thisString(vm, self);
  const double i = a.empty() ? 0 : std::trunc(vm.toNumber(a[0]));
  if (!(i >= 0 && i < double(s.size()))) return Value::real(std::nan(""));
  return Value::integer(s[qsizetype(i)].unicode());
}

Value indexOfS(Vm& vm, const Value& self, Args a) {
  const QString s = thisString(vm, self);
  // Clamping matters here because QString::indexOf reads a negative start as an offset from the
  // end.
  const qsizetype from = clampIndex(a.size() > 1 ? vm.toNumber(a[1]) : 0, s.size());
  return Value::integer(std::int32_t(s.indexOf(vm.toString(arg(a, 0)), from)));
}

Value lastIndexOfS(Vm& vm, const Value& self, Args a) {
  const QString s = thisString(vm, self);
  const QString needle = vm.toString(arg(a, 0));
  double from = a.size() > 1 ? vm.toNumber(a[1]) : INFINITY;
  // A NaN start means search from the end, the same as leaving it out.
  if (std::isnan(from)) from = INFINITY;
  qsizetype start = from < 0 ? 0 : from > double(s.size()) ? s.size() : qsizetype(from);
  // Starts no later than the last place the needle can fit and walks back. For "banana" and "an"
  // it begins at 4, fails, and matches at 3. A needle longer than the string makes the start
  // negative, so the loop is skipped and the result is -1.
  for (qsizetype i = std::min(start, s.size() - needle.size()); i >= 0; --i)
    if (QStringView(s).mid(i, needle.size()) == needle) return Value::integer(std::int32_t(i));
  return Value::integer(-1);
}

// Negative positions become 0, and reversed bounds are swapped: "hello" with 4 and 1 gives "ell".
// sliceS differs on both points.
Value substringS(Vm& vm, const Value& self, Args a) {
  const QString s = thisString(vm, self);
  qsizetype start = clampIndex(a.empty() ? 0 : vm.toNumber(a[0]), s.size());
  qsizetype end = a.size() > 1 && !a[1].isUndefined() ? clampIndex(vm.toNumber(a[1]), s.size()) : s.size();
  if (start > end) std::swap(start, end);
  return Value::string(s.mid(start, end - start));
}

// Like clampIndex, except that a negative number counts back from the end. With len 5, -3 gives 2,
// and -9 stops at 0.
qsizetype relIndex(double d, qsizetype len) {
  if (std::isnan(d)) return 0;
  if (d < 0) d = std::max(0.0, double(len) + d);
  return d > double(len) ? len : qsizetype(d);
}

// Both bounds may be negative: "hello" with -3 gives "llo". Bounds that cross give an empty string
// instead of being swapped.
Value sliceS(Vm& vm, const Value& self, Args a) {
  const QString s = thisString(vm, self);
  const qsizetype start = relIndex(a.empty() ? 0 : vm.toNumber(a[0]), s.size());
  const qsizetype end =
      a.size() > 1 && !a[1].isUndefined() ? relIndex(vm.toNumber(a[1]), s.size()) : s.size();
  return Value::string(end > start ? s.mid(start, end - start) : QString());
}

// The second argument is a length, not an end: "hello" with -3 and 2 gives "ll".
Value substrS(Vm& vm, const Value& self, Args a) {
  const QString s = thisString(vm, self);
  const qsizetype start = relIndex(a.empty() ? 0 : vm.toNumber(a[0]), s.size());
  double len = a.size() > 1 && !a[1].isUndefined() ? vm.toNumber(a[1]) : double(s.size());
  if (std::isnan(len) || len < 0) len = 0;
  // Capping the length at the string size keeps infinity out of the integer cast; mid() itself
  // stops at the end of the string.
  return Value::string(s.mid(start, qsizetype(std::min(len, double(s.size())))));
}

Value toUpper(Vm& vm, const Value& self, Args) { return Value::string(thisString(vm, self).toUpper()); }
Value toLower(Vm& vm, const Value& self, Args) { return Value::string(thisString(vm, self).toLower()); }

Value splitS(Vm& vm, const Value& self, Args a) {
  const QString s = thisString(vm, self);
  const Value sep = arg(a, 0);
  const double limit = a.size() > 1 && !a[1].isUndefined() ? vm.toNumber(a[1]) : 4294967295.0;
  std::vector<Value> out;
  // A RegExp separator hands the work to that object's __split method, whose result is returned as
  // it is.
  if (sep.isObject() && sep.o->kind == Kind::RegExp) {
    const Value parts = vm.callProperty(sep, vm.pub(QStringLiteral("__split")), std::span(&self, 1));
    return parts;
  }
  // An undefined separator does not split at all: the result is an array holding the whole string.
  if (sep.isUndefined()) {
    out.push_back(Value::string(s));
  } else {
    const QString sp = vm.toString(sep);
    // Counted before anything is made, so a huge string cannot split into too many parts.
    const std::size_t parts = sp.isEmpty() ? std::size_t(s.size()) : std::size_t(s.count(sp)) + 1;
    vm.checkArrayLength(parts);
    vm.noteGrowth(parts * (sizeof(Value) + 32));
    if (sp.isEmpty()) {
      for (QChar c : s) out.push_back(Value::string(QString(c)));
    } else {
      for (const QString& part : s.split(sp)) out.push_back(Value::string(part));
    }
  }
  // The limit trims only after the full split, so it does not lower the count checked above. A
  // negative limit gives an empty array, and a NaN limit trims nothing because the comparison is
  // false.
  if (double(out.size()) > limit) out.resize(std::size_t(std::max(0.0, limit)));
  return Value::object(vm.newArray(std::move(out)));
}

Value concatS(Vm& vm, const Value& self, Args a) {
  QString s = thisString(vm, self);
  // Each step goes through checkedConcat rather than a plain append, as the final join in replaceS
  // does.
  for (const Value& v : a) s = vm.checkedConcat(s, vm.toString(v));
  return Value::string(s);
}

// With a non-RegExp pattern just the first occurrence is replaced. An empty pattern matches at 0,
// so the replacement goes in front.
Value replaceS(Vm& vm, const Value& self, Args a) {
  const QString s = thisString(vm, self);
  const Value pattern = arg(a, 0);
  if (pattern.isObject() && pattern.o->kind == Kind::RegExp) {
    Value args[] = {self, arg(a, 1)};
    return vm.callProperty(pattern, vm.pub(QStringLiteral("__replace")), args);
  }
  const QString p = vm.toString(pattern);
  const qsizetype at = s.indexOf(p);
  // Returning here means a replacement function is not called when nothing matches.
  if (at < 0) return Value::string(s);
  QString with;
  const Value repl = arg(a, 1);
  if (repl.isObject() && repl.o->kind == Kind::Function) {
    // The function receives the match, its index and the whole string: replacing "-" in "a-b"
    // passes "-", 1 and "a-b".
    Value args[] = {Value::string(p), Value::integer(std::int32_t(at)), Value::string(s)};
    with = vm.toString(vm.call(repl, Value::null(), args));
  } else {
    with = vm.toString(repl);
    // "$&" stands for the matched text, so replacing "a" in "cat" with "[$&]" gives "c[a]t". Text
    // returned by a function skips this step.
    with.replace(QStringLiteral("$&"), p);
  }
  return Value::string(vm.checkedConcat(s.left(at) + with, s.mid(at + p.size())));
}

// Only the sign of Qt's locale-aware comparison carries meaning, so it is reduced to -1, 0 or 1.
Value localeCompare(Vm& vm, const Value& self, Args a) {
  return Value::integer(QString::localeAwareCompare(thisString(vm, self), vm.toString(arg(a, 0))) < 0   ? -1
                        : QString::localeAwareCompare(thisString(vm, self), vm.toString(arg(a, 0))) > 0 ? 1
                                                                                                        : 0);
}

Value fromCharCode(Vm& vm, const Value&, Args a) {
  QString s;
  // Each argument yields one UTF-16 unit from its low 16 bits: 65601 (0x10041) becomes 0x41, "A".
  // A character beyond 0xFFFF has to be passed as two surrogates.
  for (const Value& v : a) s += QChar(char16_t(vm.toUint(v) & 0xFFFF));
  return Value::string(s);
}

Value stringCall(Vm& vm, const Value&, Args a) {
  return Value::string(a.empty() ? QString() : vm.toString(a[0]));
}
Value stringValueOf(Vm& vm, const Value& self, Args) { return Value::string(thisString(vm, self)); }

// Shared body of match and search. A pattern that is not a RegExp is converted to a string and
// built into one, then the named method is called on it with the receiver's text. If the VM has no
// RegExp class the result is null.
Value regexpMethod(Vm& vm, const Value& self, Args a, const char* method) {
  Value pattern = arg(a, 0);
  if (!pattern.isObject() || pattern.o->kind != Kind::RegExp) {
    Class* re = vm.cRegExp;
    if (!re) return Value::null();
    Value args[] = {Value::string(vm.toString(pattern))};
    pattern = vm.constructClass(re, args);
  }
  Value s = Value::string(thisString(vm, self));
  return vm.callProperty(pattern, vm.pub(QString::fromLatin1(method)), std::span(&s, 1));
}
Value matchS(Vm& vm, const Value& self, Args a) { return regexpMethod(vm, self, a, "__match"); }
Value searchS(Vm& vm, const Value& self, Args a) { return regexpMethod(vm, self, a, "__search"); }

// ---- Math ----

std::mt19937& rng() {
  static std::mt19937 g{std::random_device{}()};
  return g;
}

// Taking the function as a template argument gives each wrapped function its own plain NativeFn,
// with no captured state. The parameter type also selects the double overload of names such as
// std::fabs.
template <double (*F)(double)>
Value math1(Vm& vm, const Value&, Args a) {
  return Value::number(F(vm.toNumber(arg(a, 0))));
}

// Halves go toward positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
double roundHalfUp(double x) { return std::floor(x + 0.5); }

// With no arguments the starting value, negative infinity, is the result.
Value mathMax(Vm& vm, const Value&, Args a) {
  double r = -INFINITY;
  for (const Value& v : a) {
    const double x = vm.toNumber(v);
    // NaN needs its own exit because std::max(r, NaN) compares false and would keep r. Arguments
    // after it are not converted.
    if (std::isnan(x)) return Value::real(x);
    r = std::max(r, x);
  }
  return Value::number(r);
}
Value mathMin(Vm& vm, const Value&, Args a) {
  // Mirrors mathMax: no arguments gives positive infinity, and NaN ends the loop at once.
  double r = INFINITY;
  for (const Value& v : a) {
    const double x = vm.toNumber(v);
    if (std::isnan(x)) return Value::real(x);
    r = std::min(r, x);
  }
  return Value::number(r);
}
Value mathPow(Vm& vm, const Value&, Args a) {
  return Value::number(std::pow(vm.toNumber(arg(a, 0)), vm.toNumber(arg(a, 1))));
}
// The first argument is y and the second x, so (1, -1) gives about 2.356.
Value mathAtan2(Vm& vm, const Value&, Args a) {
  return Value::number(std::atan2(vm.toNumber(arg(a, 0)), vm.toNumber(arg(a, 1))));
}
Value mathRandom(Vm&, const Value&, Args) {
  return Value::real(std::uniform_real_distribution<double>(0, 1)(rng()));
}

}  // namespace

// Needs cObject to be set already, since every class here is derived from it.
void Vm::installCore() {
  cNumber = defineClass(QString(), QStringLiteral("Number"), cObject);
  cInt = defineClass(QString(), QStringLiteral("int"), cObject);
  cUint = defineClass(QString(), QStringLiteral("uint"), cObject);
  cNumber->primitive = SlotType::Number;
  cInt->primitive = SlotType::Int;
  cUint->primitive = SlotType::UInt;
  // Call and construct share one function, so Number(x) and new Number(x) convert the same way;
  // int, uint and String follow the same pattern.
  cNumber->call = cNumber->construct = numberCall;
  cInt->call = cInt->construct = intCall;
  cUint->call = cUint->construct = uintCall;
  for (Class* c : {cNumber, cInt, cUint}) {
    defineMethod(c, QStringLiteral("toString"), numberToStr);
    defineMethod(c, QStringLiteral("toFixed"), toFixed);
    defineMethod(c, QStringLiteral("toPrecision"), toPrecision);
    defineMethod(c, QStringLiteral("toExponential"), toExponential);
    defineMethod(c, QStringLiteral("valueOf"), numberValueOf);
  }
  defineConst(cNumber, QStringLiteral("MAX_VALUE"), Value::real(1.7976931348623157e308));
  // The smallest positive double, not the most negative one, unlike int's MIN_VALUE below.
  defineConst(cNumber, QStringLiteral("MIN_VALUE"), Value::real(4.9406564584124654e-324));
  defineConst(cNumber, QStringLiteral("NaN"), Value::real(std::nan("")));
  defineConst(cNumber, QStringLiteral("POSITIVE_INFINITY"), Value::real(INFINITY));
  defineConst(cNumber, QStringLiteral("NEGATIVE_INFINITY"), Value::real(-INFINITY));
  defineConst(cInt, QStringLiteral("MAX_VALUE"), Value::integer(2147483647));
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so it could not be
  // negated as an int literal.
  defineConst(cInt, QStringLiteral("MIN_VALUE"), Value::integer(-2147483647 - 1));
  defineConst(cUint, QStringLiteral("MAX_VALUE"), Value::number(4294967295.0));
  defineConst(cUint, QStringLiteral("MIN_VALUE"), Value::integer(0));

  cString = defineClass(QString(), QStringLiteral("String"), cObject);
  cString->primitive = SlotType::String;
  cString->call = cString->construct = stringCall;
  defineAccessor(cString, QStringLiteral("length"), stringLength, nullptr);
  struct {
    const char* name;
    NativeFn fn;
  } methods[] = {
      {"charAt", charAt},
      {"charCodeAt", charCodeAt},
      {"indexOf", indexOfS},
      {"lastIndexOf", lastIndexOfS},
      {"substring", substringS},
      {"slice", sliceS},
      {"substr", substrS},
      {"toUpperCase", toUpper},
      {"toLowerCase", toLower},
      {"toLocaleUpperCase", toUpper},
      {"toLocaleLowerCase", toLower},
      {"split", splitS},
      {"concat", concatS},
      {"replace", replaceS},
      {"localeCompare", localeCompare},
      {"toString", stringValueOf},
      {"valueOf", stringValueOf},
      {"match", matchS},
      {"search", searchS},
  };
  for (auto& m : methods) defineMethod(cString, str(m.name), m.fn);
  // The trailing true is passed for functions that ignore self: this one and everything registered
  // on Math below.
  defineMethod(cString, QStringLiteral("fromCharCode"), fromCharCode, true);

  Class* math = defineClass(QString(), QStringLiteral("Math"), cObject);
  struct {
    const char* name;
    NativeFn fn;
  } fns[] = {
      {"abs", math1<std::fabs>},  {"acos", math1<std::acos>},
      {"asin", math1<std::asin>}, {"atan", math1<std::atan>},
      {"ceil", math1<std::ceil>}, {"cos", math1<std::cos>},
      {"exp", math1<std::exp>},   {"floor", math1<std::floor>},
      {"log", math1<std::log>},   {"round", math1<roundHalfUp>},
      {"sin", math1<std::sin>},   {"sqrt", math1<std::sqrt>},
      {"tan", math1<std::tan>},   {"max", mathMax},
      {"min", mathMin},           {"pow", mathPow},
      {"atan2", mathAtan2},       {"random", mathRandom},
  };
  for (auto& f : fns) defineMethod(math, str(f.name), f.fn, true);
  defineConst(math, QStringLiteral("E"), Value::real(M_E));
  defineConst(math, QStringLiteral("LN10"), Value::real(M_LN10));
  defineConst(math, QStringLiteral("LN2"), Value::real(M_LN2));
  defineConst(math, QStringLiteral("LOG10E"), Value::real(M_LOG10E));
  defineConst(math, QStringLiteral("LOG2E"), Value::real(M_LOG2E));
  defineConst(math, QStringLiteral("PI"), Value::real(M_PI));
  defineConst(math, QStringLiteral("SQRT1_2"), Value::real(M_SQRT1_2));
  defineConst(math, QStringLiteral("SQRT2"), Value::real(M_SQRT2));
}

}  // namespace movie::avm2
