// flash.display.BitmapData as far as clips use it: BitmapData.loadBitmap of a library bitmap,
// its width, height and transparent, MovieClip.attachBitmap and beginBitmapFill. A bitmap made
// with `new BitmapData`, or loaded from the library where the renderer decodes it, holds its
// pixels, counted against the script memory cap; `draw` has the renderer paint a clip, a
// field or another bitmap into them. A library bitmap the renderer cannot decode keeps only
// its "__bitmap__" character, with no pixels to read or change.
#include <cmath>

#include "movie/bitmap_pixels.h"
#include "movie/decode/bitmap_records.h"

#include "../display_object.h"
#include "clip_members.h"
#include "vm.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

namespace {

// The format's largest bitmap a script may make (Flash 8): 2880 pixels a side.
constexpr double kMaxSide = 2880;
// A library bitmap's pixels are taken up to the renderer's own cap.
constexpr std::size_t kMaxLibraryPixels = std::size_t{16} << 20;

Value arg(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

// Width and height of a JPEG stream: the first frame header (SOFn) found walking its segments.
bool jpegSize(std::span<const std::uint8_t> d, int& w, int& h) {
  std::size_t i = 0;
  while (i + 1 < d.size()) {
    if (d[i] != 0xFF) {
      ++i;
      continue;
    }
    const std::uint8_t m = d[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0xD8 || m == 0xD9 || m == 0x01 || (m >= 0xD0 && m <= 0xD7) || m == 0x00) {
      i += 2;
      continue;
    }
    if (i + 3 >= d.size()) return false;
    const std::size_t len = std::size_t(d[i + 2]) << 8 | d[i + 3];
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (i + 8 >= d.size()) return false;
      h = d[i + 5] << 8 | d[i + 6];
      w = d[i + 7] << 8 | d[i + 8];
      return w > 0 && h > 0;
    }
    if (len < 2) return false;
    i += 2 + len;
  }
  return false;
}

// A library bitmap's size in pixels; false when the tag is no bitmap or says none.
bool bitmapSize(const TagRef& tag, int& w, int& h, bool& transparent) {
  const std::optional<BitmapRecord> b = readBitmap(tag);
  if (!b) return false;
  transparent = b->withAlpha;
  if (b->format != BitmapRecord::Format::Lossless) return jpegSize(b->image, w, h);
  w = b->width;
  h = b->height;
  return b->headerOk && w > 0 && h > 0;
}

// The pixels of a script's bitmap, giving their bytes back to the meter when freed.
struct PixelStore : NativeData {
  std::shared_ptr<BitmapPixels> pixels;
  std::shared_ptr<HeapMeter> meter;
  std::size_t bytes = 0;
  ~PixelStore() override {
    if (meter) meter->bytes -= bytes;
  }
};

BitmapPixels* pixelsOf(const Value& self) {
  if (!self.isObject()) return nullptr;
  auto* s = dynamic_cast<PixelStore*>(self.object()->nativeData.get());
  return s ? s->pixels.get() : nullptr;
}

// Pixels of w x h filled with argb, metered on `o`; false when the memory cap refuses them.
bool givePixels(Vm& vm, Object& o, int w, int h, bool transparent, std::uint32_t argb) {
  const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
  if (!vm.canGrow(bytes)) return false;
  auto store = std::make_shared<PixelStore>();
  store->pixels = std::make_shared<BitmapPixels>();
  BitmapPixels& px = *store->pixels;
  px.width = w;
  px.height = h;
  px.transparent = transparent;
  px.argb.assign(std::size_t(w) * std::size_t(h), transparent ? argb : argb | 0xFF000000u);
  px.revision = nextPixelRevision();
  store->meter = o.meter;
  store->bytes = bytes;
  if (store->meter) store->meter->bytes += bytes;
  o.nativeData = std::move(store);
  return true;
}

std::uint32_t colourOf(Vm& vm, const Value& v) {
  const double n = vm.toNumber(v);
  if (!std::isfinite(n)) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::fmod(std::trunc(n), 4294967296.0)));
}

