// The movie control as the forms drive it: loading, the playhead, looping and seeking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "flash/TShockwaveFlash.h"
#include "swfgen/swfgen.h"

namespace {

// A movie of `frames` empty frames at `rate` fps, in the given compression.
QByteArray tinyMovie(int frames, double rate, swfgen::Compression c = swfgen::Compression::None) {
  swfgen::Movie m(8, 550, 400, rate, movie::Rgba{0x10, 0x20, 0x30, 255});
  m.showFrame(frames);
  const auto bytes = m.bytes(c);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(5);
  }
  return true;
}

class ControlTest : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
  }
  QTemporaryDir dir;
  TShockwaveFlash flash;
};

TEST_F(ControlTest, NoMovieIsHarmless) {
  EXPECT_EQ(flash.CurrentFrame(), 0);
  EXPECT_EQ(flash.FrameCount(), 0);
  flash.Play();
  flash.GotoFrame(5);
  EXPECT_FALSE(flash.Playing());
  EXPECT_EQ(flash.CurrentFrame(), 0);
  EXPECT_EQ(flash.Quality2(), "High");
}

TEST_F(ControlTest, FrameCountAtOnceAndAutoplay) {
  flash.SetMovie(write("m.swf", tinyMovie(25, 50)));
  EXPECT_EQ(flash.FrameCount(), 25);
  EXPECT_TRUE(flash.Playing());
  EXPECT_TRUE(waitFor([&] { return flash.CurrentFrame() >= 3; }));
}

TEST_F(ControlTest, FileUrlAndEveryCompressionAreAccepted) {
  const QString path = write("u.swf", tinyMovie(7, 12));
  flash.SetMovie(QUrl::fromLocalFile(path).toString());
  EXPECT_EQ(flash.FrameCount(), 7);
  flash.SetMovie(write("z.swf", tinyMovie(8, 12, swfgen::Compression::Zlib)));
  EXPECT_EQ(flash.FrameCount(), 8);
  flash.SetMovie(write("l.swf", tinyMovie(9, 12, swfgen::Compression::Lzma)));
  EXPECT_EQ(flash.FrameCount(), 9);
}

TEST_F(ControlTest, NotAMovieKeepsTextAndDoesNothing) {
  for (const QString& m : {dir.filePath("missing.swf"), write("empty.swf", {}),
                           write("text.swf", "hello, this is not a movie")}) {
    flash.SetMovie(m);
    EXPECT_EQ(flash.Movie(), m);
    EXPECT_EQ(flash.FrameCount(), 0);
    EXPECT_FALSE(flash.Playing());
    EXPECT_EQ(flash.CurrentFrame(), 0);
  }
}

TEST_F(ControlTest, GotoFrameClampsIntoTheMovie) {
  flash.SetMovie(write("m.swf", tinyMovie(10, 12)));
  flash.Stop();
  struct Case {
    int ask, want;
  } cases[] = {{4, 4}, {-1, 0}, {10, 9}, {100000, 9}, {0, 0}};
  for (auto c : cases) {
    flash.GotoFrame(c.ask);
    EXPECT_EQ(flash.CurrentFrame(), c.want) << c.ask;
    EXPECT_FALSE(flash.Playing());
  }
}

TEST_F(ControlTest, LoopOffHaltsOnTheLastFrame) {
  flash.SetLoop(false);
  flash.SetMovie(write("m.swf", tinyMovie(5, 0)));  // rate 0: as fast as the timer allows
  ASSERT_TRUE(waitFor([&] { return !flash.Playing(); }));
  EXPECT_EQ(flash.CurrentFrame(), 4);
}

TEST_F(ControlTest, LoopOnWrapsAndKeepsPlaying) {
  flash.SetMovie(write("m.swf", tinyMovie(4, 0)));
  int maxSeen = 0;
  ASSERT_TRUE(waitFor([&] {
    maxSeen = std::max(maxSeen, flash.CurrentFrame());
    return maxSeen == 3 && flash.CurrentFrame() < 3;
  }));
  EXPECT_TRUE(flash.Playing());
}

TEST_F(ControlTest, StopKeepsTheFramePlayGoesOn) {
  flash.SetMovie(write("m.swf", tinyMovie(200, 0)));
  ASSERT_TRUE(waitFor([&] { return flash.CurrentFrame() >= 2; }));
  flash.StopPlay();
  const int at = flash.CurrentFrame();
  QTest::qWait(60);
  EXPECT_EQ(flash.CurrentFrame(), at);
  EXPECT_FALSE(flash.Playing());
  flash.Play();
  EXPECT_TRUE(waitFor([&] { return flash.CurrentFrame() > at; }));
}

}  // namespace

TEST(PrimaryVerb, LeavesActivationAndFocusWhereTheyWere) {
  QWidget main, player;
  QLineEdit edit(&main);
  TShockwaveFlash flash(&player);
  main.show();
  player.show();
  main.activateWindow();
  QApplication::setActiveWindow(&main);
  edit.setFocus();
  QTest::qWait(20);
  player.resize(300, 200);
  flash.resize(player.size());
  flash.RunPrimaryVerb();
  QTest::qWait(20);
  EXPECT_EQ(QApplication::activeWindow(), &main);
  EXPECT_EQ(QApplication::focusWidget(), &edit);
  EXPECT_EQ(flash.size(), QSize(300, 200));
}
