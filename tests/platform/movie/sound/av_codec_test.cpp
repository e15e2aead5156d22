// Nellymoser and Speex, event and stream sounds, against the reference decoders: ffmpeg's
// for Nellymoser (ffmpeg writes it), libspeex's own (through ffmpeg) for Speex.
#include <gtest/gtest.h>

#include <random>

#include "movie/decode/flv.h"
#include "movie/sound/av_audio_decoder.h"
#include "movie/sound/sound_player.h"
#include "test_support.h"

using namespace movie::sound;
using namespace sound_test;

namespace {

struct Encoded {
  std::vector<std::vector<std::uint8_t>> packets;  // one per FLV audio tag
  std::vector<std::uint8_t> all;                   // the packets one after another
  std::vector<std::int16_t> reference;             // mono, at the encoded rate
};

// A 440 Hz tone of one second encoded into FLV by ffmpeg, and the reference decode of it.
Encoded encode(const TempDir& dir, const std::string& encoder, int rate,
               const std::vector<std::string>& extra, const std::string& refDecoder) {
  Encoded e;
  const std::string flv = dir.file(encoder + std::to_string(rate) + ".flv");
  std::vector<std::string> argv = {"ffmpeg",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=" + std::to_string(rate),
                                   "-t",
                                   "1",
                                   "-ac",
                                   "1",
                                   "-c:a",
                                   encoder};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(flv);
  if (!run(argv)) return e;
  const std::string raw = flv + ".s16";
  std::vector<std::string> dec = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  if (!refDecoder.empty()) dec.insert(dec.end(), {"-c:a", refDecoder});
  dec.insert(dec.end(), {"-i", flv, "-f", "s16le", "-ac", "1", raw});
  if (!run(dec)) return e;
  e.reference = s16le(readFile(raw));
  const auto bytes = readFile(flv);
  const auto header = movie::flv::readHeader(bytes);
  if (!header) return e;
  for (const auto& tag : movie::flv::readTags(bytes, header->dataOffset).tags) {
    if (tag.type != movie::flv::kAudio) continue;
    const auto audio = movie::flv::audioData(tag.body);
    if (!audio) continue;
    e.packets.emplace_back(audio->data.begin(), audio->data.end());
    e.all.insert(e.all.end(), audio->data.begin(), audio->data.end());
  }
  return e;
}

// Largest difference between two runs of samples over their common length.
int maxDifference(std::span<const std::int16_t> a, std::span<const std::int16_t> b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Both decoders run the same arithmetic; only the float to 16-bit rounding may differ.
constexpr int kToleranceLsb = 2;
// ffmpeg's sine source has an amplitude of 1/8: a power of 1/64 against full scale.
constexpr double kTonePower = 0.5 / 64;

struct NellyCase {
  unsigned format;
  unsigned rateCode;
  int rate;
};

}  // namespace

TEST(Nellymoser, EventSoundsOfEveryRateMatchTheReferenceDecoder) {
  TempDir dir;
  for (const NellyCase c : {NellyCase{5, 0, 8000}, NellyCase{4, 0, 16000}, NellyCase{6, 1, 11025},
                            NellyCase{6, 2, 22050}, NellyCase{6, 3, 44100}}) {
    SCOPED_TRACE(c.rate);
    const Encoded e = encode(dir, "nellymoser", c.rate, {}, "");
    ASSERT_FALSE(e.all.empty());
    ASSERT_GT(e.reference.size(), std::size_t(c.rate) * 9 / 10);
    const std::uint32_t count = std::uint32_t(e.reference.size());
    // The type bit says stereo: the codec is mono all the same.
    const Pcm pcm =
        decodeDefineSound(defineSound(3, formatByte(c.format, c.rateCode, true, true), count, e.all));
    EXPECT_EQ(pcm.rate, c.rate);
    EXPECT_EQ(pcm.channels, 1);
    ASSERT_EQ(pcm.frames(), e.reference.size());
    EXPECT_LE(maxDifference(pcm.samples, e.reference), kToleranceLsb);
    EXPECT_GT(tonePower(pcm.samples, c.rate, 440), kTonePower);
  }
  // Rate code 0 is 5512.5 Hz, which no encoder here writes: the rate is kept exactly.
  const Encoded e = encode(dir, "nellymoser", 11025, {}, "");
  EXPECT_EQ(decodeDefineSound(defineSound(3, formatByte(6, 0, true, false), 512, e.all)).rate, 5512.5);
}

TEST(Speex, EventSoundsMatchLibspeexAtOneAndSeveralFramesPerPacket) {
  TempDir dir;
  for (const char* perPacket : {"1", "3"}) {
    SCOPED_TRACE(perPacket);
    const Encoded e = encode(dir, "libspeex", 16000, {"-frames_per_packet", perPacket}, "libspeex");
    ASSERT_FALSE(e.all.empty());
    const Pcm pcm = decodeDefineSound(
        defineSound(3, formatByte(11, 3, true, false), std::uint32_t(e.reference.size()), e.all));
    EXPECT_EQ(pcm.rate, 16000);
    ASSERT_EQ(pcm.frames(), e.reference.size());
    EXPECT_LE(maxDifference(pcm.samples, e.reference), kToleranceLsb);
  }
}

// A stream sound of Nellymoser or Speex blocks is heard: the tone comes out of the mixer.
TEST(AvCodecs, StreamBlocksAreHeard) {
  TempDir dir;
  struct Case {
    const char* encoder;
    unsigned format;
    int rate;
    std::vector<std::string> extra;
  };
  for (const Case& c : {Case{"nellymoser", 4, 16000, {}}, Case{"libspeex", 11, 16000, {}}}) {
    SCOPED_TRACE(c.encoder);
    const Encoded e = encode(dir, c.encoder, c.rate, c.extra, c.format == 11 ? "libspeex" : "");
    ASSERT_GT(e.packets.size(), 10u);
    SoundPlayer player(SoundPlayer::Output::Manual);
    // Head: 16 kHz mono 16-bit; about 1280 samples per frame (12.5 fps).
    const std::uint8_t fmt = formatByte(c.format, 3, true, false);
    const std::vector<std::uint8_t> head = {fmt, fmt, 0x00, 0x05};
    player.streamHead(0, head);
    // A block per FLV packet group of one frame's worth.
    std::vector<std::uint8_t> block;
    int frame = 0;
    std::vector<std::int16_t> heard;
    for (std::size_t i = 0; i < e.packets.size(); ++i) {
      block.insert(block.end(), e.packets[i].begin(), e.packets[i].end());
      if (block.size() >= e.all.size() / 12 || i + 1 == e.packets.size()) {
        player.streamBlock(0, frame++, block);
        block.clear();
      }
    }
    std::vector<std::int16_t> out(44100 / 2 * 2);
    player.mixer().render(out);
    EXPECT_GT(tonePower(channel(out, 0), 44100, 440), kTonePower);
  }
}

TEST(AvCodecs, RandomDataNeverCrashes) {
  std::mt19937 rng(99);
  for (int i = 0; i < 200; ++i) {
    std::vector<std::uint8_t> data(rng() % 4000);
    for (auto& b : data) b = std::uint8_t(rng());
    const unsigned codec = std::array{4u, 5u, 6u, 11u}[std::size_t(i) % 4];
    const Pcm pcm = decodeDefineSound(defineSound(1, formatByte(codec, rng() % 4, true, false), rng(), data));
    EXPECT_LE(pcm.frames(), kMaxSoundFrames);
    SoundPlayer player(SoundPlayer::Output::Manual);
    const std::uint8_t fmt = formatByte(codec, 3, true, false);
    player.streamHead(0, std::vector<std::uint8_t>{fmt, fmt, 0x00, 0x05});
    player.streamBlock(0, 0, data);
  }
}
