// flash.net for ActionScript 3: URLLoader (text, binary, variables), URLVariables,
// URLRequestMethod, URLLoaderDataFormat and SharedObject; and what the loading and media
// classes share: the engine's media state, events put off to the next tick.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>
#include <cmath>
#include <set>
#include <unordered_map>

#include "../script_host.h"
#include "display.h"
#include "library.h"
#include "media.h"

namespace movie::avm2 {
using namespace lib;

namespace media {

namespace {
// One State for each Vm, keyed by its address. endMedia() has to erase the entry, or a later Vm at
// the same address would inherit it.
std::unordered_map<const Vm*, std::unique_ptr<State>>& states() {
  static std::unordered_map<const Vm*, std::unique_ptr<State>> all;
  return all;
}
}  // namespace

// Creates the state at first use. The reference holds until endMedia(), even as other Vms add
// theirs, because each State is allocated on its own.
State& state(Vm& vm) {
  auto& slot = states()[&vm];
  if (!slot) slot = std::make_unique<State>();
  return *slot;
}

// Takes native work out of the script's budget, at one unit per eight steps plus one: 100 steps
// cost 13. Even an empty job costs something, so endless small calls still run out.
void charge(Vm& vm, std::size_t steps) {
  std::size_t& b = vm.budgetRef();
  const std::size_t cost = steps / 8 + 1;
  // Tested before the subtraction because the budget is unsigned and would wrap round to a huge
  // one.
  if (b < cost) vm.abort();
  b -= cost;
}

// Queues work for the next tick; past the limit, new entries are dropped without notice to the
// caller.
void later(Vm& vm, std::function<void()> f) {
  auto& q = state(vm).later;
  // A movie that asks for thousands of failing loads in one frame gets the first ones.
  if (q.size() < 4096) q.push_back(std::move(f));
}

// Runs code that may call event handlers from outside a script call. A script error is reported as
// uncaught and a spent budget logged, so neither leaves through the host's callback; once the Vm
// is exhausted nothing runs.
void guarded(Vm& vm, const std::function<void()>& f) {
  if (vm.exhausted()) return;
  try {
    f();
  } catch (const Thrown& t) {
    vm.reportUncaught(t.value);
  } catch (const Abort&) {
    qWarning("movie script (AS3): a load's event handlers ran too long and were stopped");
  }
}

ObjRef event(Vm& vm, const QString& cls, const QString& type,
             std::initializer_list<std::pair<const char*, Value>> props) {
  Class* c = vm.findClass(cls);
  // A class that is missing, or that a movie defined under this name without extending Event, is
  // replaced by plain Event, so dispatching still gets a real event.
  if (!c || !c->isSubclassOf(vm.cEvent)) c = vm.cEvent;
  auto ev = vm.newObject(c);
  // The event's type lives in the object's text field, not among its dynamic properties.
  ev->text = type;
  ev->dyn.set(QStringLiteral("bubbles"), Value::boolean(false));
  ev->dyn.set(QStringLiteral("cancelable"), Value::boolean(false));
  for (const auto& [k, v] : props) ev->dyn.set(str(k), v);
  return ev;
}

void send(Vm& vm, const ObjRef& target, const ObjRef& ev) {
  if (target) dispatchOn(vm, Value::object(target), Value::object(ev));
}

// Reads a URLRequest, or a bare string taken as the URL. Anything else leaves the URL empty, which
// both load() methods turn into error 2007.
Request request(Vm& vm, const Value& req) {
  Request r;
  if (!req.isObject()) {
    if (req.isString()) r.url = req.s.toStdString();
    return r;
  }
  r.url = vm.toString(vm.get(req, QStringLiteral("url"))).toStdString();
  r.post = vm.toString(vm.get(req, QStringLiteral("method")))
               .compare(QStringLiteral("POST"), Qt::CaseInsensitive) == 0;
  const Value data = vm.get(req, QStringLiteral("data"));
  if (data.isNullish()) return r;
  // A ByteArray is sent byte for byte; other objects become name=value pairs, and simple values
  // their string.
  if (data.isObject() && data.o->kind == Kind::ByteArray) {
    r.body.assign(data.o->bytes.begin(), data.o->bytes.end());
  } else {
    const QString text = data.isObject() ? encodeVariables(vm, data) : vm.toString(data);
    r.body = text.toStdString();
  }
  // Without POST the data travels in the URL: "a.php?x=1" with data "y=2" becomes "a.php?x=1&y=2".
  // The body is emptied so that it is not sent twice.
  if (!r.post && !r.body.empty()) {
    r.url += (r.url.find('?') == std::string::npos ? "?" : "&") + r.body;
    r.body.clear();
  }
  return r;
}

// Writes an object's dynamic properties as percent-encoded pairs joined by "&". An array repeats
// its name, so a = [1, 2] gives "a=1&a=2", which decodeVariables() turns back into an array of
// strings.
QString encodeVariables(Vm& vm, const Value& vars) {
  if (!vars.isObject()) return vm.toString(vars);
  QStringList parts;
  const PropMap& dyn = vars.o->dyn;
  // Charged before the loop, by slots rather than live properties, since removed ones are stepped
  // over too.
  charge(vm, dyn.entries());
  for (std::size_t i = 0; i < dyn.entries(); ++i) {
    if (!dyn.live(i)) continue;
    const auto& [k, v] = dyn.at(i);
    // Names that start with two underscores are left out; the runtime keeps its own marks, such as
    // "__loading", under such names.
    if (k.startsWith(QStringLiteral("__"))) continue;
    const QByteArray name = QUrl::toPercentEncoding(k);
    auto one = [&](const Value& x) {
      parts << QString::fromLatin1(name + '=' + QUrl::toPercentEncoding(vm.toString(x)));
    };
    if (v.isObject() && v.o->kind == Kind::Array) {
      for (const Value& e : v.o->elems) one(e);
    } else if (!(v.isObject() && v.o->kind == Kind::Function)) {
      one(v);
    }
  }
  return parts.join(u'&');
}

// Adds the pairs of a query string to an object that may already have properties. "a=1&a=2&b"
// gives a = ["1", "2"] and b = "".
void decodeVariables(Vm& vm, const ObjRef& into, const QString& text) {
  const QStringList pairs = text.split(u'&', Qt::SkipEmptyParts);
  charge(vm, std::size_t(pairs.size()));
  // Plus signs become spaces before percent decoding; the other way round, a real plus sent as %2B
  // would be lost.
  auto dec = [](QString s) { return QUrl::fromPercentEncoding(s.replace(u'+', u' ').toUtf8()); };
  for (const QString& p : pairs) {
    // Only the first "=" divides, so "k=a=b" has the value "a=b".
    const qsizetype eq = p.indexOf(u'=');
    const QString k = dec(eq < 0 ? p : p.left(eq));
    const Value v = Value::string(eq < 0 ? QString() : dec(p.mid(eq + 1)));
    if (k.isEmpty()) continue;
    // A name given again makes an array of its values.
    if (Value* old = into->dyn.find(k)) {
      // From the third value on, the array made for the second one grows, with its length checked
      // against the Vm's limit each time.
      if (old->isObject() && old->o->kind == Kind::Array) {
        vm.checkArrayLength(old->o->elems.size() + 1);
        old->o->elems.push_back(v);
      } else {
        *old = Value::object(vm.newArray({*old, v}));
      }
    } else {
      into->dyn.set(k, v);
    }
  }
}

// Wraps bytes in a ByteArray without copying them. The size is checked before anything is created,
// and growth is noted so that the memory counts for the Vm.
ObjRef byteArray(Vm& vm, std::vector<std::uint8_t> bytes) {
  if (bytes.size() > vm.limits.byteArrayBytes)
    vm.throwError(QStringLiteral("flash.errors.MemoryError"),
                  QStringLiteral("A byte array larger than the player allows."), 1000);
  vm.noteGrowth(bytes.size());
  auto o = vm.newObject(vm.cByteArray);
  o->bytes = std::move(bytes);
  return o;
}

}  // namespace media

namespace {
using namespace media;

// Set by installNet(). deliver() creates the result of a "variables" load from it.
Class* gVariables = nullptr;
// Set by installNet(); getLocal() creates its objects from it.
Class* gSharedObject = nullptr;

// ---- URLVariables --------------------------------------------------------------------

Value variablesInit(Vm& vm, const Value& self, Args a) {
  // With no argument the object starts empty, rather than with a variable named after the text of
  // undefined.
  if (self.isObject() && !arg(a, 0).isNullish()) decodeVariables(vm, self.o, vm.toString(arg(a, 0)));
  return Value();
}
Value variablesDecode(Vm& vm, const Value& self, Args a) {
  if (self.isObject()) decodeVariables(vm, self.o, vm.toString(arg(a, 0)));
  return Value();
}
Value variablesToString(Vm& vm, const Value& self, Args) { return Value::string(encodeVariables(vm, self)); }

// ---- URLLoader -----------------------------------------------------------------------
// `number` counts the loads started, so that an answer for one closed or replaced is dropped.

QString streamError(const std::string& url) {
  // The URL is cut to 500 bytes, so that a very long one does not swell the message.
  return QStringLiteral("Error #2032: Stream Error. URL: ") + QString::fromStdString(url.substr(0, 500));
}

// Ends a URLLoader's load. It sends httpStatus for web addresses, then progress, converts the
// bytes by dataFormat, stores data and sends complete; a failure sends ioError instead of
// complete.
void deliver(Vm& vm, const ObjRef& loader, const std::string& url,
             std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) {
    send(vm, loader,
         event(vm, QStringLiteral("flash.events.IOErrorEvent"), QStringLiteral("ioError"),
               {{"text", Value::string(streamError(url))}, {"errorID", Value::integer(2032)}}));
    return;
  }
  // Taken now because the binary branch moves the bytes away.
  const double n = double(bytes->size());
  loader->dyn.set(QStringLiteral("bytesLoaded"), Value::number(n));
  loader->dyn.set(QStringLiteral("bytesTotal"), Value::number(n));
  // rfind() from position 0 is a prefix test, so local files send no httpStatus.
  const bool web = url.rfind("http:", 0) == 0 || url.rfind("https:", 0) == 0;
  if (web)
    send(vm, loader,
         event(vm, QStringLiteral("flash.events.HTTPStatusEvent"), QStringLiteral("httpStatus"),
               {{"status", Value::integer(200)}}));
  send(vm, loader,
       event(vm, QStringLiteral("flash.events.ProgressEvent"), QStringLiteral("progress"),
             {{"bytesLoaded", Value::number(n)}, {"bytesTotal", Value::number(n)}}));
  // Read after the progress event, so a handler of that event can still choose the format.
  const QString format = vm.toString(vm.get(Value::object(loader), QStringLiteral("dataFormat")));
  Value data;
  if (format == QLatin1String("binary")) {
    data = Value::object(byteArray(vm, std::move(*bytes)));
  } else {
    // Compared in bytes before decoding: UTF-8 text never has more UTF-16 units than bytes, so
    // whatever passes also fits the string limit.
    if (bytes->size() > std::size_t(vm.limits.stringChars)) {
      send(vm, loader,
           event(vm, QStringLiteral("flash.events.IOErrorEvent"), QStringLiteral("ioError"),
                 {{"text", Value::string(streamError(url))}, {"errorID", Value::integer(2032)}}));
      return;
    }
    // A UTF-8 byte order mark is dropped, or it would become part of the text or of the first
    // variable's name.
    std::size_t skip =
        bytes->size() >= 3 && (*bytes)[0] == 0xEF && (*bytes)[1] == 0xBB && (*bytes)[2] == 0xBF ? 3 : 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes->data() + skip),
                                           qsizetype(bytes->size() - skip));
    if (format == QLatin1String("variables")) {
      ObjRef vars = vm.newObject(gVariables);
      try {
        decodeVariables(vm, vars, text);
      } catch (const Thrown& t) {
        // Bad variables are an error event of the load, not an uncaught error.
        send(vm, loader,
             event(vm, QStringLiteral("flash.events.IOErrorEvent"), QStringLiteral("ioError"),
                   {{"text", Value::string(vm.toString(vm.get(t.value, QStringLiteral("message"))))}}));
        return;
      }
      data = Value::object(vars);
    } else {
      data = Value::string(text);
    }
  }
  // Stored before complete is sent, because handlers read loader.data.
  loader->dyn.set(QStringLiteral("data"), data);
  send(vm, loader, event(vm, QStringLiteral("flash.events.Event"), QStringLiteral("complete")));
}

