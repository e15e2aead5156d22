// A movie's trace output goes to the program's log under the category "vfp.trace".
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "flash/TShockwaveFlash.h"
#include "swfgen/swfgen.h"

namespace {

QStringList* g_traced = nullptr;

void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (g_traced && context.category && QLatin1String(context.category) == QLatin1String("vfp.trace"))
    g_traced->append(message);
}

}  // namespace

TEST(ControlTrace, EachTraceIsOneLineOfTheLog) {
  swfgen::Movie m;
  m.doAction(swfgen::Actions().push("Привет").trace().push(42).trace().stop()).showFrame();
  const auto bytes = m.bytes();
  QTemporaryDir dir;
  QFile f(dir.filePath("trace.swf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  f.close();

  QStringList traced;
  g_traced = &traced;
  const QtMessageHandler previous = qInstallMessageHandler(collect);
  {
    TShockwaveFlash flash;
    flash.SetMovie(f.fileName());  // frame 0's scripts run as the movie loads
  }
  qInstallMessageHandler(previous);
  g_traced = nullptr;
  EXPECT_EQ(traced, (QStringList{QStringLiteral("Привет"), QStringLiteral("42")}));
}
