#include "haxe_harness.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGlobal>

#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"

namespace avm2test {

namespace {
std::vector<std::string>* gWarnings = nullptr;
QtMessageHandler gPrevious = nullptr;
void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  if (gWarnings && type == QtWarningMsg)
    gWarnings->push_back(msg.toStdString());
  else if (gPrevious)
    gPrevious(type, ctx, msg);
}
}  // namespace

bool haxeAvailable() {
  static const bool found = !QStandardPaths::findExecutable(QStringLiteral("haxe")).isEmpty();
  return found;
}

std::vector<unsigned char> compileHaxe(const std::string& mainSource, std::string& error) {
  QTemporaryDir dir;
  QFile src(dir.filePath(QStringLiteral("Main.hx")));
  if (!src.open(QIODevice::WriteOnly)) {
    error = "cannot write the source";
    return {};
  }
  src.write(mainSource.data(), qint64(mainSource.size()));
  src.close();
  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("haxe"),
          {QStringLiteral("-main"), QStringLiteral("Main"), QStringLiteral("-swf"), QStringLiteral("out.swf"),
           QStringLiteral("-swf-header"), QStringLiteral("400:300:24:FFFFFF"), QStringLiteral("-swf-version"),
           QStringLiteral("10")});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    error = "haxe failed: " + p.readAll().toStdString();
    return {};
  }
  QFile out(dir.filePath(QStringLiteral("out.swf")));
  if (!out.open(QIODevice::ReadOnly)) {
    error = "haxe wrote no movie";
    return {};
  }
  const QByteArray b = out.readAll();
  return {b.begin(), b.end()};
}

Run play(const std::vector<unsigned char>& bytes, int frames, std::size_t budget,
         const std::function<void(movie::PlayerHooks&)>& extraHooks) {
  Run run;
  auto decoded = movie::decode(bytes);
  if (!decoded.movie) return run;
  gWarnings = &run.warnings;
  gPrevious = qInstallMessageHandler(collect);
  {
    movie::Player p(decoded.movie);
    movie::PlayerHooks hooks;
    hooks.trace = [&](const std::string& s) { run.traces.push_back(s); };
    if (extraHooks) extraHooks(hooks);
    p.setHooks(std::move(hooks));
    p.setInstructionBudget(budget);
    p.start();
    for (int i = 0; i < frames; ++i) p.advance();
    run.frame = p.currentFrame();
    run.playing = p.playing();
  }
  qInstallMessageHandler(gPrevious);
  gWarnings = nullptr;
  return run;
}

}  // namespace avm2test
