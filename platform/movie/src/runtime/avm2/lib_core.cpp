// The top level of the core library: Object, Class, Function, Namespace, QName, Boolean,
// Error and its subclasses, and the global functions.
#include <QByteArray>
#include <QUrl>
#include <cmath>

#include "../script_host.h"
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

// Classes and functions are tested first because they have their own text. A class object gives
// "[class Foo]", while an instance of Foo gives "[object Foo]".
Value objectToString(Vm& vm, const Value& self, Args) {
  if (self.isObject() && self.o->kind == Kind::Class)
    return Value::string(QStringLiteral("[class %1]").arg(self.o->classInfo->name));
  if (self.isObject() && self.o->kind == Kind::Function)
    return Value::string(QStringLiteral("function Function() {}"));
  Class* c = vm.classOf(self);
  return Value::string(QStringLiteral("[object %1]").arg(c ? c->name : QStringLiteral("Object")));
}

Value hasOwnProperty(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value::boolean(vm.hasProperty(self, vm.pub(vm.toString(arg(a, 0)))));
  const Name n = vm.pub(vm.toString(arg(a, 0)));
  Object& o = *self.o;
  // An index into a list is answered from the length alone: with 3 elements, "2" is present and
  // "3" is not, and the search does not go on to the named properties.
  if ((o.kind == Kind::Array || o.kind == Kind::Vector) && n.index >= 0)
    return Value::boolean(std::size_t(n.index) < o.elems.size());
  // Looks at the object's own dynamic properties first and then at the declared members. The
  // prototype chain is not searched here, so an inherited dynamic property does not count.
  if (o.dyn.find(n.name)) return Value::boolean(true);
  // An object with its own traits is described by those; others use the instance members of their
  // class. The lookup key has 0 as its namespace, so members declared under other namespaces are
  // not found.
  const Traits& t = o.traits ? *o.traits : o.cls->instance;
  return Value::boolean(t.map.contains(Key{0, n.name}));
}

Value functionCall(Vm& vm, const Value& self, Args a) {
  // The first argument becomes this and the rest are passed on: f.call(obj, 1, 2) calls f with 1
  // and 2. The size test is needed because subspan(1) on an empty span is undefined.
  return vm.call(self, arg(a, 0), a.size() > 1 ? a.subspan(1) : Args{});
}

Value functionApply(Vm& vm, const Value& self, Args a) {
  const Value list = arg(a, 1);
  std::vector<Value> args;
  // The elements are copied, so the called function may change the array without disturbing its
  // own arguments. A second argument that is not a list means a call with no arguments.
  if (list.isObject() && (list.o->kind == Kind::Array || list.o->kind == Kind::Vector)) args = list.o->elems;
  return vm.call(self, arg(a, 0), args);
}

Value functionLength(Vm& vm, const Value& self, Args) {
  // Functions without a compiled method behind them, such as natives, report 0. Otherwise the
  // count is that of the parameter types in the method's record in its unit.
  if (!self.isObject() || !self.o->method || !self.o->method->unit) return Value::integer(0);
  const Method& m = *self.o->method;
  return Value::integer(std::int32_t(m.unit->file.methods[std::size_t(m.index)].paramTypes.size()));
}

Value errorInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  // The fields are plain dynamic properties, which errorToString reads back by name, so a script
  // that assigns message or name later changes the printed text.
  self.o->dyn.set(QStringLiteral("message"),
                  Value::string(a.empty() || a[0].isUndefined() ? QString() : vm.toString(a[0])));
  // The name comes from the object's actual class, so a RangeError says "RangeError" although it
  // shares this initializer's code with Error.
  self.o->dyn.set(QStringLiteral("name"), Value::string(self.o->cls->name));
  self.o->dyn.set(QStringLiteral("errorID"), Value::integer(a.size() > 1 ? vm.toInt(a[1]) : 0));
  return Value();
}

Value errorToString(Vm& vm, const Value& self, Args) {
  const QString name = vm.toString(vm.get(self, QStringLiteral("name")));
  const QString message = vm.toString(vm.get(self, QStringLiteral("message")));
  // Without a message there is no colon either: "RangeError" alone, otherwise "RangeError: text".
  return Value::string(message.isEmpty() ? name : name + QStringLiteral(": ") + message);
}

