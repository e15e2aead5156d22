// What the control hands an ActionScript 3 movie beyond plain clicks: the second press of a
// double click, the wheel in lines, and the modifier keys held, as real widget events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "../../platform/movie/avm2/haxe_harness.h"
#include "flash/TShockwaveFlash.h"
#include "movie/runtime/player.h"
#include "need.h"

namespace {

QStringList* g_traced = nullptr;

void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (g_traced && context.category && QLatin1String(context.category) == QLatin1String("vfp.trace"))
    g_traced->append(message);
}

const char* kProgram = R"(
class Main {
  static function main() {
    var root = flash.Lib.current;
    var box = new flash.text.TextField(); box.width = 200; box.height = 200; box.doubleClickEnabled = true;
    root.addChild(box);
    for (e in ["click", "doubleClick", "mouseWheel"])
      box.addEventListener(e, function(ev:flash.events.MouseEvent)
        untyped __global__["trace"](ev.type + " " + ev.shiftKey + " " + ev.ctrlKey + " " + ev.delta));
    root.stage.frameRate = 50;
  }
}
)";

}  // namespace

TEST(ControlInput, DoubleClicksTheWheelAndModifierKeysReachTheMovie) {
  VFP_NEED_TOOL(avm2test::haxeAvailable(), "haxe is not installed");
  std::string error;
  const auto bytes = avm2test::compileHaxe(kProgram, error);
  ASSERT_FALSE(bytes.empty()) << error;
  QTemporaryDir dir;
  QFile f(dir.filePath("input.swf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  f.close();

  QStringList traced;
  g_traced = &traced;
  const QtMessageHandler previous = qInstallMessageHandler(collect);
  {
    TShockwaveFlash flash;
    flash.resize(400, 300);  // the stage one to one
    flash.show();
    flash.SetMovie(f.fileName());
    ASSERT_TRUE(flash.player());
    EXPECT_EQ(flash.player()->frameRate(), 50) << "the rate the script set";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&flash));
    QTest::mouseMove(&flash, QPoint(50, 50));
    // As the desktop sends a double click: press, release, the double-click press, release.
    QTest::mouseClick(&flash, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 50));
    QTest::mouseDClick(&flash, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 50));
    QTest::mouseRelease(&flash, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 50));
    // A notch is three lines; half a notch at a time scrolls one, then the other two.
    for (int i = 0; i < 2; ++i) {
      QWheelEvent wheel(QPointF(50, 50), flash.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 60),
                        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(&flash, &wheel);
    }
  }
  qInstallMessageHandler(previous);
  g_traced = nullptr;
  EXPECT_EQ(traced.join(QLatin1Char('|')).toStdString(),
            "click true false 0|doubleClick true false 0|mouseWheel false true 1|mouseWheel false true 2");
}

namespace {

const char* kTabProgram = R"(
class Main {
  static function main() {
    var root = flash.Lib.current;
    for (n in ["left", "right"]) {
      var s = new flash.display.Sprite(); s.name = n; s.buttonMode = true;
      s.graphics.beginFill(0); s.graphics.drawRect(0, 0, 10, 10); s.x = n == "left" ? 0 : 100;
      root.addChild(s);
    }
    root.stage.addEventListener("focusIn", function(e:Dynamic) untyped __global__["trace"]("focus " + e.target.name), true);
  }
}
)";

}  // namespace

TEST(ControlInput, TabAndShiftTabReachAnActionScript3MovieBeforeTheWindowsFocusChain) {
  VFP_NEED_TOOL(avm2test::haxeAvailable(), "haxe is not installed");
  std::string error;
  const auto bytes = avm2test::compileHaxe(kTabProgram, error);
  ASSERT_FALSE(bytes.empty()) << error;
  QTemporaryDir dir;
  QFile f(dir.filePath("tab.swf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  f.close();

  QStringList traced;
  g_traced = &traced;
  const QtMessageHandler previous = qInstallMessageHandler(collect);
  {
    // A window with another widget that could take the focus.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* flash = new TShockwaveFlash;
    flash->setMinimumSize(400, 300);
    layout->addWidget(flash);
    layout->addWidget(new QLineEdit);
    window.show();
    flash->SetMovie(f.fileName());
    ASSERT_TRUE(flash->player());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    flash->setFocus();
    QTest::keyClick(flash, Qt::Key_Tab);
    QTest::keyClick(flash, Qt::Key_Tab);
    QTest::keyClick(flash, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(flash->hasFocus()) << "the control keeps the keyboard";
  }
  qInstallMessageHandler(previous);
  g_traced = nullptr;
  EXPECT_EQ(traced.join(QLatin1Char('|')).toStdString(), "focus left|focus right|focus left");
}
