// flash.utils.Proxy: a subclass answers in the flash_proxy namespace what its instances are
// asked and do not declare (get, set, call, has, delete, descendants, enumeration). The
// object model and the interpreter turn to proxyCall for those; Proxy's own methods say
// that the subclass did not override them.
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

const char* const kMethods[] = {"getProperty",    "setProperty",    "callProperty",  "hasProperty",
                                "deleteProperty", "getDescendants", "nextNameIndex", "nextName",
                                "nextValue",      "isAttribute"};

Value notOverridden(Vm& vm, const Value&, Args) {
  vm.throwError(
      QStringLiteral("flash.errors.IllegalOperationError"),
      QStringLiteral("The Proxy class does not implement this method. It must be overridden by a subclass."),
      2088);
}

}  // namespace

// The name a proxy method is given: a QName of the namespace and local name.
Value proxyName(Vm& vm, const Name& n) {
  auto q = vm.newObject(vm.cQName);
  q->text = n.anyName ? QStringLiteral("*") : n.name;
  int ns = n.nsCount ? n.nsp()[0] : 0;
  for (std::size_t i = 0; i < n.nsCount; ++i)
    if (n.nsp()[i] == 0) ns = 0;  // public, when the set holds it
  q->nsId = ns;
  q->text2 = vm.nsUri(ns);
  return Value::object(q);
}

Value proxyCall(Vm& vm, const Value& self, const QString& method, Args args) {
  Name n;
  n.oneNs = vm.flashProxyNs;
  n.name = method;
  const Binding* b = vm.findBinding(self.o->cls->instance, n);
  if (!b || b->k != Binding::K::Method) return Value();
  return vm.invoke(*b->method, self, args, b->method->scope);
}

void installProxy(Vm& vm) {
  vm.flashProxyNs =
      vm.internNs(NsKind::Namespace, QStringLiteral("http://www.adobe.com/2006/actionscript/flash/proxy"));
  vm.cProxy = vm.defineClass(QStringLiteral("flash.utils"), QStringLiteral("Proxy"), vm.cObject);
  vm.cProxy->isProxy = true;
  for (const char* name : kMethods) {
    auto m = std::make_shared<Method>();
    m->native = notOverridden;
    m->name = str(name);
    m->owner = vm.cProxy;
    Binding b;
    b.k = Binding::K::Method;
    b.method = std::move(m);
    vm.cProxy->instance.map[Key{vm.flashProxyNs, str(name)}] = b;
  }
  auto ns = vm.newObject(vm.cNamespace);
  ns->nsId = vm.flashProxyNs;
  ns->text = vm.nsUri(vm.flashProxyNs);
  vm.defineGlobal(QStringLiteral("flash.utils"), QStringLiteral("flash_proxy"), Value::object(ns));
}

}  // namespace movie::avm2