Value trace(Vm& vm, const Value&, Args a) {
  QString line;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Arguments are separated by one space and reach the host as a single line, so trace("a", 1)
    // sends "a 1".
    if (i) line += u' ';
    line += vm.toString(a[i]);
  }
  vm.host.trace(line.toStdString());
  return Value();
}

Value isNaNFn(Vm& vm, const Value&, Args a) { return Value::boolean(std::isnan(vm.toNumber(arg(a, 0)))); }
Value isFiniteFn(Vm& vm, const Value&, Args a) {
  return Value::boolean(std::isfinite(vm.toNumber(arg(a, 0))));
}

// Reads the longest run of valid digits at the start and ignores the rest: "12px" gives 12. The
// order is blanks, sign, hex prefix, digits, so "-0x10" gives -16.
Value parseIntFn(Vm& vm, const Value&, Args a) {
  QString s = vm.toString(arg(a, 0)).trimmed();
  int radix = a.size() > 1 ? vm.toInt(a[1]) : 0;
  bool neg = false;
  if (s.startsWith(u'-') || s.startsWith(u'+')) {
    neg = s[0] == u'-';
    s = s.mid(1);
  }
  // The prefix is dropped for radix 16 as well as for an unset radix. Without that, "0x1F" with
  // radix 16 would stop at the x and give 0 instead of 31.
  if ((radix == 0 || radix == 16) &&
      (s.startsWith(QStringLiteral("0x")) || s.startsWith(QStringLiteral("0X")))) {
    s = s.mid(2);
    radix = 16;
  }
  if (radix == 0) radix = 10;
  // Comes after the default has been filled in, so a radix of 0 is valid and 1 or 37 gives NaN.
  if (radix < 2 || radix > 36) return Value::real(std::nan(""));
  double v = 0;
  int digits = 0;
  for (QChar c : s) {
    // Letters continue after 9, with a or A as 10. Anything else gets 99, which is above every
    // radix and ends the number.
    int d = c.isDigit() ? c.unicode() - u'0' : c.isLetter() ? (c.toLower().unicode() - u'a' + 10) : 99;
    // The test for codes above 127 is needed because isDigit and isLetter also accept characters
    // of other scripts, for which the subtraction above gives no usable digit.
    if (c.unicode() > 127 || d >= radix) break;
    // The value is built up as a double, so a long input loses precision but does not overflow an
    // integer. For "1F" in radix 16 it goes 1, then 1 * 16 + 15 = 31.
    v = v * radix + d;
    ++digits;
  }
  // Tells "no digits" from a real zero: "" and "0x" give NaN, while "0" gives 0.
  if (!digits) return Value::real(std::nan(""));
  return Value::number(neg ? -v : v);
}

// Scans for the end of the longest prefix that looks like a decimal number and converts only that
// part. "1.2.3" stops at the second dot and gives 1.2.
Value parseFloatFn(Vm& vm, const Value&, Args a) {
  const QString s = vm.toString(arg(a, 0)).trimmed();
  int end = 0;
  if (end < s.size() && (s[end] == u'-' || s[end] == u'+')) ++end;
  // Handled before the scan, which knows only digits. Text after the word is ignored, and s[0]
  // exists because the match proves that the string is not empty.
  if (s.mid(end).startsWith(QStringLiteral("Infinity")))
    return Value::real(s[0] == u'-' ? -INFINITY : INFINITY);
  bool dot = false, exp = false, any = false;
  for (; end < s.size(); ++end) {
    const QChar c = s[end];
    if (c.isDigit() && c.unicode() < 128) {
      any = true;
      continue;
    }
    if (c == u'.' && !dot && !exp) {
      dot = true;
      continue;
    }
    // The exponent letter is accepted only when a digit follows, with or without a sign. "1.5e3x"
    // gives 1500, while "2e+" is cut before the e and gives 2.
    if ((c == u'e' || c == u'E') && any && !exp && end + 1 < s.size()) {
      int k = end + 1;
      if (s[k] == u'+' || s[k] == u'-') ++k;
      if (k < s.size() && s[k].isDigit()) {
        exp = true;
        // Moves to the first exponent digit, and the loop's own increment then steps past it.
        end = k;
        continue;
      }
    }
    break;
  }
  // A sign or a dot alone is not a number, so "-" and "." give NaN.
  if (!any) return Value::real(std::nan(""));
  return Value::number(Vm::stringToNumber(s.left(end)));
}

