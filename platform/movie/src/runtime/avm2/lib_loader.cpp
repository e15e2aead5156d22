// flash.display.Loader: movies (SWF) and pictures (PNG, JPEG, GIF) from a URL or from bytes,
// shown as the loader's one child; its LoaderInfo reports the load (open, progress, init,
// complete, ioError) and what arrived.
#include <QImage>
#include <QImageReader>
#include <QBuffer>
// Qt's `slots` keyword would rename the script objects' own member of that name.
#undef slots

#include "../display_object.h"
#include "../script_host.h"
#include "display.h"
#include "library.h"
#include "media.h"
#include "movie/decode/script_records.h"
#include "movie/decode/definition.h"
#include "movie/decode/tag_codes.h"

namespace movie::avm2 {
using namespace lib;

namespace {
using namespace media;

// Decoded pictures stay below this many pixels (64 MiB of ARGB); larger ones are refused.
constexpr qint64 kMaxPicturePixels = qint64{16} << 20;

Class* gLoaderInfo = nullptr;

enum class Content { Movie, Picture, Unknown };

Content sniff(const std::vector<std::uint8_t>& b) {
  auto starts = [&](std::initializer_list<std::uint8_t> sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
  };
  if (b.size() >= 8 && (b[0] == 'F' || b[0] == 'C' || b[0] == 'Z') && b[1] == 'W' && b[2] == 'S')
    return Content::Movie;
  if (starts({0x89, 'P', 'N', 'G'}) || starts({0xFF, 0xD8}) || starts({'G', 'I', 'F', '8'}))
    return Content::Picture;
  return Content::Unknown;
}

std::shared_ptr<const BitmapPixels> decodePicture(const std::vector<std::uint8_t>& bytes) {
  QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPicturePixels) return nullptr;
  QImage img;
  if (!reader.read(&img) || img.isNull()) return nullptr;
  img = img.convertToFormat(QImage::Format_ARGB32);
  auto px = std::make_shared<BitmapPixels>();
  px->width = img.width();
  px->height = img.height();
  px->transparent = img.hasAlphaChannel();
  px->argb.resize(std::size_t(px->width) * std::size_t(px->height));
  for (int y = 0; y < px->height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
    std::copy(row, row + px->width, px->argb.begin() + std::ptrdiff_t(y) * px->width);
  }
  static std::uint64_t revision = 0;
  px->revision = (std::uint64_t{1} << 62) | ++revision;  // apart from the scripts' own bitmaps
  return px;
}

// The loads a Loader started: an answer for one replaced or closed is dropped.
int runOf(const Object& o) {
  const Value* v = const_cast<Object&>(o).dyn.find(QStringLiteral("__run"));
  return v && v->t == Value::T::Int ? v->i : 0;
}
int nextRun(Object& o) {
  const int n = runOf(o) + 1;
  o.dyn.set(QStringLiteral("__run"), Value::integer(n));
  return n;
}

// A loaded ActionScript 3 movie: its blocks join the player's one domain, where the names
// already defined stay as they are (as a child domain asks its parent first); the class
// that SymbolClass names for the whole movie, if it is a display class.
Class* loadMovieScripts(Vm& vm, const Definition& movie) {
  QString document;
  for (const Frame& f : movie.root.frames) {
    for (const TagRef& t : f.tags) {
      if (t.code == tag::DoABC || t.code == tag::DoABCDefine) {
        const auto block = readAbcBlock(t);
        if (!block) continue;
        const bool lazy = block->lazy;
        AbcResult parsed = parseAbc(block->abc);
        std::string error;
        if (!parsed.file) {
          qWarning(
              "movie script (AS3): a loaded movie's ABC block at byte %zu is damaged; its scripts do not run",
              t.offset);
        } else if (!vm.load(*parsed.file, lazy, error, true)) {
          qWarning("movie script (AS3): a loaded movie's ABC block cannot be loaded: %s", error.c_str());
        }
      } else if (t.code == tag::SymbolClass) {
        // Only the document's name: the other ids are the loaded movie's, not the player's.
        for (const auto& [id, name] : readSymbolClass(t))
          if (id == 0) document = QString::fromStdString(name);
      }
    }
  }
  if (document.isEmpty()) return nullptr;
  Class* c = vm.findClass(document);
  return c && c->isSubclassOf(vm.cDisplayObject) ? c : nullptr;
}

ObjRef infoOf(Vm& vm, const Value& loader) {
  Value* v = loader.isObject() ? loader.o->dyn.find(QStringLiteral("__contentLoaderInfo")) : nullptr;
  if (v && v->isObject()) return v->o;
  (void)vm;
  return nullptr;
}

void resetInfo(Vm& vm, const ObjRef& info, const ObjRef& loader) {
  auto set = [&](const char* k, Value v) { info->dyn.set(str(k), std::move(v)); };
  set("loader", Value::object(loader));
  set("content", Value::null());
  set("url", Value::null());
  set("loaderURL", Value::string(QString::fromStdString(vm.host.movieUrl())));
  set("bytesLoaded", Value::integer(0));
  set("bytesTotal", Value::integer(0));
  set("width", Value::integer(0));
  set("height", Value::integer(0));
  set("frameRate", Value::integer(0));
  set("swfVersion", Value::integer(0));
  set("actionScriptVersion", Value::integer(0));
  set("contentType", Value::null());
  set("parameters", Value::object(vm.newPlain()));
  set("childAllowsParent", Value::boolean(true));
  set("parentAllowsChild", Value::boolean(true));
  set("sameDomain", Value::boolean(true));
}

void ioError(Vm& vm, const ObjRef& info, const QString& text, int id) {
  send(vm, info,
       event(vm, QStringLiteral("flash.events.IOErrorEvent"), QStringLiteral("ioError"),
             {{"text", Value::string(text)}, {"errorID", Value::integer(id)}}));
}

// Takes away what the loader shows; its movie, if any, stops with it.
void dropContent(Vm& vm, const ObjRef& loader) {
  Value* c = loader->dyn.find(QStringLiteral("__content"));
  if (!c || !c->isObject()) return;
  const ObjRef content = c->o;
  loader->dyn.set(QStringLiteral("__content"), Value::null());
  // Taken off the loader only: a script may have moved it elsewhere.
  if (content->node && loader->node && content->node->parent == loader->node.get())
    vm.callProperty(Value::object(loader), vm.pub(QStringLiteral("removeChild")),
                    std::array{Value::object(content)});
  if (content->node)
    if (rt::MovieClip* mc = content->node->asClip(); mc && mc->loaded) vm.host.unloadMovie(*mc);
}

// What arrived for load number `run`: shown, and the events go out.
void arrive(Vm& vm, const ObjRef& loader, const std::string& url,
            std::optional<std::vector<std::uint8_t>>& bytes) {
  const ObjRef info = infoOf(vm, Value::object(loader));
  if (!info) return;
  if (!bytes) {
    ioError(vm, info,
            QStringLiteral("Error #2035: URL Not Found. URL: ") + QString::fromStdString(url.substr(0, 500)),
            2035);
    return;
  }
  const double n = double(bytes->size());
  auto set = [&](const char* k, Value v) { info->dyn.set(str(k), std::move(v)); };
  set("bytesLoaded", Value::number(n));
  set("bytesTotal", Value::number(n));
  if (!url.empty()) set("url", Value::string(QString::fromStdString(url)));
  // A movie's parameters are the variables of its address's query.
  if (const auto q = url.find('?'); q != std::string::npos) {
    ObjRef params = vm.newPlain();
    const std::string query = url.substr(q + 1);
    decodeVariables(vm, params, QString::fromStdString(query.substr(0, query.find('#'))));
    set("parameters", Value::object(params));
  }
  send(vm, info,
       event(vm, QStringLiteral("flash.events.ProgressEvent"), QStringLiteral("progress"),
             {{"bytesLoaded", Value::number(n)}, {"bytesTotal", Value::number(n)}}));
  ObjRef content;
  Class* documentClass = nullptr;
  switch (sniff(*bytes)) {
    case Content::Movie: {
      auto clip = std::make_shared<rt::MovieClip>();
      clip->timelineOwned = false;
      ScriptHost::LoadedMovie m;
      if (!vm.host.showMovieBytes(*clip, *bytes, url, m)) break;
      documentClass = m.as3 && m.movie ? loadMovieScripts(vm, *m.movie) : nullptr;
      content = vm.newObject(documentClass ? documentClass : vm.cMovieClip);
      if (documentClass) {
        bindDocument(vm, content, *clip);
      } else {
        content->node = clip;
        clip->as3 = content;
      }
      set("contentType", Value::string(QStringLiteral("application/x-shockwave-flash")));
      set("width", Value::number(m.width));
      set("height", Value::number(m.height));
      set("frameRate", Value::number(m.frameRate));
      set("swfVersion", Value::integer(m.version));
      set("actionScriptVersion", Value::integer(m.as3 ? 3 : 2));
      break;
    }
    case Content::Picture: {
      auto px = decodePicture(*bytes);
      if (!px) break;
      vm.noteGrowth(px->argb.size() * 4);
      auto leaf = std::make_shared<rt::DisplayObject>(rt::DisplayObject::Kind::Leaf);
      leaf->timelineOwned = false;
      set("width", Value::integer(px->width));
      set("height", Value::integer(px->height));
      set("contentType", Value::string(bytes->front() == 0x89   ? QStringLiteral("image/png")
                                       : bytes->front() == 0xFF ? QStringLiteral("image/jpeg")
                                                                : QStringLiteral("image/gif")));
      leaf->pixels = std::move(px);
      Class* bitmap = vm.findClass(QStringLiteral("flash.display.Bitmap"));
      if (!bitmap || !bitmap->isSubclassOf(vm.cDisplayObject))
        bitmap = vm.findClass(QStringLiteral("flash.display.Shape"));
      content = vm.newObject(bitmap);
      content->node = leaf;
      leaf->as3 = content;
      break;
    }
    case Content::Unknown:
      break;
  }
  if (!content) {
    ioError(vm, info, QStringLiteral("Error #2124: Loaded file is an unknown type."), 2124);
    return;
  }
  set("content", Value::object(content));
  content->dyn.set(QStringLiteral("__loaderInfo"), Value::object(info));
  loader->dyn.set(QStringLiteral("__content"), Value::object(content));
  vm.callProperty(Value::object(loader), vm.pub(QStringLiteral("addChild")),
                  std::array{Value::object(content)});
  // The document is in place (on the stage when the loader is) before its constructor runs.
  if (documentClass && documentClass->iinit) {
    try {
      vm.invoke(*documentClass->iinit, Value::object(content), {}, documentClass->scope);
    } catch (const Thrown& t) {
      vm.reportUncaught(t.value);
    }
  }
  send(vm, info, event(vm, QStringLiteral("flash.events.Event"), QStringLiteral("init")));
  send(vm, info, event(vm, QStringLiteral("flash.events.Event"), QStringLiteral("complete")));
}

ObjRef prepare(Vm& vm, const Value& self, int& run) {
  if (!self.isObject()) return nullptr;
  const ObjRef loader = self.o;
  dropContent(vm, loader);
  run = nextRun(*loader);
  if (ObjRef info = infoOf(vm, self)) resetInfo(vm, info, loader);
  return loader;
}

Value loaderLoad(Vm& vm, const Value& self, Args a) {
  int run = 0;
  const Request r = request(vm, arg(a, 0));
  if (r.url.empty())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter url must be non-null."), 2007);
  const ObjRef loader = prepare(vm, self, run);
  if (!loader) return Value();
  const std::string full = vm.host.resolveUrl(r.url);
  ObjRef keep = loader;  // kept till its events are out, though the script let go of it
  Vm* v = &vm;
  if (vm.host.refusesUrl(full)) {
    later(vm, [v, keep, run, full] {
      auto l = keep;
      if (!l || runOf(*l) != run) return;
      if (ObjRef info = infoOf(*v, Value::object(l)))
        send(*v, info,
             event(*v, QStringLiteral("flash.events.SecurityErrorEvent"), QStringLiteral("securityError"),
                   {{"text",
                     Value::string(QStringLiteral("Error #2048: Security sandbox violation: cannot load ") +
                                   QString::fromStdString(full.substr(0, 500)))},
                    {"errorID", Value::integer(2048)}}));
    });
    return Value();
  }
  const bool started = vm.host.fetch(r.url, r.post, r.body,
                                     [v, keep, run, full](std::optional<std::vector<std::uint8_t>>& bytes) {
                                       auto l = keep;
                                       if (!l || runOf(*l) != run) return;
                                       guarded(*v, [&] { arrive(*v, l, full, bytes); });
                                     });
  later(vm, [v, keep, run, started, full] {
    auto l = keep;
    if (!l || runOf(*l) != run) return;
    if (started) {
      if (ObjRef info = infoOf(*v, Value::object(l)))
        send(*v, info, event(*v, QStringLiteral("flash.events.Event"), QStringLiteral("open")));
    } else {
      std::optional<std::vector<std::uint8_t>> none;
      arrive(*v, l, full, none);
    }
  });
  return Value();
}

Value loaderLoadBytes(Vm& vm, const Value& self, Args a) {
  const Value b = arg(a, 0);
  if (!b.isObject() || b.o->kind != Kind::ByteArray)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter bytes must be non-null."), 2007);
  int run = 0;
  const ObjRef loader = prepare(vm, self, run);
  if (!loader) return Value();
  // The bytes as they are now; the load ends at the next tick, as a load from a file would.
  auto copy = std::make_shared<std::optional<std::vector<std::uint8_t>>>(b.o->bytes);
  ObjRef keep = loader;  // kept till its events are out, though the script let go of it
  Vm* v = &vm;
  later(vm, [v, keep, run, copy] {
    auto l = keep;
    if (!l || runOf(*l) != run) return;
    arrive(*v, l, std::string(), *copy);
  });
  return Value();
}

Value loaderUnload(Vm& vm, const Value& self, Args) {
  if (!self.isObject()) return Value();
  const bool had = self.o->dyn.find(QStringLiteral("__content")) &&
                   self.o->dyn.find(QStringLiteral("__content"))->isObject();
  int run = 0;
  prepare(vm, self, run);
  if (had)
    if (ObjRef info = infoOf(vm, self))
      send(vm, info, event(vm, QStringLiteral("flash.events.Event"), QStringLiteral("unload")));
  return Value();
}

Value loaderClose(Vm&, const Value& self, Args) {
  if (self.isObject()) nextRun(*self.o);
  return Value();
}

Value loaderContent(Vm&, const Value& self, Args) {
  Value* c = self.isObject() ? self.o->dyn.find(QStringLiteral("__content")) : nullptr;
  return c && c->isObject() ? *c : Value::null();
}

Value loaderInfo(Vm& vm, const Value& self, Args) {
  ObjRef info = infoOf(vm, self);
  return info ? Value::object(info) : Value::null();
}

Value loaderInit(Vm& vm, const Value& self, Args) {
  if (!self.isObject()) return Value();
  auto info = vm.newObject(gLoaderInfo ? gLoaderInfo : vm.cEventDispatcher);
  resetInfo(vm, info, self.o);
  self.o->dyn.set(QStringLiteral("__contentLoaderInfo"), Value::object(info));
  return Value();
}

}  // namespace

