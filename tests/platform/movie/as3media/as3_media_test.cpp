// ActionScript 3 loading and media, in movies that haxe compiles: Loader pictures and movies
// on screen, URLLoader's data formats and errors, SharedObject kept between players, sound
// channels that stop alone and report their end, an FLV through NetStream on a Video.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPainter>
#include <algorithm>
#include <map>

#include "haxe_harness.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "movie/sound_sink.h"
#include "swfgen/abc.h"
#include "swfgen/swfgen.h"
#include "test_support.h"
#include "video_support.h"
#include "need.h"

namespace {

using sound_test::TempDir;

#define REQUIRE_HAXE() VFP_NEED_TOOL(avm2test::haxeAvailable(), "haxe is not installed")

std::string program(const std::string& body) {
  return "import flash.events.*;\nimport flash.net.*;\nimport flash.display.*;\nimport flash.media.*;\n"
         "import flash.utils.ByteArray;\n"
         "class Main {\n"
         "  static function t(v:Dynamic) { untyped __global__[\"trace\"](v); }\n"
         "  static function main() {\n" +
         body + "\n  }\n}\n";
}

// What a sink was asked: owned sounds started, stopped, and their levels.
class RecordingSink final : public movie::SoundSink {
 public:
  void startSound(const movie::TagRef&, std::span<const std::uint8_t>) override {}
  void stopAllSounds() override { ++stopAll; }
  void startOwnedSound(std::uintptr_t owner, const movie::TagRef& tag,
                       std::span<const std::uint8_t>) override {
    started.push_back(owner);
    startedBytes = tag.body.size();
  }
  void setOwnerLevels(std::uintptr_t owner, double left, double right) override {
    levels[owner] = {left, right};
  }
  void stopOwnedSounds(std::uintptr_t owner) override { stopped.push_back(owner); }
  void streamHead(TimelineKey, std::span<const std::uint8_t>) override {}
  void streamBlock(TimelineKey, int, std::span<const std::uint8_t>) override {}
  void streamStop(TimelineKey) override {}
  std::optional<double> streamClock(TimelineKey) const override { return std::nullopt; }
  void setMovieHalted(bool) override {}

  std::vector<std::uintptr_t> started, stopped;
  std::size_t startedBytes = 0;
  std::map<std::uintptr_t, std::pair<double, double>> levels;
  int stopAll = 0;
};

// A compiled movie playing with loads from one folder: names inside it are read, anything
// else is refused as the control refuses it.
struct Session {
  Session(const std::string& body, const TempDir& folder, const std::string& storage = {}) : dir(folder) {
    std::string error;
    const auto swf = avm2test::compileHaxe(program(body), error);
    EXPECT_FALSE(swf.empty()) << error;
    auto decoded = movie::decode(swf);
    EXPECT_TRUE(decoded.movie);
    if (!decoded.movie) return;
    def = decoded.movie;
    player = std::make_unique<movie::Player>(def);
    renderer = std::make_unique<movie::render::Renderer>(def->library);
    player->setGeometry(&renderer->geometry());
    player->setSoundSink(&sink);
    player->setUrl(dir.file("main.swf"));
    if (!storage.empty()) player->setStorageFolder(storage);
    movie::PlayerHooks hooks;
    hooks.trace = [this](const std::string& s) { traces.push_back(s); };
    hooks.load = [this](const movie::LoadRequest& r, movie::LoadAnswer answer) {
      asked.push_back(r.url);
      if (r.post) posted.push_back(r.url + " " + r.body);
      const std::string path = dir.file(r.url.substr(0, r.url.find('?')));
      if (r.url.find('/') != std::string::npos || !QFile::exists(QString::fromStdString(path)))
        return answer(std::nullopt);
      answer(sound_test::readFile(path));
    };
    // The control's rules refuse what climbs out of the folder; a missing file only fails.
    hooks.refusesLoad = [](const movie::LoadRequest& r) { return r.url.find("..") != std::string::npos; };
    hooks.openStream = [this](const std::string& url, std::weak_ptr<movie::StreamReceiver> to) {
      auto r = to.lock();
      if (!r) return;
      if (url.find('/') != std::string::npos || !QFile::exists(QString::fromStdString(dir.file(url))))
        return r->failed();
      const auto bytes = sound_test::readFile(dir.file(url));
      r->receive(bytes, bytes.size());
    };
    player->setHooks(std::move(hooks));
    player->start();
  }
  void advance(int frames) {
    for (int i = 0; i < frames && player; ++i) player->advance();
  }
  QImage picture() {
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    if (!player) return img;
    renderer->invalidateFrame();
    QPainter painter(&img);
    renderer->draw(painter, player->root(), player->stage(), player->background(), QRect(0, 0, 400, 300));
    return img;
  }
  bool traced(const std::string& line) const {
    return std::find(traces.begin(), traces.end(), line) != traces.end();
  }
  std::string all() const {
    std::string s;
    for (const auto& l : traces) s += l + "\n";
    return s;
  }

