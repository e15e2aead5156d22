// Decoders against reference data from independent tools: sox writes and decodes the PCM and
// IMA ADPCM data, lame encodes and decodes the MP3 data.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <random>
#include <string>

#include "movie/sound/codecs.h"
#include "movie/sound/sound_player.h"
#include "test_support.h"

using namespace movie::sound;
using namespace sound_test;

namespace {

const char* kRates[] = {"5512.5", "11025", "22050", "44100"};

const int kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

struct BitWriter {
  std::vector<std::uint8_t> bytes;
  unsigned used = 0;  // bits used in the last byte
  void put(unsigned value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (used == 0) bytes.push_back(0);
      if ((value >> i) & 1u) bytes.back() |= std::uint8_t(0x80u >> used);
      used = (used + 1) & 7u;
    }
  }
};

double snrDb(std::span<const std::int16_t> ref, std::span<const std::int16_t> got) {
  double sig = 0, err = 0;
  const std::size_t n = std::min(ref.size(), got.size());
  for (std::size_t i = 0; i < n; ++i) {
    sig += double(ref[i]) * ref[i];
    err += (double(ref[i]) - got[i]) * (double(ref[i]) - got[i]);
  }
  return 10 * std::log10(sig / std::max(err, 1e-9));
}

// The lag (got[i + lag] ~ ref[i]) with the best match, searched over +-range.
int bestLag(std::span<const std::int16_t> ref, std::span<const std::int16_t> got, int range) {
  int best = 0;
  double bestErr = 1e300;
  for (int lag = -range; lag <= range; ++lag) {
    double err = 0;
    for (std::size_t i = 1300; i < 7300; i += 3) {
      const long j = long(i) + lag;
      if (j < 0 || std::size_t(j) >= got.size()) {
        err = 1e300;
        break;
      }
      err += std::pow(double(ref[i]) - got[std::size_t(j)], 2);
    }
    if (err < bestErr) {
      bestErr = err;
      best = lag;
    }
  }
  return best;
}

}  // namespace

TEST(Uncompressed, MatchesSoxForEveryRateSizeAndLayout) {
  TempDir dir;
  for (unsigned rate = 0; rate < 4; ++rate) {
    for (bool sixteen : {false, true}) {
      for (bool stereo : {false, true}) {
        const unsigned codec = (rate + sixteen) % 2 ? kPcmLittle : kPcmNative;
        SCOPED_TRACE(std::string("rate ") + kRates[rate] + (sixteen ? " 16" : " 8") +
                     (stereo ? " stereo" : " mono") + " codec " + std::to_string(codec));
        const std::vector<std::string> raw = {"-t", "raw",
                                              "-r", kRates[rate],
                                              "-c", stereo ? "2" : "1",
                                              "-b", sixteen ? "16" : "8",
                                              "-e", sixteen ? "signed-integer" : "unsigned-integer",
                                              "-L"};
        std::vector<std::string> gen = {"sox", "-D", "-n"};
        gen.insert(gen.end(), raw.begin(), raw.end());
        gen.insert(gen.end(), {dir.file("in.raw"), "synth", "0.1", "sine", "440"});
        if (stereo) gen.insert(gen.end(), {"sine", "1250"});
        ASSERT_TRUE(run(gen));
        std::vector<std::string> ref = {"sox", "-D"};
        ref.insert(ref.end(), raw.begin(), raw.end());
        ref.insert(ref.end(), {dir.file("in.raw"), "-t", "raw", "-b", "16", "-e", "signed-integer", "-L",
                               dir.file("ref.raw")});
        ASSERT_TRUE(run(ref));
        auto data = readFile(dir.file("in.raw"));
        const auto expected = s16le(readFile(dir.file("ref.raw")));
        const std::uint32_t frames = std::uint32_t(expected.size() / (stereo ? 2 : 1));
        data.push_back(0x55);  // a stray byte: never a partial frame
        const auto body = defineSound(7, formatByte(codec, rate, sixteen, stereo), frames, data);
        const Pcm pcm = decodeDefineSound(body);
        EXPECT_EQ(pcm.channels, stereo ? 2 : 1);
        EXPECT_DOUBLE_EQ(pcm.rate, std::stod(kRates[rate]));
        EXPECT_EQ(pcm.samples, expected);
      }
    }
  }
}

TEST(Uncompressed, SampleCountLimitsAndShortDataEnds) {
  const std::vector<std::uint8_t> data = {0x80, 0x00, 0xFF, 0x7F, 0x81};
  const auto fmt8 = formatByte(kPcmLittle, 3, false, false);
  EXPECT_EQ(decodeDefineSound(defineSound(1, fmt8, 2, data)).samples, (std::vector<std::int16_t>{0, -32768}));
  EXPECT_EQ(decodeDefineSound(defineSound(1, fmt8, 1000000, data)).samples.size(), 5u);
  EXPECT_TRUE(decodeDefineSound(std::vector<std::uint8_t>{1, 0, fmt8}).samples.empty());
}