// Starts a load and returns; refusal, failure and success all come as events. A second load() on
// the same loader replaces the first, whose later answers no longer match the loader's number.
Value loaderLoad(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  const Request r = request(vm, arg(a, 0));
  if (r.url.empty())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter url must be non-null."), 2007);
  const ObjRef loader = self.o;
  // Each start takes a new number, and the callbacks keep their own copy of it for comparison.
  const int run = int(++loader->number);
  loader->dyn.set(QStringLiteral("bytesLoaded"), Value::integer(0));
  loader->dyn.set(QStringLiteral("bytesTotal"), Value::integer(0));
  const std::string full = vm.host.resolveUrl(r.url);
  ObjRef keep = loader;  // kept till its events are out, though the script let go of it
  Vm* v = &vm;
  // Tested on the resolved address, so a relative URL is judged by where it really leads.
  if (vm.host.refusesUrl(full)) {
    later(vm, [v, keep, full] {
      if (auto l = keep)
        send(*v, l,
             event(*v, QStringLiteral("flash.events.SecurityErrorEvent"), QStringLiteral("securityError"),
                   {{"text",
                     Value::string(
                         QStringLiteral("Error #2048: Security sandbox violation: cannot load data from ") +
                         QString::fromStdString(full.substr(0, 500)))},
                    {"errorID", Value::integer(2048)}}));
    });
    return Value();
  }
  const bool started = vm.host.fetch(r.url, r.post, r.body,
                                     [v, keep, run, full](std::optional<std::vector<std::uint8_t>>& bytes) {
                                       auto l = keep;
                                       // The number differs if close() or another load() came in
                                       // between, and this answer is then dropped.
                                       if (!l || int(l->number) != run) return;
                                       guarded(*v, [&] { deliver(*v, l, full, bytes); });
                                     });
  // Put off until the script has had time to add its listeners; a fetch that could not start ends
  // here as an ioError.
  later(vm, [v, keep, run, started, full] {
    auto l = keep;
    if (!l || int(l->number) != run) return;
    if (started) {
      send(*v, l, event(*v, QStringLiteral("flash.events.Event"), QStringLiteral("open")));
    } else {
      std::optional<std::vector<std::uint8_t>> none;
      deliver(*v, l, full, none);
    }
  });
  return Value();
}

