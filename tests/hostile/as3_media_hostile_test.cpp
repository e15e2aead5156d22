// ActionScript 3 loading and media abused (compiled by haxe): floods of loads, pictures that
// claim a huge size, sounds that are all frame headers, data that nests without end, streams
// by the thousand. The player must stay within time and memory and the movie go on.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "haxe_harness.h"
#include "need.h"

namespace {

std::vector<unsigned char> compileHaxe(const std::string& body, std::string& error) {
  const std::string program =
      "import flash.display.*;\nimport flash.events.*;\nimport flash.net.*;\nimport flash.media.*;\n"
      "import flash.utils.ByteArray;\nclass Main {\n"
      "  static function main() {\n    var root = flash.Lib.current;\n" +
      body + "\n  }\n}\n";
  return avm2test::compileHaxe(program, error);
}

TEST(HostileAs3Media, AbusedLoadsStayBounded) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable("haxe").isEmpty(), "haxe is not installed");
  // What every load gets: 8 MiB of MPEG frame headers whose frames never fit.
  std::vector<std::uint8_t> answer;
  for (std::size_t i = 0; i < (std::size_t{8} << 20) / 4; ++i)
    answer.insert(answer.end(), {0xFF, 0xFB, 0x90, 0x00});
  struct Case {
    const char* name;
    const char* body;
  } cases[] = {
      {"ten thousand loads a frame, of every kind",
       "root.addEventListener(Event.ENTER_FRAME, function(e) { for (i in 0...10000) {"
       " new URLLoader(new URLRequest('x' + i)); new Sound(new URLRequest('s.mp3'));"
       " var l = new Loader(); l.load(new URLRequest('p.png')); root.addChild(l); } });"},
      {"a picture that claims 60000 x 60000 pixels, loaded as bytes again and again",
       "var b = new ByteArray(); for (x in [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,"
       " 0x49, 0x48, 0x44, 0x52, 0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60, 8, 6, 0, 0, 0]) b.writeByte(x);"
       " root.addEventListener(Event.ENTER_FRAME, function(e) { for (i in 0...200) { var l = new Loader(); "
       "l.loadBytes(b); } });"},
      {"binary loads that would fill the heap",
       "root.addEventListener(Event.ENTER_FRAME, function(e) { for (i in 0...20) { var u = new URLLoader();"
       " u.dataFormat = URLLoaderDataFormat.BINARY; var keep = []; u.addEventListener(Event.COMPLETE, "
       "function(e) keep.push(u.data));"
       " u.load(new URLRequest('big')); } });"},
      {"shared data that nests and refers to itself",
       "var so = SharedObject.getLocal('deep'); var o:Dynamic = so.data; for (i in 0...2000) { var n:Dynamic "
       "= {}; o.next = n; o = n; }"
       " o.back = so.data; var a:Array<Dynamic> = []; a.push(a); so.data.loop = a;"
       " root.addEventListener(Event.ENTER_FRAME, function(e) { try so.flush() catch (x:Dynamic) {} });"},
      {"streams and channels by the thousand",
       "var nc = new NetConnection(); nc.connect(null); var s = new Sound();"
       " root.addEventListener(Event.ENTER_FRAME, function(e) { for (i in 0...2000) { var ns = new "
       "NetStream(nc); ns.play('v.flv');"
       " var v = new Video(8000, 8000); v.attachNetStream(ns); root.addChild(v); s.play(); } });"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string error;
    const auto bytes = compileHaxe(k.body, error);
    ASSERT_FALSE(bytes.empty()) << error;
    QTemporaryDir store;
    const auto r = hostile::runGuarded([&] {
      auto def = movie::decode(bytes).movie;
      movie::Player p(def);
      movie::PlayerHooks hooks;
      hooks.load = [&](const movie::LoadRequest&, movie::LoadAnswer done) { done(answer); };
      hooks.openStream = [&](const std::string&, std::weak_ptr<movie::StreamReceiver> to) {
        if (auto rec = to.lock()) rec->receive(answer, answer.size());
      };
      p.setHooks(std::move(hooks));
      p.setStorageFolder(store.path().toStdString());
      p.start();
      for (int i = 0; i < 5; ++i) p.advance();
      return 0;
    });
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    std::printf("  %s: %s\n", k.name, r.describe().c_str());
  }
}

}  // namespace