  const TempDir& dir;
  std::shared_ptr<const movie::Definition> def;
  RecordingSink sink;
  std::unique_ptr<movie::render::Renderer> renderer;
  std::unique_ptr<movie::Player> player;
  std::vector<std::string> traces, asked, posted;
};

bool ffmpeg(std::vector<std::string> args, const std::string& out) {
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(out);
  return sound_test::run(argv);
}

void writeText(const std::string& path, const std::string& text) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text.data(), qint64(text.size()));
}

bool near(QColor c, int r, int g, int b) {
  return std::abs(c.red() - r) < 24 && std::abs(c.green() - g) < 24 && std::abs(c.blue() - b) < 24;
}

TEST(As3Loader, PicturesAndMoviesShowWhereTheLoaderStands) {
  REQUIRE_HAXE();
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=40x20", "-frames:v", "1"}, dir.file("red.png")));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=40x20", "-frames:v", "1"}, dir.file("blue.jpg")));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=lime:s=40x20", "-frames:v", "1"}, dir.file("lime.gif")));
  writeText(dir.file("junk.png"), "this is no picture");
  swfgen::Movie child(8, 50, 50);
  swfgen::Shape square;
  square.rectangle(0, 0, 400, 400, square.solidFill({255, 0, 255, 255}));  // 20 px of magenta
  child.place(1, child.defineShape(square)).showFrame();
  const auto childBytes = child.bytes();
  QFile f(QString::fromStdString(dir.file("child.swf")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(childBytes.data()), qint64(childBytes.size()));
  f.close();

  Session s(R"(
    var names = ["red.png", "blue.jpg", "lime.gif", "child.swf", "junk.png", "missing.png", "../red.png"];
    for (i in 0...names.length) {
      var name = names[i];
      var l = new Loader();
      l.x = 10 + 60 * i; l.y = 10;
      flash.Lib.current.addChild(l);
      var events = [];
      for (k in ["open", "progress", "init"]) l.contentLoaderInfo.addEventListener(k, function(e:Event) { events.push(e.type); });
      l.contentLoaderInfo.addEventListener(Event.COMPLETE, function(e:Event) {
        var li = l.contentLoaderInfo;
        t(name + " " + events.join(",") + " " + li.width + "x" + li.height + " " + (li.content == l.content) +
          " " + li.bytesLoaded + "/" + li.bytesTotal + " " + li.contentType + " " + (l.numChildren));
        if (name == "child.swf") t("swf " + li.swfVersion + " " + li.frameRate + " as" + li.actionScriptVersion);
      });
      l.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) { t(name + " ioError " + e.text.substr(0, 11)); });
      l.contentLoaderInfo.addEventListener(SecurityErrorEvent.SECURITY_ERROR, function(e:SecurityErrorEvent) { t(name + " securityError"); });
      l.load(new URLRequest(name));
    }
  )",
            dir);
  s.advance(3);
  const auto img = s.picture();
  const std::string log = s.all();
  EXPECT_TRUE(s.traced("red.png open,progress,init 40x20 true " +
                       std::to_string(QFile(QString::fromStdString(dir.file("red.png"))).size()) + "/" +
                       std::to_string(QFile(QString::fromStdString(dir.file("red.png"))).size()) +
                       " image/png 1"))
      << log;
  EXPECT_NE(log.find("blue.jpg open,progress,init 40x20 true"), std::string::npos) << log;
  EXPECT_NE(log.find("lime.gif open,progress,init 40x20 true"), std::string::npos) << log;
  EXPECT_NE(log.find("child.swf open,progress,init 50x50 true"), std::string::npos) << log;
  EXPECT_TRUE(s.traced("swf 8 24 as2")) << log;
  EXPECT_TRUE(s.traced("junk.png ioError Error #2124")) << log;
  EXPECT_TRUE(s.traced("missing.png ioError Error #2035")) << log;
  EXPECT_TRUE(s.traced("../red.png securityError")) << log;
  // Each picture at its loader's place, nothing beyond it.
  EXPECT_TRUE(near(img.pixelColor(20, 20), 255, 0, 0)) << img.pixelColor(20, 20).name().toStdString();
  EXPECT_TRUE(near(img.pixelColor(80, 20), 0, 0, 255)) << img.pixelColor(80, 20).name().toStdString();
  EXPECT_TRUE(near(img.pixelColor(140, 20), 0, 255, 0)) << img.pixelColor(140, 20).name().toStdString();
  EXPECT_TRUE(near(img.pixelColor(200, 20), 255, 0, 255)) << img.pixelColor(200, 20).name().toStdString();
  EXPECT_TRUE(near(img.pixelColor(20, 40), 255, 255, 255));
  EXPECT_TRUE(near(img.pixelColor(55, 20), 255, 255, 255));
}

