// Stream sound: blocks per frame, the clock the playhead follows, and what seeking, halting
// and stopping do to it. The mixer is pulled by hand, so time is exact.
#include <gtest/gtest.h>

#include "movie/sound/sound_player.h"
#include "test_support.h"

using namespace movie::sound;
using namespace sound_test;

namespace {

constexpr int kSpf = 3675;  // 44.1 kHz at 12 frames per second
constexpr double kLead = 0.02 * 44100;
const std::vector<std::uint8_t> kHead = {0x0E, 0x3E, kSpf & 0xFF, kSpf >> 8};  // PCM 16-bit mono 44.1 kHz

// The stream's sample n: distinct and never 0, so gaps and repeats show.
std::int16_t streamSample(int n) { return std::int16_t(n % 32000 + 1); }

std::vector<std::uint8_t> block(int frame) {
  std::vector<std::uint8_t> b;
  for (int i = 0; i < kSpf; ++i) {
    const std::int16_t v = streamSample(frame * kSpf + i);
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(std::uint16_t(v) >> 8));
  }
  return b;
}

std::vector<std::int16_t> renderLeft(SoundPlayer& p, std::size_t frames) {
  std::vector<std::int16_t> out(frames * 2);
  p.mixer().render(out);
  return channel(out, 0);
}

std::vector<std::int16_t> expectedRun(int from, int count) {
  std::vector<std::int16_t> v;
  for (int n = from; n < from + count; ++n) v.push_back(streamSample(n));
  return v;
}

}  // namespace

TEST(Stream, APacedPlayheadHearsEverySampleOnceInOrder) {
  // The runtime shows frame n once the clock says so and hands over its block then.
  SoundPlayer player(SoundPlayer::Output::Manual);
  player.streamHead(0, kHead);
  const int frames = 24;
  int next = 0;
  std::vector<std::int16_t> heard;
  for (int step = 0; step < 250; ++step) {
    const auto clock = player.streamClock(0);
    while (next < frames && (!clock ? next == 0 : next <= int(*clock))) {
      const auto b = block(next);
      player.streamBlock(0, next, b);
      ++next;
    }
    const auto chunk = renderLeft(player, 441);
    heard.insert(heard.end(), chunk.begin(), chunk.end());
  }
  ASSERT_GE(heard.size(), std::size_t(frames * kSpf));
  EXPECT_EQ(std::vector<std::int16_t>(heard.begin(), heard.begin() + frames * kSpf),
            expectedRun(0, frames * kSpf));
  EXPECT_EQ(std::count(heard.begin() + frames * kSpf, heard.end(), 0), long(heard.size()) - frames * kSpf);
}