void installLoader(Vm& vm) {
  gLoaderInfo = vm.findClass(QStringLiteral("flash.display.LoaderInfo"));
  Class* container = vm.findClass(QStringLiteral("flash.display.DisplayObjectContainer"));
  if (!container) return;
  Class* loader = vm.defineClass(QStringLiteral("flash.display"), QStringLiteral("Loader"), container,
                                 Kind::DisplayObject, false);
  auto init = std::make_shared<Method>();
  init->native = loaderInit;
  init->owner = loader;
  loader->iinit = init;
  vm.defineMethod(loader, QStringLiteral("load"), loaderLoad);
  vm.defineMethod(loader, QStringLiteral("loadBytes"), loaderLoadBytes);
  vm.defineMethod(loader, QStringLiteral("unload"), loaderUnload);
  vm.defineMethod(loader, QStringLiteral("unloadAndStop"), loaderUnload);
  vm.defineMethod(loader, QStringLiteral("close"), loaderClose);
  vm.defineAccessor(loader, QStringLiteral("content"), loaderContent, nullptr);
  vm.defineAccessor(loader, QStringLiteral("contentLoaderInfo"), loaderInfo, nullptr);
  Class* context = vm.defineClass(QStringLiteral("flash.system"), QStringLiteral("LoaderContext"), vm.cObject,
                                  Kind::Plain, false);
  (void)context;
  Class* domain = vm.defineClass(QStringLiteral("flash.system"), QStringLiteral("ApplicationDomain"),
                                 vm.cObject, Kind::Plain, false);
  vm.defineAccessor(
      domain, QStringLiteral("currentDomain"),
      [](Vm& v, const Value&, Args) { return Value::object(v.newPlain()); }, nullptr, true);
}

}  // namespace movie::avm2
