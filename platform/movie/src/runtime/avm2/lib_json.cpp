// JSON.parse over Qt's JSON reader, and JSON.stringify with replacers, indentation, toJSON and
// cycle detection.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

constexpr int kMaxDepth = 512;

Value fromJson(Vm& vm, const QJsonValue& j) {
  switch (j.type()) {
    case QJsonValue::Null:
      return Value::null();
    case QJsonValue::Bool:
      return Value::boolean(j.toBool());
    case QJsonValue::Double:
      return Value::number(j.toDouble());
    case QJsonValue::String:
      return Value::string(j.toString());
    case QJsonValue::Array: {
      const QJsonArray a = j.toArray();
      std::vector<Value> out;
      vm.checkArrayLength(std::size_t(a.size()));
      for (const QJsonValue& v : a) out.push_back(fromJson(vm, v));
      return Value::object(vm.newArray(std::move(out)));
    }
    case QJsonValue::Object: {
      const QJsonObject o = j.toObject();
      auto obj = vm.newPlain();
      for (auto it = o.begin(); it != o.end(); ++it) obj->dyn.set(it.key(), fromJson(vm, it.value()));
      return Value::object(obj);
    }
    default:
      return Value();
  }
}

Value revive(Vm& vm, const Value& holder, const QString& key, const Value& reviver) {
  Value v = vm.get(holder, key);
  if (v.isObject() && (v.o->kind == Kind::Array || v.o->kind == Kind::Plain)) {
    if (v.o->kind == Kind::Array) {
      for (std::size_t i = 0; i < v.o->elems.size(); ++i) {
        const Value r = revive(vm, v, QString::number(i), reviver);
        v.o->elems[i] = r;
      }
    } else {
      std::vector<QString> keys;
      for (std::size_t i = 0; i < v.o->dyn.entries(); ++i)
        if (v.o->dyn.live(i)) keys.push_back(v.o->dyn.at(i).first);
      for (const QString& k : keys) {
        const Value r = revive(vm, v, k, reviver);
        if (r.isUndefined())
          v.o->dyn.erase(k);
        else
          v.o->dyn.set(k, r);
      }
    }
  }
  Value args[] = {Value::string(key), v};
  return vm.call(reviver, holder, args);
}