TEST(Stream, APacedPlayheadHearsAnMp3StreamWithoutGaps) {
  // MP3 blocks hold whole 1152-sample frames and the start loses the latency seek: the clock
  // leads far enough that the queue never runs dry between blocks.
  TempDir dir;
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "22050", "-c", "2", "-b", "16", dir.file("t.wav"), "synth", "2",
                   "sine", "440", "sine", "660"}));
  ASSERT_TRUE(run({"lame", "--quiet", "-t", "--cbr", "-b", "64", dir.file("t.wav"), dir.file("t.mp3")}));
  const auto mp3 = readFile(dir.file("t.mp3"));
  constexpr int spf = 22050 / 30;  // 735 per frame at 30 fps: less than one MP3 frame
  const std::int16_t latency = 1105;
  std::vector<int> counts;
  const auto blocks = mp3Blocks(mp3, spf, &counts);
  ASSERT_GT(blocks.size(), 50u);
  std::vector<std::uint8_t> data = {std::uint8_t(latency), std::uint8_t(latency >> 8)};
  data.insert(data.end(), mp3.begin(), mp3.end());
  const Pcm whole = decodeDefineSound(defineSound(1, formatByte(kMp3, 2, true, true), 40000, data));

  SoundPlayer player(SoundPlayer::Output::Manual);
  player.streamHead(0, std::vector<std::uint8_t>{0x0B, 0x2B, spf & 0xFF, spf >> 8, std::uint8_t(latency),
                                                 std::uint8_t(latency >> 8)});
  std::size_t next = 0;
  std::vector<std::int16_t> heard;
  for (int step = 0; step < 400 && next < blocks.size(); ++step) {
    const auto clock = player.streamClock(0);
    while (next < blocks.size() && (!clock ? next == 0 : int(next) <= int(*clock))) {
      std::vector<std::uint8_t> blk = {std::uint8_t(counts[next]), std::uint8_t(counts[next] >> 8), 0, 0};
      blk.insert(blk.end(), blocks[next].begin(), blocks[next].end());
      player.streamBlock(0, int(next), blk);
      ++next;
    }
    std::vector<std::int16_t> out(2 * 441);
    player.mixer().render(out);
    const auto left = channel(out, 0);
    heard.insert(heard.end(), left.begin(), left.end());
  }
  // The stream's time starts with its first samples; from there the output (44.1 kHz) has
  // every source sample (22.05 kHz) exactly, every other sample, with no gap.
  // It starts at the beginning of a mixing step.
  const auto src = channel(whole.samples, 0);
  const std::size_t start =
      std::size_t(std::find_if(heard.begin(), heard.end(), [](std::int16_t v) { return v != 0; }) -
                  heard.begin()) /
      441 * 441;
  EXPECT_LE(start, 441u);
  std::vector<std::int16_t> got;
  for (std::size_t i = start; i < heard.size(); i += 2) got.push_back(heard[i]);
  const std::size_t n = std::min(got.size(), src.size()) - 2000;
  ASSERT_GT(n, 30000u);
  const auto miss = std::mismatch(got.begin(), got.begin() + long(n), src.begin());
  EXPECT_EQ(miss.first - got.begin(), long(n)) << "a gap or a jump in the stream";
}

TEST(Stream, ClockRunsWithTheOutputEvenWhenBlocksStop) {
  SoundPlayer player(SoundPlayer::Output::Manual);
  player.streamHead(0, kHead);
  EXPECT_FALSE(player.streamClock(0));
  const auto b = block(0);
  player.streamBlock(0, 5, b);  // frames count from the first block, whichever it is
  EXPECT_NEAR(*player.streamClock(0), kLead / kSpf, 1e-9);
  renderLeft(player, kSpf);
  EXPECT_NEAR(*player.streamClock(0), 1 + kLead / kSpf, 1e-9);
  renderLeft(player, 10 * kSpf);  // no more blocks: the time line goes on
  EXPECT_NEAR(*player.streamClock(0), 11 + kLead / kSpf, 1e-9);
  EXPECT_FALSE(player.streamClock(1));  // another timeline has no stream
}

TEST(Stream, MissingAndLateBlocks) {
  struct Case {
    const char* name;
    std::size_t renderBeforeSecond;  // output frames between the first and second block
    int secondFrame;
    std::size_t silence;  // silent frames between the two
    int secondFrom;       // stream sample the second block starts with
  };
  const Case cases[] = {
      {"on time", 0, 1, 0, kSpf},
      {"a frame without a block is silence", 0, 2, kSpf, 2 * kSpf},
      {"slightly late: played whole", kSpf + 441, 1, 441, kSpf},
      {"later: its overdue start is dropped", kSpf + 2205, 1, 2205, kSpf + 2205},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundPlayer player(SoundPlayer::Output::Manual);
    player.streamHead(0, kHead);
    player.streamBlock(0, 0, block(0));
    std::vector<std::int16_t> heard = renderLeft(player, c.renderBeforeSecond);
    player.streamBlock(0, c.secondFrame, block(c.secondFrame));
    const auto rest = renderLeft(player, 3 * kSpf);
    heard.insert(heard.end(), rest.begin(), rest.end());
    std::vector<std::int16_t> expected = expectedRun(0, kSpf);
    expected.resize(expected.size() + c.silence, 0);
    const auto second = expectedRun(c.secondFrom, (c.secondFrame + 1) * kSpf - c.secondFrom);
    expected.insert(expected.end(), second.begin(), second.end());
    expected.resize(heard.size(), 0);
    EXPECT_EQ(heard, expected);
  }
}

