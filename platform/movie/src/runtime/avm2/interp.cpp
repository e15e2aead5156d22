// The interpreter: one method body's instructions over its locals, operand stack and scope
// stack, with exception handlers. Every instruction costs one unit of the budget.
#include <cmath>

#include "vm.h"

namespace movie::avm2 {

Value xmlDescendants(Vm& vm, const Value& self, const Name& n);  // lib_xml.cpp

namespace {

[[noreturn]] void verifyFault(Vm& vm, const char* what) {
  vm.throwError(QStringLiteral("VerifyError"), QString::fromLatin1(what), 1030);
}

std::int64_t indexOf(const Value& v) {
  if (v.t == Value::T::Int) return v.i >= 0 ? v.i : -1;
  if (v.t == Value::T::Number && v.d >= 0 && v.d < 4294967295.0 && v.d == std::trunc(v.d))
    return static_cast<std::int64_t>(v.d);
  return -1;
}

}  // namespace

Class* Vm::cachedClass(AbcUnit& u, std::uint32_t mn) {
  if (u.mnClass.size() != u.file.multinames.size()) {
    u.mnClass.assign(u.file.multinames.size(), nullptr);
    u.mnResolved.assign(u.file.multinames.size(), false);
  }
  if (!u.mnResolved[mn]) {
    Class* c = resolveClassName(u, mn);
    if (!c) return nullptr;  // not defined yet: try again later
    u.mnClass[mn] = c;
    u.mnResolved[mn] = true;
  }
  return u.mnClass[mn];
}

Value Vm::interpret(const Method& m, const Value& self, Args args,
                    const std::shared_ptr<std::vector<Value>>& outer) {
  AbcUnit& u = *m.unit;
  const AbcMethod& info = u.file.methods[std::size_t(m.index)];
  if (info.body < 0) verifyFault(*this, "a method without a body was called");
  const AbcBody& body = u.file.bodies[std::size_t(info.body)];
  const std::size_t np = info.paramTypes.size();
  if (!m.prepared) {
    m.paramTypes.resize(np);
    m.paramClasses.assign(np, nullptr);
    for (std::size_t i = 0; i < np; ++i) m.paramTypes[i] = slotTypeOf(u, info.paramTypes[i], &m.paramClasses[i]);
    m.prepared = true;
  }
  const std::size_t firstOptional = np - info.optional.size();
  const bool takesMore = info.flags & (AbcMethod::NeedRest | AbcMethod::NeedArguments);
  if (args.size() < firstOptional || (args.size() > np && !takesMore))
    throwError(QStringLiteral("ArgumentError"),
               QStringLiteral("Argument count mismatch on %1. Expected %2, got %3.")
                   .arg(m.name.isEmpty() ? QStringLiteral("function") : m.name)
                   .arg(args.size() < firstOptional ? firstOptional : np)
                   .arg(args.size()),
               1063);
  std::vector<Value> loc(body.localCount);
  loc[0] = self;
  for (std::size_t i = 0; i < np; ++i) {
    Value v = i < args.size() ? args[i] : defaultValue(u, info.optional[i - firstOptional]);
    const SlotType t = m.paramTypes[i];
    if (t == SlotType::Object && !m.paramClasses[i] && info.paramTypes[i])
      m.paramClasses[i] = cachedClass(u, info.paramTypes[i]);
    loc[1 + i] = t == SlotType::Any ? std::move(v) : coerce(v, t, m.paramClasses[i]);
  }
  if (info.flags & AbcMethod::NeedRest) {
    std::vector<Value> rest;
    for (std::size_t i = np; i < args.size(); ++i) rest.push_back(args[i]);
    loc[np + 1] = Value::object(newArray(std::move(rest)));
  } else if (info.flags & AbcMethod::NeedArguments) {
    auto a = newArray(std::vector<Value>(args.begin(), args.end()));
    loc[np + 1] = Value::object(a);
  }

  std::vector<Value> st;
  st.reserve(std::min<std::size_t>(body.maxStack + 1, 64));
  const std::size_t stackCap = std::size_t(body.maxStack) + 1;
  std::vector<Value> scope;
  std::vector<bool> withScope;
  const std::size_t scopeCap = std::size_t(body.maxScopeDepth) + 1;
  const std::vector<Instr>& code = body.code;
  std::size_t pc = 0;

  auto push = [&](Value v) {
    if (st.size() >= stackCap) verifyFault(*this, "the operand stack overflows");
    st.push_back(std::move(v));
  };
  auto pop = [&]() -> Value {
    if (st.empty()) verifyFault(*this, "the operand stack underflows");
    Value v = std::move(st.back());
    st.pop_back();
    return v;
  };
  auto top = [&]() -> Value& {
    if (st.empty()) verifyFault(*this, "the operand stack underflows");
    return st.back();
  };
  auto popArgs = [&](std::int32_t n) {
    if (n < 0 || std::size_t(n) > st.size()) verifyFault(*this, "the operand stack underflows");
    std::vector<Value> a(std::make_move_iterator(st.end() - n), std::make_move_iterator(st.end()));
    st.resize(st.size() - std::size_t(n));
    return a;
  };
  auto setRuntimeName = [&](Name& n, const Value& v) {
    n.key = v;
    n.index = indexOf(v);
    if (v.isObject() && v.o->kind == Kind::QName) {
      n.name = v.o->text;
      n.oneNs = v.o->nsId;
      n.nss = nullptr;
      n.nsCount = 1;
      return;
    }
    n.name = n.index >= 0 && v.t == Value::T::Int ? QString::number(v.i) : toString(v);
    if (n.index < 0 && v.isString()) {
      std::int64_t idx = -1;
      bool digits = !v.s.isEmpty() && v.s.size() <= 10 && (v.s.size() == 1 || v.s[0] != u'0');
      for (QChar c : v.s) digits = digits && c >= u'0' && c <= u'9';
      if (digits) idx = v.s.toLongLong();
      if (idx >= 0 && idx < 4294967295LL) n.index = idx;
    }
  };
  auto nsOf = [&](const Value& v) {
    if (v.isObject() && v.o->kind == Kind::Namespace) return v.o->nsId;
    throwError(QStringLiteral("TypeError"), QStringLiteral("A namespace was expected."), 1034);
  };
  auto readName = [&](std::int32_t index) {
    const AbcMultiname& mn = u.file.multinames[std::size_t(index)];
    Name n;
    n.mn = &mn;
    n.unit = &u;
    n.attribute = mn.attribute();
    const AbcMultiname& named = mn.kind == MnKind::TypeName ? u.file.multinames[mn.base] : mn;
    switch (named.kind) {
      case MnKind::QName: case MnKind::QNameA: n.oneNs = u.ns[named.ns]; break;
      case MnKind::Multiname: case MnKind::MultinameA: case MnKind::MultinameL: case MnKind::MultinameLA:
        n.nss = u.nsSets[named.nsSet].data();
        n.nsCount = u.nsSets[named.nsSet].size();
        break;
      default: break;
    }
    if (named.runtimeName()) {
      setRuntimeName(n, pop());
    } else if (named.name == 0) {
      n.anyName = true;
    } else {
      n.name = u.strings[named.name];
      if (!n.name.isEmpty() && n.name[0] >= u'0' && n.name[0] <= u'9') {
        bool ok = false;
        const qlonglong idx = n.name.toLongLong(&ok);
        if (ok && idx >= 0 && QString::number(idx) == n.name) n.index = idx;
      }
    }
    if (named.runtimeNs()) n.oneNs = nsOf(pop());
    return n;
  };
  auto findProp = [&](const Name& n, bool strict) -> Value {
    for (std::size_t i = scope.size(); i-- > 0;)
      if (hasProperty(scope[i], n)) return scope[i];
    if (outer)
      for (std::size_t i = outer->size(); i-- > 0;)
        if (hasProperty((*outer)[i], n)) return (*outer)[i];
    Value v;
    ObjRef holder;
    if (lookupDomain(n, v, &holder)) return holder ? Value::object(holder) : Value::object(builtinGlobal);
    if (strict)
      throwError(QStringLiteral("ReferenceError"),
                 QStringLiteral("Variable %1 is not defined.").arg(n.name), 1065);
    if (outer && !outer->empty()) return outer->front();
    return scope.empty() ? Value::object(builtinGlobal) : scope.front();
  };
  auto typeClass = [&](std::int32_t mnIndex) -> Class* {
    const AbcMultiname& mn = u.file.multinames[std::size_t(mnIndex)];
    Class* c = cachedClass(u, std::uint32_t(mnIndex));
    if (!c && mn.kind != MnKind::TypeName)
      throwError(QStringLiteral("ReferenceError"),
                 QStringLiteral("Class %1 could not be found.").arg(u.strings[mn.name]), 1014);
    return c;
  };
  auto slotOf = [&](const Value& obj, std::int32_t id) -> Value& {
    if (!obj.isObject())
      throwError(QStringLiteral("TypeError"),
                 QStringLiteral("Cannot access a property or method of a null object reference."), 1009);
    if (id < 1 || std::size_t(id) > obj.o->slotv.size()) verifyFault(*this, "a slot index is out of range");
    return obj.o->slotv[std::size_t(id - 1)];
  };
  auto slotStore = [&](const Value& obj, std::int32_t id, Value v) {
    Value& s = slotOf(obj, id);
    const Traits& t = obj.o->traits ? *obj.o->traits : obj.o->cls->instance;
    const auto i = std::size_t(id - 1);
    s = i < t.types.size() ? coerce(v, t.types[i], t.classTypes[i]) : std::move(v);
  };
  auto superClass = [&]() -> Class* {
    if (!m.owner || !m.owner->base) verifyFault(*this, "super used outside a subclass");
    return m.owner->base;
  };
  auto enumNext = [&](const Value& obj, std::int32_t idx) -> std::int32_t {
    if (!obj.isObject()) return 0;
    Object& o = *obj.o;
    std::size_t i = idx < 0 ? 0 : std::size_t(idx);
    const std::size_t e = o.elems.size(), d = o.dyn.entries(), p = o.pairs.size();
    while (i < e + d + p) {
      ++i;
      if (i <= e) return std::int32_t(i);
      if (i <= e + d) {
        if (o.dyn.live(i - e - 1)) return std::int32_t(i);
        continue;
      }
      return std::int32_t(i);
    }
    return 0;
  };
  auto enumName = [&](const Value& obj, std::int32_t idx, bool value) -> Value {
    if (!obj.isObject() || idx < 1) return Value();
    Object& o = *obj.o;
    std::size_t i = std::size_t(idx) - 1;
    if (i < o.elems.size())
      return value ? o.elems[i] : (o.kind == Kind::Vector ? Value::integer(std::int32_t(i))
                                                          : Value::string(QString::number(i)));
    i -= o.elems.size();
    if (i < o.dyn.entries()) return value ? o.dyn.at(i).second : Value::string(o.dyn.at(i).first);
    i -= o.dyn.entries();
    if (i < o.pairs.size()) return value ? o.pairs[i].second : o.pairs[i].first;
    return Value();
  };

  for (;;) {
    try {
      while (pc < code.size()) {
        if (budget_ == 0) abort();
        --budget_;
        const Instr& in = code[pc++];
        switch (in.op) {
          case 0x01: case 0x02: case 0x09: case 0xEF: case 0xF0: case 0xF1: case 0xF2: case 0xF3:
          case 0x06: case 0x78:
            break;
          case 0x07: pop(); break;  // dxnslate
          case 0x03: throw Thrown{pop()};
          case 0x04: {  // getsuper
            Name n = readName(in.a);
            Value obj = pop();
            Class* base = superClass();
            const Binding* b = findBinding(base->instance, n);
            if (b && b->k == Binding::K::Accessor && b->getter)
              push(invoke(*b->getter, obj, {}, b->getter->scope));
            else if (b && b->k == Binding::K::Method) {
              auto f = newFunction(b->method, b->method->scope);
              f->bound = true;
              f->boundThis = obj;
              push(Value::object(f));
            } else {
              push(getProperty(obj, n));
            }
            break;
          }
          case 0x05: {  // setsuper
            Value v = pop();
            Name n = readName(in.a);
            Value obj = pop();
            Class* base = superClass();
            const Binding* b = findBinding(base->instance, n);
            if (b && b->k == Binding::K::Accessor && b->setter) {
              Value a[] = {v};
              invoke(*b->setter, obj, a, b->setter->scope);
            } else {
              setProperty(obj, n, v);
            }
            break;
          }
          case 0x08: loc[std::size_t(in.a)] = Value(); break;
          case 0x0C: { Value b = pop(), a = pop(); if (lessThan(a, b) != 1) pc = std::size_t(in.b); break; }
          case 0x0D: { Value b = pop(), a = pop(); if (lessThan(b, a) != 0) pc = std::size_t(in.b); break; }
          case 0x0E: { Value b = pop(), a = pop(); if (lessThan(b, a) != 1) pc = std::size_t(in.b); break; }
          case 0x0F: { Value b = pop(), a = pop(); if (lessThan(a, b) != 0) pc = std::size_t(in.b); break; }
          case 0x10: pc = std::size_t(in.b); break;
          case 0x11: if (toBoolean(pop())) pc = std::size_t(in.b); break;
          case 0x12: if (!toBoolean(pop())) pc = std::size_t(in.b); break;
          case 0x13: { Value b = pop(), a = pop(); if (equals(a, b)) pc = std::size_t(in.b); break; }
          case 0x14: { Value b = pop(), a = pop(); if (!equals(a, b)) pc = std::size_t(in.b); break; }
          case 0x15: {
            if (st.size() >= 2 && st.back().t == Value::T::Int && st[st.size() - 2].t == Value::T::Int) {
              const bool lt = st[st.size() - 2].i < st.back().i;
              st.resize(st.size() - 2);
              if (lt) pc = std::size_t(in.b);
              break;
            }
            Value b = pop(), a = pop(); if (lessThan(a, b) == 1) pc = std::size_t(in.b); break;
          }
          case 0x16: { Value b = pop(), a = pop(); if (lessThan(b, a) == 0) pc = std::size_t(in.b); break; }
          case 0x17: { Value b = pop(), a = pop(); if (lessThan(b, a) == 1) pc = std::size_t(in.b); break; }
          case 0x18: { Value b = pop(), a = pop(); if (lessThan(a, b) == 0) pc = std::size_t(in.b); break; }
          case 0x19: { Value b = pop(), a = pop(); if (strictEquals(a, b)) pc = std::size_t(in.b); break; }
          case 0x1A: { Value b = pop(), a = pop(); if (!strictEquals(a, b)) pc = std::size_t(in.b); break; }
          case 0x1B: {
            const auto& table = body.switches[std::size_t(in.a)];
            const std::int32_t i = toInt(pop());
            pc = std::size_t(i >= 0 && i < in.b ? table[std::size_t(i) + 1] : table[0]);
            break;
          }
          case 0x1C: case 0x30: {  // pushwith, pushscope
            Value v = pop();
            if (v.isNullish())
              throwError(QStringLiteral("TypeError"),
                         QStringLiteral("Cannot access a property or method of a null object reference."), 1009);
            if (scope.size() >= scopeCap) verifyFault(*this, "the scope stack overflows");
            scope.push_back(std::move(v));
            withScope.push_back(in.op == 0x1C);
            break;
          }
          case 0x1D:
            if (scope.empty()) verifyFault(*this, "the scope stack underflows");
            scope.pop_back();
            withScope.pop_back();
            break;
          case 0x1E: { Value i = pop(), o = pop(); push(enumName(o, toInt(i), false)); break; }
          case 0x23: { Value i = pop(), o = pop(); push(enumName(o, toInt(i), true)); break; }
          case 0x1F: { Value i = pop(), o = pop(); push(Value::integer(enumNext(o, toInt(i)))); break; }
          case 0x32: {
            Value& obj = loc[std::size_t(in.a)];
            Value& idx = loc[std::size_t(in.b)];
            const std::int32_t next = enumNext(obj, toInt(idx));
            idx = Value::integer(next);
            if (next == 0) obj = Value::null();
            push(Value::boolean(next != 0));
            break;
          }
          case 0x20: push(Value::null()); break;
          case 0x21: push(Value()); break;
          case 0x24: case 0x25:
            if (st.size() >= stackCap) verifyFault(*this, "the operand stack overflows");
            st.emplace_back();
            st.back().t = Value::T::Int;
            st.back().i = in.a;
            break;
          case 0x26: push(Value::boolean(true)); break;
          case 0x27: push(Value::boolean(false)); break;
          case 0x28: push(Value::real(std::nan(""))); break;
          case 0x29: pop(); break;
          case 0x2A: { Value v = top(); push(std::move(v)); break; }
          case 0x2B: {
            if (st.size() < 2) verifyFault(*this, "the operand stack underflows");
            std::swap(st[st.size() - 1], st[st.size() - 2]);
            break;
          }
          case 0x2C: push(Value::string(u.strings[std::size_t(in.a)])); break;
          case 0x2D: push(Value::integer(u.file.ints[std::size_t(in.a)])); break;
          case 0x2E: push(Value::number(u.file.uints[std::size_t(in.a)])); break;
          case 0x2F: push(Value::number(u.file.doubles[std::size_t(in.a)])); break;
          case 0x31: {
            auto ns = newObject(cNamespace);
            ns->nsId = u.ns[std::size_t(in.a)];
            ns->text = nsUri(ns->nsId);
            push(Value::object(ns));
            break;
          }
          case 0x40: {  // newfunction
            auto sc = std::make_shared<std::vector<Value>>(outer ? *outer : std::vector<Value>{});
            sc->insert(sc->end(), scope.begin(), scope.end());
            push(Value::object(newFunction(u.methods[std::size_t(in.a)], std::move(sc))));
            break;
          }
          case 0x41: {  // call
            auto a = popArgs(in.a);
            Value recv = pop(), fn = pop();
            push(call(fn, recv, a));
            break;
          }
          case 0x42: {  // construct
            auto a = popArgs(in.a);
            Value fn = pop();
            push(construct(fn, a));
            break;
          }
          case 0x43: verifyFault(*this, "callmethod is not supported");
          case 0x44: {  // callstatic
            auto a = popArgs(in.b);
            Value recv = pop();
            push(invoke(*u.methods[std::size_t(in.a)], recv, a, outer));
            break;
          }
          case 0x45: case 0x4E: {  // callsuper, callsupervoid
            auto a = popArgs(in.b);
            Name n = readName(in.a);
            Value obj = pop();
            Class* base = superClass();
            const Binding* b = findBinding(base->instance, n);
            Value r;
            if (b && b->k == Binding::K::Method) r = invoke(*b->method, obj, a, b->method->scope);
            else r = call(getProperty(obj, n), obj, a);
            if (in.op == 0x45) push(std::move(r));
            break;
          }
          case 0x46: case 0x4C: case 0x4F: {  // callproperty, callproplex, callpropvoid
            auto a = popArgs(in.b);
            Name n = readName(in.a);
            Value obj = pop();
            Value r = callProperty(obj, n, a);
            if (in.op != 0x4F) push(std::move(r));
            break;
          }
          case 0x47: return Value();
          case 0x48: return pop();
          case 0x49: {  // constructsuper
            auto a = popArgs(in.a);
            Value obj = pop();
            Class* base = m.owner ? m.owner->base : nullptr;
            if (base && base->iinit) invoke(*base->iinit, obj, a, base->scope);
            break;
          }
          case 0x4A: {  // constructprop
            auto a = popArgs(in.b);
            Name n = readName(in.a);
            Value obj = pop();
            push(construct(getProperty(obj, n), a));
            break;
          }
          case 0x50: { const std::int32_t v = toInt(pop()); push(Value::integer(v & 1 ? -1 : 0)); break; }
          case 0x51: { const std::int32_t v = toInt(pop()); push(Value::integer(std::int8_t(v & 0xFF))); break; }
          case 0x52: { const std::int32_t v = toInt(pop()); push(Value::integer(std::int16_t(v & 0xFFFF))); break; }
          case 0x53: {  // applytype
            auto params = popArgs(in.a);
            Value base = pop();
            if (!base.isObject() || base.o->kind != Kind::Class || !base.o->classInfo->isVector || params.size() != 1)
              throwError(QStringLiteral("TypeError"), QStringLiteral("Only Vector takes a type parameter."), 1127);
            Class* elem = params[0].isObject() && params[0].o->kind == Kind::Class ? params[0].o->classInfo : nullptr;
            push(Value::object(vectorClass(elem)->object));
            break;
          }
          case 0x55: {  // newobject
            if (in.a < 0 || std::size_t(in.a) * 2 > st.size()) verifyFault(*this, "the operand stack underflows");
            auto a = popArgs(in.a * 2);
            auto o = newPlain();
            for (std::size_t i = 0; i + 1 < a.size(); i += 2) o->dyn.set(toString(a[i]), a[i + 1]);
            push(Value::object(o));
            break;
          }
          case 0x56: push(Value::object(newArray(popArgs(in.a)))); break;
          case 0x57: {  // newactivation
            auto& t = u.activationTraits[info.body];
            if (!t) {
              t = std::make_unique<Traits>();
              buildTraits(u, body.traits, *t, nullptr, outer, nullptr);
            }
            auto o = ObjRef(new Object(cObject, Kind::Activation));
            track(o);
            o->traits = t.get();
            initSlots(*o, *t);
            push(Value::object(o));
            break;
          }
          case 0x58: {  // newclass
            Value b = pop();
            Class* base = nullptr;
            if (b.isObject() && b.o->kind == Kind::Class) base = b.o->classInfo;
            else if (!b.isNullish())
              verifyFault(*this, "a class extends something that is not a class");
            if (u.classes[std::size_t(in.a)]) verifyFault(*this, "a class is defined twice");
            auto sc = std::make_shared<std::vector<Value>>(outer ? *outer : std::vector<Value>{});
            sc->insert(sc->end(), scope.begin(), scope.end());
            push(Value::object(newClass(u, in.a, base, sc)->object));
            break;
          }
          case 0x59: {  // getdescendants
            Name n = readName(in.a);
            Value obj = pop();
            push(xmlDescendants(*this, obj, n));
            break;
          }
          case 0x5A: {  // newcatch
            const AbcException& e = body.exceptions[std::size_t(in.a)];
            auto& t = u.catchTraits[(std::int64_t(info.body) << 32) | in.a];
            if (!t) {
              t = std::make_unique<Traits>();
              if (e.varName) {
                const AbcMultiname& mn = u.file.multinames[e.varName];
                Binding b;
                b.slot = 0;
                const int ns = mn.kind == MnKind::QName || mn.kind == MnKind::QNameA ? u.ns[mn.ns] : 0;
                t->map[Key{ns, u.strings[mn.name]}] = b;
                t->defaults.push_back(Value());
                t->types.push_back(SlotType::Any);
                t->classTypes.push_back(nullptr);
              }
            }
            auto o = ObjRef(new Object(cObject, Kind::Catch));
            track(o);
            o->traits = t.get();
            initSlots(*o, *t);
            push(Value::object(o));
            break;
          }
          case 0x5D: case 0x5E: case 0x5F: {  // findpropstrict, findproperty, finddef
            Name n = readName(in.a);
            push(findProp(n, in.op != 0x5E));
            break;
          }
          case 0x60: {  // getlex
            const AbcMultiname& mn = u.file.multinames[std::size_t(in.a)];
            if (mn.kind == MnKind::TypeName) {
              Class* c = typeClass(in.a);
              push(c ? Value::object(c->object) : Value());
              break;
            }
            Name n = readName(in.a);
            Value obj = findProp(n, true);
            push(getProperty(obj, n));
            break;
          }
          case 0x61: case 0x68: {  // setproperty, initproperty
            Value v = pop();
            Name n = readName(in.a);
            Value obj = pop();
            setProperty(obj, n, std::move(v), in.op == 0x68);
            break;
          }
          case 0x62: push(loc[std::size_t(in.a)]); break;
          case 0x63: loc[std::size_t(in.a)] = pop(); break;
          case 0x64:
            push(outer && !outer->empty() ? outer->front()
                 : scope.empty() ? Value::object(builtinGlobal) : scope.front());
            break;
          case 0x65: {
            const std::size_t index = std::uint8_t(in.a);  // the operand is an unsigned byte
            if (index >= scope.size()) verifyFault(*this, "a scope index is out of range");
            push(scope[index]);
            break;
          }
          case 0x66: {
            Name n = readName(in.a);
            Value obj = pop();
            push(getProperty(obj, n));
            break;
          }
          case 0x6A: {
            Name n = readName(in.a);
            Value obj = pop();
            push(Value::boolean(deleteProperty(obj, n)));
            break;
          }
          case 0x6C: { Value o = pop(); push(slotOf(o, in.a)); break; }
          case 0x6D: { Value v = pop(), o = pop(); slotStore(o, in.a, std::move(v)); break; }
          case 0x6E: {
            const Value g = outer && !outer->empty() ? outer->front() : scope.empty() ? Value() : scope.front();
            push(slotOf(g, in.a));
            break;
          }
          case 0x6F: {
            Value v = pop();
            const Value g = outer && !outer->empty() ? outer->front() : scope.empty() ? Value() : scope.front();
            slotStore(g, in.a, std::move(v));
            break;
          }
          case 0x70: { Value v = pop(); push(Value::string(toString(v))); break; }
          case 0x85: { Value v = pop(); push(v.isNullish() ? Value::null() : Value::string(toString(v))); break; }
          case 0x71: case 0x72: {
            QString s = toString(pop());
            s.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
            if (in.op == 0x72) s.replace(u'"', QStringLiteral("&quot;"));
            push(Value::string(s));
            break;
          }
          case 0x73: case 0x83: { Value& v = top(); if (v.t != Value::T::Int) { const std::int32_t x = toInt(v); v = Value::integer(x); } break; }
          case 0x74: case 0x88: { Value& v = top(); v = Value::number(double(toUint(v))); break; }
          case 0x75: case 0x84: { Value& v = top(); if (!v.isNumber()) v = Value::number(toNumber(v)); break; }
          case 0x76: case 0x81: { Value& v = top(); v = Value::boolean(toBoolean(v)); break; }
          case 0x77: {
            if (top().isNullish())
              throwError(QStringLiteral("TypeError"),
                         QStringLiteral("Cannot access a property or method of a null object reference."), 1009);
            break;
          }
          case 0x89: { Value& v = top(); if (v.isUndefined()) v = Value::null(); break; }
          case 0x82: break;
          case 0x80: {  // coerce
            Class* c = typeClass(in.a);
            Value& v = top();
            v = coerce(v, c ? (c->primitive != SlotType::Any ? c->primitive : SlotType::Object) : SlotType::Any, c);
            break;
          }
          case 0x86: {
            Class* c = typeClass(in.a);
            Value& v = top();
            if (!isType(v, c)) v = Value::null();
            break;
          }
          case 0x87: {
            Value t = pop();
            Value& v = top();
            if (!t.isObject() || t.o->kind != Kind::Class)
              throwError(QStringLiteral("TypeError"), QStringLiteral("The right side of as must be a class."), 1041);
            if (!isType(v, t.o->classInfo)) v = Value::null();
            break;
          }
          case 0xB2: {
            Class* c = typeClass(in.a);
            Value& v = top();
            v = Value::boolean(isType(v, c));
            break;
          }
          case 0xB3: {
            Value t = pop();
            Value& v = top();
            if (!t.isObject() || t.o->kind != Kind::Class)
              throwError(QStringLiteral("TypeError"), QStringLiteral("The right side of is must be a class."), 1041);
            v = Value::boolean(isType(v, t.o->classInfo));
            break;
          }
          case 0xB1: {  // instanceof
            Value t = pop(), v = pop();
            bool r = false;
            if (t.isObject() && t.o->kind == Kind::Class) {
              r = v.isObject() && isType(v, t.o->classInfo);
            } else if (t.isObject() && t.o->kind == Kind::Function) {
              const Value proto = get(t, QStringLiteral("prototype"));
              if (v.isObject() && proto.isObject())
                for (Object* p = v.o->proto.get(); p && !r; p = p->proto.get()) r = p == proto.o.get();
            } else {
              throwError(QStringLiteral("TypeError"), QStringLiteral("The right side of instanceof must be a class or function."), 1040);
            }
            push(Value::boolean(r));
            break;
          }
          case 0xB4: {  // in
            Value obj = pop(), nameV = pop();
            Name n;
            setRuntimeName(n, nameV);
            push(Value::boolean(hasProperty(obj, n)));
            break;
          }
          case 0x90: { Value& v = top(); v = Value::number(-toNumber(v)); break; }
          case 0x91: { Value& v = top(); v = v.t == Value::T::Int ? Value::number(double(v.i) + 1) : Value::number(toNumber(v) + 1); break; }
          case 0x93: { Value& v = top(); v = v.t == Value::T::Int ? Value::number(double(v.i) - 1) : Value::number(toNumber(v) - 1); break; }
          case 0x92: { Value& v = loc[std::size_t(in.a)]; v = Value::number(toNumber(v) + 1); break; }
          case 0x94: { Value& v = loc[std::size_t(in.a)]; v = Value::number(toNumber(v) - 1); break; }
          case 0xC0: { Value& v = top(); v = Value::integer(std::int32_t(std::uint32_t(toInt(v)) + 1u)); break; }
          case 0xC1: { Value& v = top(); v = Value::integer(std::int32_t(std::uint32_t(toInt(v)) - 1u)); break; }
          case 0xC2: {
            Value& v = loc[std::size_t(in.a)];
            if (v.t == Value::T::Int) v.i = std::int32_t(std::uint32_t(v.i) + 1u);
            else v = Value::integer(std::int32_t(std::uint32_t(toInt(v)) + 1u));
            break;
          }
          case 0xC3: { Value& v = loc[std::size_t(in.a)]; v = Value::integer(std::int32_t(std::uint32_t(toInt(v)) - 1u)); break; }
          case 0xC4: { Value& v = top(); v = Value::integer(std::int32_t(0u - std::uint32_t(toInt(v)))); break; }
          case 0x95: { Value& v = top(); v = Value::string(typeOf(v)); break; }
          case 0x96: { Value& v = top(); v = Value::boolean(!toBoolean(v)); break; }
          case 0x97: { Value& v = top(); v = Value::integer(~toInt(v)); break; }
          case 0xA0: {  // add
            Value b = pop();
            Value& a = top();
            if (a.t == Value::T::Int && b.t == Value::T::Int) {
              a = Value::number(double(a.i) + double(b.i));
            } else if (a.isNumber() && b.isNumber()) {
              a = Value::number(a.num() + b.num());
            } else {
              const Value pa = toPrimitive(a, false), pb = toPrimitive(b, false);
              if (pa.isString() || pb.isString()) a = Value::string(checkedConcat(toString(pa), toString(pb)));
              else a = Value::number(toNumber(pa) + toNumber(pb));
            }
            break;
          }
          case 0xA1: { Value b = pop(); Value& a = top(); a = Value::number(toNumber(a) - toNumber(b)); break; }
          case 0xA2: { Value b = pop(); Value& a = top(); a = Value::number(toNumber(a) * toNumber(b)); break; }
          case 0xA3: { Value b = pop(); Value& a = top(); a = Value::number(toNumber(a) / toNumber(b)); break; }
          case 0xA4: { Value b = pop(); Value& a = top(); a = Value::number(std::fmod(toNumber(a), toNumber(b))); break; }
          case 0xA5: { Value b = pop(); Value& a = top(); a = Value::integer(std::int32_t(std::uint32_t(toInt(a)) << (toUint(b) & 31))); break; }
          case 0xA6: { Value b = pop(); Value& a = top(); a = Value::integer(toInt(a) >> (toUint(b) & 31)); break; }
          case 0xA7: { Value b = pop(); Value& a = top(); a = Value::number(double(toUint(a) >> (toUint(b) & 31))); break; }
          case 0xA8: { Value b = pop(); Value& a = top(); a = Value::integer(toInt(a) & toInt(b)); break; }
          case 0xA9: { Value b = pop(); Value& a = top(); a = Value::integer(toInt(a) | toInt(b)); break; }
          case 0xAA: {
            if (st.size() >= 2 && st.back().t == Value::T::Int && st[st.size() - 2].t == Value::T::Int) {
              st[st.size() - 2].i ^= st.back().i;
              st.pop_back();
              break;
            }
            Value b = pop(); Value& a = top(); a = Value::integer(toInt(a) ^ toInt(b)); break;
          }
          case 0xAB: { Value b = pop(); Value& a = top(); a = Value::boolean(equals(a, b)); break; }
          case 0xAC: { Value b = pop(); Value& a = top(); a = Value::boolean(strictEquals(a, b)); break; }
          case 0xAD: { Value b = pop(); Value& a = top(); a = Value::boolean(lessThan(a, b) == 1); break; }
          case 0xAE: { Value b = pop(); Value& a = top(); a = Value::boolean(lessThan(b, a) == 0); break; }
          case 0xAF: { Value b = pop(); Value& a = top(); a = Value::boolean(lessThan(b, a) == 1); break; }
          case 0xB0: { Value b = pop(); Value& a = top(); a = Value::boolean(lessThan(a, b) == 0); break; }
          case 0xC5: {
            if (st.size() >= 2 && st.back().t == Value::T::Int && st[st.size() - 2].t == Value::T::Int) {
              Value& a = st[st.size() - 2];
              a.i = std::int32_t(std::uint32_t(a.i) + std::uint32_t(st.back().i));
              st.pop_back();
              break;
            }
            Value b = pop(); Value& a = top(); a = Value::integer(std::int32_t(std::uint32_t(toInt(a)) + std::uint32_t(toInt(b)))); break;
          }
          case 0xC6: { Value b = pop(); Value& a = top(); a = Value::integer(std::int32_t(std::uint32_t(toInt(a)) - std::uint32_t(toInt(b)))); break; }
          case 0xC7: {
            if (st.size() >= 2 && st.back().t == Value::T::Int && st[st.size() - 2].t == Value::T::Int) {
              Value& a = st[st.size() - 2];
              a.i = std::int32_t(std::uint32_t(a.i) * std::uint32_t(st.back().i));
              st.pop_back();
              break;
            }
            Value b = pop(); Value& a = top(); a = Value::integer(std::int32_t(std::uint32_t(toInt(a)) * std::uint32_t(toInt(b)))); break;
          }
          case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
            const std::size_t r = std::size_t(in.op - 0xD0);
            if (r >= loc.size()) verifyFault(*this, "a local register is out of range");
            if (st.size() >= stackCap) verifyFault(*this, "the operand stack overflows");
            const Value& l = loc[r];
            if (l.t == Value::T::Int) {
              st.emplace_back();
              st.back().t = Value::T::Int;
              st.back().i = l.i;
            } else {
              st.push_back(l);
            }
            break;
          }
          case 0xD4: case 0xD5: case 0xD6: case 0xD7: {
            const std::size_t r = std::size_t(in.op - 0xD4);
            if (r >= loc.size()) verifyFault(*this, "a local register is out of range");
            if (st.empty()) verifyFault(*this, "the operand stack underflows");
            Value& l = loc[r];
            if (st.back().t == Value::T::Int && l.t == Value::T::Int) l.i = st.back().i;
            else l = std::move(st.back());
            st.pop_back();
            break;
          }
          default:
            verifyFault(*this, "an instruction is not supported");
        }
      }
      return Value();
    } catch (Thrown& t) {
      const std::size_t at = pc == 0 ? 0 : pc - 1;
      bool handled = false;
      for (const AbcException& e : body.exceptions) {
        if (at < e.from || at >= e.to) continue;
        if (e.type) {
          Class* c = cachedClass(u, e.type);
          if (c && !isType(t.value, c)) continue;
        }
        st.clear();
        scope.clear();
        withScope.clear();
        st.push_back(std::move(t.value));
        pc = e.target;
        handled = true;
        break;
      }
      if (!handled) {
        if (faultWhere.isEmpty()) {
          const Instr& bad = code[at];
          faultWhere = (m.name.isEmpty() ? QStringLiteral("a function") : m.name) + QStringLiteral(", ") +
                       QString::fromLatin1(opcodeName(bad.op));
          const bool named = (bad.op >= 0x59 && bad.op <= 0x6A) || bad.op == 0x46 || bad.op == 0x4F ||
                             bad.op == 0x4A || bad.op == 0x04 || bad.op == 0x05 || bad.op == 0x80;
          if (named && bad.a > 0 && std::size_t(bad.a) < u.file.multinames.size())
            faultWhere += u' ' + u.strings[u.file.multinames[std::size_t(bad.a)].name];
        }
        throw;
      }
      faultWhere.clear();
    }
  }
}

}  // namespace movie::avm2
