// An ActionScript 3 movie (compiled by haxe) in the control loads under the control's rules:
// a web address through its downloads, a file below the movie's folder, and a path that climbs
// out of it refused with a SecurityErrorEvent.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "flash/TShockwaveFlash.h"
#include "need.h"

namespace {

QStringList* g_traced = nullptr;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_traced && context.category && QLatin1String(context.category) == QLatin1String("vfp.trace"))
    g_traced->append(message);
  else if (g_previous)
    g_previous(type, context, message);
}

QByteArray compileHaxe(const QString& dir, const std::string& body) {
  QFile src(dir + "/Main.hx");
  if (!src.open(QIODevice::WriteOnly)) return {};
  const std::string text =
      "import flash.events.*;\nimport flash.net.*;\nclass Main {\n"
      "  static function t(v:Dynamic) { untyped __global__[\"trace\"](v); }\n"
      "  static function main() {\n" +
      body + "\n  }\n}\n";
  src.write(text.data(), qint64(text.size()));
  src.close();
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start("haxe", {"-main", "Main", "-swf", "main.swf", "-swf-version", "10"});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
  QFile out(dir + "/main.swf");
  return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

}  // namespace

TEST(As3Loading, UnderTheControlsRules) {
  VFP_NEED_TOOL(!QStandardPaths::findExecutable("haxe").isEmpty(), "haxe is not installed");
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
        if (!s->readAll().contains("\r\n\r\n")) return;
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nfrom web");
        s->disconnectFromHost();
      });
    }
  });
  QTemporaryDir top;
  const QString dir = top.filePath("movie");
  QDir().mkpath(dir);
  QFile local(dir + "/local.txt");
  ASSERT_TRUE(local.open(QIODevice::WriteOnly));
  local.write("from file");
  local.close();
  const std::string web = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/data.txt";
  const QByteArray movie = compileHaxe(dir, R"(
    for (name in [")" + web + R"(", "local.txt", "../outside.txt", "missing.txt"]) {
      var u = new URLLoader();
      u.addEventListener(Event.COMPLETE, function(e) { t(u.data); });
      u.addEventListener(IOErrorEvent.IO_ERROR, function(e) { t("ioError " + name); });
      u.addEventListener(SecurityErrorEvent.SECURITY_ERROR, function(e) { t("securityError " + name); });
      u.load(new URLRequest(name));
    }
  )");
  ASSERT_FALSE(movie.isEmpty());

  QStringList traced;
  g_traced = &traced;
  g_previous = qInstallMessageHandler(collect);
  {
    TShockwaveFlash flash;
    flash.SetMovie(dir + "/main.swf");
    QElapsedTimer t;
    t.start();
    while (traced.size() < 4 && t.elapsed() < 10000) QTest::qWait(20);
  }
  qInstallMessageHandler(g_previous);
  g_traced = nullptr;
  traced.sort();
  EXPECT_EQ(traced,
            (QStringList{"from file", "from web", "ioError missing.txt", "securityError ../outside.txt"}));
}