// A rectangle object's x, y, width, height cut to the bitmap, as [x0, x1) x [y0, y1).
struct Area {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Area areaOf(Vm& vm, const Value& r, int w, int h, double dx = 0, double dy = 0) {
  auto n = [&](const char* f) {
    const double d = vm.toNumber(vm.getMember(r, f));
    return std::isfinite(d) ? std::clamp(std::floor(d), -1e7, 1e7) : 0.0;
  };
  const double x = n("x") + dx, y = n("y") + dy;
  Area a;
  a.x0 = static_cast<int>(std::clamp(x, 0.0, double(w)));
  a.y0 = static_cast<int>(std::clamp(y, 0.0, double(h)));
  a.x1 = static_cast<int>(std::clamp(x + n("width"), 0.0, double(w)));
  a.y1 = static_cast<int>(std::clamp(y + n("height"), 0.0, double(h)));
  return a;
}

void describe(Vm& vm, Object& o, double w, double h, bool transparent) {
  o.set(vm.key("width"), "width", Value(w));
  o.set(vm.key("height"), "height", Value(h));
  o.set(vm.key("transparent"), "transparent", Value(transparent));
}

}  // namespace

std::shared_ptr<const BitmapPixels> scriptPixels(const Value& bitmap) {
  auto* s = bitmap.isObject() ? dynamic_cast<PixelStore*>(bitmap.object()->nativeData.get()) : nullptr;
  return s ? s->pixels : nullptr;
}

static void installAttachBitmap(Vm& vm);