// A movie of its own classes (main class `Child`), for a parent to load.
std::vector<std::uint8_t> compileChild(const TempDir& dir, const std::string& body) {
  QFile src(QString::fromStdString(dir.file("Child.hx")));
  if (!src.open(QIODevice::WriteOnly)) return {};
  const std::string text = "class Child {\n  static function main() {\n" + body + "\n  }\n}\n";
  src.write(text.data(), qint64(text.size()));
  src.close();
  QProcess p;
  p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  p.start(QStringLiteral("haxe"),
          {QStringLiteral("-main"), QStringLiteral("Child"), QStringLiteral("-swf"),
           QStringLiteral("child.swf"), QStringLiteral("-swf-version"), QStringLiteral("10"),
           QStringLiteral("-swf-header"), QStringLiteral("200:100:30:FFFFFF")});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
  return sound_test::readFile(dir.file("child.swf"));
}

TEST(As3Loader, LoadedActionScript3MovieRunsItsScripts) {
  REQUIRE_HAXE();
  TempDir dir;
  ASSERT_FALSE(compileChild(dir, R"(
    var s = new flash.display.Sprite();
    s.name = "made by the child";
    untyped __global__["trace"]("child runs " + s.name + " " + Std.string(flash.Lib.current != null));
  )")
                   .empty());
  Session s(R"(
    var l = new Loader();
    flash.Lib.current.addChild(l);
    l.contentLoaderInfo.addEventListener(Event.COMPLETE, function(e) {
      var li = l.contentLoaderInfo;
      t("loaded as" + li.actionScriptVersion + " " + li.width + "x" + li.height + " " + li.frameRate + " " +
        Std.is(l.content, MovieClip) + " " + (l.content.parent == l) + " " + li.parameters.level);
    });
    l.load(new URLRequest("child.swf?level=3"));
    t("parent runs");
  )",
            dir);
  s.advance(3);
  EXPECT_TRUE(s.traced("parent runs")) << s.all();
  EXPECT_TRUE(s.traced("child runs made by the child true")) << s.all();
  EXPECT_TRUE(s.traced("loaded as3 200x100 30 true true 3")) << s.all();
  EXPECT_EQ(std::count(s.traces.begin(), s.traces.end(), "parent runs"), 1) << s.all();
}

