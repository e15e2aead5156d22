// What the control shows and how it takes the mouse: "ShowAll" scaling with margins in the
// movie's background colour, and a click on a drawn button that plays the movie on.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include "flash/TShockwaveFlash.h"
#include "movie/runtime/player.h"
#include "swfgen/script.h"
#include "swfgen/swfgen.h"

namespace {

QString save(QTemporaryDir& dir, const swfgen::Movie& m) {
  const auto bytes = m.bytes();
  QFile f(dir.filePath("m.swf"));
  f.open(QIODevice::WriteOnly);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return f.fileName();
}

}  // namespace

TEST(View, ShowAllKeepsTheAspectAndFillsMarginsWithTheBackground) {
  // A 100 x 100 px stage with a red 20 px square at its top left, on blue.
  swfgen::Movie m(8, 100, 100, 12, movie::Rgba{0, 0, 255, 255});
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill({255, 0, 0, 255}));
  m.place(1, m.defineShape(s));
  m.doAction(swfgen::Actions().stop()).showFrame();
  QTemporaryDir dir;
  TShockwaveFlash flash;
  flash.resize(200, 100);
  flash.SetMovie(save(dir, m));
  const QImage img = flash.grab().toImage();
  if (qEnvironmentVariableIsSet("VFP_SHOT")) img.save(qEnvironmentVariable("VFP_SHOT"));
  // The stage is 100 px high in a 200 x 100 control: drawn at x 50..150.
  EXPECT_EQ(QColor(img.pixel(55, 5)), QColor(255, 0, 0)) << "the square";
  EXPECT_EQ(QColor(img.pixel(45, 5)), QColor(0, 0, 255)) << "left margin";
  EXPECT_EQ(QColor(img.pixel(120, 80)), QColor(0, 0, 255)) << "stage background";
  EXPECT_EQ(QColor(img.pixel(190, 50)), QColor(0, 0, 255)) << "right margin";
}

TEST(View, NoScaleTopLeftDrawsOneToOneInTheCornerAndFollowsTheWindow) {
  // The same stage, fitted "noScale" and "TL" by its script, which notes resizes and clicks.
  swfgen::Movie m(8, 100, 100, 12, movie::Rgba{0, 0, 255, 255});
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill({255, 0, 0, 255}));
  m.place(1, m.defineShape(s));
  m
      .doAction(swfgen::compileScript(
          "Stage.scaleMode = 'noScale'; Stage.align = 'TL'; r = Stage.width + 'x' + Stage.height + ';';"
          "Stage.addListener({onResize: function() { r += Stage.width + 'x' + Stage.height + ';'; }});"
          "Mouse.addListener({onMouseDown: function() { r += _root._xmouse + ',' + _root._ymouse + ';'; }});"
          "stop();"))
      .showFrame();
  QTemporaryDir dir;
  TShockwaveFlash flash;
  flash.resize(200, 100);
  flash.show();
  flash.SetMovie(save(dir, m));
  const QImage img = flash.grab().toImage();
  EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(255, 0, 0)) << "the square, 20 px in the corner";
  EXPECT_EQ(QColor(img.pixel(18, 18)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(img.pixel(22, 5)), QColor(0, 0, 255)) << "the stage beside it";
  EXPECT_EQ(QColor(img.pixel(150, 50)), QColor(0, 0, 255)) << "the view past the stage";
  flash.resize(300, 150);
  QTest::mouseClick(&flash, Qt::LeftButton, {}, QPoint(30, 40));
  ASSERT_TRUE(flash.player());
  EXPECT_EQ(flash.player()->variable("r"), "200x100;300x150;30,40;");
}

TEST(View, AClickOnTheMoviesButtonPlaysOn) {
  swfgen::Movie m(8, 100, 100, 50);
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill({255, 0, 0, 255}));
  const auto sq = m.defineShape(s);
  swfgen::Button b;
  b.records = {{swfgen::ButtonRecord::Up | swfgen::ButtonRecord::Over | swfgen::ButtonRecord::Down |
                    swfgen::ButtonRecord::Hit,
                sq,
                1,
                {},
                {},
                {}}};
  b.actions.push_back({swfgen::ButtonCondAction::OverDownToOverUp, swfgen::Actions().play()});
  m.showFrame();
  m.place(1, m.defineButton2(b), swfgen::at(swfgen::translate(40, 40)));
  m.doAction(swfgen::Actions().stop()).showFrame();
  m.showFrame(3);
  QTemporaryDir dir;
  TShockwaveFlash flash;
  flash.resize(200, 200);  // scale 2: the button covers 80..120 px
  flash.show();
  flash.SetMovie(save(dir, m));
  QElapsedTimer t;
  t.start();
  while (flash.Playing() && t.elapsed() < 3000) QTest::qWait(5);
  ASSERT_EQ(flash.CurrentFrame(), 1);
  QTest::mouseMove(&flash, QPoint(20, 20));
  QTest::mouseClick(&flash, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(flash.Playing()) << "a click beside the button";
  QTest::mouseMove(&flash, QPoint(100, 100));
  EXPECT_EQ(flash.cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(&flash, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(flash.Playing());
}

TEST(View, QualityNamesAreKeptAsTheControlSpellsThem) {
  TShockwaveFlash flash;
  for (auto [ask, want] : {std::pair{"Low", "Low"},
                           {"best", "Best"},
                           {"Medium", "Medium"},
                           {"nonsense", "Medium"},
                           {"High", "High"}}) {
    flash.SetQuality2(QString::fromLatin1(ask));
    EXPECT_EQ(flash.Quality2(), QString::fromLatin1(want)) << ask;
  }
}

TEST(View, ContextMenuOffersTheMovieCommands) {
  swfgen::Movie m(8, 100, 100, 12);
  m.showFrame(5);
  QTemporaryDir dir;
  TShockwaveFlash flash;
  flash.resize(100, 100);
  flash.show();
  flash.SetMovie(save(dir, m));
  QStringList seen;
  QTimer::singleShot(100, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      seen << a->text() + (a->isCheckable() ? (a->isChecked() ? "[x]" : "[ ]") : "");
      if (a->menu())
        for (QAction* q : a->menu()->actions()) seen << "  " + q->text() + (q->isChecked() ? "[x]" : "[ ]");
    }
    menu->close();
  });
  QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), flash.mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(&flash, &e);
  EXPECT_EQ(seen, (QStringList{"Воспроизвести[x]", "Повторять[x]", "В начало", "Кадр вперёд", "Кадр назад",
                               "Качество", "  Низкое[ ]", "  Среднее[ ]", "  Высокое[x]", "  Наилучшее[ ]"}));
  // With the menu switched off nothing opens.
  flash.SetMenu(false);
  seen.clear();
  QTimer::singleShot(100, [&] {
    if (auto* menu = QApplication::activePopupWidget()) {
      seen << "opened";
      menu->close();
    }
  });
  QApplication::sendEvent(&flash, &e);
  QTest::qWait(150);
  EXPECT_TRUE(seen.isEmpty());
}