TEST(Stream, StopHaltAndStopSoundsSilenceTheStream) {
  const auto b0 = block(0), b1 = block(1), b5 = block(5);
  std::vector<std::uint8_t> toneBody =
      defineSound(2, formatByte(kPcmLittle, 3, true, false), 20000, std::vector<std::uint8_t>(40000, 0x10));
  const movie::TagRef tone{14, 0, toneBody};  // an event sound of constant 0x1010

  SoundPlayer player(SoundPlayer::Output::Manual);
  player.streamHead(0, kHead);
  player.streamBlock(0, 0, b0);
  player.streamBlock(0, 1, b1);
  renderLeft(player, 100);
  // A seek: the runtime stops the stream; what was queued is dropped, the clock is gone, and
  // the target frame's block starts it again from there.
  player.streamStop(0);
  EXPECT_FALSE(player.streamClock(0));
  EXPECT_EQ(renderLeft(player, 10), std::vector<std::int16_t>(10, 0));
  player.streamBlock(0, 5, b5);
  EXPECT_NEAR(*player.streamClock(0), kLead / kSpf, 1e-9);
  EXPECT_EQ(renderLeft(player, 10), expectedRun(5 * kSpf, 10));

  // Halted: the stream falls silent and stays so, event sounds play on.
  player.startSound(tone, {});
  player.setMovieHalted(true);
  EXPECT_FALSE(player.streamClock(0));
  player.streamBlock(0, 6, block(6));  // stepping a halted movie stays silent
  EXPECT_EQ(renderLeft(player, 10), std::vector<std::int16_t>(10, 0x1010));
  player.setMovieHalted(false);
  player.streamBlock(0, 6, block(6));
  EXPECT_EQ(renderLeft(player, 10)[0], std::int16_t(0x1010 + streamSample(6 * kSpf)));

  // StopSounds: everything falls silent, but the stream's clock runs on (the timeline does)
  // and its next block is heard.
  const double before = *player.streamClock(0);
  player.stopAllSounds();
  EXPECT_EQ(renderLeft(player, 10), std::vector<std::int16_t>(10, 0));
  EXPECT_NEAR(*player.streamClock(0), before + 10.0 / kSpf, 1e-9);
  player.streamBlock(0, 7, block(7));
  EXPECT_NE(renderLeft(player, kSpf), std::vector<std::int16_t>(kSpf, 0));
  // Another movie: nothing of the old one is left.
  player.reset();
  EXPECT_FALSE(player.streamClock(0));
  EXPECT_EQ(player.mixer().playingSounds(), 0u);
  player.streamBlock(0, 0, block(0));  // no head any more
  EXPECT_FALSE(player.streamClock(0));
}

TEST(Stream, HeadsTimelinesAndRestarts) {
  SoundPlayer player(SoundPlayer::Output::Manual);
  const movie::SoundSink::TimelineKey sprite = 0x1234;
  player.streamHead(0, kHead);
  player.streamHead(sprite, kHead);
  player.streamBlock(0, 0, block(0));
  player.streamBlock(sprite, 0, block(0));
  EXPECT_EQ(renderLeft(player, 2), (std::vector<std::int16_t>{2, 4}));  // two timelines mix
  player.streamHead(0, kHead);  // met again as the timeline loops: keeps playing
  EXPECT_NEAR(*player.streamClock(0), (2 + kLead) / kSpf, 1e-9);
  std::vector<std::uint8_t> other = kHead;
  other[1] = 0x3A;  // 22.05 kHz now: a new stream
  player.streamHead(sprite, other);
  EXPECT_FALSE(player.streamClock(sprite));
  // A block for an earlier frame without a stop means the playhead went back: start over.
  player.streamBlock(0, 0, block(3));
  EXPECT_NEAR(*player.streamClock(0), kLead / kSpf, 1e-9);
  EXPECT_EQ(renderLeft(player, 1)[0], streamSample(3 * kSpf));
  // Broken heads and blocks: silence, no stream.
  player.streamHead(7, std::vector<std::uint8_t>{0x0E});
  player.streamBlock(7, 0, block(0));
  EXPECT_FALSE(player.streamClock(7));
}