TEST(As3Loader, TheFirstMoviesSymbolClassesStayOutOfALoadedOne) {
  REQUIRE_HAXE();
  TempDir dir;
  // The loaded movie's sprite 1 is its own; the first movie names its own character 1.
  swfgen::Movie child(8, 50, 50);
  swfgen::Shape square;
  square.rectangle(0, 0, 400, 400, square.solidFill({0, 0, 255, 255}));
  swfgen::Sprite sprite;
  sprite.place(1, child.defineShape(square)).showFrame();
  const std::uint16_t spriteId = child.defineSprite(sprite);
  child.place(1, spriteId).showFrame();
  const auto childBytes = child.bytes();
  QFile f(QString::fromStdString(dir.file("child.swf")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(childBytes.data()), qint64(childBytes.size()));
  f.close();
  std::string error;
  const auto haxeSwf = avm2test::compileHaxe(program(R"(
    var l = new Loader();
    flash.Lib.current.addChild(l);
    l.contentLoaderInfo.addEventListener(Event.COMPLETE, function(e) { t("loaded " + l.content); });
    l.load(new URLRequest("child.swf"));
    if (false) new Marked();
  )") + "class Marked extends MovieClip { public function new() { super(); untyped "
        "__global__[\"trace\"](\"Marked built\"); } }\n",
                                             error);
  ASSERT_FALSE(haxeSwf.empty()) << error;
  auto decoded = movie::decode(haxeSwf);
  ASSERT_TRUE(decoded.movie);
  swfgen::Movie parent(10, 400, 300, 24);
  parent.fileAttributes(0x08);
  for (const movie::TagRef& t : decoded.movie->root.frames[0].tags)
    if (t.code == 82 || t.code == 76) parent.tag(t.code, {t.body.begin(), t.body.end()});
  parent.tag(76, swfgen::symbolClassBody({{spriteId, "Marked"}}));
  parent.showFrame(3);
  const auto parentBytes = parent.bytes();
  QFile pf(QString::fromStdString(dir.file("parent.swf")));
  ASSERT_TRUE(pf.open(QIODevice::WriteOnly));
  pf.write(reinterpret_cast<const char*>(parentBytes.data()), qint64(parentBytes.size()));
  pf.close();
  auto def = movie::decode(parentBytes).movie;
  ASSERT_TRUE(def);
  movie::Player p(def);
  std::vector<std::string> traces;
  movie::PlayerHooks hooks;
  hooks.trace = [&](const std::string& s) { traces.push_back(s); };
  hooks.load = [&](const movie::LoadRequest&, movie::LoadAnswer answer) { answer(childBytes); };
  p.setHooks(std::move(hooks));
  p.start();
  for (int i = 0; i < 4; ++i) p.advance();
  EXPECT_EQ(traces, std::vector<std::string>{"loaded [object MovieClip]"});
}

TEST(As3Loader, LoadBytesAndUnload) {
  REQUIRE_HAXE();
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=40x20", "-frames:v", "1"}, dir.file("red.png")));
  Session s(R"(
    var u = new URLLoader();
    u.dataFormat = URLLoaderDataFormat.BINARY;
    var l = new Loader();
    flash.Lib.current.addChild(l);
    l.contentLoaderInfo.addEventListener(Event.UNLOAD, function(e) { t("unload " + l.numChildren + " " + l.content); });
    l.contentLoaderInfo.addEventListener(Event.COMPLETE, function(e) {
      t("bytes " + l.contentLoaderInfo.width + " " + l.numChildren);
      l.unload();
    });
    u.addEventListener(Event.COMPLETE, function(e) { l.loadBytes(u.data); });
    u.load(new URLRequest("red.png"));
  )",
            dir);
  s.advance(4);
  EXPECT_TRUE(s.traced("bytes 40 1")) << s.all();
  EXPECT_TRUE(s.traced("unload 0 null")) << s.all();
  EXPECT_TRUE(near(s.picture().pixelColor(10, 10), 255, 255, 255));
}

TEST(As3UrlLoader, DataFormatsAndErrors) {
  REQUIRE_HAXE();
  TempDir dir;
  writeText(dir.file("note.txt"), "\xEF\xBB\xBFПривет, world");
  writeText(dir.file("vars.txt"), "name=J%C3%BCrgen+K&n=3&n=4");
  Session s(R"(
    function get(name:String, format:URLLoaderDataFormat) {
      var u = new URLLoader();
      u.dataFormat = format;
      u.addEventListener(Event.COMPLETE, function(e) {
        if (format == URLLoaderDataFormat.BINARY) { var b:ByteArray = u.data; t(name + " binary " + b.length + " " + b[0] + " " + u.bytesTotal); }
        else if (format == URLLoaderDataFormat.VARIABLES) t(name + " vars " + u.data.name + " " + u.data.n.length);
        else t(name + " text " + u.data);
      });
      u.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) { t(name + " ioError " + e.text.substr(0, 11)); });
      u.addEventListener(SecurityErrorEvent.SECURITY_ERROR, function(e:SecurityErrorEvent) { t(name + " securityError"); });
      u.load(new URLRequest(name));
    }
    get("note.txt", URLLoaderDataFormat.TEXT);
    get("note.txt", URLLoaderDataFormat.BINARY);
    get("vars.txt", URLLoaderDataFormat.VARIABLES);
    get("../etc/passwd", URLLoaderDataFormat.TEXT);
    get("missing.txt", URLLoaderDataFormat.TEXT);
    get("ftp://example.com/x.txt", URLLoaderDataFormat.TEXT);
    var v = new URLVariables("a=1&b=x%20y");
    v.c = "&";
    t("encoded " + v.toString());
    var r = new URLRequest("note.txt?x=1");
    r.data = v;
    t("request " + r.method);
    new URLLoader(r);
    var p = new URLRequest("vars.txt");
    p.method = URLRequestMethod.POST;
    p.data = new URLVariables("who=me");
    new URLLoader(p);
  )",
            dir);
  s.advance(3);
  const std::string log = s.all();
  EXPECT_TRUE(s.traced("note.txt text Привет, world")) << log;
  EXPECT_TRUE(s.traced("note.txt binary 22 239 22")) << log;  // the byte order mark stays in the bytes
  EXPECT_TRUE(s.traced("vars.txt vars Jürgen K 2")) << log;
  EXPECT_TRUE(s.traced("../etc/passwd securityError")) << log;
  EXPECT_TRUE(s.traced("missing.txt ioError Error #2032")) << log;
  EXPECT_TRUE(s.traced("ftp://example.com/x.txt securityError")) << log;
  EXPECT_TRUE(s.traced("encoded a=1&b=x%20y&c=%26")) << log;
  EXPECT_TRUE(s.traced("request GET")) << log;
  // GET sends the variables in the address; the refused scheme never reaches the host.
  EXPECT_NE(std::find(s.asked.begin(), s.asked.end(), "note.txt?x=1&a=1&b=x%20y&c=%26"), s.asked.end());
  EXPECT_EQ(std::count(s.asked.begin(), s.asked.end(), "ftp://example.com/x.txt"), 0);
  EXPECT_EQ(s.posted, std::vector<std::string>{"vars.txt who=me"});
}

