// flash.display.BitmapData as far as clips use it: BitmapData.loadBitmap of a library bitmap,
// its width, height and transparent, MovieClip.attachBitmap and beginBitmapFill (which reads
// its "__bitmap__" character). Pixels a script makes or changes are not kept.
#include <cmath>

#include "../player_impl.h"
#include "clip_members.h"
#include "vm.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

namespace {

// The format's largest bitmap a script may make (Flash 8): 2880 pixels a side.
constexpr double kMaxSide = 2880;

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
  const auto body = tag.body;
  transparent = tag.code == 36 || tag.code == 35 || tag.code == 90;
  switch (tag.code) {
    case 20:
    case 36:
      if (body.size() < 7) return false;
      w = body[3] | body[4] << 8;
      h = body[5] | body[6] << 8;
      return w > 0 && h > 0;
    case 6:
    case 21:
      return body.size() > 2 && jpegSize(body.subspan(2), w, h);
    case 35:
    case 90: {
      if (body.size() < 6) return false;
      const std::size_t skip = tag.code == 35 ? 6 : 8;
      const std::size_t len = body[2] | body[3] << 8 | std::size_t(body[4]) << 16 | std::size_t(body[5]) << 24;
      if (body.size() < skip) return false;
      return jpegSize(body.subspan(skip, std::min(len, body.size() - skip)), w, h);
    }
    default: return false;
  }
}

void describe(Vm& vm, Object& o, double w, double h, bool transparent) {
  o.set(vm.key("width"), "width", Value(w));
  o.set(vm.key("height"), "height", Value(h));
  o.set(vm.key("transparent"), "transparent", Value(transparent));
}

}  // namespace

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
    const bool ok = w >= 1 && w <= kMaxSide && h >= 1 && h <= kMaxSide;
    describe(v, *self.object(), ok ? w : -1, ok ? h : -1, a.size() > 2 ? v.toBool(a[2]) : true);
    return Value();
  });
  ctor->set(vm.key("prototype"), "prototype", Value(proto));
  proto->set(vm.key("constructor"), "constructor", Value(ctor));
  display->set(vm.key("BitmapData"), "BitmapData", Value(ctor));
  ctor->set(vm.key("loadBitmap"), "loadBitmap", Value(vm.newFunction([proto](Vm& v, const Value&, std::vector<Value>& a) {
    auto& h = v.host();
    const std::string name = v.toString(arg(a, 0));
    auto it = h.def->exports.find(name);
    const TagRef* tag = it == h.def->exports.end() ? nullptr : h.def->library.find(it->second);
    int w = 0, ht = 0;
    bool transparent = false;
    if (!tag || !bitmapSize(*tag, w, ht, transparent)) return Value();
    auto o = v.newObject();
    o->proto = proto;
    describe(v, *o, w, ht, transparent);
    o->set("__bitmap__", "__bitmap__", Value(static_cast<double>(it->second)));
    return Value(o);
  })));
  proto->set(vm.key("dispose"), "dispose", Value(vm.newFunction([](Vm& v, const Value& self, std::vector<Value>&) {
    if (self.isObject()) {
      self.object()->remove("__bitmap__");
      describe(v, *self.object(), -1, -1, false);
    }
    return Value();
  })));

  // attachBitmap(bitmap, depth): the library bitmap as a child at that depth.
  const Value clipProto = vm.getMember(vm.getMember(Value(vm.global()), "MovieClip"), "prototype");
  if (!clipProto.isObject()) return;
  clipProto.object()->set(vm.key("attachBitmap"), "attachBitmap", Value(vm.newFunction([](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = self.isClip() ? self.clipPtr() : nullptr;
    MovieClip* mc = c ? c->asClip() : nullptr;
    const Value id = arg(a, 0).isObject() ? v.getMember(a[0], "__bitmap__") : Value();
    const double depth = v.toNumber(arg(a, 1));
    if (!mc || !id.isNumber() || !std::isfinite(depth) || depth < -rt::kScriptDepthBase || depth > 1048575)
      return Value();
    auto& h = v.host();
    const int d = static_cast<int>(std::floor(depth)) + rt::kScriptDepthBase;
    h.removeChild(*mc, d);
    rt::PlaceState place;
    place.characterId = static_cast<std::uint16_t>(std::clamp(clampToInt(id.rawNumber()), 0, 65535));
    if (auto obj = h.instantiate(*mc, d, place)) obj->timelineOwned = false;
    return Value();
  })));
}

}  // namespace movie::avm1