TEST(Stream, Mp3BlocksSplitAnywhereDecodeLikeTheWholeSound) {
  TempDir dir;
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", dir.file("t.wav"), "synth", "0.8",
                   "sine", "440"}));
  ASSERT_TRUE(run({"lame", "--quiet", "-t", "--cbr", "-b", "96", dir.file("t.wav"), dir.file("t.mp3")}));
  const auto mp3 = readFile(dir.file("t.mp3"));
  const std::int16_t latency = 1105;
  std::vector<std::uint8_t> data = {std::uint8_t(latency), std::uint8_t(latency >> 8)};
  data.insert(data.end(), mp3.begin(), mp3.end());
  const Pcm whole = decodeDefineSound(defineSound(1, formatByte(kMp3, 3, true, false), 30000, data));
  ASSERT_EQ(whole.frames(), 30000u);

  SoundPlayer player(SoundPlayer::Output::Manual);
  const std::vector<std::uint8_t> head = {
      0x0E, 0x2E, kSpf & 0xFF, kSpf >> 8, std::uint8_t(latency), std::uint8_t(latency >> 8)};
  player.streamHead(0, head);
  const std::size_t sizes[] = {700, 13, 1500, 1, 999, 2048};
  int frame = 0;
  for (std::size_t pos = 0, i = 0; pos < mp3.size(); ++i, ++frame) {
    const std::size_t n = std::min(sizes[i % 6], mp3.size() - pos);
    std::vector<std::uint8_t> blk = {0x00, 0x0E, 0, 0};  // SampleCount, SeekSamples
    blk.insert(blk.end(), mp3.begin() + long(pos), mp3.begin() + long(pos + n));
    player.streamBlock(0, frame, blk);
    pos += n;
  }
  const auto heard = renderLeft(player, 30000);
  EXPECT_EQ(heard, whole.samples);

  // Starting mid-stream (after a seek), the block's SeekSamples are skipped instead.
  auto startAt = [&](std::int16_t seek) {
    player.streamStop(0);
    std::vector<std::uint8_t> blk = {0x00, 0x0E, std::uint8_t(seek), std::uint8_t(seek >> 8)};
    blk.insert(blk.end(), mp3.begin() + 4180, mp3.begin() + 8360);  // some whole frames and then some
    player.streamBlock(0, 10, blk);
    return renderLeft(player, 6000);
  };
  const auto plain = startAt(0), skipped = startAt(300);
  EXPECT_TRUE(std::equal(skipped.begin(), skipped.begin() + 5000, plain.begin() + 300));
  EXPECT_NE(std::count(plain.begin(), plain.end(), 0), long(plain.size()));
}

TEST(Stream, AdpcmBlocksEachCarryTheirHeader) {
  // 2-bit stereo blocks of two frames: header, then one code pair, then padding bits that
  // must not pass for a further pair.
  auto make = [](int left, int right, unsigned codeL, unsigned codeR) {
    std::vector<std::uint8_t> b;
    unsigned used = 0;
    auto put = [&](unsigned v, unsigned bits) {
      for (unsigned i = bits; i-- > 0;) {
        if (used == 0) b.push_back(0);
        if ((v >> i) & 1u) b.back() |= std::uint8_t(0x80u >> used);
        used = (used + 1) & 7u;
      }
    };
    put(0, 2);
    put(unsigned(left) & 0xFFFFu, 16);
    put(0, 6);
    put(unsigned(right) & 0xFFFFu, 16);
    put(0, 6);
    put(codeL, 2);
    put(codeR, 2);
    return b;
  };
  SoundPlayer player(SoundPlayer::Output::Manual);
  player.streamHead(0, std::vector<std::uint8_t>{0x0F, 0x1F, 2, 0});  // ADPCM 44.1 kHz stereo
  player.streamBlock(0, 0, make(1000, -1000, 1, 3));
  player.streamBlock(0, 1, make(500, -500, 0, 0));
  std::vector<std::int16_t> out(10);
  player.mixer().render(out);
  EXPECT_EQ(out, (std::vector<std::int16_t>{1000, -1000, 1010, -1010, 500, -500, 503, -497, 0, 0}));
}
