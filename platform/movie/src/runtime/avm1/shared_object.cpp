// SharedObject.getLocal: data a movie keeps between sessions, one file per name in the folder
// the host gives the movie. A name becomes a file name with every character outside
// [A-Za-z0-9_.-] escaped, so no name can reach outside that folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <set>
// Qt's `slots` keyword would rename the script objects' own member of that name.
#undef slots

#include "../display_object.h"
#include "loading_classes.h"
#include "url_vars.h"
#include "vm.h"

namespace movie::avm1 {

namespace {

constexpr qint64 kMaxSharedObjectBytes = qint64{1} << 20;  // one object's file
constexpr std::size_t kMaxNameBytes = 100;
constexpr int kMaxDataDepth = 64;

bool validName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  // The characters the reference does not allow in a name.
  for (unsigned char c : name)
    if (c < 0x20 || std::string_view("~%&\\;:\"',<>?# ").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

QString fileOf(const std::string& folder, const std::string& name) {
  return QString::fromStdString(folder) + QLatin1Char('/') + QString::fromStdString(urlEscape(name)) +
         QStringLiteral(".sol");
}

// Values as tagged JSON: numbers, strings, booleans and null as themselves; the rest in an
// object of one key ("u" undefined, "n" a number JSON cannot hold, "a" array, "o" object).
QJsonValue toJson(Vm& vm, const Value& v, int depth, std::set<const Object*>& seen) {
  switch (v.type()) {
    case Value::Type::Undefined:
      return QJsonObject{{"u", true}};
    case Value::Type::Null:
      return QJsonValue::Null;
    case Value::Type::Bool:
      return vm.toBool(v);
    case Value::Type::Number: {
      const double d = v.rawNumber();
      if (std::isfinite(d)) return d;
      return QJsonObject{{"n", std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity"}};
    }
    case Value::Type::String:
      return QString::fromStdString(v.rawString());
    case Value::Type::Clip:
      return QJsonObject{{"u", true}};  // clips do not outlive the movie
    case Value::Type::Object:
      break;
  }
  const Object* o = v.object().get();
  if (!o || o->isFunction() || depth > kMaxDataDepth || !seen.insert(o).second)
    return QJsonObject{{"u", true}};
  vm.spend(1 + o->elements.size() + o->slots.size());
  QJsonValue out;
  if (o->isArray) {
    QJsonArray a;
    for (const Value& e : o->elements) a.append(toJson(vm, e, depth + 1, seen));
    out = QJsonObject{{"a", a}};
  } else {
    QJsonObject m;
    for (const auto& slot : o->slots) {
      if (slot.value.isObject() && slot.value.object() && slot.value.object()->isFunction()) continue;
      if (slot.name == "__constructor__" || slot.name == "__proto__") continue;
      m.insert(QString::fromStdString(slot.name), toJson(vm, slot.value, depth + 1, seen));
    }
    out = QJsonObject{{"o", m}};
  }
  seen.erase(o);
  return out;
}

Value fromJson(Vm& vm, const QJsonValue& j, int depth) {
  if (j.isNull()) return Value::null();
  if (j.isBool()) return Value(j.toBool());
  if (j.isDouble()) return Value(j.toDouble());
  if (j.isString()) return vm.makeString(j.toString().toStdString());
  if (!j.isObject() || depth > kMaxDataDepth || vm.heapFull()) return Value();
  const QJsonObject o = j.toObject();
  if (o.contains("n")) {
    const QString n = o.value("n").toString();
    return Value(n == "Infinity" ? INFINITY : n == "-Infinity" ? -INFINITY : NAN);
  }
  if (o.contains("a")) {
    std::vector<Value> els;
    const QJsonArray a = o.value("a").toArray();
    if (!vm.arrayFits(static_cast<std::size_t>(a.size()))) return Value();
    for (const QJsonValue& e : a) els.push_back(fromJson(vm, e, depth + 1));
    return Value(vm.newArray(std::move(els)));
  }
  if (o.contains("o")) {
    auto obj = vm.newObject();
    const QJsonObject m = o.value("o").toObject();
    for (auto it = m.begin(); it != m.end(); ++it)
      vm.setMember(Value(obj), it.key().toStdString(), fromJson(vm, it.value(), depth + 1));
    return Value(obj);
  }
  return Value();
}

QByteArray serialize(Vm& vm, const Value& data) {
  std::set<const Object*> seen;
  return QJsonDocument(QJsonArray{toJson(vm, data, 0, seen)}).toJson(QJsonDocument::Compact);
}

// Writes one object's data; false when there is no folder, the data is too large or the
// write fails.
bool writeData(Vm& vm, const std::string& folder, const std::string& name, const Value& data) {
  if (folder.empty()) return false;
  const QByteArray bytes = serialize(vm, data);
  if (bytes.size() > kMaxSharedObjectBytes) {
    vm.warnOnce("shared object too large", "movie: a SharedObject holds more than 1 MiB; not written");
    return false;
  }
  const QString dir = QString::fromStdString(folder);
  if (!QDir().mkpath(dir)) return false;
  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QSaveFile f(fileOf(folder, name));
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(bytes);
  return f.commit();
}

Value readData(Vm& vm, const std::string& folder, const std::string& name) {
  if (folder.empty()) return Value();
  QFile f(fileOf(folder, name));
  if (!QFileInfo(f.fileName()).isFile() || f.size() > kMaxSharedObjectBytes || !f.open(QIODevice::ReadOnly))
    return Value();
  const QJsonDocument doc = QJsonDocument::fromJson(f.read(kMaxSharedObjectBytes));
  if (!doc.isArray() || doc.array().isEmpty()) return Value();
  return fromJson(vm, doc.array().at(0), 0);
}

}  // namespace

void installSharedObject(Vm& vm) {
  auto proto =
      defineClass(vm, "SharedObject", [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  const Value ctor = vm.getMember(Value(vm.global()), "SharedObject");
  std::weak_ptr<Object> weakProto = proto;
  vm.setMember(
      ctor, "getLocal", Value(vm.newFunction([weakProto](Vm& v, const Value&, std::vector<Value>& a) {
        const std::string name = v.toString(argAt(a, 0));
        if (!validName(name)) return Value::null();
        auto& host = v.host();
        if (auto it = v.sharedObjects.find(name); it != v.sharedObjects.end()) return Value(it->second);
        if (v.sharedObjects.size() >= 256) {
          v.warnOnce("too many shared objects", "movie: more than 256 SharedObjects; no more are made");
          return Value::null();
        }
        auto so = v.newObject();
        if (auto p = weakProto.lock()) so->proto = p;
        Value data = readData(v, host.storageFolder(), name);
        if (!data.isObject() || data.object()->isArray) data = Value(v.newObject());
        v.setMember(Value(so), "data", data);
        v.sharedObjects.emplace(name, so);
        return Value(so);
      })));
  auto nameOf = [](Vm& v, const Value& self) -> std::string {
    for (const auto& [name, obj] : v.sharedObjects)
      if (self.isObject() && obj == self.object()) return name;
    return {};
  };
  defineMethod(vm, proto, "flush", [nameOf](Vm& v, const Value& self, std::vector<Value>&) {
    const std::string name = nameOf(v, self);
    if (name.empty()) return Value(false);
    return Value(writeData(v, v.host().storageFolder(), name, v.getMember(self, "data")));
  });
  defineMethod(vm, proto, "clear", [nameOf](Vm& v, const Value& self, std::vector<Value>&) {
    const std::string name = nameOf(v, self);
    if (name.empty()) return Value();
    v.setMember(self, "data", Value(v.newObject()));
    if (!v.host().storageFolder().empty()) QFile::remove(fileOf(v.host().storageFolder(), name));
    return Value();
  });
  defineMethod(vm, proto, "getSize", [](Vm& v, const Value& self, std::vector<Value>&) {
    return Value(static_cast<double>(serialize(v, v.getMember(self, "data")).size()));
  });
}

}  // namespace movie::avm1

namespace movie::avm1 {

void flushSharedObjects(Vm& vm) {
  const std::string folder = vm.host().storageFolder();
  if (folder.empty()) return;
  // The stored value itself: a getter the movie put on `data` does not run at the end.
  for (const auto& [name, so] : vm.sharedObjects)
    if (const Value* data = so->findOwn(vm.key("data"))) writeData(vm, folder, name, *data);
}

}  // namespace movie::avm1
