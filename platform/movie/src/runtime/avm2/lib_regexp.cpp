// RegExp over Qt's regular expressions (PCRE2, whose syntax covers ECMAScript's), and the
// String methods that take one. PCRE2's match limit bounds the time a hostile pattern takes.
#include <QRegularExpression>

#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

constexpr qsizetype kMaxPattern = 1 << 16;

// Object fields: text = source, text2 = flags, number = lastIndex.
struct Re {
  QRegularExpression re;
  bool global = false;
};

Re compiled(Vm& vm, const Value& self) {
  if (!self.isObject() || self.o->kind != Kind::RegExp)
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("A RegExp method was called on something else."), 1034);
  const QString& flags = self.o->text2;
  QRegularExpression::PatternOptions o = QRegularExpression::NoPatternOption;
  if (flags.contains(u'i')) o |= QRegularExpression::CaseInsensitiveOption;
  if (flags.contains(u'm')) o |= QRegularExpression::MultilineOption;
  if (flags.contains(u's')) o |= QRegularExpression::DotMatchesEverythingOption;
  if (flags.contains(u'x')) o |= QRegularExpression::ExtendedPatternSyntaxOption;
  return {QRegularExpression(self.o->text, o), flags.contains(u'g')};
}

Value construct(Vm& vm, const Value& cls, Args a) {
  auto o = vm.newObject(cls.isObject() && cls.o->kind == Kind::Class ? cls.o->classInfo : vm.cRegExp);
  o->kind = Kind::RegExp;
  const Value p = arg(a, 0);
  if (p.isObject() && p.o->kind == Kind::RegExp) {
    o->text = p.o->text;
    o->text2 = p.o->text2;
  } else {
    o->text = p.isUndefined() ? QString() : vm.toString(p);
    o->text2 = a.size() > 1 && !a[1].isUndefined() ? vm.toString(a[1]) : QString();
  }
  if (o->text.size() > kMaxPattern)
    vm.throwError(QStringLiteral("SyntaxError"), QStringLiteral("The regular expression is too long."), 1132);
  return Value::object(o);
}

Value callRe(Vm& vm, const Value& cls, Args a) {
  if (a.size() == 1 && a[0].isObject() && a[0].o->kind == Kind::RegExp) return a[0];
  return construct(vm, cls, a);
}

Value matchArray(Vm& vm, const QRegularExpressionMatch& m, const QString& input) {
  std::vector<Value> parts;
  for (int i = 0; i <= m.lastCapturedIndex(); ++i)
    parts.push_back(m.capturedStart(i) < 0 ? Value() : Value::string(m.captured(i)));
  auto arr = vm.newArray(std::move(parts));
  arr->dyn.set(QStringLiteral("index"), Value::integer(std::int32_t(m.capturedStart(0))));
  arr->dyn.set(QStringLiteral("input"), Value::string(input));
  return Value::object(arr);
}

Value exec(Vm& vm, const Value& self, Args a) {
  const Re r = compiled(vm, self);
  const QString s = vm.toString(arg(a, 0));
  const qsizetype from = r.global ? qsizetype(self.o->number) : 0;
  if (!r.re.isValid() || from > s.size()) {
    self.o->number = 0;
    return Value::null();
  }
  const QRegularExpressionMatch m = r.re.match(s, from);
  if (!m.hasMatch()) {
    self.o->number = 0;
    return Value::null();
  }
  if (r.global) self.o->number = double(m.capturedEnd(0) + (m.capturedLength(0) == 0 ? 1 : 0));
  return matchArray(vm, m, s);
}

Value test(Vm& vm, const Value& self, Args a) { return Value::boolean(!exec(vm, self, a).isNull()); }

Value toStringRe(Vm&, const Value& self, Args) {
  return Value::string(u'/' + self.o->text + u'/' + self.o->text2);
}

// String.match
Value matchImpl(Vm& vm, const Value& self, Args a) {
  const Re r = compiled(vm, self);
  const QString s = vm.toString(arg(a, 0));
  if (!r.re.isValid()) return Value::null();
  if (!r.global) {
    const auto m = r.re.match(s);
    return m.hasMatch() ? matchArray(vm, m, s) : Value::null();
  }
  std::vector<Value> all;
  auto it = r.re.globalMatch(s);
  while (it.hasNext()) {
    all.push_back(Value::string(it.next().captured(0)));
    vm.checkArrayLength(all.size());
  }
  self.o->number = 0;
  return Value::object(vm.newArray(std::move(all)));
}

Value searchImpl(Vm& vm, const Value& self, Args a) {
  const Re r = compiled(vm, self);
  const auto m = r.re.match(vm.toString(arg(a, 0)));
  return Value::integer(m.hasMatch() ? std::int32_t(m.capturedStart(0)) : -1);
}

