// flash.media.Video and flash.net NetConnection / NetStream for ActionScript 3: FLV files
// through the same FlvStream that ActionScript 2's NetStream plays, drawn where the Video
// object stands, its sound through the movie's sink. Also the engine's media tick.
#include <cmath>

#include "../display_object.h"
#include "../script_host.h"
#include "library.h"
#include "media.h"
#include "movie/video/flv_stream.h"

namespace movie::avm2 {
using namespace lib;

namespace {
using namespace media;

// Streams a movie may hold open at once; more are refused (their play finds nothing).
constexpr std::size_t kMaxStreams = 32;

// What a Video object shows of its stream; clear() hides the picture until the next one.
class AttachedVideo final : public VideoSource {
 public:
  explicit AttachedVideo(std::shared_ptr<video::FlvStream> s) : stream(std::move(s)) {}
  // A cleared picture stays hidden just as long as the stream's serial equals the one videoClear
  // stored. With serial 41 cleared, this gives null at 41 and the picture again at 42, with no
  // flag to reset.
  const QImage* picture() override { return stream->serial() == cleared ? nullptr : stream->picture(); }
  std::uint64_t serial() const override { return stream->serial(); }
  bool smoothing() const override { return smooth; }
  std::shared_ptr<video::FlvStream> stream;
  // The serial whose picture is hidden. It starts at the largest 64-bit value to stand for nothing
  // cleared, since 0 could be a serial a stream really reports.
  std::uint64_t cleared = ~std::uint64_t(0);
  bool smooth = false;
};

// Finds the FlvStream behind a script object by comparing object identity over the open streams.
// It gives null for a non-object, for an object that is no NetStream and for a NetStream refused
// at kMaxStreams, so callers have to test the result.
std::shared_ptr<video::FlvStream> streamOf(Vm& vm, const Value& self) {
  if (!self.isObject()) return nullptr;
  for (const Stream& s : state(vm).streams)
    if (s.object.lock() == self.o) return s.stream;
  return nullptr;
}

// Sets the outcome on the object at once but leaves the netStatus event to a queued callback that
// tickMedia runs later. A script can therefore add its listener after calling connect() and still
// hear the event. No argument, null, undefined and the string "null" succeed; any other value
// fails.
Value connectionConnect(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  // Only the connection for progressive files (null) is there; a server address fails.
  const bool ok = arg(a, 0).isNullish() || vm.toString(arg(a, 0)) == QLatin1String("null");
  self.o->dyn.set(QStringLiteral("connected"), Value::boolean(ok));
  ObjRef keep = self.o;  // kept till its events are out, though the script let go of it
  // The callback holds the Vm by plain pointer, so the Vm has to outlive the queue.
  Vm* v = &vm;
  later(vm, [v, keep, ok] {
    auto o = keep;
    if (!o) return;
    auto info = v->newPlain();
    info->dyn.set(QStringLiteral("code"), Value::string(ok ? QStringLiteral("NetConnection.Connect.Success")
                                                           : QStringLiteral("NetConnection.Connect.Failed")));
    info->dyn.set(QStringLiteral("level"),
                  Value::string(ok ? QStringLiteral("status") : QStringLiteral("error")));
    send(*v, o,
         event(*v, QStringLiteral("flash.events.NetStatusEvent"), QStringLiteral("netStatus"),
               {{"info", Value::object(info)}}));
  });
  return Value();
}

// Makes the FlvStream for a new NetStream and registers the pair in the shared media state, where
// streamOf and tickStreams look it up.
Value streamInit(Vm& vm, const Value& self, Args) {
  if (!self.isObject()) return Value();
  auto& streams = state(vm).streams;
  // Entries of vanished objects go first so that they don't count towards kMaxStreams.
  std::erase_if(streams, [](const Stream& s) { return s.object.expired(); });
  // The stream is its own client until the script sets another, so onMetaData or onCuePoint
  // defined on the NetStream itself is found by tickStreams.
  self.o->dyn.set(QStringLiteral("client"), self);
  // At the limit no entry is added and nothing is thrown: the object exists, its methods do
  // nothing and its numbers read 0.
  if (streams.size() < kMaxStreams) streams.push_back({self.o, std::make_shared<video::FlvStream>()});
  return Value();
}

Value streamPlay(Vm& vm, const Value& self, Args a) {
  auto s = streamOf(vm, self);
  if (!s) return Value();
  // The reset has to come before openStream, which is handed the receiver that fills this same
  // stream; resetting afterwards could discard what had already arrived.
  s->reset();
  const std::string url = arg(a, 0).isNullish() ? std::string() : vm.toString(arg(a, 0)).toStdString();
  // A null, missing or empty url never reaches the host; it ends in notFound just like a url the
  // host refuses.
  if (url.empty() || !vm.host.openStream(url, s->receiver())) s->notFound();
  return Value();
}

Value streamPause(Vm& vm, const Value& self, Args) {
  if (auto s = streamOf(vm, self)) s->pause(true);
  return Value();
}
Value streamResume(Vm& vm, const Value& self, Args) {
  if (auto s = streamOf(vm, self)) s->pause(false);
  return Value();
}
Value streamToggle(Vm& vm, const Value& self, Args) {
  if (auto s = streamOf(vm, self)) s->pause(!s->paused());
  return Value();
}
Value streamSeek(Vm& vm, const Value& self, Args a) {
  const double t = vm.toNumber(arg(a, 0));
  // NaN, infinities and negative times all become 0, so seek(-5) goes to the start.
  if (auto s = streamOf(vm, self)) s->seek(std::isfinite(t) ? std::max(0.0, t) : 0.0);
  return Value();
}
// Closes the stream itself and then tells the host to drop it. The entry stays registered, so a
// later play() on the same NetStream finds its stream and starts it over.
Value streamClose(Vm& vm, const Value& self, Args) {
  if (auto s = streamOf(vm, self)) {
    s->close();
    vm.host.closeStream(*s);
  }
  return Value();
}

// One getter body serves the numeric properties. The function that reads the stream is a template
// argument, so each instance has the plain signature of a native method and needs no captured
// state.
template <double (*F)(const video::FlvStream&)>
Value streamNumber(Vm& vm, const Value& self, Args) {
  auto s = streamOf(vm, self);
  return Value::number(s ? F(*s) : 0.0);
}
double timeOf(const video::FlvStream& s) { return s.time(); }
double loadedOf(const video::FlvStream& s) { return double(s.bytesLoaded()); }
double totalOf(const video::FlvStream& s) { return double(s.bytesTotal()); }
double bufferOf(const video::FlvStream& s) { return s.bufferTime; }
double bufferLengthOf(const video::FlvStream& s) { return s.bufferLength(); }

Value streamSetBuffer(Vm& vm, const Value& self, Args a) {
  if (auto s = streamOf(vm, self)) {
    const double t = vm.toNumber(arg(a, 0));
    // Keeps the buffer time between 0 and 3600: -1 becomes 0 and 5000 becomes 3600, while NaN and
    // infinities fall back to 0.1.
    s->bufferTime = std::isfinite(t) ? std::clamp(t, 0.0, 3600.0) : 0.1;
  }
  return Value();
}

// ---- Video ---------------------------------------------------------------------------
// The Video's node holds one picture node, scaled from the stream's size to the Video's.

rt::DisplayObject* pictureOf(const Value& self) {
  // The picture is recognised by position alone: it is the first child of the Video's clip, where
  // videoInit put it. Nothing may be inserted before it. The pointer is borrowed from the clip,
  // and null means that the object has no such node.
  if (!self.isObject() || !self.o->node) return nullptr;
  rt::MovieClip* mc = self.o->node->asClip();
  return mc && !mc->children.empty() ? mc->children.front().get() : nullptr;
}

// Builds the display nodes of a Video, stores its size and registers it, so that tickStreams can
// fit the picture to it.
Value videoInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  auto clip = std::make_shared<rt::MovieClip>();
  // The clip was made by script and has no frames to run, so the timeline neither owns nor plays
  // it.
  clip->timelineOwned = false;
  clip->playing = false;
  clip->frame = 0;
  clip->as3 = self.o;
  auto picture = std::make_shared<rt::DisplayObject>(rt::DisplayObject::Kind::Leaf);
  picture->timelineOwned = false;
  picture->parent = clip.get();
  clip->insert(picture);
  self.o->node = clip;
  // Missing arguments give 320 by 240, and so do values that are not finite. Others are clamped to
  // 0..8192: new Video(10000, NaN) is 8192 wide and 240 high.
  const double w = a.size() > 0 ? vm.toNumber(a[0]) : 320, h = a.size() > 1 ? vm.toNumber(a[1]) : 240;
  self.o->dyn.set(QStringLiteral("__width"),
                  Value::number(std::isfinite(w) ? std::clamp(w, 0.0, 8192.0) : 320.0));
  self.o->dyn.set(QStringLiteral("__height"),
                  Value::number(std::isfinite(h) ? std::clamp(h, 0.0, 8192.0) : 240.0));
  auto& videos = state(vm).videos;
  std::erase_if(videos, [](const auto& gone) { return gone.expired(); });
  videos.push_back(self.o);
  return Value();
}

// Replaces whatever the Video showed. An argument without a stream, such as null, leaves av empty
// and so detaches the old one. Each attach makes a fresh AttachedVideo, which forgets an earlier
// clear().
Value videoAttach(Vm& vm, const Value& self, Args a) {
  rt::DisplayObject* pic = pictureOf(self);
  if (!pic) return Value();
  auto s = streamOf(vm, arg(a, 0));
  auto av = s ? std::make_shared<AttachedVideo>(s) : nullptr;
  if (av) {
    // Smoothing may have been set before any stream was attached, so it is read back from the
    // object here.
    Value* sm = self.o->dyn.find(QStringLiteral("__smoothing"));
    av->smooth = sm && vm.toBoolean(*sm);
  }
  pic->attachedVideo = std::move(av);
  return Value();
}

Value videoClear(Vm&, const Value& self, Args) {
  rt::DisplayObject* pic = pictureOf(self);
  if (pic && pic->attachedVideo) {
    // The cast holds as long as videoAttach is what fills attachedVideo on this node.
    auto* av = static_cast<AttachedVideo*>(pic->attachedVideo.get());
    av->cleared = av->stream->serial();
  }
  return Value();
}

Value videoGetSmoothing(Vm& vm, const Value& self, Args) {
  Value* sm = self.isObject() ? self.o->dyn.find(QStringLiteral("__smoothing")) : nullptr;
  return Value::boolean(sm && vm.toBoolean(*sm));
}
// Stores the flag twice: on the object for the getter and for later attaches, and on the attached
// video so that the current picture changes too.
Value videoSetSmoothing(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  const bool on = vm.toBoolean(arg(a, 0));
  self.o->dyn.set(QStringLiteral("__smoothing"), Value::boolean(on));
  if (rt::DisplayObject* pic = pictureOf(self); pic && pic->attachedVideo)
    static_cast<AttachedVideo*>(pic->attachedVideo.get())->smooth = on;
  return Value();
}

Value videoSize(Vm&, const Value& self, int which) {
  rt::DisplayObject* pic = pictureOf(self);
  if (!pic || !pic->attachedVideo) return Value::integer(0);
  auto* av = static_cast<AttachedVideo*>(pic->attachedVideo.get());
  return Value::integer(which == 0 ? av->stream->videoWidth() : av->stream->videoHeight());
}
Value videoWidth(Vm& vm, const Value& self, Args) { return videoSize(vm, self, 0); }
Value videoHeight(Vm& vm, const Value& self, Args) { return videoSize(vm, self, 1); }

// Turns stream event data into a plain script object. A value that is neither number nor bool is
// taken as a string, and std::get throws if it is something else, so a new value type needs its
// own branch here.
Value eventInfo(Vm& vm, const video::FlvObject& data) {
  auto o = vm.newPlain();
  for (const auto& [name, value] : data) {
    Value v;
    if (const double* d = std::get_if<double>(&value))
      v = Value::number(*d);
    else if (const bool* b = std::get_if<bool>(&value))
      v = Value::boolean(*b);
    else
      v = Value::string(QString::fromStdString(std::get<std::string>(value)));
    o->dyn.set(QString::fromStdString(name), v);
  }
  return Value::object(o);
}

// Does one frame of work for streams and Videos: closes streams whose script object is gone,
// advances the others, sends their events, then rescales the pictures. Scaling comes last so that
// it uses the sizes known after the advance.
void tickStreams(Vm& vm) {
  auto& st = state(vm);
  std::erase_if(st.streams, [&](const Stream& s) {
    if (!s.object.expired()) return false;
    vm.host.closeStream(*s.stream);
    return true;
  });
  // The time one frame lasts: 40 ms at 25 frames a second. Rates below 1 count as 1, which avoids
  // division by zero and caps a step at 1000 ms.
  const double ms = 1000.0 / std::max(1.0, vm.host.frameRate());
  const auto streams = st.streams;  // a handler may make or drop streams
  for (const Stream& s : streams) {
    // The strong reference keeps the NetStream alive while its own handlers run.
    auto obj = s.object.lock();
    if (!obj) continue;
    vm.host.advanceStream(*s.stream, ms);
    for (const video::FlvEvent& e : s.stream->takeEvents()) {
      // Each event has its own guarded body, so the returns inside end that event and not the
      // loop.
      guarded(vm, [&] {
        if (e.kind == video::FlvEvent::Kind::Status) {
          Value info = eventInfo(vm, e.data);
          // Set after the event's data was copied, so code and level win over fields of the same
          // name.
          info.o->dyn.set(QStringLiteral("code"), Value::string(QString::fromStdString(e.code)));
          info.o->dyn.set(QStringLiteral("level"), Value::string(QString::fromStdString(e.level)));
          send(vm, obj,
               event(vm, QStringLiteral("flash.events.NetStatusEvent"), QStringLiteral("netStatus"),
                     {{"info", info}}));
          return;
        }
        // Metadata and cue points go to the client's handlers, when it has them.
        const Value client = vm.get(Value::object(obj), QStringLiteral("client"));
        if (!client.isObject()) return;
        const QString name = e.kind == video::FlvEvent::Kind::MetaData ? QStringLiteral("onMetaData")
                                                                       : QStringLiteral("onCuePoint");
        // The handler is looked up anew for each event, so one handler can install or replace the
        // next. It is called with the client as its this.
        const Value fn = vm.get(client, name);
        if (fn.isObject() && fn.o->kind == Kind::Function)
          vm.call(fn, client, std::array{eventInfo(vm, e.data)});
      });
    }
  }
  // Each Video's picture fills the Video's size.
  std::erase_if(st.videos, [](const auto& w) { return w.expired(); });
  for (const auto& w : st.videos) {
    auto o = w.lock();
    rt::DisplayObject* pic = o ? pictureOf(Value::object(o)) : nullptr;
    if (!pic || !pic->attachedVideo) continue;
    auto* av = static_cast<AttachedVideo*>(pic->attachedVideo.get());
    const int vw = av->stream->videoWidth(), vh = av->stream->videoHeight();
    // A stream has no size until its video is known; skipping it also avoids dividing by zero
    // below.
    if (vw <= 0 || vh <= 0) continue;
    // videoInit stores both sizes before it registers the Video. They are dereferenced without a
    // test, so they must exist for whatever is on the list.
    const double width = vm.toNumber(*o->dyn.find(QStringLiteral("__width")));
    const double height = vm.toNumber(*o->dyn.find(QStringLiteral("__height")));
    Matrix m;
    // The axes scale separately, so the picture is stretched and not letterboxed: 640 by 360 in a
    // Video of 320 by 240 gives 0.5 across and about 0.67 down.
    m.a = width / vw;
    m.d = height / vh;
    pic->matrixValue = m;
  }
}

std::shared_ptr<Method> nativeInit(Class* c, NativeFn fn) {
  auto m = std::make_shared<Method>();
  m->native = fn;
  m->owner = c;
  return m;
}

}  // namespace