TEST(Adpcm, FourBitMatchesSoxImaDecode) {
  // One block of a sox IMA ADPCM file repacked as one (short, final) packet: same codes, same
  // initial state, so every sample must come out as sox decodes it.
  TempDir dir;
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    std::vector<std::string> gen = {"sox",
                                    "-D",
                                    "-n",
                                    "-r",
                                    "22050",
                                    "-c",
                                    std::to_string(channels),
                                    "-e",
                                    "ima-adpcm",
                                    dir.file("ima.wav"),
                                    "synth",
                                    "0.2",
                                    "sine",
                                    "440"};
    if (channels == 2) gen.insert(gen.end(), {"sine", "300"});  // its first index fits in 6 bits
    ASSERT_TRUE(run(gen));
    ASSERT_TRUE(run({"sox", dir.file("ima.wav"), "-t", "raw", "-b", "16", "-e", "signed-integer", "-L",
                     dir.file("ref.raw")}));
    const auto wav = readFile(dir.file("ima.wav"));
    const auto ref = s16le(readFile(dir.file("ref.raw")));
    std::size_t fmt = 12, data = 12;
    while (fmt + 8 < wav.size() &&
           std::string(wav.begin() + long(fmt), wav.begin() + long(fmt) + 4) != "fmt ")
      fmt += 8 + (wav[fmt + 4] | wav[fmt + 5] << 8);
    while (data + 8 < wav.size() &&
           std::string(wav.begin() + long(data), wav.begin() + long(data) + 4) != "data")
      data += 8 + (wav[data + 4] | wav[data + 5] << 8);
    ASSERT_LT(data + 8, wav.size());
    const std::size_t align = wav[fmt + 20] | wav[fmt + 21] << 8;
    const std::size_t block = data + 8;
    ASSERT_LE(block + align, wav.size());
    const std::size_t perBlock = (align - 4 * std::size_t(channels)) * 2 / std::size_t(channels) + 1;
    // Codes per channel, in order: mono bytes low nibble first; stereo in 4-byte groups per channel.
    std::vector<std::vector<unsigned>> codes(static_cast<std::size_t>(channels));
    const std::uint8_t* p = wav.data() + block + 4 * channels;
    for (std::size_t g = 0; g < (align - 4 * std::size_t(channels)) / 4; ++g)
      for (int c = channels == 1 ? 0 : int(g % 2), i = 0; i < 4; ++i) {
        const std::uint8_t b = p[g * 4 + std::size_t(i)];
        codes[std::size_t(c)].push_back(b & 15u);
        codes[std::size_t(c)].push_back(b >> 4);
      }
    BitWriter w;
    w.put(2, 2);  // 4-bit codes
    for (int c = 0; c < channels; ++c) {
      const std::uint8_t* h = wav.data() + block + 4 * c;
      ASSERT_LT(h[2], 64) << "the packet header holds 6 bits of index";
      w.put(unsigned(h[0] | h[1] << 8), 16);
      w.put(h[2], 6);
    }
    for (std::size_t k = 0; k + 1 < perBlock; ++k)
      for (int c = 0; c < channels; ++c) w.put(codes[std::size_t(c)][k], 4);
    const Pcm pcm = decodeDefineSound(
        defineSound(3, formatByte(kAdpcm, 2, true, channels == 2), std::uint32_t(perBlock), w.bytes));
    ASSERT_EQ(pcm.frames(), perBlock);
    EXPECT_EQ(pcm.samples, std::vector<std::int16_t>(ref.begin(), ref.begin() + long(perBlock) * channels));
  }
}

