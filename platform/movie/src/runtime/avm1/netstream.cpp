#include "netstream.h"

#include <QtGlobal>
#include <algorithm>

#include "../display_object.h"
#include "vm.h"  // before the stream's Qt headers, whose `slots` macro would rename a member
#include "movie/sound_sink.h"
#include "movie/video/flv_stream.h"

namespace movie::avm1 {
namespace {

Value arg(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }

// Streams a movie may hold open at once; more are refused (their play finds nothing).
constexpr std::size_t kMaxStreams = 32;

std::shared_ptr<video::FlvStream> streamOf(Vm& vm, const Value& self) {
  if (!self.isObject()) return nullptr;
  for (auto& [obj, stream] : vm.netStreams)
    if (obj.lock() == self.object()) return stream;
  return nullptr;
}

// The script's view of a stream: its properties as of now.
void publish(Vm& vm, const ObjectPtr& obj, const video::FlvStream& s) {
  auto set = [&](const char* name, Value v) { obj->set(vm.key(name), name, std::move(v)); };
  set("time", Value(s.time()));
  set("bytesLoaded", Value(double(s.bytesLoaded())));
  set("bytesTotal", Value(double(s.bytesTotal())));
  set("bufferTime", Value(s.bufferTime));
  set("bufferLength", Value(s.bufferLength()));
}

ObjectPtr toObject(Vm& vm, const video::FlvObject& data) {
  auto o = vm.newObject();
  for (const auto& [name, value] : data) {
    Value v;
    if (const double* d = std::get_if<double>(&value))
      v = Value(*d);
    else if (const bool* b = std::get_if<bool>(&value))
      v = Value(*b);
    else
      v = Value(std::get<std::string>(value));
    o->set(vm.key(name), name, v);
  }
  return o;
}

// What a Video object shows of its stream; clear() hides the picture until the next one.
class AttachedVideo final : public VideoSource {
 public:
  explicit AttachedVideo(std::shared_ptr<video::FlvStream> s) : stream(std::move(s)) {}
  const QImage* picture() override { return stream->serial() == cleared ? nullptr : stream->picture(); }
  std::uint64_t serial() const override { return stream->serial(); }
  bool smoothing() const override { return smooth; }
  std::shared_ptr<video::FlvStream> stream;
  std::uint64_t cleared = ~std::uint64_t(0);
  bool smooth = false;
};

}  // namespace

void installNetStream(Vm& vm) {
  auto global = vm.global();
  auto fn = [&](NativeFn f) { return Value(vm.newFunction(std::move(f))); };
  auto method = [&](const ObjectPtr& proto, const char* name, NativeFn f) {
    proto->set(vm.key(name), name, fn(std::move(f)));
  };
  auto ctor = [&](const char* name, const ObjectPtr& proto, NativeFn f) {
    auto c = vm.newFunction(std::move(f));
    c->set(vm.key("prototype"), "prototype", Value(proto));
    proto->set(vm.key("constructor"), "constructor", Value(c));
    global->set(vm.key(name), name, Value(c));
  };

  // NetConnection: only connect(null), the connection for progressive files, is there.
  auto ncProto = vm.newObject();
  ctor("NetConnection", ncProto, [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  method(ncProto, "connect", [](Vm& v, const Value& self, std::vector<Value>& a) {
    const bool ok = arg(a, 0).isNull() || arg(a, 0).isUndefined();
    if (self.isObject()) self.object()->set(v.key("isConnected"), "isConnected", Value(ok));
    return Value(ok);
  });

  auto nsProto = vm.newObject();
  ctor("NetStream", nsProto, [](Vm& v, const Value& self, std::vector<Value>&) {
    auto& streams = v.netStreams;
    std::erase_if(streams, [](const auto& e) { return e.first.expired(); });
    if (self.isObject() && streams.size() < kMaxStreams) {
      auto s = std::make_shared<video::FlvStream>();
      streams.emplace_back(self.object(), s);
      publish(v, self.object(), *s);
    }
    return Value();
  });
  method(nsProto, "play", [](Vm& v, const Value& self, std::vector<Value>& a) {
    auto s = streamOf(v, self);
    if (!s) return Value();
    s->reset();
    const std::string url = v.toString(arg(a, 0));
    if (url.empty() || !v.host().openStream(url, s->receiver())) s->notFound();
    publish(v, self.object(), *s);
    return Value();
  });
  method(nsProto, "pause", [](Vm& v, const Value& self, std::vector<Value>& a) {
    if (auto s = streamOf(v, self)) s->pause(arg(a, 0).isUndefined() ? !s->paused() : v.toBool(arg(a, 0)));
    return Value();
  });
  method(nsProto, "resume", [](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto s = streamOf(v, self)) s->pause(false);
    return Value();
  });
  method(nsProto, "seek", [](Vm& v, const Value& self, std::vector<Value>& a) {
    if (auto s = streamOf(v, self)) {
      s->seek(v.toNumber(arg(a, 0)));
      publish(v, self.object(), *s);
    }
    return Value();
  });
  method(nsProto, "close", [](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto s = streamOf(v, self)) s->close();
    return Value();
  });
  method(nsProto, "setBufferTime", [](Vm& v, const Value& self, std::vector<Value>& a) {
    if (auto s = streamOf(v, self)) {
      const double t = v.toNumber(arg(a, 0));
      s->bufferTime = t == t ? std::clamp(t, 0.0, 3600.0) : 0.1;
      publish(v, self.object(), *s);
    }
    return Value();
  });

  // Video objects are placed video characters; their script objects inherit these.
  auto videoProto = vm.newObject();
  ctor("Video", videoProto, [](Vm&, const Value&, std::vector<Value>&) { return Value(); });
  auto videoOf = [](const Value& self) -> rt::DisplayObject* {
    auto c = self.isClip() ? self.clipPtr() : nullptr;
    return c && c->kind == rt::DisplayObject::Kind::Leaf ? c.get() : nullptr;
  };
  method(videoProto, "attachVideo", [videoOf](Vm& v, const Value& self, std::vector<Value>& a) {
    rt::DisplayObject* obj = videoOf(self);
    if (!obj) return Value();
    auto s = streamOf(v, arg(a, 0));
    obj->attachedVideo = s ? std::make_shared<AttachedVideo>(s) : nullptr;
    return Value();
  });
  method(videoProto, "clear", [videoOf](Vm&, const Value& self, std::vector<Value>&) {
    rt::DisplayObject* obj = videoOf(self);
    if (obj && obj->attachedVideo) {
      auto* av = static_cast<AttachedVideo*>(obj->attachedVideo.get());
      av->cleared = av->stream->serial();
    }
    return Value();
  });
}

void makeVideoObject(Vm& vm, rt::DisplayObject& video) {
  Value proto = vm.getMember(vm.getMember(Value(vm.global()), "Video"), "prototype");
  if (!proto.isObject() || video.vars) return;
  video.vars = vm.newObject();
  video.vars->proto = proto.object();
  video.vars->clip = video.weak_from_this();
}

void tickNetStreams(Vm& vm, double ms) {
  auto& host = vm.host();
  std::erase_if(vm.netStreams, [&](const auto& e) {
    if (!e.first.expired()) return false;
    if (host.sink()) host.sink()->flvAudioReset(reinterpret_cast<SoundSink::TimelineKey>(e.second.get()));
    return true;
  });
  // Copied: a handler may make or drop streams.
  const auto streams = vm.netStreams;
  for (const auto& [weak, stream] : streams) {
    auto obj = weak.lock();
    if (!obj) continue;
    // The sound goes through the movie's sink and sets the pace of the pictures.
    const auto key = reinterpret_cast<SoundSink::TimelineKey>(stream.get());
    SoundSink* sink = host.sink();
    std::optional<double> heard;
    if (sink) {
      if (stream->takeAudioRestart()) sink->flvAudioReset(key);
      heard = sink->flvAudioSeconds(key);
    }
    stream->advance(ms, heard);
    if (sink) {
      // Half a second ahead, so that the sound never runs dry between two frames.
      for (auto body : stream->takeAudio(500)) sink->flvAudio(key, body);
    }
    publish(vm, obj, *stream);
    for (const video::FlvEvent& e : stream->takeEvents()) {
      const char* name = e.kind == video::FlvEvent::Kind::Status     ? "onStatus"
                         : e.kind == video::FlvEvent::Kind::MetaData ? "onMetaData"
                                                                     : "onCuePoint";
      Value handler = vm.getMember(Value(obj), name);
      if (!handler.isObject() || !handler.object()->isFunction()) continue;
      ObjectPtr info = toObject(vm, e.data);
      if (e.kind == video::FlvEvent::Kind::Status) {
        info->set(vm.key("code"), "code", Value(e.code));
        info->set(vm.key("level"), "level", Value(e.level));
      }
      vm.call(handler, Value(obj), {Value(info)});
    }
  }
  // The Video objects' script-visible state: the stream's size; smoothing as set.
  std::vector<std::weak_ptr<rt::DisplayObject>> all;
  host.collectClips(*host.root(), all);
  for (auto& w : all) {
    auto clip = w.lock();
    rt::MovieClip* mc = clip ? clip->asClip() : nullptr;
    if (!mc) continue;
    for (auto& child : mc->children) {
      if (!child->attachedVideo) continue;
      auto* av = static_cast<AttachedVideo*>(child->attachedVideo.get());
      auto vars = vm.clipVars(*child);
      if (const Value* sm = vars->findOwn(vm.key("smoothing"))) av->smooth = vm.toBool(*sm);
      const double w0 = av->stream->videoWidth(), h0 = av->stream->videoHeight();
      for (const char* n : {"width", "videoWidth"}) vars->set(vm.key(n), n, Value(w0));
      for (const char* n : {"height", "videoHeight"}) vars->set(vm.key(n), n, Value(h0));
    }
  }
}

}  // namespace movie::avm1
