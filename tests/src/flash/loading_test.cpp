// What a movie's scripts load through the control: files below the movie's folder (never
// beside or above it, whatever ../ or a link says) and http addresses from a server on
// 127.0.0.1 inside the test.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "flash/TShockwaveFlash.h"
#include "flash/movie_loads.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

namespace {

QByteArray qbytes(const std::vector<std::uint8_t>& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// A movie that sets `ready` on its own timeline and plays a sound on its first frame.
QByteArray childMovie(const char* mark) {
  swfgen::Movie m(8, 100, 100, 30);
  swfgen::Sound snd;
  snd.sampleCount = 4;
  snd.data = std::vector<std::uint8_t>(8, 0);
  const auto sid = m.defineSound(snd);
  m.doAction(swfgen::Actions().push("ready").push(mark).setVariable()).startSound(sid).showFrame(2);
  return qbytes(m.bytes(swfgen::Compression::Zlib));
}

// Loads each (url, target) pair on frame 0, the target a level ("_levelN") or a new clip.
QByteArray mainMovie(const std::vector<std::pair<std::string, std::string>>& loads) {
  swfgen::Movie m(8, 100, 100, 30);
  swfgen::Actions a;
  for (const auto& [url, target] : loads) {
    if (target.rfind("_level", 0) == 0) {
      a.getUrl(url, target);
    } else {
      a.push(5)
          .push(target)
          .push(2)
          .push("_root")
          .getVariable()
          .push("createEmptyMovieClip")
          .callMethod()
          .pop();
      a.push(url).push(target).getUrl2(0x40);
    }
  }
  a.stop();
  m.doAction(a).showFrame(3);
  return qbytes(m.bytes());
}

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QTest::qWait(10);
  return done();
}

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Answers every request with the movie; counts what it was asked.
class Server {
 public:
  explicit Server(QByteArray body) : body_(std::move(body)) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          if (!s->readAll().contains("\r\n\r\n")) return;
          ++requests;
          s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_.size()) +
                   "\r\nConnection: close\r\n\r\n" + body_);
          s->disconnectFromHost();
        });
      }
    });
  }
  std::string url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  int requests = 0;

 private:
  QTcpServer server_;
  QByteArray body_;
};

}  // namespace

TEST(Loading, FilesBelowTheMovieFolderOnly) {
  QTemporaryDir top;
  const QString dir = top.filePath("movies");
  QDir().mkpath(dir + "/sub");
  write(dir + "/child.swf", childMovie("file"));
  write(dir + "/sub/deep.swf", childMovie("deep"));
  write(top.filePath("outside.swf"), childMovie("outside"));
  QFile::link(top.filePath("outside.swf"), dir + "/link.swf");
  write(dir + "/main.swf", mainMovie({{"child.swf", "_level1"},
                                      {"sub/../sub/deep.swf", "holder"},
                                      {"../outside.swf", "_level2"},
                                      {"link.swf", "_level3"},
                                      {top.filePath("outside.swf").toStdString(), "_level4"},
                                      {"/etc/passwd", "_level5"}}));
  TShockwaveFlash flash;
  flash.SetMovie(dir + "/main.swf");
  ASSERT_TRUE(flash.player());
  ASSERT_TRUE(waitFor([&] { return flash.player()->variable("holder.ready") == "deep"; }));
  EXPECT_EQ(flash.player()->variable("_level1.ready"), "file");
  QTest::qWait(100);
  for (const char* refused : {"_level2", "_level3", "_level4", "_level5"})
    EXPECT_EQ(flash.player()->variable(refused), "") << refused;
}

TEST(Loading, FromAnHttpServer) {
  Server server(childMovie("web"));
  QTemporaryDir dir;
  write(dir.filePath("main.swf"),
        mainMovie({{server.url("/child.swf"), "_level1"}, {server.url("/c.swf"), "holder"}}));
  TShockwaveFlash flash;
  flash.SetMovie(dir.filePath("main.swf"));
  ASSERT_TRUE(flash.player());
  ASSERT_TRUE(waitFor([&] {
    return flash.player()->variable("_level1.ready") == "web" &&
           flash.player()->variable("holder.ready") == "web";
  }));
  EXPECT_EQ(server.requests, 2);
}

TEST(Loading, WebMoviesReadOnlyTheWeb) {
  struct Case {
    const char* url;
    const char* base;
    const char* file;  // the canonical file expected, "" for none
    const char* web;
  };
  const Case cases[] = {
      {"data.txt", "http://example.org/m/main.swf", "", "http://example.org/m/data.txt"},
      {"../x.swf", "http://example.org/m/main.swf", "", "http://example.org/x.swf"},
      {"file:///etc/passwd", "http://example.org/m/main.swf", "", ""},
      {"/etc/passwd", "http://example.org/m/main.swf", "", "http://example.org/etc/passwd"},
      {"ftp://example.org/x", "/tmp/main.swf", "", ""},
      {"javascript:alert(1)", "/tmp/main.swf", "", ""},
      {"https://example.org/a.txt", "/tmp/main.swf", "", "https://example.org/a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const flash::LoadTarget t = flash::resolveLoad(c.url, c.base);
    EXPECT_EQ(t.file.toStdString(), c.file);
    EXPECT_EQ(t.web.toString().toStdString(), c.web);
  }
}

TEST(Loading, RefusedLoadsAreToldFromMissingFiles) {
  QTemporaryDir dir, outside;
  write(dir.filePath("main.swf"), "x");
  write(dir.filePath("here.txt"), "x");
  write(outside.filePath("secret.txt"), "x");
  ASSERT_TRUE(QFile::link(outside.filePath("secret.txt"), dir.filePath("link.txt")));
  const std::string base = dir.filePath("main.swf").toStdString();
  struct Case {
    std::string url, base;
    bool refused;
  };
  const Case cases[] = {
      {"here.txt", base, false},
      {"missing.txt", base, false},
      {"sub/missing.txt", base, false},
      {"../secret.txt", base, true},
      {outside.filePath("secret.txt").toStdString(), base, true},
      {"link.txt", base, true},  // a link that leads out of the folder
      {"ftp://example.org/x", base, true},
      {"http://example.org/x", base, false},
      {"file:///etc/passwd", "http://example.org/m/main.swf", true},
      {"data.txt", "http://example.org/m/main.swf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(flash::resolveLoad(c.url, c.base).refused, c.refused);
  }
}

TEST(Loading, EachMovieKeepsItsOwnStorageFolder) {
  QTemporaryDir dir;
  write(dir.filePath("a.swf"), "x");
  write(dir.filePath("b.swf"), "x");
  const std::string a = flash::storageFolderFor(dir.filePath("a.swf"), "/data/");
  EXPECT_EQ(a.rfind("/data/shared/", 0), 0u);
  EXPECT_EQ(a, flash::storageFolderFor(dir.filePath("./a.swf"), "/data/"));
  EXPECT_EQ(a, flash::storageFolderFor("file://" + dir.filePath("a.swf"), "/data/"));
  EXPECT_NE(a, flash::storageFolderFor(dir.filePath("b.swf"), "/data/"));
  EXPECT_EQ(flash::storageFolderFor(dir.filePath("a.swf"), ""), "");
  EXPECT_EQ(flash::storageFolderFor("http://example.org/m.swf?x=1", "/data/"),
            flash::storageFolderFor("http://example.org/m.swf", "/data/"));
}
