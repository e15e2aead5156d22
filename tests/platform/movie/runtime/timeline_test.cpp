// Display lists and the playhead: placing, moving, replacing and removing; seeking in both
// directions gives what playing gives; nested clips; looping.
#include <algorithm>
#include <map>
#include <random>

#include "fixture.h"

using namespace rtest;
using swfgen::at;
using swfgen::translate;

TEST(Timeline, DisplayListTagsFrameByFrame) {
  swfgen::Movie m;
  const auto a = square(m), b = square(m, {0, 0, 255, 255});
  m.place(1, a, at(translate(10, 10)));
  m.placeObject1(3, b, translate(1, 2));
  m.showFrame();  // 0
  m.move(1, swfgen::Place().withMatrix(translate(20, 10)).withRatio(7));
  m.place(1, b, at(translate(99, 99)));  // place on an occupied depth: ignored
  m.showFrame();                         // 1
  m.replace(1, b);                       // keeps the old matrix
  m.remove1(3, b);
  m.place(2, a, swfgen::Place().withClipDepth(5).withCxform(swfgen::tint(0.5, 1, 1)));
  m.showFrame();  // 2
  m.remove(1);
  m.move(9, at(translate(5, 5)));  // modify at an empty depth: ignored
  m.showFrame();                   // 3
  auto p = playerFor(m);
  p->setLoop(false);
  p->start();
  const std::string want[] = {
      "1:1(200,200) 3:2(20,40) ",
      "1:1(400,200 r7) 3:2(20,40) ",
      "1:2(400,200 r7) 2:1(0,0 clip5 cx128) ",
      "2:1(0,0 clip5 cx128) ",
  };
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(p->currentFrame(), f);
    EXPECT_EQ(describe(p->root()), want[f]) << "frame " << f;
    p->advance();
  }
  EXPECT_EQ(p->currentFrame(), 3);
  EXPECT_FALSE(p->playing());
}

// A long movie with objects coming and going; every seek must land on what playing showed.
TEST(Timeline, SeekInEitherDirectionEqualsPlaying) {
  swfgen::Movie m;
  const auto a = square(m), b = square(m, {0, 255, 0, 255});
  swfgen::Sprite inner;
  inner.place(1, a).showFrame(3);
  const auto clip = m.defineSprite(inner);
  std::mt19937 gen(7);
  const int frames = 150;
  for (int f = 0; f < frames; ++f) {
    const int d = 1 + static_cast<int>(gen() % 6);
    switch (gen() % 5) {
      case 0:
        m.place(d, gen() % 2 ? a : clip, at(translate(f, d)));
        break;
      case 1:
        m.move(d, at(translate(f * 2, d)));
        break;
      case 2:
        m.remove(d);
        break;
      case 3:
        m.replace(d, b, at(translate(3, f)));
        break;
      default:
        break;
    }
    m.showFrame();
  }
  auto p = playerFor(m);
  p->setLoop(false);
  p->start();
  std::vector<std::string> played;
  for (int f = 0; f < frames; ++f) {
    played.push_back(describe(p->root()));
    p->advance();
  }
  for (int i = 0; i < 300; ++i) {
    const int t = static_cast<int>(gen() % frames);
    p->gotoFrame(t);
    ASSERT_EQ(p->currentFrame(), t);
    // Nested clips run their own timelines, so compare this timeline's own list only.
    std::string got = describe(p->root()), want = played[t];
    auto flat = [](std::string s) {
      std::string out;
      int level = 0;
      for (char c : s) {
        if (c == '[') ++level;
        if (!level) out += c;
        if (c == ']') --level;
      }
      return out;
    };
    ASSERT_EQ(flat(got), flat(want)) << "seek to " << t;
  }
}

TEST(Timeline, GotoClampsAndLoopWrapsToFrameZero) {
  swfgen::Movie m;
  const auto a = square(m);
  m.place(1, a).showFrame();
  m.remove(1).showFrame(2);
  auto p = playerFor(m);
  p->start();
  ASSERT_EQ(p->frameCount(), 3);
  for (auto [ask, want] : {std::pair{-5, 0}, {2, 2}, {3, 2}, {1 << 30, 2}, {1, 1}}) {
    p->gotoFrame(ask);
    EXPECT_EQ(p->currentFrame(), want) << ask;
  }
  p->gotoFrame(2);
  p->advance();  // loops
  EXPECT_EQ(p->currentFrame(), 0);
  EXPECT_TRUE(p->playing());
  EXPECT_EQ(describe(p->root()), "1:1(0,0) ");
}

