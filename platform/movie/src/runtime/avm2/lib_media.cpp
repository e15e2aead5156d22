// flash.media as far as embedded sounds go: a Sound subclass that SymbolClass binds to a
// DefineSound plays it through the player's sound path; SoundMixer.stopAll silences all.
#include "../script_host.h"
#include "display.h"
#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

Class* gChannel = nullptr;

// The character SymbolClass gives the object's class or the nearest base that has one.
int symbolOf(Vm& vm, const Class* c) {
  for (; c; c = c->base) {
    const QString dotted = c->package.isEmpty() ? c->name : c->package + u'.' + c->name;
    for (const auto& [id, name] : vm.symbolClasses)
      if (name == dotted) return id;
  }
  return -1;
}

Value soundPlay(Vm& vm, const Value& self, Args a) {
  const int id = self.isObject() ? symbolOf(vm, self.o->cls) : -1;
  const int loops = a.size() > 1 ? vm.toInt(a[1]) : 1;
  if (id < 0 || !vm.host.playSound(std::uint16_t(id), loops)) return Value::null();
  auto channel = vm.newObject(gChannel);
  channel->dyn.set(QStringLiteral("position"), Value::number(0));
  return Value::object(channel);
}

Value stopAll(Vm& vm, const Value&, Args) {
  vm.host.stopAllSounds();
  return Value();
}

Value nothing(Vm&, const Value&, Args) { return Value(); }

}  // namespace

void installMedia(Vm& vm) {
  const QString media = QStringLiteral("flash.media");
  Class* sound = vm.defineClass(media, QStringLiteral("Sound"), vm.cEventDispatcher, Kind::Plain, false);
  vm.defineMethod(sound, QStringLiteral("play"), soundPlay);
  gChannel = vm.defineClass(media, QStringLiteral("SoundChannel"), vm.cEventDispatcher, Kind::Plain, false);
  // The sound path mixes event sounds without a handle per sound: a channel cannot stop alone.
  vm.defineMethod(gChannel, QStringLiteral("stop"), nothing);
  Class* mixer = vm.defineClass(media, QStringLiteral("SoundMixer"), vm.cObject);
  vm.defineMethod(mixer, QStringLiteral("stopAll"), stopAll, true);
  vm.defineClass(media, QStringLiteral("SoundTransform"), vm.cObject, Kind::Plain, false);
}

}  // namespace movie::avm2
