// A movie whose script plays an FLV file from an http: address (a small server on 127.0.0.1):
// the control downloads it under its download rules and the picture shows in the Video object.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QUrl>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "flash/TShockwaveFlash.h"
#include "flash/movie_source.h"
#include "swfgen/swfgen.h"
#include "need.h"

namespace {

constexpr int kW = 96, kH = 64;

class FlvServer {
 public:
  explicit FlvServer(QByteArray reply) : reply_(std::move(reply)) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          if (!s->readAll().contains("\r\n\r\n")) return;
          ++requests;
          s->write(reply_);
          s->disconnectFromHost();
        });
      }
    });
  }
  std::string url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(server_.serverPort())
        .arg(QLatin1String(path))
        .toStdString();
  }
  int requests = 0;

 private:
  QTcpServer server_;
  QByteArray reply_;
};

// A movie with a Video object that plays `url` into it.
QByteArray movieFor(const std::string& url) {
  swfgen::Movie m(8, kW, kH, 12);
  m.tag(60, {1, 0, 0, 0, kW, 0, kH, 0, 0, 2});
  m.place(1, 1, swfgen::Place().withName("vid"));
  swfgen::Actions a;
  a.push("nc")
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
      .push(1)
      .push("vid")
      .getVariable()
      .push("attachVideo")
      .callMethod()
      .pop()
      .push(url)
      .push(1)
      .push("ns")
      .getVariable()
      .push("play")
      .callMethod()
      .pop()
      .stop();
  m.doAction(a);
  m.showFrame();
  const auto b = m.bytes();
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

int colouredPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      n += QColor(c).saturation() > 60 || qGray(c) < 200;
    }
  return n;
}

}  // namespace

TEST(WebStream, AnFlvFromHttpPlaysInTheVideoObject) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
                "ffmpeg is not installed");
  QTemporaryDir dir;
  const QString flv = dir.filePath("clip.flv");
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                QString("testsrc2=size=%1x%2:rate=10").arg(kW).arg(kH), "-t", "3", "-c:v", "flv1", flv});
  ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
  QFile f(flv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray body = f.readAll();
  FlvServer server(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: ") +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  FlvServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");

  for (const bool found : {true, false}) {
    SCOPED_TRACE(found);
    const QString movie = dir.filePath(found ? "web.swf" : "gone.swf");
    QFile out(movie);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(movieFor(found ? server.url("/clip.flv") : missing.url("/gone.flv")));
    out.close();
    TShockwaveFlash flash;
    flash.resize(kW, kH);
    flash.show();
    flash.SetMovie(movie);
    QElapsedTimer t;
    t.start();
    int coloured = 0;
    while (t.elapsed() < 3000 && coloured < kW * kH / 2) {
      QTest::qWait(50);
      coloured = colouredPixels(flash.grab().toImage());
    }
    if (found) {
      EXPECT_GT(coloured, kW * kH / 2) << "the video's picture did not appear";
    } else {
      EXPECT_EQ(coloured, 0) << "a missing stream shows nothing";
      EXPECT_EQ(missing.requests, 1);
    }
  }
  EXPECT_EQ(server.requests, 1);
}

// Where a movie's NetStream looks for its file: local names in the movie's folder, web
// addresses only as web addresses, nothing else.
TEST(WebStream, StreamAddresses) {
  QTemporaryDir dir;
  QFile(dir.filePath("a.flv")).open(QIODevice::WriteOnly);
  QDir(dir.path()).mkdir("sub");
  const QString folder = dir.path() + "/sub";
  EXPECT_EQ(flash::streamPath("../a.flv", folder), QDir::cleanPath(dir.filePath("a.flv")));
  EXPECT_EQ(flash::streamPath(dir.filePath("a.flv"), {}), dir.filePath("a.flv"));
  EXPECT_EQ(flash::streamPath(QUrl::fromLocalFile(dir.filePath("a.flv")).toString(), {}),
            dir.filePath("a.flv"));
  EXPECT_TRUE(flash::streamPath("missing.flv", folder).isEmpty());
  EXPECT_TRUE(flash::streamPath(".", folder).isEmpty()) << "a folder is no file";
  EXPECT_TRUE(flash::streamPath("http://example.org/a.flv", folder).isEmpty());
  EXPECT_TRUE(flash::streamPath("a.flv", {}).isEmpty()) << "a downloaded movie has no folder";
  EXPECT_EQ(flash::streamUrl("http://example.org/a.flv", {}), QUrl("http://example.org/a.flv"));
  EXPECT_EQ(flash::streamUrl("v/a.flv", QUrl("https://example.org/m/movie.swf")),
            QUrl("https://example.org/m/v/a.flv"));
  EXPECT_FALSE(flash::streamUrl("a.flv", {}).isValid());
  EXPECT_FALSE(flash::streamUrl("ftp://example.org/a.flv", {}).isValid());
  EXPECT_FALSE(flash::streamUrl("javascript:alert(1)", {}).isValid());
}