TEST(Adpcm, OtherCodeSizesFollowTheirTables) {
  // Worked by hand from the step and index tables (sample, then index, after each code).
  struct Case {
    unsigned bits;
    int sample, index;
    std::vector<unsigned> codes;
    std::vector<std::int16_t> expected;
  };
  const Case cases[] = {
      {2, 0, 0, {1, 1, 3, 2}, {0, 10, 23, 7, 1}}, {3, 0, 0, {3, 6, 0}, {0, 11, -2, 1}},
      {5, 0, 0, {15, 31, 8}, {0, 11, -54, 112}},  {4, 32000, 63, {7}, {32000, 32767}},  // clamped both ways
      {4, -32000, 63, {15}, {-32000, -32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    BitWriter w;
    w.put(c.bits - 2, 2);
    w.put(unsigned(c.sample) & 0xFFFFu, 16);
    w.put(unsigned(c.index), 6);
    for (unsigned code : c.codes) w.put(code, c.bits);
    std::vector<std::int16_t> out;
    EXPECT_EQ(decodeAdpcm(w.bytes, 1, c.expected.size(), out), c.expected.size());
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Adpcm, PacketsOfEveryCodeSizeFollowOneAnother) {
  // A test-side encoder writes three and a half packets; a slip at a packet boundary would
  // turn the rest into noise.
  auto step = [](int& s, int& idx, unsigned code, unsigned n) {
    static const std::vector<int> kIdx[] = {{-1, 2},
                                            {-1, -1, 2, 4},
                                            {-1, -1, -1, -1, 2, 4, 6, 8},
                                            {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16}};
    const int st = kStepTable[idx];
    int diff = st >> (n - 1);
    for (unsigned k = 0; k + 1 < n; ++k)
      if (code & (1u << (n - 2 - k))) diff += st >> k;
    s = std::clamp(code & (1u << (n - 1)) ? s - diff : s + diff, -32768, 32767);
    idx = std::clamp(idx + kIdx[n - 2][code & ((1u << (n - 1)) - 1)], 0, 88);
  };
  const double minSnr[] = {3, 10, 18, 24};
  for (unsigned n = 2; n <= 5; ++n) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(n) + " bits, channels " + std::to_string(channels));
      const std::size_t frames = 4096 * 3 + 2000;
      std::vector<std::int16_t> signal(frames * std::size_t(channels));
      for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
          signal[i * std::size_t(channels) + std::size_t(c)] =
              std::int16_t(12000 * std::sin(2 * M_PI * (440.0 + 300 * c) * double(i) / 22050));
      BitWriter w;
      w.put(n - 2, 2);
      int s[2] = {0, 0}, idx[2] = {0, 0};
      for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
          const int x = signal[i * std::size_t(channels) + std::size_t(c)];
          if (i % 4096 == 0) {
            s[c] = x;
            w.put(unsigned(x) & 0xFFFFu, 16);
            w.put(unsigned(idx[c]), 6);
            continue;
          }
          // Greedy magnitude, then the decoder's own update keeps encoder and decoder together.
          const int st = kStepTable[idx[c]];
          int d = x - s[c];
          unsigned code = d < 0 ? 1u << (n - 1) : 0;
          d = std::abs(d) - (st >> (n - 1));
          for (unsigned k = 0; k + 1 < n; ++k)
            if (d >= (st >> k)) {
              code |= 1u << (n - 2 - k);
              d -= st >> k;
            }
          w.put(code, n);
          step(s[c], idx[c], code, n);
        }
      }
      std::vector<std::int16_t> out;
      EXPECT_EQ(decodeAdpcm(w.bytes, channels, frames, out), frames);
      EXPECT_GT(snrDb(signal, out), minSnr[n - 2]);
    }
  }
}

TEST(Adpcm, DamagedDataEndsCleanly) {
  std::vector<std::uint8_t> data = {0x80, 0x12, 0x34, 0x56};  // header cut short
  std::vector<std::int16_t> out;
  EXPECT_EQ(decodeAdpcm(data, 2, 1000, out), 0u);
  EXPECT_EQ(decodeAdpcm({}, 1, 1000, out), 0u);
  // A sample count far beyond the data: decode what is there.
  data.assign(100, 0x5A);
  const Pcm pcm = decodeDefineSound(defineSound(1, formatByte(kAdpcm, 1, true, false), 0xFFFFFFFF, data));
  EXPECT_LE(pcm.frames(), 100u * 8 / 2);
  EXPECT_GT(pcm.frames(), 0u);
}