TEST(Timeline, SpritesPlayTheirOwnTimelineAndKeepItAcrossTheParentsFrames) {
  swfgen::Movie m;
  const auto a = square(m);
  swfgen::Sprite s;
  s.place(1, a, at(translate(1, 0))).showFrame();
  s.move(1, at(translate(2, 0))).showFrame();
  s.move(1, at(translate(3, 0))).showFrame();
  const auto clip = m.defineSprite(s);
  m.place(1, clip).showFrame(5);
  auto p = playerFor(m);
  p->start();
  EXPECT_EQ(describe(p->root()), "1:2(0,0)[1:1(20,0) ] ");
  p->advance();
  EXPECT_EQ(describe(p->root()), "1:2(0,0)[1:1(40,0) ] ");
  p->advance();
  p->advance();  // the sprite wraps while the root goes on
  EXPECT_EQ(describe(p->root()), "1:2(0,0)[1:1(20,0) ] ");
  EXPECT_EQ(p->currentFrame(), 3);
}

TEST(Timeline, ASpriteInsideItselfIsLeftOutInsteadOfRecursing) {
  swfgen::Movie m;
  const auto a = square(m);
  const auto self = m.nextId();
  swfgen::Sprite s;
  s.place(1, a).place(2, self).showFrame();
  m.defineSprite(s, self);
  m.place(1, self).showFrame();
  auto p = playerFor(m);
  p->start();
  p->advance();
  EXPECT_EQ(describe(p->root()), "1:2(0,0)[1:1(0,0) ] ");
}

TEST(Timeline, TheFirstBackwardSeekAfterPlayingReplaysOnlyAFewFrames) {
  // 40 objects moving for 2,000 frames.
  swfgen::Movie m;
  const auto a = square(m);
  for (int d = 1; d <= 40; ++d) m.place(d, a, at(translate(d, 0)));
  m.showFrame();
  for (int f = 1; f < 2000; ++f) {
    for (int d = 1 + f % 4; d <= 40; d += 4) m.move(d, at(translate(d + f % 300, f % 200)));
    m.showFrame();
  }
  auto p = playerFor(m);
  p->setLoop(false);
  p->start();
  std::vector<std::string> played;
  for (int f = 0; f < 2000; ++f) {
    played.push_back(describe(p->root()));
    if (f + 1 < 2000) p->advance();
  }
  // Backward seeks to a snapshot's frame, just past one and just before the next; the
  // first of them is the one that used to replay the movie from its start.
  for (int target : {1000, 1999 - 1, 17, 1023, 0, 1601}) {
    const std::uint64_t before = p->framesApplied();
    p->gotoFrame(target);
    EXPECT_LE(p->framesApplied() - before, 16u) << "seek to " << target;
    EXPECT_EQ(describe(p->root()), played[target]) << "seek to " << target;
    p->gotoFrame(1999);
  }
}

TEST(Timeline, PastTheSnapshotMemoryLimitASeekReplaysButGivesWhatPlayingGave) {
  // 1,000 objects for 9,000 frames: the snapshots' limit (512 Ki objects) stops them near
  // frame 8,400.
  swfgen::Movie m;
  const auto a = square(m);
  for (int d = 1; d <= 1000; ++d) m.place(d, a, at(translate(d % 100, d / 100)));
  m.showFrame();
  for (int f = 1; f < 9000; ++f) {
    m.move(1 + f % 1000, at(translate(f % 300, f % 200)));
    m.showFrame();
  }
  auto p = playerFor(m);
  p->setLoop(false);
  p->start();
  const std::vector<int> targets = {8990, 8500, 100, 8383};
  std::map<int, std::string> played;
  for (int f = 0; f < 9000; ++f) {
    if (std::find(targets.begin(), targets.end(), f) != targets.end()) played[f] = describe(p->root());
    if (f + 1 < 9000) p->advance();
  }
  for (int target : targets) {
    const std::uint64_t before = p->framesApplied();
    p->gotoFrame(target);
    EXPECT_EQ(describe(p->root()), played[target]) << "seek to " << target;
    const std::uint64_t replayed = p->framesApplied() - before;
    if (target <= 8383) {
      EXPECT_LE(replayed, 16u) << "seek to " << target;
    } else {
      EXPECT_GT(replayed, 16u) << "seek to " << target << ": no snapshot past the limit";
    }
    p->gotoFrame(8999);
  }
}
