// External video: an FLV file that ffmpeg wrote, played by FlvStream directly (clock, seeks,
// pause, download in progress, events) and by a movie's script through NetConnection,
// NetStream and a Video object (status events, metadata, cue points, the picture on stage).
#include <gtest/gtest.h>

#include <QPainter>

#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "movie/video/flv_stream.h"
#include "swfgen/swfgen.h"
#include "test_support.h"
#include "video_support.h"

namespace {

using movie::video::FlvEvent;
using movie::video::FlvStream;
using video_test::kSamePicture;
using video_test::meanDifference;

// Frame n is due at n / 2 seconds, so the key frames are 0, 5, 10 and 15, at 0, 2.5, 5 and 7.5 s.
// The seek targets and picture numbers in the tests rest on these figures.
constexpr int kW = 94, kH = 62, kFrames = 20;  // 2 fps: 10 seconds, a key frame every 2.5

// An FLV script tag: name, then an object of number and string properties (AMF0).
std::vector<std::uint8_t> scriptTag(std::uint32_t ms, const std::string& name,
                                    const std::vector<std::pair<std::string, std::string>>& strings,
                                    const std::vector<std::pair<std::string, double>>& numbers) {
  std::vector<std::uint8_t> body;
  // Writes a 16-bit big-endian length and the bytes, without a type marker: property names in an
  // AMF0 object carry none, so callers push the marker 2 themselves where the string is a value.
  auto str = [&](const std::string& s) {
    body.push_back(std::uint8_t(s.size() >> 8));
    body.push_back(std::uint8_t(s.size()));
    body.insert(body.end(), s.begin(), s.end());
  };
  body.push_back(2);
  str(name);
  body.push_back(3);
  for (const auto& [k, v] : strings) {
    str(k);
    body.push_back(2);
    str(v);
  }
  for (const auto& [k, v] : numbers) {
    str(k);
    body.push_back(0);
    // AMF0 numbers are big-endian doubles, hence the high byte first: 5.0 goes out as 40 14 and
    // six zero bytes.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 7; i >= 0; --i) body.push_back(std::uint8_t(bits >> (8 * i)));
  }
  // An empty property name (length 0) followed by the marker 9 closes the object.
  body.insert(body.end(), {0, 0, 9});
  // The 11-byte tag header: type 18 for script data, a 24-bit body size, the low 24 bits of the
  // time and then its top byte, and a stream id of 0. 5000 ms is 0x1388, written 00 13 88 00.
  std::vector<std::uint8_t> tag = {18,
                                   std::uint8_t(body.size() >> 16),
                                   std::uint8_t(body.size() >> 8),
                                   std::uint8_t(body.size()),
                                   std::uint8_t(ms >> 16),
                                   std::uint8_t(ms >> 8),
                                   std::uint8_t(ms),
                                   std::uint8_t(ms >> 24),
                                   0,
                                   0,
                                   0};
  tag.insert(tag.end(), body.begin(), body.end());
  // The size that trails a tag counts its header and body but not these four bytes, so it is taken
  // before they are added.
  const std::uint32_t size = std::uint32_t(tag.size());
  tag.insert(tag.end(), {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                         std::uint8_t(size)});
  return tag;
}

// Both members stay empty when ffmpeg could not write the file; the tests assert on one of them
// before they go on.
struct Clip {
  std::vector<std::uint8_t> bytes;
  std::vector<QImage> reference;
};

// ffmpeg's FLV, with a cue point "half" spliced in before the first tag at 5 s or later.
Clip makeClip(const sound_test::TempDir& dir) {
  Clip c;
  const std::string path = dir.file("clip.flv");
  if (!video_test::writeTestVideo(path, "flv1", kW, kH, kFrames)) return c;
  // The reference comes from the file on disk, which never receives the cue point; only the copy
  // in memory does.
  c.reference = video_test::referenceFrames(path, kW, kH);
  auto bytes = sound_test::readFile(path);
  // The first tag follows the 9-byte file header and the 4-byte size field that stands before it.
  std::size_t at = 13;
  while (at + 11 <= bytes.size()) {
    const std::uint32_t size =
        std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    // The low 24 bits of the time are enough here, as they reach over four hours and the clip
    // lasts ten seconds.
    const std::uint32_t ms =
        std::uint32_t(bytes[at + 4]) << 16 | std::uint32_t(bytes[at + 5]) << 8 | bytes[at + 6];
    if (ms >= 5000) break;
    // Steps over the header, the body and the trailing size, so `at` stays on a tag boundary and
    // the cue can be inserted without touching its neighbours. It lands ahead of the picture due
    // at 5 s.
    at += 11 + size + 4;
  }
  const auto cue = scriptTag(5000, "onCuePoint", {{"name", "half"}, {"type", "event"}}, {{"time", 5.0}});
  bytes.insert(bytes.begin() + std::ptrdiff_t(at), cue.begin(), cue.end());
  c.bytes = std::move(bytes);
  return c;
}

// Flattens events into one string so that a single comparison checks both their kinds and their
// order. Metadata and cue points lose their contents here.
std::string codes(const std::vector<FlvEvent>& events) {
  std::string s;
  for (const FlvEvent& e : events)
    s += e.kind == FlvEvent::Kind::Status     ? e.code + ";"
         : e.kind == FlvEvent::Kind::MetaData ? "meta;"
                                              : "cue;";
  return s;
}

TEST(FlvStreamPlayback, ClockSeeksPauseAndEvents) {
  sound_test::TempDir dir;
  const Clip clip = makeClip(dir);
  ASSERT_EQ(clip.reference.size(), std::size_t(kFrames));
  FlvStream s;
  ASSERT_TRUE(s.append(clip.bytes.data(), clip.bytes.size(), clip.bytes.size()));
  EXPECT_EQ(s.duration(), 10.0);
  EXPECT_EQ(s.videoWidth(), kW);
  // A step of 0 ms is enough to start playback: the opening events are raised and picture 0 is
  // ready while the clock still stands at 0.
  s.advance(0);
  EXPECT_EQ(codes(s.takeEvents()), "NetStream.Play.Start;meta;NetStream.Buffer.Full;");
  // The picture is cropped to the clip's size first, because meanDifference answers 255 for
  // pictures of unequal size.
  auto shows = [&](int frame) {
    const QImage* pic = s.picture();
    return pic && meanDifference(pic->copy(0, 0, kW, kH), clip.reference[std::size_t(frame)]) < kSamePicture;
  };
  EXPECT_TRUE(shows(0));
  // Picture 3 covers 1.5 s to 2 s, so 1.75 s falls in the middle of it.
  for (int i = 0; i < 7; ++i) s.advance(250);  // 1.75 s
  EXPECT_TRUE(shows(3));
  s.pause(true);
  s.advance(1000);
  EXPECT_DOUBLE_EQ(s.time(), 1.75);
  s.pause(false);
  // 14 steps of 250 ms add 3.5 s to the 1.75 s kept through the pause. Picture 10, due at 5 s, is
  // then showing.
  for (int i = 0; i < 14; ++i) s.advance(250);  // 5.25 s: past the cue point
  EXPECT_EQ(codes(s.takeEvents()), "cue;");
  EXPECT_TRUE(shows(10));
  // Seeks land on the key frame at or before the target, backwards and forwards.
  s.seek(1.4);
  EXPECT_DOUBLE_EQ(s.time(), 0.0);
  EXPECT_TRUE(shows(0));
  s.seek(7.9);
  EXPECT_DOUBLE_EQ(s.time(), 7.5);
  EXPECT_TRUE(shows(15));
  s.seek(4.9);
  EXPECT_DOUBLE_EQ(s.time(), 2.5);
  EXPECT_TRUE(shows(5));
  // The jump from 0 to 7.5 s passes the cue point at 5 s without raising it; a cue comes from
  // playing over its time, not from seeking past it.
  EXPECT_EQ(codes(s.takeEvents()), "NetStream.Seek.Notify;NetStream.Seek.Notify;NetStream.Seek.Notify;");
  // Ten more seconds from 2.5 s run beyond the end of the clip, and the last picture stays up
  // after the stop.
  for (int i = 0; i < 40; ++i) s.advance(250);
  EXPECT_EQ(codes(s.takeEvents()), "cue;NetStream.Play.Stop;")
      << "played again from 2.5 s, the cue comes again";
  EXPECT_TRUE(shows(kFrames - 1));
  s.close();
  EXPECT_EQ(s.picture(), nullptr);
}

// A download in progress: the clock waits where the data ends; damage and bytes that are no
// FLV end the stream with an event, never a crash.
TEST(FlvStreamPlayback, PartialDamagedAndForeignData) {
  sound_test::TempDir dir;
  const Clip clip = makeClip(dir);
  ASSERT_FALSE(clip.bytes.empty());
  FlvStream s;
  // The cut is made by byte count alone, so it may fall inside a tag.
  const std::size_t half = clip.bytes.size() / 2;
  ASSERT_TRUE(s.append(clip.bytes.data(), half, clip.bytes.size()));
  // 25 s of steps would play the whole clip if it were there. With half of the bytes the clock has
  // to halt near the middle, and 6 s leaves some room because pictures differ in size.
  for (int i = 0; i < 100; ++i) s.advance(250);
  EXPECT_LT(s.time(), 6.0);
  EXPECT_EQ(s.bytesLoaded(), half);
  EXPECT_EQ(s.bytesTotal(), clip.bytes.size());
  // Running out of data is not the end of the stream while fewer bytes than the announced total
  // have come.
  EXPECT_EQ(codes(s.takeEvents()).find("Stop"), std::string::npos);
  // Each append passes just the new bytes, while the total stays that of the whole file.
  ASSERT_TRUE(s.append(clip.bytes.data() + half, clip.bytes.size() - half, clip.bytes.size()));
  for (int i = 0; i < 100; ++i) s.advance(250);
  EXPECT_NE(codes(s.takeEvents()).find("NetStream.Play.Stop;"), std::string::npos);

  std::vector<std::uint8_t> damaged = clip.bytes;
  // Flips bits in every 97th byte from the first third on, leaving the file header intact. What is
  // decoded from this is not compared: the calls only have to return.
  for (std::size_t i = damaged.size() / 3; i < damaged.size(); i += 97) damaged[i] ^= 0x5A;
  FlvStream d;
  d.append(damaged.data(), damaged.size(), damaged.size());
  for (int i = 0; i < 60; ++i) {
    d.advance(250);
    d.picture();
  }
  d.seek(3);
  d.picture();

  FlvStream foreign;
  // A hundred letters x lack the FLV signature, so append refuses them and the failure also shows
  // up as an event.
  const std::vector<std::uint8_t> text(100, 'x');
  EXPECT_FALSE(foreign.append(text.data(), text.size(), text.size()));
  EXPECT_EQ(codes(foreign.takeEvents()), "NetStream.Play.StreamNotFound;");
}

// The script side: NetConnection.connect(null), a NetStream attached to a Video object
// placed on the stage, its events and the picture drawn where the Video object stands.
TEST(NetStreamScript, PlaysAnFlvIntoAVideoObject) {
  sound_test::TempDir dir;
  const Clip clip = makeClip(dir);
  ASSERT_FALSE(clip.bytes.empty());
  swfgen::Movie m(8, kW, kH, 4);
  // The Video object: a video character with no frames of its own.
  m.tag(60, {1, 0, 0, 0, std::uint8_t(kW), 0, std::uint8_t(kH), 0, 0, 2});
  // The instance name is what lets the script reach the object as `vid`.
  m.place(1, 1, swfgen::Place().withName("vid"));
  // Runs log = log + info.code + ";". The first "log" stays at the bottom of the stack as the
  // target name for setVariable, and the second is replaced by the variable's value.
  swfgen::Actions onStatus, onMeta, onCue;
  onStatus.push("log")
      .push("log")
      .getVariable()
      .push("info")
      .getVariable()
      .push("code")
      .getMember()
      .add2()
      .push(";")
      .add2()
      .setVariable();
  onMeta.push("dur").push("m").getVariable().push("duration").getMember().setVariable();
  onCue.push("cue").push("c").getVariable().push("name").getMember().setVariable();
  // Sets log to an empty string before anything is appended to it, then connects, hooks the three
  // handlers and attaches the video, all before play. A method call takes its arguments first,
  // then their count, the object and the method name. ns2 gets no onStatus, so the failure of
  // missing.flv leaves no entry in log.
  swfgen::Actions a;
  a.push("log")
      .push("")
      .setVariable()
      .push("nc")
      .push(0)
      .push("NetConnection")
      .newObject()
      .setVariable()
      .push({swfgen::Null{}})
      .push(1)
      .push("nc")
      .getVariable()
      .push("connect")
      .callMethod()
      .pop()
      .push("ns")
      .push("nc")
      .getVariable()
      .push(1)
      .push("NetStream")
      .newObject()
      .setVariable()
      .push("ns")
      .getVariable()
      .push("onStatus")
      .defineFunction("", {"info"}, onStatus)
      .setMember()
      .push("ns")
      .getVariable()
      .push("onMetaData")
      .defineFunction("", {"m"}, onMeta)
      .setMember()
      .push("ns")
      .getVariable()
      .push("onCuePoint")
      .defineFunction("", {"c"}, onCue)
      .setMember()
      .push("ns")
      .getVariable()
      .push(1)
      .push("vid")
      .getVariable()
      .push("attachVideo")
      .callMethod()
      .pop()
      .push("missing.flv")
      .push(1)
      .push("ns2")
      .push("nc")
      .getVariable()
      .push(1)
      .push("NetStream")
      .newObject()
      .setVariable()
      .push("ns2")
      .getVariable()
      .push("play")
      .callMethod()
      .pop()
      .push("clip.flv")
      .push(1)
      .push("ns")
      .getVariable()
      .push("play")
      .callMethod()
      .pop()
      .stop();
  m.doAction(a);
  m.showFrame();
  const auto bytes = m.bytes();
  auto decoded = movie::decode(bytes);
  ASSERT_TRUE(decoded.movie);
  movie::Player player(decoded.movie);
  movie::render::Renderer renderer(decoded.movie->library);
  movie::PlayerHooks hooks;
  std::vector<std::string> asked;
  // Answers at once, inside the script's play call. The receiver is held weakly, so it must be
  // locked before use.
  hooks.openStream = [&](const std::string& url, std::weak_ptr<movie::StreamReceiver> to) {
    asked.push_back(url);
    auto r = to.lock();
    ASSERT_TRUE(r);
    if (url != "clip.flv") return r->failed();
    // In two pieces, as a download brings it.
    const std::size_t half = clip.bytes.size() / 2;
    r->receive(std::span(clip.bytes).first(half), clip.bytes.size());
    r->receive(std::span(clip.bytes).subspan(half), clip.bytes.size());
  };
  // The hooks have to be in place before start, which already runs the first frame's script: both
  // URLs have been asked for when it returns.
  player.setHooks(hooks);
  player.start();
  EXPECT_EQ(asked, (std::vector<std::string>{"missing.flv", "clip.flv"}));
  auto stage = [&] {
    QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    renderer.draw(p, player.root(), player.stage(), player.background(), img.rect());
    return img;
  };
  player.advance();
  // The timeline is halted, but the stream's pictures go on: the host must keep its clock.
  EXPECT_FALSE(player.idle());
  // The metadata event goes to onMetaData and not to onStatus, so it is absent from log and seen
  // through dur instead.
  EXPECT_EQ(player.variable("log"), "NetStream.Play.Start;NetStream.Buffer.Full;");
  EXPECT_EQ(player.variable("dur"), "10");
  EXPECT_EQ(player.variable("vid.width"), std::to_string(kW));
  // One movie frame is 0.25 s, and picture 0 stands until 0.5 s.
  EXPECT_LT(meanDifference(stage(), clip.reference[0]), kSamePicture);
  // With the advance above this makes 13 frames of 0.25 s. Picture 6 covers 3 s to 3.5 s.
  for (int i = 0; i < 12; ++i) player.advance();  // 4 fps: 3.25 s
  EXPECT_EQ(player.variable("ns.time"), "3.25");
  EXPECT_LT(meanDifference(stage(), clip.reference[6]), kSamePicture);
  // Moves the clock to 5.75 s, past the cue point at 5 s.
  for (int i = 0; i < 10; ++i) player.advance();
  EXPECT_EQ(player.variable("cue"), "half");
  EXPECT_EQ(player.variable("ns.bytesLoaded"), std::to_string(clip.bytes.size()));
}

}  // namespace