Value loaderInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  // The default format; deliver() also treats any value other than "binary" and "variables" as
  // text.
  self.o->dyn.set(QStringLiteral("dataFormat"), Value::string(QStringLiteral("text")));
  self.o->dyn.set(QStringLiteral("bytesLoaded"), Value::integer(0));
  self.o->dyn.set(QStringLiteral("bytesTotal"), Value::integer(0));
  self.o->dyn.set(QStringLiteral("data"), Value());
  if (!arg(a, 0).isNullish()) loaderLoad(vm, self, a);
  return Value();
}

Value loaderClose(Vm&, const Value& self, Args) {
  // No request is cancelled: raising the number makes the callbacks ignore what still arrives.
  if (self.isObject()) ++self.o->number;  // what is on its way is dropped
  return Value();
}

// ---- SharedObject --------------------------------------------------------------------
// The files of ActionScript 1 and 2's SharedObject: one per name in the movie's folder,
// values as tagged JSON, so that either kind of movie reads what the other wrote.

constexpr qint64 kMaxSharedObjectBytes = qint64{1} << 20;
// Counted in UTF-8 bytes, not characters, so 50 two-byte letters fill it.
constexpr std::size_t kMaxNameBytes = 100;
// Used both ways: anything nested deeper is written as undefined, and read as undefined too.
constexpr int kMaxDataDepth = 64;
// Counts the objects a movie has opened, each of which stays in memory until endMedia().
constexpr std::size_t kMaxSharedObjects = 256;