QString expand(const QString& with, const QRegularExpressionMatch& m, const QString& s) {
  QString out;
  for (qsizetype i = 0; i < with.size(); ++i) {
    const QChar c = with[i];
    if (c != u'$' || i + 1 >= with.size()) {
      out += c;
      continue;
    }
    const QChar n = with[i + 1];
    if (n == u'$') {
      out += u'$';
      ++i;
    } else if (n == u'&') {
      out += m.captured(0);
      ++i;
    } else if (n == u'`') {
      out += s.left(m.capturedStart(0));
      ++i;
    } else if (n == u'\'') {
      out += s.mid(m.capturedEnd(0));
      ++i;
    } else if (n.isDigit()) {
      int group = n.digitValue();
      qsizetype used = 1;
      if (i + 2 < with.size() && with[i + 2].isDigit() &&
          group * 10 + with[i + 2].digitValue() <= m.lastCapturedIndex()) {
        group = group * 10 + with[i + 2].digitValue();
        used = 2;
      }
      if (group >= 1 && group <= m.lastCapturedIndex()) {
        out += m.captured(group);
        i += used;
      } else {
        out += c;
      }
    } else {
      out += c;
    }
  }
  return out;
}

// String.replace(re, with): args are the subject and the replacement.
Value replaceImpl(Vm& vm, const Value& self, Args a) {
  const Re r = compiled(vm, self);
  const QString s = vm.toString(arg(a, 0));
  const Value with = arg(a, 1);
  if (!r.re.isValid()) return Value::string(s);
  QString out;
  qsizetype last = 0;
  auto one = [&](const QRegularExpressionMatch& m) {
    out = vm.checkedConcat(out, s.mid(last, m.capturedStart(0) - last));
    if (with.isObject() && with.o->kind == Kind::Function) {
      std::vector<Value> args;
      for (int g = 0; g <= m.lastCapturedIndex(); ++g) args.push_back(Value::string(m.captured(g)));
      args.push_back(Value::integer(std::int32_t(m.capturedStart(0))));
      args.push_back(Value::string(s));
      out = vm.checkedConcat(out, vm.toString(vm.call(with, Value::null(), args)));
    } else {
      out = vm.checkedConcat(out, expand(vm.toString(with), m, s));
    }
    last = m.capturedEnd(0);
  };
  if (r.global) {
    auto it = r.re.globalMatch(s);
    while (it.hasNext()) one(it.next());
  } else {
    const auto m = r.re.match(s);
    if (m.hasMatch()) one(m);
  }
  return Value::string(vm.checkedConcat(out, s.mid(last)));
}

Value splitImpl(Vm& vm, const Value& self, Args a) {
  const Re r = compiled(vm, self);
  const QString s = vm.toString(arg(a, 0));
  std::vector<Value> out;
  qsizetype last = 0;
  auto it = r.re.globalMatch(s);
  while (it.hasNext()) {
    const auto m = it.next();
    if (m.capturedLength(0) == 0 && (m.capturedStart(0) == 0 || m.capturedStart(0) >= s.size())) continue;
    out.push_back(Value::string(s.mid(last, m.capturedStart(0) - last)));
    for (int g = 1; g <= m.lastCapturedIndex(); ++g) out.push_back(Value::string(m.captured(g)));
    last = m.capturedEnd(0);
    vm.checkArrayLength(out.size());
  }
  out.push_back(Value::string(s.mid(last)));
  return Value::object(vm.newArray(std::move(out)));
}

}  // namespace

void installRegExp(Vm& vm) {
  Class* c = vm.defineClass(QString(), QStringLiteral("RegExp"), vm.cObject, Kind::RegExp, false);
  vm.cRegExp = c;
  c->construct = construct;
  c->call = callRe;
  vm.defineMethod(c, QStringLiteral("exec"), exec);
  vm.defineMethod(c, QStringLiteral("test"), test);
  vm.defineMethod(c, QStringLiteral("toString"), toStringRe);
  vm.defineMethod(c, QStringLiteral("__match"), matchImpl);
  vm.defineMethod(c, QStringLiteral("__search"), searchImpl);
  vm.defineMethod(c, QStringLiteral("__replace"), replaceImpl);
  vm.defineMethod(c, QStringLiteral("__split"), splitImpl);
  vm.defineAccessor(
      c, QStringLiteral("source"), [](Vm&, const Value& s, Args) { return Value::string(s.o->text); },
      nullptr);
  vm.defineAccessor(
      c, QStringLiteral("global"),
      [](Vm&, const Value& s, Args) { return Value::boolean(s.o->text2.contains(u'g')); }, nullptr);
  vm.defineAccessor(
      c, QStringLiteral("ignoreCase"),
      [](Vm&, const Value& s, Args) { return Value::boolean(s.o->text2.contains(u'i')); }, nullptr);
  vm.defineAccessor(
      c, QStringLiteral("multiline"),
      [](Vm&, const Value& s, Args) { return Value::boolean(s.o->text2.contains(u'm')); }, nullptr);
  vm.defineAccessor(
      c, QStringLiteral("dotall"),
      [](Vm&, const Value& s, Args) { return Value::boolean(s.o->text2.contains(u's')); }, nullptr);
  vm.defineAccessor(
      c, QStringLiteral("extended"),
      [](Vm&, const Value& s, Args) { return Value::boolean(s.o->text2.contains(u'x')); }, nullptr);
  vm.defineAccessor(
      c, QStringLiteral("lastIndex"), [](Vm&, const Value& s, Args) { return Value::number(s.o->number); },
      [](Vm& v, const Value& s, Args a) {
        s.o->number = std::max(0, v.toInt(arg(a, 0)));
        return Value();
      });
}

}  // namespace movie::avm2
