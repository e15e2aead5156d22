// The ECMAScript conversions, equality and comparison, as the language reference gives them.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "vm.h"

namespace movie::avm2 {

bool Vm::toBoolean(const Value& v) {
  switch (v.t) {
    case Value::T::Undefined:
    case Value::T::Null:
      return false;
    case Value::T::Bool:
      return v.b;
    case Value::T::Int:
      return v.i != 0;
    case Value::T::Number:
      return !(v.d == 0 || std::isnan(v.d));
    case Value::T::String:
      return !v.s.isEmpty();
    case Value::T::Object:
      return true;
  }
  return false;
}

double Vm::stringToNumber(const QString& str) {
  const QString s = str.trimmed();
  if (s.isEmpty()) return 0;
  if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    bool ok = false;
    const qulonglong v = s.mid(2).toULongLong(&ok, 16);
    return ok ? double(v) : std::nan("");
  }
  if (s == u"Infinity" || s == u"+Infinity") return std::numeric_limits<double>::infinity();
  if (s == u"-Infinity") return -std::numeric_limits<double>::infinity();
  const QByteArray b = s.toLatin1();
  for (char c : b)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nan("");
  double out = 0;
  const char* begin = b.constData();
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, b.constData() + b.size(), out);
  if (ec != std::errc() || end != b.constData() + b.size()) {
    if (ec == std::errc::result_out_of_range) return std::strtod(b.constData(), nullptr);
    return std::nan("");
  }
  return out;
}

double Vm::toNumber(const Value& v) {
  switch (v.t) {
    case Value::T::Undefined:
      return std::nan("");
    case Value::T::Null:
      return 0;
    case Value::T::Bool:
      return v.b ? 1 : 0;
    case Value::T::Int:
      return v.i;
    case Value::T::Number:
      return v.d;
    case Value::T::String:
      return stringToNumber(v.s);
    case Value::T::Object:
      return toNumber(toPrimitive(v, false));
  }
  return 0;
}

static std::uint32_t wrap32(double d) {
  if (!std::isfinite(d)) return 0;
  d = std::trunc(d);
  if (d >= 0 && d < 4294967296.0) return static_cast<std::uint32_t>(d);
  d = std::fmod(d, 4294967296.0);
  if (d < 0) d += 4294967296.0;
  return static_cast<std::uint32_t>(d);
}

std::int32_t Vm::toInt(const Value& v) {
  if (v.t == Value::T::Int) return v.i;
  return static_cast<std::int32_t>(wrap32(toNumber(v)));
}

std::uint32_t Vm::toUint(const Value& v) {
  if (v.t == Value::T::Int) return static_cast<std::uint32_t>(v.i);
  return wrap32(toNumber(v));
}