TEST(As3SharedObject, KeptThroughFlushForTheNextPlayer) {
  REQUIRE_HAXE();
  TempDir dir;
  const std::string storage = dir.file("store");
  const std::string body = R"(
    var so = SharedObject.getLocal("game/save1");
    if (so.data.visits == null) {
      so.data.visits = 1;
      var scores:Array<Dynamic> = [3, 1.5, null, true];
      so.data.best = {name: "Аня", scores: scores};
      t("first " + so.flush() + " " + (so.size > 20));
    } else {
      t("again " + so.data.visits + " " + so.data.best.name + " " + so.data.best.scores.join("|"));
      so.clear();
      t("cleared " + so.data.visits);
    }
    try { SharedObject.getLocal("bad~name"); } catch (e:Dynamic) { t("refused"); }
  )";
  {
    Session first(body, dir, storage);
    first.advance(1);
    EXPECT_TRUE(first.traced("first flushed true")) << first.all();
    EXPECT_TRUE(first.traced("refused")) << first.all();
  }
  // The name's slash is escaped: the file stays in the movie's folder.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(storage + "/game%2Fsave1.sol")));
  {
    Session second(body, dir, storage);
    second.advance(1);
    EXPECT_TRUE(second.traced("again 1 Аня 3|1.5||true")) << second.all();
    EXPECT_TRUE(second.traced("cleared null")) << second.all();
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(storage + "/game%2Fsave1.sol")));
}

