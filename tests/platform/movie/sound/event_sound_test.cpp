// Event sounds through the player as the runtime drives it, rendered into memory.
#include <gtest/gtest.h>

#include "movie/decode/definition.h"
#include "movie/sound/codecs.h"
#include "movie/sound/sound_player.h"
#include "test_support.h"

using namespace movie::sound;
using namespace sound_test;

namespace {

// A mono 16-bit sound with the given samples.
struct Sound {
  std::vector<std::uint8_t> body;
  Sound(const std::vector<std::int16_t>& samples, unsigned rateCode = 3) {
    std::vector<std::uint8_t> data;
    for (std::int16_t v : samples) {
      data.push_back(std::uint8_t(v));
      data.push_back(std::uint8_t(std::uint16_t(v) >> 8));
    }
    body = defineSound(5, formatByte(kPcmLittle, rateCode, true, false), std::uint32_t(samples.size()), data);
  }
  movie::TagRef tag() const { return {14, 0, body}; }
};

std::vector<std::int16_t> ramp(int n) {
  std::vector<std::int16_t> v;
  for (int i = 1; i <= n; ++i) v.push_back(std::int16_t(i * 10));
  return v;
}

struct Info {
  std::vector<std::uint8_t> bytes{0};
  Info& flag(std::uint8_t f) {
    bytes[0] |= f;
    return *this;
  }
  Info& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
    return *this;
  }
  Info& u16(std::uint16_t v) {
    bytes.push_back(std::uint8_t(v));
    bytes.push_back(std::uint8_t(v >> 8));
    return *this;
  }
  Info& in(std::uint32_t v) { return flag(0x01).u32(v); }
  Info& out(std::uint32_t v) { return flag(0x02).u32(v); }
  Info& loops(std::uint16_t v) { return flag(0x04).u16(v); }
  Info& envelope(std::vector<EnvelopePoint> pts) {
    flag(0x08);
    bytes.push_back(std::uint8_t(pts.size()));
    for (auto p : pts) u32(p.pos44).u16(p.left).u16(p.right);
    return *this;
  }
  // The file order is in, out, loops, envelope whatever the order of the calls above: build
  // with at most one of each, in that order.
};

std::vector<std::int16_t> render(SoundPlayer& p, std::size_t frames) {
  std::vector<std::int16_t> out(frames * 2);
  p.mixer().render(out);
  return out;
}

}  // namespace

TEST(EventSound, InOutPointsAndLoopsSelectTheSamples) {
  struct Case {
    const char* name;
    Info info;
    std::vector<std::int16_t> expected;  // left channel; the right one is the same
  };
  auto r = [](std::initializer_list<int> idx) {
    std::vector<std::int16_t> v;
    for (int i : idx) v.push_back(std::int16_t((i + 1) * 10));
    return v;
  };
  const Case cases[] = {
      {"whole", Info{}, r({0, 1, 2, 3, 4, 5, 6, 7})},
      {"in point", Info{}.in(3), r({3, 4, 5, 6, 7})},
      {"out point is the last sample", Info{}.out(2), r({0, 1, 2})},
      {"loops", Info{}.loops(2), r({0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7})},
      {"loops between the points", Info{}.in(5).out(6).loops(3), r({5, 6, 5, 6, 5, 6})},
      {"zero loops play once", Info{}.loops(0), r({0, 1, 2, 3, 4, 5, 6, 7})},
      {"out before in plays nothing", Info{}.in(5).out(2), {}},
  };
  const Sound sound(ramp(8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundPlayer player(SoundPlayer::Output::Manual);
    player.startSound(sound.tag(), c.info.bytes);
    const auto out = render(player, 20);
    auto left = channel(out, 0);
    EXPECT_EQ(channel(out, 1), left);
    std::vector<std::int16_t> expected = c.expected;
    expected.resize(20, 0);
    EXPECT_EQ(left, expected);
    EXPECT_EQ(player.mixer().playingSounds(), 0u);
  }
}

TEST(EventSound, InPointCountsFortyFourKilohertzSamples) {
  // A 11.025 kHz sound: in point 8 (44.1 kHz samples) is its sample 2, shown four times over
  // at the 44.1 kHz output.
  const Sound sound({100, 200, 300, 400}, 1);
  SoundPlayer player(SoundPlayer::Output::Manual);
  player.startSound(sound.tag(), Info{}.in(8).bytes);
  const auto left = channel(render(player, 12), 0);
  EXPECT_EQ(left[0], 300);
  EXPECT_EQ(left[4], 400);
  EXPECT_EQ(left[9], 0);
}

TEST(EventSound, EnvelopeScalesEachChannel) {
  const Sound flat(std::vector<std::int16_t>(12, 16384));
  SoundPlayer player(SoundPlayer::Output::Manual);
  // Left fades in over 8 samples, right fades out; held after the last point.
  player.startSound(flat.tag(), Info{}.envelope({{0, 0, 32768}, {8, 32768, 0}}).bytes);
  const auto out = render(player, 12);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[2 * i], std::min(i, 8) * 2048);
    EXPECT_EQ(out[2 * i + 1], 16384 - std::min(i, 8) * 2048);
  }
  // Positions are 44.1 kHz samples whatever the sound's rate: a 22.05 kHz sound is at half
  // level at its sample 4, the output's frame 8.
  const Sound slow(std::vector<std::int16_t>(12, 16384), 2);
  player.startSound(slow.tag(), Info{}.envelope({{0, 0, 0}, {16, 32768, 32768}}).bytes);
  const auto half = render(player, 24);
  EXPECT_EQ(half[16], 8192);
  EXPECT_EQ(half[17], 8192);
}