QString Vm::numberToString(double d, int radix) {
  if (std::isnan(d)) return QStringLiteral("NaN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  if (d == 0) return QStringLiteral("0");
  if (radix != 10) {
    const bool neg = d < 0;
    double x = std::trunc(std::fabs(d));
    QString out;
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    while (x >= 1 && out.size() < 1100) {
      const double q = std::floor(x / radix);
      out.prepend(QChar(digits[int(x - q * radix)]));
      x = q;
    }
    if (out.isEmpty()) out = QStringLiteral("0");
    return neg ? u'-' + out : out;
  }
  // Shortest digits that read back the same, laid out as ECMAScript's Number::toString.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  *r.ptr = 0;
  const char* p = buf;
  const bool neg = *p == '-';
  if (neg) ++p;
  std::string digits;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  const int e = std::atoi(p + 1);
  const int k = int(digits.size());
  const int n = e + 1;  // position of the decimal point
  std::string out;
  if (k <= n && n <= 21) {
    out = digits + std::string(std::size_t(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.assign(digits, 0, std::size_t(n)).append(1, '.').append(digits, std::size_t(n));
  } else if (-6 < n && n <= 0) {
    out.assign("0.").append(std::size_t(-n), '0').append(digits);
  } else {
    out = digits.substr(0, 1);
    if (k > 1) out.append(1, '.').append(digits, 1);
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(std::abs(n - 1));
  }
  if (neg) out.insert(out.begin(), '-');
  return QString::fromLatin1(out.c_str());
}

QString Vm::toString(const Value& v) {
  switch (v.t) {
    case Value::T::Undefined:
      return QStringLiteral("undefined");
    case Value::T::Null:
      return QStringLiteral("null");
    case Value::T::Bool:
      return v.b ? QStringLiteral("true") : QStringLiteral("false");
    case Value::T::Int:
      return QString::number(v.i);
    case Value::T::Number:
      return numberToString(v.d);
    case Value::T::String:
      return v.s;
    case Value::T::Object:
      return toString(toPrimitive(v, true));
  }
  return QString();
}

Value Vm::toPrimitive(const Value& v, bool stringHint) {
  if (!v.isObject()) return v;
  if (v.o->kind == Kind::Date) stringHint = true;
  const QString first = stringHint ? QStringLiteral("toString") : QStringLiteral("valueOf");
  const QString second = stringHint ? QStringLiteral("valueOf") : QStringLiteral("toString");
  for (const QString& name : {first, second}) {
    const Name n = pub(name);
    if (!hasProperty(v, n)) continue;
    const Value r = callProperty(v, n, {});
    if (!r.isObject()) return r;
  }
  throwError(QStringLiteral("TypeError"), QStringLiteral("Cannot convert an object to a primitive value."),
             1050);
}

ObjRef Vm::toObject(const Value& v) {
  if (v.isObject()) return v.o;
  if (v.isNullish())
    throwError(QStringLiteral("TypeError"),
               QStringLiteral("Cannot access a property or method of a null object reference."), 1009);
  return nullptr;  // primitives keep their class through classOf
}

Value Vm::coerce(const Value& v, SlotType t, Class* c) {
  switch (t) {
    case SlotType::Any:
      return v;
    case SlotType::Int:
      return Value::integer(toInt(v));
    case SlotType::UInt:
      return Value::number(double(toUint(v)));
    case SlotType::Number:
      return Value::number(toNumber(v));
    case SlotType::Boolean:
      return Value::boolean(toBoolean(v));
    case SlotType::String:
      return v.isNullish() ? Value::null() : Value::string(toString(v));
    case SlotType::Object:
      if (v.isNullish()) return Value::null();
      if (!c || c == cObject) return v;
      if (c->primitive != SlotType::Any && c->primitive != SlotType::Object) return coerce(v, c->primitive);
      if (!isType(v, c))
        throwError(QStringLiteral("TypeError"),
                   QStringLiteral("Type Coercion failed: cannot convert %1 to %2.")
                       .arg(classOf(v) ? classOf(v)->qualified() : QStringLiteral("value"), c->qualified())
                       .replace(QStringLiteral("::"), QStringLiteral(".")),
                   1034);
      return v;
  }
  return v;
}

bool Vm::isType(const Value& v, Class* c) {
  if (!c) return true;
  if (c == cObject) return !v.isNullish();
  switch (v.t) {
    case Value::T::Undefined:
    case Value::T::Null:
      return false;
    case Value::T::Bool:
      return c == cBoolean;
    case Value::T::Int:
      return c == cNumber || c == cInt || (c == cUint && v.i >= 0);
    case Value::T::Number:
      if (c == cNumber) return true;
      if (c == cInt) return v.d == std::trunc(v.d) && v.d >= -2147483648.0 && v.d <= 2147483647.0;
      if (c == cUint) return v.d == std::trunc(v.d) && v.d >= 0 && v.d <= 4294967295.0;
      return false;
    case Value::T::String:
      return c == cString;
    case Value::T::Object:
      if (c == cClass) return v.o->kind == Kind::Class;
      return v.o->cls->isSubclassOf(c);
  }
  return false;
}

bool Vm::strictEquals(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) return a.num() == b.num();
  if (a.t != b.t) return false;
  switch (a.t) {
    case Value::T::Undefined:
    case Value::T::Null:
      return true;
    case Value::T::Bool:
      return a.b == b.b;
    case Value::T::String:
      return a.s == b.s;
    case Value::T::Object:
      if (a.o == b.o) return true;
      // Method closures of one method on one object are the same function.
      return a.o->kind == Kind::Function && b.o->kind == Kind::Function && a.o->bound && b.o->bound &&
             a.o->method == b.o->method && strictEquals(a.o->boundThis, b.o->boundThis);
    default:
      return false;
  }
}

bool Vm::equals(const Value& a, const Value& b) {
  if (a.isNullish() && b.isNullish()) return true;
  if (a.isNullish() || b.isNullish()) return false;
  if (a.t == b.t || (a.isNumber() && b.isNumber())) return strictEquals(a, b);
  if (a.isNumber() && b.isString()) return a.num() == stringToNumber(b.s);
  if (a.isString() && b.isNumber()) return stringToNumber(a.s) == b.num();
  if (a.t == Value::T::Bool) return equals(Value::integer(a.b), b);
  if (b.t == Value::T::Bool) return equals(a, Value::integer(b.b));
  if (a.isObject() && !b.isObject()) return equals(toPrimitive(a, false), b);
  if (b.isObject() && !a.isObject()) return equals(a, toPrimitive(b, false));
  return false;
}

int Vm::lessThan(const Value& a0, const Value& b0) {
  if (a0.t == Value::T::Int && b0.t == Value::T::Int) return a0.i < b0.i;
  const Value a = toPrimitive(a0, false), b = toPrimitive(b0, false);
  if (a.isString() && b.isString()) return a.s < b.s;
  const double x = toNumber(a), y = toNumber(b);
  if (std::isnan(x) || std::isnan(y)) return -1;
  return x < y;
}

QString Vm::typeOf(const Value& v) {
  switch (v.t) {
    case Value::T::Undefined:
      return QStringLiteral("undefined");
    case Value::T::Null:
      return QStringLiteral("object");
    case Value::T::Bool:
      return QStringLiteral("boolean");
    case Value::T::Int:
    case Value::T::Number:
      return QStringLiteral("number");
    case Value::T::String:
      return QStringLiteral("string");
    case Value::T::Object:
      if (v.o->kind == Kind::Function) return QStringLiteral("function");
      if (v.o->kind == Kind::Xml) return QStringLiteral("xml");
      return QStringLiteral("object");
  }
  return QString();
}

}  // namespace movie::avm2
