// Sound's own controls: volume, pan and the four-way transform kept per Sound object, applied
// to the sounds it starts through the start record's envelope (one point, held throughout),
// and start's offset and loop count.
#include <algorithm>
#include <cmath>

#include "../display_object.h"
#include "movie/decode/tag_codes.h"
#include "movie/sound_sink.h"
#include "lib.h"

namespace movie::avm1 {

using lib::arg;
using lib::define;

namespace {

double clampPercent(double x, double lo, double hi) { return std::isfinite(x) ? std::clamp(x, lo, hi) : 0; }

void put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The Sound object's level per channel (0..1): volume, pan and the transform's ll and rr.
std::pair<double, double> levelsOf(Vm& v, const Value& self) {
  const double volume = clampPercent(lib::numberField(v, self, "__volume__", 100), 0, 1000) / 100;
  const double pan = clampPercent(lib::numberField(v, self, "__pan__", 0), -100, 100);
  const double ll = lib::numberField(v, self, "__ll__", 100), rr = lib::numberField(v, self, "__rr__", 100);
  const double left = volume * clampPercent(ll, 0, 100) / 100 * (pan > 0 ? (100 - pan) / 100 : 1);
  const double right = volume * clampPercent(rr, 0, 100) / 100 * (pan < 0 ? (100 + pan) / 100 : 1);
  return {left, right};
}

// The key its sounds go by in the sink: a number of its own, given when it first starts one.
std::uintptr_t ownerOf(Vm& v, const Value& self) {
  static double lastOwner = 0;
  double id = lib::numberField(v, self, "__owner__", 0);
  if (!(id > 0) && self.isObject()) {
    id = ++lastOwner;
    self.object()->set("__owner__", "__owner__", Value(id));
    if (auto* slot = self.object()->findSlot("__owner__")) slot->flags |= Object::kDontEnum;
  }
  return id > 0 ? static_cast<std::uintptr_t>(id) : 0;
}

// A change of levels reaches the sounds this object already plays.
void levelsChanged(Vm& v, const Value& self) {
  const double id = lib::numberField(v, self, "__owner__", 0);
  if (!(id > 0) || !v.host().sink()) return;
  const auto [left, right] = levelsOf(v, self);
  v.host().sink()->setOwnerLevels(static_cast<std::uintptr_t>(id), std::min(left, 1.0), std::min(right, 1.0));
}

}  // namespace

void installSoundControls(Vm& vm) {
  ObjectPtr proto = lib::prototypeOf(vm, "Sound");
  if (!proto) return;
  auto setField = [](const Value& self, const char* name, double x) {
    if (self.isObject()) self.object()->set(name, name, Value(x));
  };
  define(vm, proto, "getVolume", [](Vm& v, const Value& self, std::vector<Value>&) {
    return Value(lib::numberField(v, self, "__volume__", 100));
  });
  define(vm, proto, "setVolume", [setField](Vm& v, const Value& self, std::vector<Value>& a) {
    const double x = v.toNumber(arg(a, 0));
    if (std::isfinite(x)) setField(self, "__volume__", std::trunc(x));
    levelsChanged(v, self);
    return Value();
  });
  define(vm, proto, "getPan", [](Vm& v, const Value& self, std::vector<Value>&) {
    return Value(lib::numberField(v, self, "__pan__", 0));
  });
  define(vm, proto, "setPan", [setField](Vm& v, const Value& self, std::vector<Value>& a) {
    const double x = v.toNumber(arg(a, 0));
    if (std::isfinite(x)) setField(self, "__pan__", std::trunc(std::clamp(x, -100.0, 100.0)));
    levelsChanged(v, self);
    return Value();
  });
  // The transform: ll, lr, rr, rl in percent; a fresh object each time, as the reference has it.
  static const char* const kParts[] = {"ll", "lr", "rr", "rl"};
  static const char* const kFields[] = {"__ll__", "__lr__", "__rr__", "__rl__"};
  static const double kDefaults[] = {100, 0, 100, 0};
  define(vm, proto, "getTransform", [](Vm& v, const Value& self, std::vector<Value>&) {
    auto o = v.newObject();
    for (int i = 0; i < 4; ++i)
      o->set(v.key(kParts[i]), kParts[i], Value(lib::numberField(v, self, kFields[i], kDefaults[i])));
    return Value(o);
  });
  define(vm, proto, "setTransform", [setField](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value t = arg(a, 0);
    if (!t.isObject()) return Value();
    for (int i = 0; i < 4; ++i) {
      const Value x = v.getMember(t, kParts[i]);
      if (!x.isUndefined()) setField(self, kFields[i], std::trunc(clampPercent(v.toNumber(x), -1000, 1000)));
    }
    levelsChanged(v, self);
    return Value();
  });
  // start(secondOffset, loops)
  define(vm, proto, "start", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value* name = lib::field(self, "__sound__");
    auto& h = v.host();
    if (!name || !h.sink()) return Value();
    auto it = h.movie().exports.find(v.toString(*name));
    const TagRef* tag = it == h.movie().exports.end() ? nullptr : h.movie().library.find(it->second);
    if (!tag || tag->code != tag::DefineSound) return Value();
    const auto [left, right] = levelsOf(v, self);
    const double offset = v.toNumber(arg(a, 0)), loops = v.toNumber(arg(a, 1));
    std::vector<std::uint8_t> info;
    const bool plain = left == 1 && right == 1;
    const bool hasIn = std::isfinite(offset) && offset > 0;
    const bool hasLoops = std::isfinite(loops) && loops > 1;
    info.push_back(
        static_cast<std::uint8_t>((plain ? 0 : 0x08) | (hasLoops ? 0x04 : 0) | (hasIn ? 0x01 : 0)));
    if (hasIn) put32(info, static_cast<std::uint32_t>(std::min(offset, 90000.0) * 44100));
    if (hasLoops) put16(info, static_cast<unsigned>(std::min(loops, 65535.0)));
    if (!plain) {
      info.push_back(1);
      put32(info, 0);
      put16(info, static_cast<unsigned>(std::lround(std::min(left, 1.0) * 32768)));
      put16(info, static_cast<unsigned>(std::lround(std::min(right, 1.0) * 32768)));
    }
    h.sink()->startOwnedSound(ownerOf(v, self), *tag, info);
    return Value();
  });
}

}  // namespace movie::avm1
