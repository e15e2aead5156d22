// Movies from http: addresses, served by a small server on 127.0.0.1 inside the test.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>

#include "flash/TShockwaveFlash.h"
#include "swfgen/swfgen.h"

namespace {

// Answers every request with `reply` (nothing at all when it is empty).
class Server {
 public:
  explicit Server(QByteArray reply) : reply_(std::move(reply)) {
    // No port is given, so the system picks a free one, and url() has to read it back from
    // serverPort(). This lets several servers live side by side in one test.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One newConnection signal may stand for several waiting clients, so the queue is drained
      // until it returns null.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // An empty reply_ leaves the socket open and unanswered, so the client goes on waiting.
          if (!s->readAll().contains("\r\n\r\n") || reply_.isEmpty()) return;
          s->write(reply_);
          // Qt closes the socket only once the written bytes have gone out, so the reply is not
          // cut short.
          s->disconnectFromHost();
        });
      }
    });
  }
  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path));
  }

 private:
  QTcpServer server_;
  QByteArray reply_;
};

QByteArray movieBytes(int frames) {
  swfgen::Movie m(8, 100, 100, 30);
  m.showFrame(frames);
  const auto b = m.bytes(swfgen::Compression::Zlib);
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

QByteArray http(const char* status, const QByteArray& body) {
  return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: application/x-shockwave-flash\r\n" +
         "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Polls through QTest::qWait, which runs the event loop; the server lives in this thread and could
// not answer during a plain sleep. The last call of done() counts a result that came in during the
// final wait.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QTest::qWait(10);
  return done();
}

}  // namespace

TEST(Web, AMovieArrivesAndPlays) {
  Server server(http("200 OK", movieBytes(12)));
  TShockwaveFlash flash;
  flash.SetMovie(server.url("/m.swf"));
  // The event loop has not run since SetMovie, so the server cannot have replied yet.
  EXPECT_EQ(flash.FrameCount(), 0) << "nothing before it has arrived";
  ASSERT_TRUE(waitFor([&] { return flash.FrameCount() == 12; }, 5000));
  EXPECT_TRUE(flash.Playing());
  EXPECT_EQ(flash.Movie(), server.url("/m.swf"));
}

TEST(Web, NotFoundAndSilentServersLeaveTheControlWorking) {
  Server missing(http("404 Not Found", "no such movie"));
  Server silent({});
  TShockwaveFlash flash;
  flash.SetMovie(missing.url("/gone.swf"));
  // Nothing signals that a movie failed to appear, hence a fixed wait.
  QTest::qWait(300);
  EXPECT_EQ(flash.FrameCount(), 0);
  EXPECT_FALSE(flash.Playing());
  flash.SetMovie(silent.url("/never.swf"));
  QTest::qWait(300);
  EXPECT_EQ(flash.FrameCount(), 0);
  flash.GotoFrame(3);
  EXPECT_EQ(flash.CurrentFrame(), 0);
  // A new movie replaces the hanging download.
  Server good(http("200 OK", movieBytes(4)));
  flash.SetMovie(good.url("/m.swf"));
  EXPECT_TRUE(waitFor([&] { return flash.FrameCount() == 4; }, 5000));
}