Value uriFn(Vm& vm, const Value&, Args a, bool encode, bool component) {
  const QString s = vm.toString(arg(a, 0));
  if (encode) {
    // Letters and digits are left alone by Qt in any case; keep lists the further characters to
    // leave. The component form also escapes the URI separators: "a/b" becomes "a%2Fb", while the
    // other form keeps it.
    const QByteArray keep = component ? QByteArray("-_.!~*'()") : QByteArray("-_.!~*'();/?:@&=+$,#");
    return Value::string(QString::fromLatin1(QUrl::toPercentEncoding(s, keep)));
  }
  return Value::string(QUrl::fromPercentEncoding(s.toUtf8()));
}
Value encodeURIFn(Vm& vm, const Value& s, Args a) { return uriFn(vm, s, a, true, false); }
Value encodeURIComponentFn(Vm& vm, const Value& s, Args a) { return uriFn(vm, s, a, true, true); }
Value decodeURIFn(Vm& vm, const Value& s, Args a) { return uriFn(vm, s, a, false, false); }
Value escapeFn(Vm& vm, const Value&, Args a) {
  return Value::string(QString::fromLatin1(QUrl::toPercentEncoding(vm.toString(arg(a, 0)), "@-_.*+/")));
}

QString qualifiedName(Vm& vm, const Value& v) {
  if (v.isNull()) return QStringLiteral("null");
  if (v.isUndefined()) return QStringLiteral("void");
  // A class object is reported as the class it stands for, not as Class.
  if (v.isObject() && v.o->kind == Kind::Class) return v.o->classInfo->qualified();
  // A value with the Number tag gets its name here and does not reach classOf.
  if (v.t == Value::T::Number) return QStringLiteral("Number");
  Class* c = vm.classOf(v);
  return c ? c->qualified() : QStringLiteral("Object");
}

Value getQualifiedClassName(Vm& vm, const Value&, Args a) {
  return Value::string(qualifiedName(vm, arg(a, 0)));
}

Value getQualifiedSuperclassName(Vm& vm, const Value&, Args a) {
  const Value v = arg(a, 0);
  // A class object is asked for its own base and any other value for the base of its class. A
  // class without a base, such as Object, gives null.
  Class* c = v.isObject() && v.o->kind == Kind::Class ? v.o->classInfo : vm.classOf(v);
  if (!c || !c->base) return Value::null();
  return Value::string(c->base->qualified());
}

Value getDefinitionByName(Vm& vm, const Value&, Args a) {
  const QString name = vm.toString(arg(a, 0));
  if (Class* c = vm.findClass(name)) return Value::object(c->object);
  // Nothing is returned after this call, so the function relies on throwError not returning.
  vm.throwError(QStringLiteral("ReferenceError"), QStringLiteral("Variable %1 is not defined.").arg(name),
                1065);
}

Value describeType(Vm& vm, const Value&, Args a) {
  const Value v = arg(a, 0);
  const QString name = qualifiedName(vm, v);
  Class* c = v.isObject() && v.o->kind == Kind::Class ? v.o->classInfo : vm.classOf(v);
  QString base = c && c->base ? c->base->qualified() : QString();
  return Value::string(QStringLiteral("<type name=\"%1\" base=\"%2\"/>").arg(name, base));
}

Value getTimer(Vm& vm, const Value&, Args) { return Value::integer(std::int32_t(vm.host.clockMs())); }

