// The control's clock while the movie is halted: no ticks while nothing can move, ticks while
// a clip or a script moves on by itself, and repaints only of what changed.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "flash/TShockwaveFlash.h"
#include "swfgen/swfgen.h"

namespace {

QString save(QTemporaryDir& dir, const swfgen::Movie& m) {
  const auto bytes = m.bytes();
  QFile f(dir.filePath("m.swf"));
  f.open(QIODevice::WriteOnly);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return f.fileName();
}

bool waitFor(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(5);
  }
  return true;
}

// A 100 x 100 px movie at 50 fps whose root halts on frame 1 over a big square; `inside` adds
// what the halted root holds.
swfgen::Movie haltedMovie(const std::function<void(swfgen::Movie&, std::uint16_t square)>& inside) {
  swfgen::Movie m(8, 100, 100, 50);
  swfgen::Shape s;
  s.rectangle(0, 0, 1600, 1600, s.solidFill({200, 40, 40, 255}));
  const auto square = m.defineShape(s);
  m.place(1, square);
  m.showFrame();
  inside(m, square);
  m.doAction(swfgen::Actions().stop()).showFrame();
  m.showFrame(3);
  return m;
}

// Records the regions the widget is asked to paint.
class PaintLog : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
    return false;
  }
  std::vector<QRect> rects;
};

}  // namespace

TEST(Clock, AHaltedMovieTicksOnlyWhileSomethingInItMovesOn) {
  struct Case {
    const char* what;
    std::function<void(swfgen::Movie&, std::uint16_t)> inside;
    bool ticks;
  };
  const Case cases[] = {
      {"nothing but shapes", [](swfgen::Movie&, std::uint16_t) {}, false},
      {"a clip that plays four frames",
       [](swfgen::Movie& m, std::uint16_t square) {
         swfgen::Sprite clip;
         for (int f = 0; f < 4; ++f) {
           f == 0 ? clip.place(1, square) : clip.move(1, swfgen::at(swfgen::translate(f * 5, 0)));
           clip.showFrame();
         }
         m.place(2, m.defineSprite(clip));
       },
       true},
      {"a halted clip",
       [](swfgen::Movie& m, std::uint16_t square) {
         swfgen::Sprite clip;
         clip.place(1, square).doAction(swfgen::Actions().stop()).showFrame();
         clip.showFrame(3);
         m.place(2, m.defineSprite(clip));
       },
       false},
      {"an enter-frame event",
       [](swfgen::Movie& m, std::uint16_t) {
         swfgen::Sprite clip;
         clip.showFrame();
         m.place(2, m.defineSprite(clip),
                 swfgen::at(swfgen::translate(0, 0))
                     .withClipAction(
                         0x2 /* enterFrame */,
                         swfgen::Actions().push("n").push("n").getVariable().increment().setVariable()));
       },
       true},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    TShockwaveFlash flash;
    flash.resize(100, 100);
    flash.show();
    flash.SetMovie(save(dir, haltedMovie(c.inside)));
    ASSERT_TRUE(waitFor([&] { return !flash.Playing() && flash.CurrentFrame() == 1; })) << c.what;
    QTest::qWait(60);
    const long long before = flash.framesAdvanced();
    QTest::qWait(200);  // ten frames at 50 fps
    const long long ticks = flash.framesAdvanced() - before;
    if (c.ticks)
      EXPECT_GE(ticks, 5) << c.what;
    else
      EXPECT_EQ(ticks, 0) << c.what;
  }
}

