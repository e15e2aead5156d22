// Mouse.hide and Mouse.show in a movie reach the control's pointer; a new movie shows it again.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "flash/TShockwaveFlash.h"
#include "swfgen/script.h"
#include "swfgen/swfgen.h"

namespace {

QString writeMovie(const QTemporaryDir& dir, const QString& name, const char* script) {
  swfgen::Movie m(8);
  m.doAction(swfgen::compileScript(script)).showFrame();
  const auto bytes = m.bytes();
  QFile f(dir.filePath(name));
  f.open(QIODevice::WriteOnly);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  return f.fileName();
}

}  // namespace

TEST(MovieCursor, HideShowAndANewMovie) {
  QTemporaryDir dir;
  TShockwaveFlash flash;
  flash.SetMovie(writeMovie(dir, "hide.swf", "Mouse.hide(); stop();"));
  EXPECT_EQ(flash.cursor().shape(), Qt::BlankCursor);
  flash.SetMovie(writeMovie(dir, "show.swf", "Mouse.hide(); Mouse.show(); stop();"));
  EXPECT_EQ(flash.cursor().shape(), Qt::ArrowCursor);
  flash.SetMovie(writeMovie(dir, "hide2.swf", "Mouse.hide(); stop();"));
  flash.SetMovie(writeMovie(dir, "plain.swf", "stop();"));
  EXPECT_EQ(flash.cursor().shape(), Qt::ArrowCursor);
}