// Needs the EventDispatcher class to be defined already, as both flash.net classes extend it.
void installVideo(Vm& vm) {
  const QString net = QStringLiteral("flash.net");
  Class* connection =
      vm.defineClass(net, QStringLiteral("NetConnection"), vm.cEventDispatcher, Kind::Plain, false);
  vm.defineMethod(connection, QStringLiteral("connect"), connectionConnect);
  vm.defineMethod(connection, QStringLiteral("close"), [](Vm&, const Value& self, Args) {
    if (self.isObject()) self.o->dyn.set(QStringLiteral("connected"), Value::boolean(false));
    return Value();
  });
  Class* stream = vm.defineClass(net, QStringLiteral("NetStream"), vm.cEventDispatcher, Kind::Plain, false);
  stream->iinit = nativeInit(stream, streamInit);
  struct M {
    const char* name;
    NativeFn fn;
  };
  const M methods[] = {{"play", streamPlay},          {"pause", streamPause}, {"resume", streamResume},
                       {"togglePause", streamToggle}, {"seek", streamSeek},   {"close", streamClose}};
  for (const M& m : methods) vm.defineMethod(stream, str(m.name), m.fn);
  vm.defineAccessor(stream, QStringLiteral("time"), streamNumber<timeOf>, nullptr);
  vm.defineAccessor(stream, QStringLiteral("bytesLoaded"), streamNumber<loadedOf>, nullptr);
  vm.defineAccessor(stream, QStringLiteral("bytesTotal"), streamNumber<totalOf>, nullptr);
  vm.defineAccessor(stream, QStringLiteral("bufferTime"), streamNumber<bufferOf>, streamSetBuffer);
  vm.defineAccessor(stream, QStringLiteral("bufferLength"), streamNumber<bufferLengthOf>, nullptr);

  Class* display = vm.cDisplayObject;
  // Without a display class there is no Video, but the flash.net classes above are still defined.
  if (!display) return;
  Class* video = vm.defineClass(QStringLiteral("flash.media"), QStringLiteral("Video"), display,
                                Kind::DisplayObject, false);
  video->iinit = nativeInit(video, videoInit);
  vm.defineMethod(video, QStringLiteral("attachNetStream"), videoAttach);
  vm.defineMethod(video, QStringLiteral("clear"), videoClear);
  vm.defineAccessor(video, QStringLiteral("smoothing"), videoGetSmoothing, videoSetSmoothing);
  vm.defineAccessor(video, QStringLiteral("videoWidth"), videoWidth, nullptr);
  vm.defineAccessor(video, QStringLiteral("videoHeight"), videoHeight, nullptr);
}

// The media work of one tick, in a fixed order: queued callbacks, sounds, then streams and Videos.
void tickMedia(Vm& vm) {
  auto& st = state(vm);
  // The queue is emptied before it runs. A callback that queues another then adds to the next
  // tick's list, not to the one being walked.
  auto now = std::move(st.later);
  st.later.clear();
  for (auto& f : now) guarded(vm, f);
  tickSounds(vm);
  if (!st.streams.empty() || !st.videos.empty()) tickStreams(vm);
}

}  // namespace movie::avm2