Value setTimer(Vm& vm, const Value&, Args a, bool repeat) {
  const Value fn = arg(a, 0);
  // The callback is checked when the timer is set, so a wrong argument fails in the caller's code
  // and not later when the timer is due.
  if (!fn.isObject() || fn.o->kind != Kind::Function)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("A function was expected."), 1034);
  std::vector<Value> extra;
  // Arguments after the delay belong to the callback: setTimeout(f, 100, 1, 2) stores 1 and 2 with
  // the timer. The returned number is what clearTimerFn expects.
  for (std::size_t i = 2; i < a.size(); ++i) extra.push_back(a[i]);
  return Value::integer(vm.addTimer(fn, std::move(extra), vm.toNumber(arg(a, 1)), repeat));
}
Value setTimeoutFn(Vm& vm, const Value& s, Args a) { return setTimer(vm, s, a, false); }
Value setIntervalFn(Vm& vm, const Value& s, Args a) { return setTimer(vm, s, a, true); }
Value clearTimerFn(Vm& vm, const Value&, Args a) {
  vm.removeTimer(vm.toInt(arg(a, 0)));
  return Value();
}

Value namespaceUri(Vm&, const Value& self, Args) {
  return self.isObject() ? Value::string(self.o->text) : Value();
}

Value booleanCall(Vm& vm, const Value&, Args a) { return Value::boolean(vm.toBoolean(arg(a, 0))); }
Value booleanToString(Vm& vm, const Value& self, Args) { return Value::string(vm.toString(self)); }
Value identity(Vm&, const Value& self, Args) { return self; }

Value objectCall(Vm& vm, const Value&, Args a) {
  const Value v = arg(a, 0);
  // Null and undefined give a new plain object, and any other value is returned unchanged. This
  // also serves as Object's constructor, so new Object(5) is just 5.
  if (v.isNullish()) return Value::object(vm.newPlain());
  return v;
}

Value classPrototype(Vm&, const Value& self, Args) {
  if (!self.isObject() || self.o->kind != Kind::Class || !self.o->classInfo->prototype) return Value::null();
  return Value::object(self.o->classInfo->prototype);
}

}  // namespace

