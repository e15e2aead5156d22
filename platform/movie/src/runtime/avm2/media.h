#pragma once
// ActionScript 3 loading and media classes (lib_net.cpp, lib_loader.cpp, lib_media.cpp,
// lib_video.cpp): what they share, and what the engine calls each tick and at the end.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "vm.h"

namespace movie::video {
class FlvStream;
}

namespace movie::avm2 {

void installNet(Vm& vm);
void installLoader(Vm& vm);
void installVideo(Vm& vm);
// Each tick: sounds that ended, streams moved on, events put off to this tick.
void tickMedia(Vm& vm);
void tickSounds(Vm& vm);  // lib_media.cpp
// The player ends: SharedObjects are written, the engine's media state goes.
void endMedia(Vm& vm);

namespace media {

// A sound a SoundChannel plays: it ends (SOUND_COMPLETE) on the movie's clock.
struct Channel {
  ObjRef object;  // kept while it plays, so that its listeners hear the end
  std::uintptr_t owner = 0;
  double startedMs = 0;  // movie clock at play()
  double offsetMs = 0;   // startTime
  double lengthMs = 0;   // of the sound
  double endsMs = 0;     // of the whole play, loops included
};
struct LoadedSound {
  std::weak_ptr<Object> sound;
  std::shared_ptr<const std::vector<std::uint8_t>> body;  // a DefineSound the sink plays
  double lengthMs = 0;
};
// play() of a Sound still loading: it starts when the sound arrives.
struct PendingPlay {
  std::weak_ptr<Object> sound;
  ObjRef channel;
  std::uintptr_t owner = 0;
  int loops = 1;
  double startMs = 0;
};
struct Stream {
  std::weak_ptr<Object> object;
  std::shared_ptr<video::FlvStream> stream;
};
// The engine's media state, one per virtual machine.
struct State {
  std::vector<std::function<void()>> later;
  std::map<QString, ObjRef> sharedObjects;
  std::vector<Channel> channels;
  std::vector<LoadedSound> sounds;
  std::vector<PendingPlay> pending;
  std::uintptr_t nextOwner = 1;
  std::vector<Stream> streams;
  std::vector<std::weak_ptr<Object>> videos;
};
State& state(Vm& vm);

// Runs `f` at the next tick, outside the script that asked: the events of a load that
// cannot start still come later, never inside the call that asked for it.
void later(Vm& vm, std::function<void()> f);
// A callback from the host (a load that arrived): errors are reported, a spent budget stops it.
void guarded(Vm& vm, const std::function<void()>& f);
// An event of class `cls` (by qualified name; Event when unknown) with extra properties.
ObjRef event(Vm& vm, const QString& cls, const QString& type,
             std::initializer_list<std::pair<const char*, Value>> props = {});
void send(Vm& vm, const ObjRef& target, const ObjRef& event);
// The URL of a URLRequest (or a string), the method and what goes with it.
struct Request {
  std::string url;
  bool post = false;
  std::string body;
};
Request request(Vm& vm, const Value& req);
// application/x-www-form-urlencoded, both ways.
QString encodeVariables(Vm& vm, const Value& vars);
void decodeVariables(Vm& vm, const ObjRef& into, const QString& text);
ObjRef byteArray(Vm& vm, std::vector<std::uint8_t> bytes);
// Instructions that a long walk costs.
void charge(Vm& vm, std::size_t steps);

}  // namespace media
}  // namespace movie::avm2