TEST(Clock, AStoppedClockStartsAgainOnPlayGotoAndAClick) {
  // Halts on frame 1 with a button that plays on; frame 3 plays a clip that moves.
  swfgen::Movie m(8, 100, 100, 50);
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill({255, 0, 0, 255}));
  const auto sq = m.defineShape(s);
  swfgen::Button b;
  b.records = {swfgen::ButtonRecord::of(swfgen::ButtonRecord::Up | swfgen::ButtonRecord::Over |
                                            swfgen::ButtonRecord::Down | swfgen::ButtonRecord::Hit,
                                        sq)};
  b.actions.push_back({swfgen::ButtonCondAction::OverDownToOverUp, swfgen::Actions().play()});
  swfgen::Sprite clip;
  clip.place(1, sq).showFrame();
  clip.move(1, swfgen::at(swfgen::translate(10, 0))).showFrame();
  m.showFrame();
  m.place(1, m.defineButton2(b), swfgen::at(swfgen::translate(40, 40)));
  m.doAction(swfgen::Actions().stop()).showFrame();
  m.doAction(swfgen::Actions().stop()).showFrame();
  m.place(2, m.defineSprite(clip));
  m.doAction(swfgen::Actions().stop()).showFrame();
  m.showFrame(3);
  QTemporaryDir dir;
  TShockwaveFlash flash;
  flash.resize(200, 200);  // scale 2: the button covers 80..120 px
  flash.show();
  flash.SetMovie(save(dir, m));
  const auto standsStill = [&] {
    const long long before = flash.framesAdvanced();
    QTest::qWait(120);
    return flash.framesAdvanced() == before;
  };
  ASSERT_TRUE(waitFor([&] { return !flash.Playing() && flash.CurrentFrame() == 1; }));
  ASSERT_TRUE(waitFor(standsStill));

  // A click on the movie's button: it plays on to frame 2, which halts again.
  QTest::mouseMove(&flash, QPoint(100, 100));
  QTest::mouseClick(&flash, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(waitFor([&] { return flash.CurrentFrame() == 2 && !flash.Playing(); }));
  EXPECT_TRUE(waitFor(standsStill));

  // Play from the host.
  flash.Play();
  EXPECT_TRUE(waitFor([&] { return flash.CurrentFrame() == 3 && !flash.Playing(); }));
  // Frame 3 holds a playing clip: the clock goes on although the root is halted.
  EXPECT_FALSE(standsStill());

  // A seek to a halted frame with nothing moving lets it stop; one back to frame 3 starts it.
  flash.GotoFrame(1);
  EXPECT_TRUE(waitFor(standsStill));
  flash.GotoFrame(3);
  EXPECT_FALSE(standsStill());
}

TEST(Clock, AHaltedMovieRepaintsOnlyWhatChanged) {
  // A 10 x 10 px clip that moves 2 px a frame while the root stands halted over a big square.
  const auto movie = haltedMovie([](swfgen::Movie& m, std::uint16_t) {
    swfgen::Shape dot;
    dot.rectangle(0, 0, 200, 200, dot.solidFill({0, 0, 255, 255}));
    const auto d = m.defineShape(dot);
    swfgen::Sprite clip;
    for (int f = 0; f < 4; ++f) {
      f == 0 ? clip.place(1, d) : clip.move(1, swfgen::at(swfgen::translate(f * 2, 0)));
      clip.showFrame();
    }
    m.place(2, m.defineSprite(clip), swfgen::at(swfgen::translate(50, 50)));
  });
  QTemporaryDir dir;
  TShockwaveFlash flash;
  flash.resize(100, 100);
  flash.show();
  flash.SetMovie(save(dir, movie));
  ASSERT_TRUE(waitFor([&] { return !flash.Playing() && flash.CurrentFrame() == 1; }));
  QTest::qWait(60);
  PaintLog log;
  flash.installEventFilter(&log);
  QTest::qWait(200);
  flash.removeEventFilter(&log);
  ASSERT_FALSE(log.rects.empty()) << "the clip moves on";
  for (const QRect& r : log.rects) {
    EXPECT_LE(r.width(), 30) << "only around the dot";
    EXPECT_LE(r.height(), 30) << "only around the dot";
  }
  // And the picture is right where it was not repainted: the square and the dot.
  const QImage img = flash.grab().toImage();
  EXPECT_EQ(QColor(img.pixel(20, 20)), QColor(200, 40, 40));
  EXPECT_EQ(QColor(img.pixel(95, 95)), QColor(255, 255, 255));
}