void installBitmapData(Vm& vm) {
  auto package = [&](const ObjectPtr& owner, const char* name) {
    if (const Value* have = owner->findOwn(vm.key(name)); have && have->isObject()) return have->object();
    auto o = vm.newObject();
    owner->set(vm.key(name), name, Value(o));
    return o;
  };
  const ObjectPtr display = package(package(vm.global(), "flash"), "display");
  auto proto = vm.newObject();
  // new BitmapData(width, height, transparent, fillColor): a size of 1..2880 a side, else
  // width and height read -1 as for a bitmap that could not be made.
  auto ctor = vm.newFunction([](Vm& v, const Value& self, std::vector<Value>& a) {
    if (!self.isObject()) return Value();
    const double w = std::floor(v.toNumber(arg(a, 0))), h = std::floor(v.toNumber(arg(a, 1)));
    bool ok = w >= 1 && w <= kMaxSide && h >= 1 && h <= kMaxSide;
    const bool transparent = a.size() > 2 ? v.toBool(a[2]) : true;
    const std::uint32_t fill = a.size() > 3 ? colourOf(v, a[3]) : 0xFFFFFFFFu;
    if (ok) ok = givePixels(v, *self.object(), static_cast<int>(w), static_cast<int>(h), transparent, fill);
    describe(v, *self.object(), ok ? w : -1, ok ? h : -1, transparent);
    return Value();
  });
  ctor->set(vm.key("prototype"), "prototype", Value(proto));
  proto->set(vm.key("constructor"), "constructor", Value(ctor));
  display->set(vm.key("BitmapData"), "BitmapData", Value(ctor));
  ctor->set(vm.key("loadBitmap"), "loadBitmap",
            Value(vm.newFunction([proto](Vm& v, const Value&, std::vector<Value>& a) {
              auto& h = v.host();
              const std::string name = v.toString(arg(a, 0));
              auto it = h.movie().exports.find(name);
              const TagRef* tag =
                  it == h.movie().exports.end() ? nullptr : h.movie().library.find(it->second);
              int w = 0, ht = 0;
              bool transparent = false;
              if (!tag || !bitmapSize(*tag, w, ht, transparent)) return Value();
              auto o = v.newObject();
              o->proto = proto;
              BitmapPixels px;
              if (std::size_t(w) * std::size_t(ht) <= kMaxLibraryPixels && h.libraryBitmap(it->second, px) &&
                  px.width > 0 && px.height > 0 &&
                  std::size_t(px.width) * std::size_t(px.height) <= kMaxLibraryPixels &&
                  givePixels(v, *o, px.width, px.height, px.transparent, 0)) {
                // Pixels of its own, as a bitmap made by the script would have.
                static_cast<PixelStore&>(*o->nativeData).pixels->argb = std::move(px.argb);
                describe(v, *o, px.width, px.height, px.transparent);
                return Value(o);
              }
              describe(v, *o, w, ht, transparent);
              o->set("__bitmap__", "__bitmap__", Value(static_cast<double>(it->second)));
              return Value(o);
            })));
  auto def = [&](const char* name, NativeFn fn) {
    proto->set(vm.key(name), name, Value(vm.newFunction(std::move(fn))));
  };
  auto at = [](Vm& v, const std::vector<Value>& a, const BitmapPixels& px) -> std::uint32_t* {
    const double x = std::floor(v.toNumber(arg(a, 0))), y = std::floor(v.toNumber(arg(a, 1)));
    if (!(x >= 0 && x < px.width && y >= 0 && y < px.height)) return nullptr;
    return const_cast<std::uint32_t*>(&px.argb[std::size_t(y) * std::size_t(px.width) + std::size_t(x)]);
  };
  // getPixel(x, y): 0xRRGGBB; getPixel32: 0xAARRGGBB; 0 outside the bitmap.
  def("getPixel", [at](Vm& v, const Value& self, std::vector<Value>& a) {
    const BitmapPixels* px = pixelsOf(self);
    const std::uint32_t* p = px ? at(v, a, *px) : nullptr;
    return Value(p ? double(*p & 0xFFFFFFu) : 0.0);
  });
  def("getPixel32", [at](Vm& v, const Value& self, std::vector<Value>& a) {
    const BitmapPixels* px = pixelsOf(self);
    const std::uint32_t* p = px ? at(v, a, *px) : nullptr;
    return Value(p ? double(*p) : 0.0);
  });
  // setPixel keeps the pixel's alpha; setPixel32 sets it too, on transparent bitmaps only.
  def("setPixel", [at](Vm& v, const Value& self, std::vector<Value>& a) {
    BitmapPixels* px = pixelsOf(self);
    if (std::uint32_t* p = px ? at(v, a, *px) : nullptr) {
      *p = (*p & 0xFF000000u) | (colourOf(v, arg(a, 2)) & 0xFFFFFFu);
      px->revision = nextPixelRevision();
    }
    return Value();
  });
  def("setPixel32", [at](Vm& v, const Value& self, std::vector<Value>& a) {
    BitmapPixels* px = pixelsOf(self);
    if (std::uint32_t* p = px ? at(v, a, *px) : nullptr) {
      const std::uint32_t c = colourOf(v, arg(a, 2));
      *p = px->transparent ? c : c | 0xFF000000u;
      px->revision = nextPixelRevision();
    }
    return Value();
  });
  // fillRect(rectangle, argb)
  def("fillRect", [](Vm& v, const Value& self, std::vector<Value>& a) {
    BitmapPixels* px = pixelsOf(self);
    if (!px || !arg(a, 0).isObject()) return Value();
    const Area r = areaOf(v, a[0], px->width, px->height);
    std::uint32_t c = colourOf(v, arg(a, 1));
    if (!px->transparent) c |= 0xFF000000u;
    v.spend(std::size_t(std::max(0, r.x1 - r.x0)) * std::size_t(std::max(0, r.y1 - r.y0)) / 1024);
    for (int y = r.y0; y < r.y1; ++y)
      std::fill_n(px->argb.begin() + std::ptrdiff_t(y) * px->width + r.x0, std::max(0, r.x1 - r.x0), c);
    px->revision = nextPixelRevision();
    return Value();
  });
  // copyPixels(source, sourceRect, destPoint): the source's pixels as they are (no blending).
  def("copyPixels", [](Vm& v, const Value& self, std::vector<Value>& a) {
    BitmapPixels* dst = pixelsOf(self);
    const BitmapPixels* src = pixelsOf(arg(a, 0));
    if (!dst || !src || !arg(a, 1).isObject() || !arg(a, 2).isObject()) return Value();
    const BitmapPixels copy = src == dst ? *src : BitmapPixels{};
    const BitmapPixels& from = src == dst ? copy : *src;
    const Area s = areaOf(v, a[1], from.width, from.height);
    auto num = [&](const char* f) {
      const double d = v.toNumber(v.getMember(a[2], f));
      return std::isfinite(d) ? static_cast<int>(std::clamp(std::floor(d), -1e7, 1e7)) : 0;
    };
    const int dx = num("x") - s.x0, dy = num("y") - s.y0;  // source pixel -> destination
    v.spend(std::size_t(std::max(0, s.x1 - s.x0)) * std::size_t(std::max(0, s.y1 - s.y0)) / 1024);
    for (int y = std::max(s.y0, -dy); y < std::min(s.y1, dst->height - dy); ++y)
      for (int x = std::max(s.x0, -dx); x < std::min(s.x1, dst->width - dx); ++x) {
        std::uint32_t c = from.argb[std::size_t(y) * std::size_t(from.width) + std::size_t(x)];
        if (!dst->transparent) c |= 0xFF000000u;
        dst->argb[std::size_t(y + dy) * std::size_t(dst->width) + std::size_t(x + dx)] = c;
      }
    dst->revision = nextPixelRevision();
    return Value();
  });
  // draw(source, matrix, colorTransform, blendMode, clipRect, smoothing): a clip, a text
  // field or a bitmap painted over the pixels by the renderer, through the matrix (pixels),
  // inside the clip rectangle; the source's own transform and effects are left out.
  def("draw", [](Vm& v, const Value& self, std::vector<Value>& a) {
    BitmapPixels* px = pixelsOf(self);
    const Value source = arg(a, 0);
    if (!px) return Value();
    std::shared_ptr<DisplayObject> node;
    if (source.isClip()) {
      node = source.clipPtr();
      if (node && node->removed) node = nullptr;
    } else if (auto bits = scriptPixels(source)) {
      // A bitmap drawn onto itself draws what it held before.
      node = std::make_shared<DisplayObject>(DisplayObject::Kind::Leaf);
      node->pixels = bits.get() == px ? std::make_shared<BitmapPixels>(*bits) : bits;
    } else if (const Value id = source.isObject() ? v.getMember(source, "__bitmap__") : Value();
               id.isNumber()) {
      auto clip = std::make_shared<MovieClip>();
      auto leaf = std::make_shared<DisplayObject>(DisplayObject::Kind::Leaf);
      leaf->charId = static_cast<std::uint16_t>(std::clamp(clampToInt(id.rawNumber()), 0, 65535));
      leaf->depthValue = 1;
      clip->insert(leaf);
      node = clip;
    }
    if (!node) return Value();
    auto num = [&](const Value& o, const char* f, double dflt, double cut) {
      const double d = v.toNumber(v.getMember(o, f));
      return std::isfinite(d) ? std::clamp(d, -cut, cut) : dflt;
    };
    Matrix m;
    if (const Value mv = arg(a, 1); mv.isObject())
      m = Matrix{num(mv, "a", 1, 1e9), num(mv, "b", 0, 1e9),  num(mv, "c", 0, 1e9),
                 num(mv, "d", 1, 1e9), num(mv, "tx", 0, 1e9), num(mv, "ty", 0, 1e9)};
    const Matrix toPixels{m.a / 20, m.b / 20, m.c / 20, m.d / 20, m.tx, m.ty};  // the node's twips
    ColorTransform cx;
    if (const Value c = arg(a, 2); c.isObject()) {
      auto mul = [&](const char* f) { return std::int16_t(std::lround(num(c, f, 1, 127) * 256)); };
      auto add = [&](const char* f) { return std::int16_t(std::lround(num(c, f, 0, 32767))); };
      cx = ColorTransform{mul("redMultiplier"),   mul("greenMultiplier"), mul("blueMultiplier"),
                          mul("alphaMultiplier"), add("redOffset"),       add("greenOffset"),
                          add("blueOffset"),      add("alphaOffset")};
    }
    const Value clipV = arg(a, 4);
    const Area keep =
        clipV.isObject() ? areaOf(v, clipV, px->width, px->height) : Area{0, 0, px->width, px->height};
    if (keep.x0 >= keep.x1 || keep.y0 >= keep.y1) return Value();
    const std::vector<std::uint32_t> before = clipV.isObject() ? px->argb : std::vector<std::uint32_t>{};
    v.spend(std::size_t(px->width) * std::size_t(px->height) / 256 + 1);
    if (!v.host().drawInto(*node, toPixels, cx, a.size() > 5 && v.toBool(a[5]), *px)) return Value();
    if (clipV.isObject())
      for (int y = 0; y < px->height; ++y)
        for (int x = 0; x < px->width; ++x)
          if (x < keep.x0 || x >= keep.x1 || y < keep.y0 || y >= keep.y1) {
            const std::size_t i = std::size_t(y) * std::size_t(px->width) + std::size_t(x);
            px->argb[i] = before[i];
          }
    px->revision = nextPixelRevision();
    return Value();
  });
  def("clone", [proto](Vm& v, const Value& self, std::vector<Value>&) {
    const BitmapPixels* px = pixelsOf(self);
    if (!self.isObject()) return Value();
    auto o = v.newObject();
    o->proto = proto;
    if (px) {
      if (!givePixels(v, *o, px->width, px->height, px->transparent, 0)) return Value();
      static_cast<PixelStore&>(*o->nativeData).pixels->argb = px->argb;
      describe(v, *o, px->width, px->height, px->transparent);
    } else {
      for (const char* f : {"width", "height", "transparent", "__bitmap__"})
        if (const Value* x = self.object()->findOwn(v.key(f))) o->set(v.key(f), f, *x);
    }
    return Value(o);
  });
  // rectangle: a new Rectangle(0, 0, width, height), worked out when read.
  auto rectangle = vm.newObject();
  rectangle->isAccessor = true;
  rectangle->proto.reset();
  rectangle->set("get", "get", Value(vm.newFunction([](Vm& v, const Value& self, std::vector<Value>&) {
                   const Value cls =
                       v.getMember(v.getMember(v.getMember(Value(v.global()), "flash"), "geom"), "Rectangle");
                   const Value rp = v.getMember(cls, "prototype");
                   auto o = v.newObject();
                   if (rp.isObject()) o->proto = rp.object();
                   o->set(v.key("x"), "x", Value(0.0));
                   o->set(v.key("y"), "y", Value(0.0));
                   o->set(v.key("width"), "width", v.getMember(self, "width"));
                   o->set(v.key("height"), "height", v.getMember(self, "height"));
                   return Value(o);
                 })));
  proto->set(vm.key("rectangle"), "rectangle", Value(rectangle));
  proto->set(vm.key("dispose"), "dispose",
             Value(vm.newFunction([](Vm& v, const Value& self, std::vector<Value>&) {
               if (self.isObject()) {
                 self.object()->nativeData.reset();
                 self.object()->remove("__bitmap__");
                 describe(v, *self.object(), -1, -1, false);
               }
               return Value();
             })));

  installAttachBitmap(vm);
}