TEST(EventSound, SyncFlagsAndStopSounds) {
  const Sound a(std::vector<std::int16_t>(1000, 1000));
  const Sound b(std::vector<std::int16_t>(1000, 10));
  SoundPlayer player(SoundPlayer::Output::Manual);
  Mixer& mixer = player.mixer();
  player.startSound(a.tag(), {});
  player.startSound(a.tag(), {});  // two instances overlap
  player.startSound(b.tag(), {});
  EXPECT_EQ(mixer.playingSounds(), 3u);
  EXPECT_EQ(render(player, 1)[0], 2010);
  player.startSound(a.tag(), Info{}.flag(0x10).bytes);  // no multiple: already playing
  EXPECT_EQ(mixer.playingSounds(), 3u);
  player.startSound(a.tag(), Info{}.flag(0x20).bytes);  // sync stop: every instance of a
  EXPECT_EQ(mixer.playingSounds(), 1u);
  EXPECT_EQ(render(player, 1)[0], 10);
  player.startSound(a.tag(), Info{}.flag(0x10).bytes);  // not playing now: starts
  EXPECT_EQ(mixer.playingSounds(), 2u);
  player.stopAllSounds();
  EXPECT_EQ(mixer.playingSounds(), 0u);
  EXPECT_EQ(render(player, 1)[0], 0);
}

TEST(EventSound, BadStartsAreIgnoredAndVoicesAreCapped) {
  const Sound a(std::vector<std::int16_t>(100, 1));
  SoundPlayer player(SoundPlayer::Output::Manual);
  player.startSound(a.tag(), std::vector<std::uint8_t>{0x04, 0x02});  // loops cut short
  player.startSound({15, 0, a.body}, {});                             // not a DefineSound
  player.startSound({14, 0, std::span(a.body).first(3)}, {});         // truncated
  EXPECT_EQ(player.mixer().playingSounds(), 0u);
  for (int i = 0; i < 70; ++i) player.startSound(a.tag(), {});
  EXPECT_EQ(player.mixer().playingSounds(), Mixer::kMaxVoices);
  // Out of range samples are clipped, not wrapped.
  const Sound loud(std::vector<std::int16_t>(4, 30000));
  player.stopAllSounds();
  player.startSound(loud.tag(), {});
  player.startSound(loud.tag(), {});
  EXPECT_EQ(render(player, 1)[0], 32767);
}

TEST(EventSound, ResamplesToTheOutputRate) {
  struct Case {
    unsigned rateCode;
    std::size_t outFrames;  // for 100 source frames
  };
  for (const Case& c : {Case{0, 800}, Case{1, 400}, Case{2, 200}, Case{3, 100}}) {
    SCOPED_TRACE(c.rateCode);
    const Sound s(std::vector<std::int16_t>(100, 5000), c.rateCode);
    SoundPlayer player(SoundPlayer::Output::Manual);
    player.startSound(s.tag(), {});
    const auto left = channel(render(player, 1000), 0);
    const auto heard = std::size_t(std::count(left.begin(), left.end(), 5000));
    EXPECT_NEAR(double(heard), double(c.outFrames), 1.0);
  }
}

TEST(EventSound, ANewSoundAtTheSameAddressIsDecodedAfresh) {
  // A movie replaced by another can put a different sound where the old one was.
  Sound s(std::vector<std::int16_t>(10, 111));
  SoundPlayer player(SoundPlayer::Output::Manual);
  player.startSound(s.tag(), {});
  EXPECT_EQ(render(player, 10)[0], 111);
  s.body[7] = 222;
  s.body[8] = 0;
  player.startSound(s.tag(), {});
  EXPECT_EQ(render(player, 10)[0], 222);
}

TEST(EventSound, SoundsAreKnownByTheirMovie) {
  // The next movie takes over the very buffer of the one that ended, with the sound's middle
  // changed: what decides the sound is the movie it belongs to, not where its bytes lie.
  const Sound s(std::vector<std::int16_t>(12000, 100));
  const Info middle = Info().in(6000);
  SoundPlayer player(SoundPlayer::Output::Manual);
  auto first = std::make_shared<movie::Definition>();
  first->bytes = s.body;
  player.movieOpened(first);
  player.startSound({14, 0, first->bytes}, middle.bytes);
  EXPECT_EQ(render(player, 10)[0], 100);
  player.stopAllSounds();

  std::vector<std::uint8_t> buffer = std::move(first->bytes);
  first.reset();
  for (std::size_t i = 7 + 4000 * 2; i < 7 + 8000 * 2; i += 2) buffer[i] = 200;
  auto next = std::make_shared<movie::Definition>();
  next->bytes = std::move(buffer);
  player.movieOpened(next);
  player.startSound({14, 0, next->bytes}, middle.bytes);
  EXPECT_EQ(render(player, 10)[0], 200);
}