// Refuses empty and overlong names, control characters, spaces and the listed signs. A slash is
// allowed, and fileOf() escapes it.
bool validName(const QString& name) {
  const QByteArray u = name.toUtf8();
  if (u.isEmpty() || std::size_t(u.size()) > kMaxNameBytes) return false;
  for (unsigned char c : u)
    if (c < 0x20 || std::string_view("~%&\\;:\"',<>?# ").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// As ActionScript 1 and 2 name the files: all but letters, digits and "-_.*" as %XX.
QString fileOf(const std::string& folder, const QString& name) {
  static const char* hex = "0123456789ABCDEF";
  QString escaped;
  for (unsigned char c : name.toUtf8()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      escaped += QChar(c);
    } else {
      escaped += QLatin1Char('%');
      escaped += QLatin1Char(hex[c >> 4]);
      escaped += QLatin1Char(hex[c & 15]);
    }
  }
  return QString::fromStdString(folder) + QLatin1Char('/') + escaped + QStringLiteral(".sol");
}

// Objects are wrapped under a one-letter tag, so that a property named "a" or "n" is not mistaken
// for a tag. {hp: 3, list: [1]} is written as {"o":{"hp":3,"list":{"a":[1]}}}.
QJsonValue toJson(Vm& vm, const Value& v, int depth, std::set<const Object*>& seen) {
  switch (v.t) {
    case Value::T::Undefined:
      return QJsonObject{{"u", true}};
    case Value::T::Null:
      return QJsonValue::Null;
    case Value::T::Bool:
      return v.b;
    case Value::T::Int:
      return v.i;
    case Value::T::Number:
      if (std::isfinite(v.d)) return v.d;
      // JSON has no NaN or infinities, so these are stored by name.
      return QJsonObject{{"n", std::isnan(v.d) ? "NaN" : v.d > 0 ? "Infinity" : "-Infinity"}};
    case Value::T::String:
      return v.s;
    case Value::T::Object:
      break;
  }
  const Object* o = v.o.get();
  const bool plain = o->kind == Kind::Plain || o->kind == Kind::Array;
  // The depth is tested before the insert. `seen` holds only the objects on the path from the
  // root, so an object met again there is a cycle and is written as undefined.
  if (!plain || depth > kMaxDataDepth || !seen.insert(o).second) return QJsonObject{{"u", true}};
  // Charged on each visit, so an object referred to from many places, and thus written many times,
  // uses up the budget.
  charge(vm, 1 + o->elems.size() + o->dyn.entries());
  QJsonValue out;
  if (o->kind == Kind::Array) {
    QJsonArray a;
    for (const Value& e : o->elems) a.append(toJson(vm, e, depth + 1, seen));
    out = QJsonObject{{"a", a}};
  } else {
    QJsonObject m;
    for (std::size_t i = 0; i < o->dyn.entries(); ++i) {
      if (!o->dyn.live(i)) continue;
      const auto& [k, x] = o->dyn.at(i);
      if (x.isObject() && x.o->kind == Kind::Function) continue;
      m.insert(k, toJson(vm, x, depth + 1, seen));
    }
    out = QJsonObject{{"o", m}};
  }
  // Removed on the way out: the same object in two separate places is written twice instead of
  // being taken for a cycle.
  seen.erase(o);
  return out;
}

// Reverses toJson(). The {"u":true} mark and objects without a known tag fall through to
// undefined, so a damaged value does not spoil the rest.
Value fromJson(Vm& vm, const QJsonValue& j, int depth) {
  if (j.isNull()) return Value::null();
  if (j.isBool()) return Value::boolean(j.toBool());
  if (j.isDouble()) return Value::number(j.toDouble());
  if (j.isString()) return Value::string(j.toString());
  if (!j.isObject() || depth > kMaxDataDepth) return Value();
  const QJsonObject o = j.toObject();
  if (o.contains(QLatin1String("n"))) {
    const QString n = o.value(QLatin1String("n")).toString();
    return Value::real(n == QLatin1String("Infinity")    ? INFINITY
                       : n == QLatin1String("-Infinity") ? -INFINITY
                                                         : NAN);
  }
  if (o.contains(QLatin1String("a"))) {
    const QJsonArray a = o.value(QLatin1String("a")).toArray();
    // Checked before the elements are built, since the length comes from a file.
    vm.checkArrayLength(std::size_t(a.size()));
    std::vector<Value> els;
    for (const QJsonValue& e : a) els.push_back(fromJson(vm, e, depth + 1));
    return Value::object(vm.newArray(std::move(els)));
  }
  if (o.contains(QLatin1String("o"))) {
    auto obj = vm.newPlain();
    const QJsonObject m = o.value(QLatin1String("o")).toObject();
    for (auto it = m.begin(); it != m.end(); ++it)
      obj->dyn.set(it.key(), fromJson(vm, it.value(), depth + 1));
    return Value::object(obj);
  }
  return Value();
}

QByteArray serialize(Vm& vm, const Value& data) {
  std::set<const Object*> seen;
  // A JSON document's top level must be an array or an object, so the value is wrapped in an array
  // of one; readData() takes element 0 out again.
  return QJsonDocument(QJsonArray{toJson(vm, data, 0, seen)}).toJson(QJsonDocument::Compact);
}

// Returns false when the host gives no storage folder, the data is too large or the file cannot be
// written. The size is checked before the disk is touched.
bool writeData(Vm& vm, const QString& name, const Value& data) {
  const std::string folder = vm.host.storageFolder();
  if (folder.empty()) return false;
  const QByteArray bytes = serialize(vm, data);
  if (bytes.size() > kMaxSharedObjectBytes) {
    qWarning("movie script (AS3): a SharedObject holds more than 1 MiB; not written");
    return false;
  }
  const QString dir = QString::fromStdString(folder);
  if (!QDir().mkpath(dir)) return false;
  // Folder and file are limited to the user's own account.
  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
  // leaves the earlier file whole. commit() also reports errors of the write before it.
  QSaveFile f(fileOf(folder, name));
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(bytes);
  return f.commit();
}

// Returns undefined for a file that is absent, over the size limit or not valid JSON; getLocal()
// then starts with empty data.
Value readData(Vm& vm, const QString& name) {
  const std::string folder = vm.host.storageFolder();
  if (folder.empty()) return Value();
  QFile f(fileOf(folder, name));
  if (!QFileInfo(f.fileName()).isFile() || f.size() > kMaxSharedObjectBytes || !f.open(QIODevice::ReadOnly))
    return Value();
  const QJsonDocument doc = QJsonDocument::fromJson(f.read(kMaxSharedObjectBytes));
  if (!doc.isArray() || doc.array().isEmpty()) return Value();
  return fromJson(vm, doc.array().at(0), 0);
}

// Finds the name by the object's identity. An empty result means the object did not come from
// getLocal(), since validName() lets no empty name in.
QString nameOf(Vm& vm, const Value& self) {
  for (const auto& [name, o] : state(vm).sharedObjects)
    if (self.isObject() && o == self.o) return name;
  return {};
}

Value soGetLocal(Vm& vm, const Value&, Args a) {
  const QString name = vm.toString(arg(a, 0));
  if (!validName(name))
    vm.throwError(QStringLiteral("Error"), QStringLiteral("Cannot create SharedObject."), 2134);
  auto& all = state(vm).sharedObjects;
  // The same name gives the same object for the Vm's lifetime, so all holders share one data and
  // the file is read only once.
  if (auto it = all.find(name); it != all.end()) return Value::object(it->second);
  if (all.size() >= kMaxSharedObjects)
    vm.throwError(QStringLiteral("Error"), QStringLiteral("Cannot create SharedObject."), 2134);
  auto so = vm.newObject(gSharedObject);
  Value data = readData(vm, name);
  // Scripts set properties on data, so anything but a plain object, such as an array or undefined,
  // is replaced by an empty one.
  if (!data.isObject() || data.o->kind != Kind::Plain) data = Value::object(vm.newPlain());
  so->dyn.set(QStringLiteral("data"), data);
  all.emplace(name, so);
  return Value::object(so);
}

Value soFlush(Vm& vm, const Value& self, Args) {
  const QString name = nameOf(vm, self);
  // Every failure to write becomes error 2130; the only result is "flushed", as the write is
  // finished when this returns.
  if (name.isEmpty() || !writeData(vm, name, vm.get(self, QStringLiteral("data"))))
    vm.throwError(QStringLiteral("Error"), QStringLiteral("Unable to flush SharedObject."), 2130);
  return Value::string(QStringLiteral("flushed"));
}

Value soClear(Vm& vm, const Value& self, Args) {
  const QString name = nameOf(vm, self);
  if (name.isEmpty()) return Value();
  // The object stays registered under its name with fresh empty data, which endMedia() recognises
  // and does not write back to disk.
  self.o->dyn.set(QStringLiteral("data"), Value::object(vm.newPlain()));
  const std::string folder = vm.host.storageFolder();
  if (!folder.empty()) QFile::remove(fileOf(folder, name));
  return Value();
}

Value soSize(Vm& vm, const Value& self, Args) {
  // The bytes flush() would write for the current data. It serializes everything on each read, so
  // its cost grows with the data.
  return Value::number(double(serialize(vm, vm.get(self, QStringLiteral("data"))).size()));
}

// URLRequest's initialiser from before installNet() put requestInit() in its place.
NativeFn gUrlRequestInit = nullptr;
Value requestInit(Vm& vm, const Value& self, Args a) {
  // The earlier initialiser runs first, so the defaults below are added to whatever it has set.
  if (gUrlRequestInit) gUrlRequestInit(vm, self, a);
  if (self.isObject()) {
    self.o->dyn.set(QStringLiteral("method"), Value::string(QStringLiteral("GET")));
    self.o->dyn.set(QStringLiteral("data"), Value::null());
    self.o->dyn.set(QStringLiteral("contentType"),
                    Value::string(QStringLiteral("application/x-www-form-urlencoded")));
  }
  return Value();
}

std::shared_ptr<Method> nativeInit(Class* c, NativeFn fn) {
  auto m = std::make_shared<Method>();
  m->native = fn;
  m->owner = c;
  return m;
}

}  // namespace