TEST(As3Sound, ChannelsStopAloneAndReportTheirEnd) {
  REQUIRE_HAXE();
  TempDir dir;
  // One second of tone; 44.1 kHz MPEG 1 frames of 1,152 samples.
  ASSERT_TRUE(ffmpeg({"-f",           "lavfi",
                      "-i",           "sine=frequency=440:duration=1",
                      "-ar",          "44100",
                      "-ac",          "1",
                      "-c:a",         "libmp3lame",
                      "-b:a",         "64k",
                      "-metadata",    "title=Tone",
                      "-metadata",    "artist=Вера",
                      "-metadata",    "album=Test tones",
                      "-write_id3v1", "1"},
                     dir.file("tone.mp3")));
  writeText(dir.file("noise.mp3"), "no sound in here");
  Session s(R"(
    var snd = new Sound();
    snd.addEventListener(Event.ID3, function(e) { t("id3 " + snd.id3.songName + " " + snd.id3.artist + " " + snd.id3.album); });
    snd.addEventListener(Event.COMPLETE, function(e) {
      t("length " + Math.round(snd.length / 100));
      var a = snd.play();
      var b = snd.play(500, 1, new SoundTransform(0.5, -1));
      a.addEventListener(Event.SOUND_COMPLETE, function(e) { t("a complete"); });
      b.addEventListener(Event.SOUND_COMPLETE, function(e) { t("b complete at " + Math.round(b.position / 100)); });
      a.stop();
      t("a stopped " + Math.round(a.position));
      var frames = 0;
      flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(e) {
        frames++;
        if (frames == 6) t("b at " + Math.round(b.position / 100) + " vol " + b.soundTransform.volume);
      });
    });
    // Played before it has arrived: it starts when it does.
    var early = new Sound(new URLRequest("tone.mp3"));
    var e = early.play();
    e.addEventListener(Event.SOUND_COMPLETE, function(_) { t("early complete"); });
    var bad = new Sound(new URLRequest("noise.mp3"));
    bad.play();
    bad.addEventListener(IOErrorEvent.IO_ERROR, function(e) { t("noise ioError"); });
    snd.load(new URLRequest("tone.mp3"));
  )",
            dir);
  s.advance(2);
  const std::string early = s.all();
  EXPECT_TRUE(s.traced("id3 Tone Вера Test tones")) << early;
  EXPECT_TRUE(s.traced("length 10")) << early;
  EXPECT_TRUE(s.traced("a stopped 0")) << early;
  EXPECT_TRUE(s.traced("noise ioError")) << early;
  ASSERT_EQ(s.sink.started.size(), 3u);  // early, a, b; nothing for the noise
  EXPECT_EQ(s.sink.stopped, std::vector<std::uintptr_t>{s.sink.started[1]});  // a's only
  EXPECT_EQ(s.sink.levels[s.sink.started[2]], (std::pair<double, double>{0.5, 0.0}));
  EXPECT_GT(s.sink.startedBytes, 4000u);
  // b plays the second half: done about 12 frames (at 24 per second) later, a never.
  s.advance(6);
  EXPECT_TRUE(s.traced("b at 8 vol 0.5")) << s.all();
  EXPECT_FALSE(s.traced("b complete at 10")) << s.all();
  s.advance(10);
  EXPECT_TRUE(s.traced("b complete at 10")) << s.all();
  EXPECT_FALSE(s.traced("a complete")) << s.all();
  EXPECT_FALSE(s.traced("early complete")) << s.all();  // the whole second: 25 frames
  s.advance(10);
  EXPECT_TRUE(s.traced("early complete")) << s.all();
}

TEST(As3NetStream, FlvPlaysOnAVideo) {
  REQUIRE_HAXE();
  TempDir dir;
  ASSERT_TRUE(video_test::writeTestVideo(dir.file("clip.flv"), "flv1", 80, 60, 10));
  Session s(R"(
    var nc = new NetConnection();
    nc.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) { t("nc " + e.info.code); });
    nc.connect(null);
    var ns = new NetStream(nc);
    ns.client = {onMetaData: function(m:Dynamic) { t("meta " + m.width + "x" + m.height); }};
    ns.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) { t("ns " + e.info.code); });
    var v = new Video(160, 120);
    v.x = 100; v.y = 50;
    v.attachNetStream(ns);
    flash.Lib.current.addChild(v);
    ns.play("clip.flv");
    var other = new NetStream(nc);
    other.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) { t("other " + e.info.code); });
    other.play("nothing.flv");
    var frames = 0;
    flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(e) {
      if (++frames == 3) t("size " + v.videoWidth + "x" + v.videoHeight + " " + (ns.bytesLoaded == ns.bytesTotal && ns.bytesTotal > 0));
    });
  )",
            dir);
  s.advance(4);
  const QImage first = s.picture();
  s.advance(40);  // past a second of the two-per-second clip
  const QImage later = s.picture();
  const std::string log = s.all();
  EXPECT_TRUE(s.traced("nc NetConnection.Connect.Success")) << log;
  EXPECT_TRUE(s.traced("ns NetStream.Play.Start")) << log;
  EXPECT_TRUE(s.traced("meta 80x60")) << log;
  EXPECT_TRUE(s.traced("other NetStream.Play.StreamNotFound")) << log;
  EXPECT_TRUE(s.traced("size 80x60 true")) << log;
  // The picture fills the Video's 160 x 120 at (100, 50) and moves on; outside stays white.
  const QRect inside(100, 50, 160, 120);
  EXPECT_GT(video_test::meanDifference(first.copy(inside), later.copy(inside)), video_test::kSamePicture);
  EXPECT_FALSE(near(first.pixelColor(250, 160), 255, 255, 255));
  EXPECT_TRUE(near(first.pixelColor(270, 180), 255, 255, 255));
  EXPECT_TRUE(near(first.pixelColor(90, 40), 255, 255, 255));
}

}  // namespace
