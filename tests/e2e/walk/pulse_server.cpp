/*
 * Writes a PulseAudio setup into a temporary directory, starts the daemon on it and waits until
 * pactl gets an answer. The pactl calls here and the programs started later find that server
 * through variables set in this process, so the object has to exist before they start. The volume
 * calls then address the sink that the generated script created.
 */
#include "pulse_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace walk {
namespace {

constexpr const char* kSink = "vfp_walk";

void Write(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(text);
}

QString Pactl(const QStringList& args, int* rc = nullptr) {
  QProcess p;
  p.start(QStringLiteral("pactl"), args);
  p.waitForFinished(5000);
  if (rc) *rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// An early return, like a timeout at the end, leaves up_ false, which tells the caller that no
// sound server answers.
PulseServer::PulseServer() {
  if (!dir_.isValid()) return;
  const QString d = dir_.path();
  const QString socket = d + "/native";
  Write(d + "/default.pa", "load-module module-null-sink sink_name=" + QByteArray(kSink) +
                               "\nload-module module-native-protocol-unix auth-anonymous=1 socket=" +
                               socket.toUtf8() + "\nset-default-sink " + kSink + "\n");
  Write(d + "/asound.conf", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
  // Without autospawn, a failing pactl reports on this server instead of starting another one.
  Write(d + "/client.conf", "autospawn = no\n");
  QDir().mkpath(d + "/run");
  QFile::setPermissions(d + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), d);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), d + "/run");
  env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), d + "/run");
  env.insert(QStringLiteral("PULSE_STATE_PATH"), d + "/state");
  server_.setProcessEnvironment(env);
  server_.setStandardOutputFile(d + "/pulse.log");
  server_.setStandardErrorFile(d + "/pulse.log", QIODevice::Append);
  // --system=false: as root the server otherwise refuses a per-user run.
  server_.start(QStringLiteral("pulseaudio"),
                {"--daemonize=no", "-n", "--exit-idle-time=-1", "--system=false", "--use-pid-file=false",
                 "--disallow-exit", "-F", d + "/default.pa"});
  if (!server_.waitForStarted(3000)) return;

  // Set process-wide, unlike env above, because the pactl probe below needs them too.
  qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
  qputenv("PULSE_CLIENTCONFIG", (d + "/client.conf").toUtf8());
  qputenv("ALSA_CONFIG_PATH", (d + "/asound.conf").toUtf8());
  QElapsedTimer t;
  t.start();
  // A started daemon may not listen on its socket yet, so new probes begin for up to 8 seconds.
  while (t.elapsed() < 8000 && server_.state() == QProcess::Running) {
    int rc = -1;
    Pactl({"info"}, &rc);
    if (rc == 0) {
      up_ = true;
      return;
    }
    QThread::msleep(100);
  }
}

PulseServer::~PulseServer() {
  qunsetenv("PULSE_SERVER");
  qunsetenv("PULSE_CLIENTCONFIG");
  qunsetenv("ALSA_CONFIG_PATH");
  // Stopped here, before the members go: the directory with its socket and log is removed
  // afterwards.
  if (server_.state() != QProcess::NotRunning) {
    server_.terminate();
    if (!server_.waitForFinished(3000)) {
      server_.kill();
      server_.waitForFinished(1000);
    }
  }
}

std::string PulseServer::Log() const {
  QFile f(dir_.path() + "/pulse.log");
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

long PulseServer::Volume() const {
  const QString out = Pactl({"get-sink-volume", kSink});
  // In a reply such as "Volume: front-left: 13107 / 20%" no number follows the first colon, so the
  // first match is 13107.
  const auto m = QRegularExpression(QStringLiteral(R"(:\s*(\d+)\s*/)")).match(out);
  return m.hasMatch() ? m.captured(1).toLong() : -1;
}

bool PulseServer::SetVolume(long raw) const {
  int rc = -1;
  Pactl({"set-sink-volume", kSink, QString::number(raw)}, &rc);
  return rc == 0;
}

}  // namespace walk