Value parse(Vm& vm, const Value&, Args a) {
  const QString text = vm.toString(arg(a, 0));
  // Wrapped in an array, so that a bare number or string parses too.
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson((u'[' + text + u']').toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
    vm.throwError(QStringLiteral("SyntaxError"), QStringLiteral("JSON.parse: the text is not valid JSON."),
                  1132);
  Value result = fromJson(vm, doc.array().at(0));
  const Value reviver = arg(a, 1);
  if (reviver.isObject() && reviver.o->kind == Kind::Function) {
    auto holder = vm.newPlain();
    holder->dyn.set(QString(), result);
    result = revive(vm, Value::object(holder), QString(), reviver);
  }
  return result;
}

QString quote(const QString& s) {
  QString out = QStringLiteral("\"");
  for (QChar c : s) {
    switch (c.unicode()) {
      case '"':
        out += QStringLiteral("\\\"");
        break;
      case '\\':
        out += QStringLiteral("\\\\");
        break;
      case '\b':
        out += QStringLiteral("\\b");
        break;
      case '\f':
        out += QStringLiteral("\\f");
        break;
      case '\n':
        out += QStringLiteral("\\n");
        break;
      case '\r':
        out += QStringLiteral("\\r");
        break;
      case '\t':
        out += QStringLiteral("\\t");
        break;
      default:
        if (c.unicode() < 0x20)
          out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
          out += c;
    }
  }
  return out + u'"';
}

struct Stringifier {
  Vm& vm;
  Value replacer;
  std::vector<QString> allowed;
  bool hasAllowed = false;
  QString gap;
  std::vector<const Object*> stack;

  // False: the value is left out (undefined, functions).
  bool write(const Value& holder, const QString& key, Value v, const QString& indent, QString& out) {
    if (v.isObject() && vm.hasProperty(v, vm.pub(QStringLiteral("toJSON")))) {
      Value k = Value::string(key);
      v = vm.callProperty(v, vm.pub(QStringLiteral("toJSON")), std::span(&k, 1));
    }
    if (replacer.isObject()) {
      Value args[] = {Value::string(key), v};
      v = vm.call(replacer, holder, args);
    }
    switch (v.t) {
      case Value::T::Undefined:
        return false;
      case Value::T::Null:
        out += QStringLiteral("null");
        return true;
      case Value::T::Bool:
        out += v.b ? QStringLiteral("true") : QStringLiteral("false");
        return true;
      case Value::T::Int:
        out += QString::number(v.i);
        return true;
      case Value::T::Number:
        out += std::isfinite(v.d) ? Vm::numberToString(v.d) : QStringLiteral("null");
        return true;
      case Value::T::String:
        out += quote(v.s);
        return true;
      case Value::T::Object:
        break;
    }
    Object& o = *v.o;
    if (o.kind == Kind::Function) return false;
    if (std::find(stack.begin(), stack.end(), &o) != stack.end())
      vm.throwError(QStringLiteral("TypeError"), QStringLiteral("JSON.stringify: the structure is cyclic."),
                    1129);
    if (stack.size() >= kMaxDepth)
      vm.throwError(QStringLiteral("Error"), QStringLiteral("JSON.stringify: the structure nests too deep."),
                    1023);
    stack.push_back(&o);
    const QString inner = indent + gap;
    const QString sep = gap.isEmpty() ? QStringLiteral(",") : QStringLiteral(",\n") + inner;
    const QString open = gap.isEmpty() ? QString() : QStringLiteral("\n") + inner;
    const QString close = gap.isEmpty() ? QString() : QStringLiteral("\n") + indent;
    if (o.kind == Kind::Array || o.kind == Kind::Vector) {
      out += u'[';
      const std::vector<Value> items = o.elems;
      for (std::size_t i = 0; i < items.size(); ++i) {
        out += i ? sep : open;
        if (!write(v, QString::number(i), items[i], inner, out)) out += QStringLiteral("null");
      }
      if (!items.empty()) out += close;
      out += u']';
    } else {
      std::vector<std::pair<QString, Value>> members;
      const Traits& t = o.traits ? *o.traits : o.cls->instance;
      for (const auto& [k, b] : t.map)
        if (k.ns == 0 && (b.k == Binding::K::Slot || b.k == Binding::K::Const))
          members.emplace_back(k.name, o.slotv[std::size_t(b.slot)]);
      std::sort(members.begin(), members.end(),
                [](const auto& x, const auto& y) { return x.first < y.first; });
      for (std::size_t i = 0; i < o.dyn.entries(); ++i)
        if (o.dyn.live(i) && !o.dyn.at(i).first.startsWith(QStringLiteral("__")))
          members.push_back(o.dyn.at(i));
      out += u'{';
      bool first = true;
      for (const auto& [k, val] : members) {
        if (hasAllowed && std::find(allowed.begin(), allowed.end(), k) == allowed.end()) continue;
        QString item = quote(k) + (gap.isEmpty() ? QStringLiteral(":") : QStringLiteral(": "));
        if (!write(v, k, val, inner, item)) continue;
        out += first ? open : sep;
        out = vm.checkedConcat(out, item);
        first = false;
      }
      if (!first) out += close;
      out += u'}';
    }
    stack.pop_back();
    return true;
  }
};

Value stringify(Vm& vm, const Value&, Args a) {
  Stringifier s{vm, Value(), {}, false, QString(), {}};
  const Value r = arg(a, 1);
  if (r.isObject() && r.o->kind == Kind::Function)
    s.replacer = r;
  else if (r.isObject() && r.o->kind == Kind::Array) {
    s.hasAllowed = true;
    for (const Value& k : r.o->elems) s.allowed.push_back(vm.toString(k));
  }
  const Value space = arg(a, 2);
  if (space.isNumber())
    s.gap = QString(std::clamp(vm.toInt(space), 0, 10), u' ');
  else if (space.isString())
    s.gap = space.s.left(10);
  auto holder = vm.newPlain();
  holder->dyn.set(QString(), arg(a, 0));
  QString out;
  if (!s.write(Value::object(holder), QString(), arg(a, 0), QString(), out)) return Value();
  return Value::string(out);
}

}  // namespace

void installJson(Vm& vm) {
  Class* c = vm.defineClass(QString(), QStringLiteral("JSON"), vm.cObject);
  vm.defineMethod(c, QStringLiteral("parse"), parse, true);
  vm.defineMethod(c, QStringLiteral("stringify"), stringify, true);
}

}  // namespace movie::avm2
