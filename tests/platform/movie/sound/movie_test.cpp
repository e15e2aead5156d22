// A movie written by the test writer, played by the runtime into the sound player: the
// runtime's reports reach the mixer at their frames.
#include <gtest/gtest.h>

#include <cmath>

#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "movie/sound/sound_player.h"
#include "swfgen/movie.h"
#include "test_support.h"

using namespace movie::sound;
using namespace sound_test;

namespace {

// The phase comes from the absolute sample index, so blocks made with successive `from` values
// join into one unbroken sine. Each sample is written low byte first.
std::vector<std::uint8_t> sine16(double freq, int samples, int from = 0) {
  std::vector<std::uint8_t> b;
  for (int i = from; i < from + samples; ++i) {
    const auto v = std::int16_t(std::lround(0.3 * 32767 * std::sin(2 * M_PI * freq * i / 44100)));
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(std::uint16_t(v) >> 8));
  }
  return b;
}

}  // namespace

TEST(MovieSound, StreamAndEventSoundsFollowThePlayhead) {
  // At 12 fps and 44100 Hz a frame lasts 44100 / 12 = 3675 samples, so rendering kSpf frames moves
  // the sound on by one movie frame.
  constexpr int kSpf = 3675, kFrames = 24, kEventFrame = 10, kHaltFrame = 16;
  swfgen::Movie writer(8, 100, 100, 12);
  swfgen::Sound beep;
  beep.sampleCount = 44100;
  beep.data = sine16(1000, 44100);
  const auto beepId = writer.defineSound(beep);
  writer.soundStreamHead(3, 3, true, false, kSpf);
  for (int f = 0; f < kFrames; ++f) {
    writer.soundStreamBlock(sine16(440, kSpf, f * kSpf));
    if (f == kEventFrame) writer.startSound(beepId);
    writer.showFrame();
  }
  const auto file = writer.bytes();
  const auto decoded = movie::decode(file);
  ASSERT_TRUE(decoded.movie);

  SoundPlayer sound(SoundPlayer::Output::Manual);
  movie::Player player(decoded.movie);
  player.setSoundSink(&sound);
  player.start();
  std::vector<double> tone440, tone1k;
  for (int f = 0; f < kHaltFrame + 6; ++f) {
    // start() has already shown frame 0, so advancing begins at f = 1. At f = 16 the halt takes
    // the place of an advance. The later passes still advance, to show that the stream stays
    // silent while the beep, 44100 / 3675 = 12 frames long, sounds from 10 through 21, the last
    // pass.
    if (f == kHaltFrame) player.stop();
    if (f > 0 && f != kHaltFrame) player.advance();
    std::vector<std::int16_t> out(2 * kSpf);
    sound.mixer().render(out);
    const auto left = channel(out, 0);
    tone440.push_back(tonePower(left, 44100, 440));
    tone1k.push_back(tonePower(left, 44100, 1000));
  }
  for (int f = 0; f < kHaltFrame + 6; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(tone440[std::size_t(f)] > 0.02, f < kHaltFrame) << "the stream plays until the halt";
    EXPECT_EQ(tone1k[std::size_t(f)] > 0.02, f >= kEventFrame) << "the event sound starts at its frame";
  }
  // Playing again and jumping: the stream starts over at the target frame's block.
  player.play();
  player.gotoFrame(3);
  // The clock counts from the restarted block: neither the target's number, 3, nor the frames
  // played before the halt carry over.
  const auto clock = sound.streamClock(0);
  ASSERT_TRUE(clock);
  EXPECT_LT(*clock, 1.0);
  std::vector<std::int16_t> out(2 * kSpf);
  sound.mixer().render(out);
  EXPECT_GT(tonePower(channel(out, 0), 44100, 440), 0.02);
}