// Builds the built-in classes in order of dependence. Object and Class come first, because the
// other classes use them as base or as the class of their class object, and the larger groups are
// installed at the end.
void Vm::installLibrary() {
  cObject = defineClass(QString(), QStringLiteral("Object"), nullptr, Kind::Plain, false);
  cClass = defineClass(QString(), QStringLiteral("Class"), cObject, Kind::Class, false);
  // The first two were made before their own classes existed.
  for (Class* c : {cObject, cClass}) {
    // cClass was still null while these two were being defined, so the class of their class
    // objects, and a prototype if there is none, are filled in here.
    c->object->cls = cClass;
    if (!c->prototype) c->prototype = ObjRef(new Object(cObject, Kind::Plain));
  }
  // Links the two prototypes by hand, so that a lookup on Class's prototype goes on to Object's.
  cClass->prototype->proto = cObject->prototype;
  cObject->call = objectCall;
  cObject->construct = objectCall;
  // This assignment replaces all instance members of Class, so it must stay ahead of the prototype
  // accessor below or it would wipe it out.
  cClass->instance = cObject->instance;
  defineAccessor(cClass, QStringLiteral("prototype"), classPrototype, nullptr);

  builtinGlobal = ObjRef(new Object(cObject, Kind::Global));

  cFunction = defineClass(QString(), QStringLiteral("Function"), cObject, Kind::Function, false);
  defineMethod(cFunction, QStringLiteral("call"), functionCall);
  defineMethod(cFunction, QStringLiteral("apply"), functionApply);
  defineAccessor(cFunction, QStringLiteral("length"), functionLength, nullptr);
  // Object's methods live on its prototype, where a movie may replace them.
  struct {
    const char* name;
    NativeFn fn;
  } objectMethods[] = {
      {"toString", objectToString},
      {"toLocaleString", objectToString},
      {"valueOf", identity},
      {"hasOwnProperty", hasOwnProperty},
      {"propertyIsEnumerable", hasOwnProperty},
      {"isPrototypeOf", [](Vm&, const Value&, Args) { return Value::boolean(false); }},
      {"setPropertyIsEnumerable", [](Vm&, const Value&, Args) { return Value(); }},
  };
  for (auto& m : objectMethods)
    cObject->prototype->dyn.set(str(m.name), Value::object(nativeFunction(str(m.name), m.fn)));

  cNamespace = defineClass(QString(), QStringLiteral("Namespace"), cObject, Kind::Namespace);
  defineAccessor(cNamespace, QStringLiteral("uri"), namespaceUri, nullptr);
  defineAccessor(
      cNamespace, QStringLiteral("prefix"),
      [](Vm&, const Value& s, Args) {
        // A namespace made from a uri alone has no known prefix (undefined), the empty uri "".
        if (!s.isObject()) return Value();
        // The null and the empty QString mean different things here: null is "prefix unknown",
        // empty is a known empty prefix. Code that sets text2 must keep that difference.
        return s.o->text2.isNull() && !s.o->text.isEmpty()
                   ? Value()
                   : Value::string(s.o->text2.isNull() ? QString() : s.o->text2);
      },
      nullptr);
  defineMethod(cNamespace, QStringLiteral("toString"), namespaceUri);
  defineMethod(cNamespace, QStringLiteral("valueOf"), namespaceUri);
  // Namespace(uri), Namespace(prefix, uri); a Namespace or QName argument gives its uri.
  cNamespace->construct = [](Vm& vm, const Value&, Args a) {
    // A Namespace keeps its uri in text and its prefix in text2, but a QName keeps its local name
    // in text and its uri in text2. That is why the two branches below read different fields.
    auto ns = vm.newObject(vm.cNamespace);
    const Value u = arg(a, a.size() > 1 ? 1 : 0);
    if (u.isObject() && u.o->kind == Kind::Namespace) {
      ns->text = u.o->text;
      ns->text2 = u.o->text2;
    } else if (u.isObject() && u.o->kind == Kind::QName) {
      ns->text = u.o->text2;
    } else {
      ns->text = u.isUndefined() ? QString() : vm.toString(u);
    }
    // An explicit prefix replaces one copied from a Namespace argument, and an undefined prefix
    // becomes the null string. With one argument and an empty uri, the prefix is set to the empty,
    // not null, string.
    if (a.size() > 1)
      ns->text2 = arg(a, 0).isUndefined() ? QString() : vm.toString(arg(a, 0));
    else if (ns->text.isEmpty())
      ns->text2 = QStringLiteral("");
    // Must come after text has its final value. The id is asked for by kind and uri only, so the
    // prefix plays no part in it.
    ns->nsId = vm.internNs(NsKind::Namespace, ns->text);
    return Value::object(ns);
  };
  cQName = defineClass(QString(), QStringLiteral("QName"), cObject, Kind::QName);
  cQName->construct = [](Vm& vm, const Value&, Args a) {
    auto q = vm.newObject(vm.cQName);
    const Value ns = a.size() > 1 ? a[0] : Value();
    // With two arguments the name is the second and the namespace the first; with one argument it
    // is the name.
    q->text = vm.toString(arg(a, a.size() > 1 ? 1 : 0));
    // A Namespace object gives its uri, undefined gives no uri, and any other value is used as the
    // uri text itself.
    q->text2 = ns.isObject() && ns.o->kind == Kind::Namespace ? ns.o->text
               : ns.isUndefined()                             ? QString()
                                                              : vm.toString(ns);
    q->nsId = vm.internNs(NsKind::Namespace, q->text2);
    return Value::object(q);
  };
  defineAccessor(
      cQName, QStringLiteral("localName"), [](Vm&, const Value& s, Args) { return Value::string(s.o->text); },
      nullptr);
  defineAccessor(
      cQName, QStringLiteral("uri"), [](Vm&, const Value& s, Args) { return Value::string(s.o->text2); },
      nullptr);
  defineMethod(cQName, QStringLiteral("toString"), [](Vm&, const Value& s, Args) {
    // Without a uri only the local name is shown, otherwise the form is "uri::name".
    return Value::string(s.o->text2.isEmpty() ? s.o->text : s.o->text2 + QStringLiteral("::") + s.o->text);
  });

  cBoolean = defineClass(QString(), QStringLiteral("Boolean"), cObject);
  // This also gives Vector.<Boolean> its element type, since vectorConstruct reads primitive; its
  // new slots therefore hold false.
  cBoolean->primitive = SlotType::Boolean;
  cBoolean->call = booleanCall;
  // The constructor is the conversion function too, so new Boolean(x) gives a plain boolean value
  // and not an object.
  cBoolean->construct = booleanCall;
  defineMethod(cBoolean, QStringLiteral("toString"), booleanToString);
  defineMethod(cBoolean, QStringLiteral("valueOf"), identity);

  cError = defineClass(QString(), QStringLiteral("Error"), cObject, Kind::Error, false);
  // The initializer is a Method with only its native function and owner set. It has no unit, and
  // functionLength tests for exactly that before it reads a method record.
  cError->iinit = std::make_shared<Method>();
  cError->iinit->native = errorInit;
  cError->iinit->owner = cError;
  defineMethod(cError, QStringLiteral("toString"), errorToString);
  // The error's first line and no frames: a null here breaks compiled code that reads the
  // trace unconditionally (every haxe exception does), so the header line stands in.
  defineMethod(cError, QStringLiteral("getStackTrace"), errorToString);
  // Calling an error class without new still builds an instance. The class comes from the cls
  // argument, which lets the subclasses below share this function and still create their own type.
  cError->call = [](Vm& vm, const Value& cls, Args a) { return vm.constructClass(cls.o->classInfo, a); };
  for (const char* name : {"DefinitionError", "EvalError", "RangeError", "ReferenceError", "SecurityError",
                           "SyntaxError", "TypeError", "URIError", "VerifyError", "ArgumentError"}) {
    Class* c = defineClass(QString(), str(name), cError, Kind::Error, false);
    c->call = cError->call;
  }
  for (const char* name : {"IOError", "EOFError", "IllegalOperationError", "MemoryError",
                           "ScriptTimeoutError", "StackOverflowError", "InvalidSWFError"}) {
    Class* c = defineClass(QStringLiteral("flash.errors"), str(name), cError, Kind::Error, false);
    c->call = cError->call;
  }

  defineGlobalFunction(QString(), QStringLiteral("trace"), trace);
  defineGlobalFunction(QString(), QStringLiteral("isNaN"), isNaNFn);
  defineGlobalFunction(QString(), QStringLiteral("isFinite"), isFiniteFn);
  defineGlobalFunction(QString(), QStringLiteral("parseInt"), parseIntFn);
  defineGlobalFunction(QString(), QStringLiteral("parseFloat"), parseFloatFn);
  defineGlobalFunction(QString(), QStringLiteral("encodeURI"), encodeURIFn);
  defineGlobalFunction(QString(), QStringLiteral("encodeURIComponent"), encodeURIComponentFn);
  defineGlobalFunction(QString(), QStringLiteral("decodeURI"), decodeURIFn);
  defineGlobalFunction(QString(), QStringLiteral("decodeURIComponent"), decodeURIFn);
  defineGlobalFunction(QString(), QStringLiteral("escape"), escapeFn);
  defineGlobalFunction(QString(), QStringLiteral("unescape"), decodeURIFn);
  defineGlobal(QString(), QStringLiteral("NaN"), Value::real(std::nan("")));
  defineGlobal(QString(), QStringLiteral("Infinity"), Value::real(INFINITY));
  defineGlobal(QString(), QStringLiteral("undefined"), Value());
  const QString utils = QStringLiteral("flash.utils");
  defineGlobalFunction(utils, QStringLiteral("getTimer"), getTimer);
  defineGlobalFunction(utils, QStringLiteral("getQualifiedClassName"), getQualifiedClassName);
  defineGlobalFunction(utils, QStringLiteral("getQualifiedSuperclassName"), getQualifiedSuperclassName);
  defineGlobalFunction(utils, QStringLiteral("getDefinitionByName"), getDefinitionByName);
  defineGlobalFunction(utils, QStringLiteral("describeType"), describeType);
  defineGlobalFunction(utils, QStringLiteral("setTimeout"), setTimeoutFn);
  defineGlobalFunction(utils, QStringLiteral("setInterval"), setIntervalFn);
  // Both clear functions are the same native, because timeouts and intervals get their ids from
  // the same addTimer call. Either one can therefore stop either kind.
  defineGlobalFunction(utils, QStringLiteral("clearTimeout"), clearTimerFn);
  defineGlobalFunction(utils, QStringLiteral("clearInterval"), clearTimerFn);

  installCore();
  // Needs cInt, cUint, cNumber and cString to be set already, since it passes them to vectorClass.
  // Keep this in mind when changing the order of these calls.
  installCollections();
  installText();
  installFlash();
}

}  // namespace movie::avm2