namespace {

// `name.method(args...)` as one statement.
swfgen::Actions& callOn(swfgen::Actions& a, const char* name, const char* method,
                        std::vector<swfgen::PushValue> args) {
  // Pushed last to first, so that the first argument lies on top of the stack, just under the
  // count. The closing pop drops the method's result and leaves the stack balanced between
  // statements.
  for (auto it = args.rbegin(); it != args.rend(); ++it) a.push(*it);
  return a.push(int(args.size())).push(name).getVariable().push(method).callMethod().pop();
}

}  // namespace

// pause, resume, seek and close from the script, each in a frame of its own.
TEST(NetStreamScript, PauseSeekResumeAndClose) {
  sound_test::TempDir dir;
  const Clip clip = makeClip(dir);
  ASSERT_FALSE(clip.bytes.empty());
  swfgen::Movie m(8, kW, kH, 4);
  m.tag(60, {1, 0, 0, 0, std::uint8_t(kW), 0, std::uint8_t(kH), 0, 0, 2});
  m.place(1, 1, swfgen::Place().withName("vid"));
  swfgen::Actions setup;
  setup.push("nc").push(0).push("NetConnection").newObject().setVariable();
  setup.push("ns").push("nc").getVariable().push(1).push("NetStream").newObject().setVariable();
  callOn(setup, "vid", "attachVideo", {std::string("x")});  // not a stream: nothing attached
  // Written out because callOn pushes its arguments as plain values, and here the argument is the
  // object held in ns.
  setup.push("ns").getVariable().push(1).push("vid").getVariable().push("attachVideo").callMethod().pop();
  callOn(setup, "ns", "play", {std::string("clip.flv")}).stop();
  m.doAction(setup);
  m.showFrame();
  // The setup is frame 0, so these become frames 1 to 4, the numbers given to gotoFrame below.
  // Each ends in stop(), so advancing the player lets the stream's clock run without entering the
  // next frame's script.
  for (const auto& [method, args] : std::vector<std::pair<const char*, std::vector<swfgen::PushValue>>>{
           {"pause", {}}, {"seek", {7.9}}, {"resume", {}}, {"close", {}}}) {
    swfgen::Actions a;
    callOn(a, "ns", method, args).stop();
    m.doAction(a);
    m.showFrame();
  }
  const auto bytes = m.bytes();
  auto decoded = movie::decode(bytes);
  ASSERT_TRUE(decoded.movie);
  movie::Player player(decoded.movie);
  movie::render::Renderer renderer(decoded.movie->library);
  movie::PlayerHooks hooks;
  hooks.openStream = [&](const std::string&, std::weak_ptr<movie::StreamReceiver> to) {
    if (auto r = to.lock()) r->receive(clip.bytes, clip.bytes.size());
  };
  player.setHooks(hooks);
  player.start();
  auto time = [&] { return std::stod(player.variable("ns.time")); };
  for (int i = 0; i < 4; ++i) player.advance();
  EXPECT_DOUBLE_EQ(time(), 1.0);
  player.gotoFrame(1);  // pause
  for (int i = 0; i < 4; ++i) player.advance();
  EXPECT_DOUBLE_EQ(time(), 1.0);
  player.gotoFrame(2);  // seek(7.9): the key frame at 7.5
  // Read without an advance in between: the seek takes effect at once, even while the stream is
  // paused.
  EXPECT_DOUBLE_EQ(time(), 7.5);
  player.gotoFrame(3);  // resume
  for (int i = 0; i < 4; ++i) player.advance();
  // 7.5 s plus four frames of 0.25 s; picture 17 is due at exactly 8.5 s.
  EXPECT_DOUBLE_EQ(time(), 8.5);
  QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&img);
    renderer.draw(p, player.root(), player.stage(), player.background(), img.rect());
  }
  EXPECT_LT(meanDifference(img, clip.reference[17]), kSamePicture);
  player.gotoFrame(4);  // close: the Video object shows nothing
  player.advance();
  {
    QPainter p(&img);
    renderer.draw(p, player.root(), player.stage(), player.background(), img.rect());
  }
  // img still held picture 17 before this draw, so a white centre shows that the background was
  // painted over it and no video came on top.
  EXPECT_EQ(img.pixel(kW / 2, kH / 2), qRgb(255, 255, 255));
}