// attachBitmap belongs to MovieClip: installed with BitmapData, whose objects it takes.
static void installAttachBitmap(Vm& vm) {
  // attachBitmap(bitmap, depth): the library bitmap as a child at that depth.
  const Value clipProto = vm.getMember(vm.getMember(Value(vm.global()), "MovieClip"), "prototype");
  if (!clipProto.isObject()) return;
  clipProto.object()->set(
      vm.key("attachBitmap"), "attachBitmap",
      Value(vm.newFunction([](Vm& v, const Value& self, std::vector<Value>& a) {
        auto c = self.isClip() ? self.clipPtr() : nullptr;
        MovieClip* mc = c ? c->asClip() : nullptr;
        const Value id = arg(a, 0).isObject() ? v.getMember(a[0], "__bitmap__") : Value();
        auto* store =
            arg(a, 0).isObject() ? dynamic_cast<PixelStore*>(a[0].object()->nativeData.get()) : nullptr;
        const double depth = v.toNumber(arg(a, 1));
        if (!mc || (!id.isNumber() && !store) || !std::isfinite(depth) || depth < -rt::kScriptDepthBase ||
            depth > 1048575)
          return Value();
        auto& h = v.host();
        const int d = static_cast<int>(std::floor(depth)) + rt::kScriptDepthBase;
        h.removeChild(*mc, d);
        if (store) {
          // The script's pixels, shared: later changes to the bitmap show in the clip.
          auto obj = std::make_shared<DisplayObject>(DisplayObject::Kind::Leaf);
          obj->depthValue = d;
          obj->timelineOwned = false;
          obj->parent = mc;
          obj->pixels = store->pixels;
          mc->insert(obj);
          return Value();
        }
        rt::PlaceState place;
        place.characterId = static_cast<std::uint16_t>(std::clamp(clampToInt(id.rawNumber()), 0, 65535));
        if (auto obj = h.instantiate(*mc, d, place)) obj->timelineOwned = false;
        return Value();
      })));
}

}  // namespace movie::avm1