TEST(Mp3, MatchesLameDecodeAndHonoursSeekSamples) {
  TempDir dir;
  struct Case {
    const char* rate;
    int channels;
    unsigned rateCode;
  };
  for (const Case& c : {Case{"44100", 1, 3}, Case{"22050", 2, 2}}) {
    SCOPED_TRACE(c.rate);
    std::vector<std::string> gen = {"sox",
                                    "-D",
                                    "-n",
                                    "-r",
                                    c.rate,
                                    "-c",
                                    std::to_string(c.channels),
                                    "-b",
                                    "16",
                                    dir.file("tone.wav"),
                                    "synth",
                                    "0.6",
                                    "sine",
                                    "440"};
    if (c.channels == 2) gen.insert(gen.end(), {"sine", "1250"});
    ASSERT_TRUE(run(gen));
    // -t: no Xing/Info frame, as the frames stand in a movie.
    ASSERT_TRUE(
        run({"lame", "--quiet", "-t", "--cbr", "-b", "128", dir.file("tone.wav"), dir.file("tone.mp3")}));
    ASSERT_TRUE(run({"lame", "--quiet", "--decode", "-t", dir.file("tone.mp3"), dir.file("ref.raw")}));
    const auto mp3 = readFile(dir.file("tone.mp3"));
    const auto ref = s16le(readFile(dir.file("ref.raw")));
    const std::uint32_t count = std::uint32_t(std::stod(c.rate) * 0.5);
    auto decode = [&](std::int16_t seek) {
      std::vector<std::uint8_t> data = {std::uint8_t(seek), std::uint8_t(seek >> 8)};
      data.insert(data.end(), mp3.begin(), mp3.end());
      return decodeDefineSound(
          defineSound(9, formatByte(kMp3, c.rateCode, true, c.channels == 2), count, data));
    };
    const Pcm whole = decode(0);
    ASSERT_EQ(whole.channels, c.channels);
    EXPECT_DOUBLE_EQ(whole.rate, std::stod(c.rate));
    ASSERT_EQ(whole.frames(), count);
    // Same signal as lame's own decoder, up to the decoders' different delays.
    const auto left = c.channels == 2 ? channel(whole.samples, 0) : whole.samples;
    const auto refLeft = c.channels == 2 ? channel(ref, 0) : ref;
    const int lag = bestLag(refLeft, left, 1200);
    std::vector<std::int16_t> aligned(refLeft.begin() + std::max(0, -lag), refLeft.end());
    const std::vector<std::int16_t> got(left.begin() + std::max(0, lag), left.end());
    // lame's decoder drops the 529 samples of decoder delay; libmpg123 (no gapless trimming)
    // keeps them, as a movie's seek samples expect.
    EXPECT_EQ(lag, 529);
    EXPECT_GT(snrDb(std::span(aligned).subspan(1300, 6000), std::span(got).subspan(1300, 6000)), 40.0);
    // SeekSamples drops exactly that many frames from the start.
    const Pcm skipped = decode(1105);
    ASSERT_EQ(skipped.frames(), count);
    EXPECT_TRUE(std::equal(skipped.samples.begin(), skipped.samples.end() - 1105 * c.channels,
                           whole.samples.begin() + 1105 * c.channels));
  }
}

TEST(Codecs, UnknownCodecsAreSilentAndReportedOnce) {
  testing::internal::CaptureStderr();
  const std::vector<std::uint8_t> data(64, 0x42);
  for (unsigned codec : {7u, 9u, 15u, 7u, 9u}) {
    EXPECT_TRUE(
        decodeDefineSound(defineSound(1, formatByte(codec, 1, true, false), 100, data)).samples.empty());
  }
  const std::string err = testing::internal::GetCapturedStderr();
  std::size_t n = 0;
  for (std::size_t p = err.find("not supported"); p != std::string::npos;
       p = err.find("not supported", p + 1))
    ++n;
  EXPECT_EQ(n, 1u) << err;
}

TEST(Codecs, RandomBytesNeverCrash) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 300; ++i) {
    std::vector<std::uint8_t> data(rng() % 3000);
    for (auto& b : data) b = std::uint8_t(rng());
    const unsigned codec = i % 4;
    const auto body = defineSound(1, formatByte(codec, rng() % 4, rng() % 2, rng() % 2), rng(), data);
    const Pcm pcm = decodeDefineSound(std::span(body).first(rng() % (body.size() + 1)));
    EXPECT_LE(pcm.frames(), kMaxSoundFrames);
  }
}

TEST(Codecs, RandomStreamHeadsAndBlocksNeverCrash) {
  std::mt19937 rng(99);
  SoundPlayer player(SoundPlayer::Output::Manual);
  std::vector<std::int16_t> out(2 * 512);
  for (int i = 0; i < 300; ++i) {
    if (i % 20 == 0) {
      const unsigned codec = std::array<unsigned, 4>{0, 1, 2, 3}[rng() % 4];
      std::vector<std::uint8_t> head = {std::uint8_t(rng()), std::uint8_t(codec << 4 | (rng() & 15)),
                                        std::uint8_t(rng()), std::uint8_t(rng()),
                                        std::uint8_t(rng()), std::uint8_t(rng())};
      player.streamHead(0, std::span(head).first(rng() % 7));
    }
    std::vector<std::uint8_t> block(rng() % 2000);
    for (auto& b : block) b = std::uint8_t(rng());
    player.streamBlock(0, int(rng() % 40), block);
    player.mixer().render(out);
    (void)player.streamClock(0);
  }
}