TEST(EventSound, LongMp3SoundsDecodeBehindThePlayback) {
  // Background music: a long MP3 event sound starts with its first second decoded and is
  // filled in behind; what is heard is exactly the whole decode.
  TempDir dir;
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", dir.file("m.wav"), "synth", "6",
                   "sine", "300-900"}));
  ASSERT_TRUE(run({"lame", "--quiet", "-t", "--cbr", "-b", "64", dir.file("m.wav"), dir.file("m.mp3")}));
  const auto mp3 = readFile(dir.file("m.mp3"));
  std::vector<std::uint8_t> data = {0x51, 0x04};  // SeekSamples 1105
  data.insert(data.end(), mp3.begin(), mp3.end());
  const std::uint32_t count = 44100 * 5;
  const auto body = defineSound(4, formatByte(kMp3, 3, true, false), count, data);
  const Pcm whole = decodeDefineSound(body);
  ASSERT_EQ(whole.frames(), count);

  SoundPlayer player(SoundPlayer::Output::Manual);
  player.startSound({14, 0, body}, {});
  auto heard = channel(render(player, 22050), 0);  // within the part decoded at once
  player.finishDecoding();
  const auto rest = channel(render(player, count), 0);
  heard.insert(heard.end(), rest.begin(), rest.end());
  heard.resize(count);
  EXPECT_EQ(heard, whole.samples);

  // Another movie while a long sound decodes: decoding stops, nothing plays, and the next
  // start of the sound works.
  player.startSound({14, 0, body}, {});
  player.reset();
  EXPECT_EQ(player.mixer().playingSounds(), 0u);
  player.startSound({14, 0, body}, {});
  player.finishDecoding();
  EXPECT_EQ(channel(render(player, 1000), 0),
            std::vector<std::int16_t>(whole.samples.begin(), whole.samples.begin() + 1000));
}

TEST(EventSound, LongMp3SoundsAreSizedFromTheirData) {
  // A long MP3 sound's buffer is sized by counting the frames its data holds (a tag's sample
  // count may claim ten minutes over four seconds): the count is exactly what decoding gives,
  // so the whole sound is still heard.
  TempDir dir;
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", dir.file("m.wav"), "synth", "4",
                   "sine", "440"}));
  ASSERT_TRUE(run({"lame", "--quiet", "-t", "--cbr", "-b", "64", dir.file("m.wav"), dir.file("m.mp3")}));
  const auto mp3 = readFile(dir.file("m.mp3"));
  std::vector<std::int16_t> decoded;
  Mp3Decoder dec;
  const std::size_t held = dec.decode(mp3, decoded, 1);
  EXPECT_EQ(countMp3Frames(mp3), held);
  EXPECT_EQ(countMp3Frames({}), 0u);
  EXPECT_EQ(countMp3Frames(std::vector<std::uint8_t>(5000, 0x55)), 0u);

  std::vector<std::uint8_t> data = {0, 0};  // SeekSamples 0
  data.insert(data.end(), mp3.begin(), mp3.end());
  const auto body = defineSound(4, formatByte(kMp3, 3, true, false), 44100 * 600, data);
  SoundPlayer player(SoundPlayer::Output::Manual);
  player.startSound({14, 0, body}, {});
  player.finishDecoding();
  const auto heard = channel(render(player, held), 0);
  EXPECT_EQ(heard, decoded);
}

// A script's Sound object changes the levels of the sounds it already plays, and only those.
TEST(EventSound, OwnerLevelsReachPlayingSounds) {
  const Sound flat(std::vector<std::int16_t>(8, 16384));
  SoundPlayer player(SoundPlayer::Output::Manual);
  player.startOwnedSound(7, flat.tag(), Info{}.envelope({{0, 32768, 32768}}).bytes);
  player.startOwnedSound(8, flat.tag(), Info{}.bytes);
  auto out = render(player, 2);
  EXPECT_EQ(out[0], 32767) << "both at full level (clipped)";
  player.setOwnerLevels(7, 0.5, 0);
  player.setOwnerLevels(8, 0, 0.25);
  out = render(player, 2);
  EXPECT_EQ(out[0], 8192);
  EXPECT_EQ(out[1], 4096);
  player.setOwnerLevels(0, 0, 0);  // no owner: nothing changes
  player.setOwnerLevels(9, 0, 0);
  out = render(player, 2);
  EXPECT_EQ(out[0], 8192);
}