void installNet(Vm& vm) {
  const QString net = QStringLiteral("flash.net"), events = QStringLiteral("flash.events");
  // URLRequest comes with the core library; its method starts as GET, its data as null.
  if (Class* req = vm.findClass(QStringLiteral("flash.net.URLRequest")); req && req->iinit) {
    gUrlRequestInit = req->iinit->native;
    req->iinit = nativeInit(req, requestInit);
  }
  Class* method = vm.defineClass(net, QStringLiteral("URLRequestMethod"), vm.cObject);
  vm.defineConst(method, QStringLiteral("GET"), Value::string(QStringLiteral("GET")));
  vm.defineConst(method, QStringLiteral("POST"), Value::string(QStringLiteral("POST")));
  Class* format = vm.defineClass(net, QStringLiteral("URLLoaderDataFormat"), vm.cObject);
  vm.defineConst(format, QStringLiteral("TEXT"), Value::string(QStringLiteral("text")));
  vm.defineConst(format, QStringLiteral("BINARY"), Value::string(QStringLiteral("binary")));
  vm.defineConst(format, QStringLiteral("VARIABLES"), Value::string(QStringLiteral("variables")));

  gVariables = vm.defineClass(net, QStringLiteral("URLVariables"), vm.cObject, Kind::Plain, false);
  // The initialiser decodes the constructor's string just as decode() does.
  gVariables->iinit = nativeInit(gVariables, variablesInit);
  vm.defineMethod(gVariables, QStringLiteral("decode"), variablesDecode);
  vm.defineMethod(gVariables, QStringLiteral("toString"), variablesToString);

  Class* loader = vm.defineClass(net, QStringLiteral("URLLoader"), vm.cEventDispatcher, Kind::Plain, false);
  loader->iinit = nativeInit(loader, loaderInit);
  vm.defineMethod(loader, QStringLiteral("load"), loaderLoad);
  vm.defineMethod(loader, QStringLiteral("close"), loaderClose);

  gSharedObject =
      vm.defineClass(net, QStringLiteral("SharedObject"), vm.cEventDispatcher, Kind::Plain, false);
  vm.defineMethod(gSharedObject, QStringLiteral("getLocal"), soGetLocal, true);
  vm.defineMethod(gSharedObject, QStringLiteral("flush"), soFlush);
  vm.defineMethod(gSharedObject, QStringLiteral("clear"), soClear);
  // size has no setter, since it is computed from data.
  vm.defineAccessor(gSharedObject, QStringLiteral("size"), soSize, nullptr);
  Class* status = vm.defineClass(net, QStringLiteral("SharedObjectFlushStatus"), vm.cObject);
  vm.defineConst(status, QStringLiteral("FLUSHED"), Value::string(QStringLiteral("flushed")));
  vm.defineConst(status, QStringLiteral("PENDING"), Value::string(QStringLiteral("pending")));

  // The events of loading, with their type constants.
  struct EventClass {
    const char* name;
    std::vector<std::pair<const char*, const char*>> types;
  };
  const EventClass classes[] = {
      {"IOErrorEvent", {{"IO_ERROR", "ioError"}}},
      {"SecurityErrorEvent", {{"SECURITY_ERROR", "securityError"}}},
      {"ProgressEvent", {{"PROGRESS", "progress"}}},
      {"HTTPStatusEvent", {{"HTTP_STATUS", "httpStatus"}}},
      {"NetStatusEvent", {{"NET_STATUS", "netStatus"}}},
      {"AsyncErrorEvent", {{"ASYNC_ERROR", "asyncError"}}},
  };
  // event() looks these classes up by name; without them its events would arrive as plain Event
  // objects.
  for (const EventClass& e : classes) {
    Class* c = vm.defineClass(events, str(e.name), vm.cEvent, Kind::Event, false);
    for (const auto& [k, v] : e.types) vm.defineConst(c, str(k), Value::string(str(v)));
  }
  // Event itself exists already and only gains the two type names sent by the Sound code.
  if (Class* ev = vm.findClass(QStringLiteral("flash.events.Event"))) {
    vm.defineConst(ev, QStringLiteral("SOUND_COMPLETE"), Value::string(QStringLiteral("soundComplete")));
    vm.defineConst(ev, QStringLiteral("ID3"), Value::string(QStringLiteral("id3")));
  }
}

// Writes the SharedObjects and then frees all the media state of this Vm. It needs a Vm that is
// still whole, because writing reads script objects and charges the budget.
void endMedia(Vm& vm) {
  auto it = states().find(&vm);
  if (it == states().end()) return;
  // What the movie kept, written once more at the end, as ActionScript 1 and 2 do.
  vm.resetBudget(std::size_t{1} << 24);
  // Each object has its own try block, so one that is too costly to write does not stop the rest
  // from being saved.
  for (const auto& [name, so] : it->second->sharedObjects) {
    try {
      // One cleared and left empty stays without a file, as clear() left it.
      const Value* data = so->dyn.find(QStringLiteral("data"));
      if (data && !(data->isObject() && data->o->kind == Kind::Plain && data->o->dyn.size() == 0))
        writeData(vm, name, *data);
    } catch (...) {
      // A spent budget or a cap leaves that object as last flushed.
    }
  }
  // Comes last, as the loop above reads from this entry; a state() call after it would create a
  // new, empty one.
  states().erase(it);
}

}  // namespace movie::avm2
