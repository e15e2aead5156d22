// Hostile video: streams of every codec whose frames are noise or absurd sizes, and FLV files
// with lying sizes, deep script data and noise, each under the watchdog: nothing may crash,
// hang or run away with memory.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <random>

#include "guard.h"
#include "movie/decode/decoder.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "movie/video/flv_stream.h"
#include "swfgen/swfgen.h"

namespace {

std::vector<std::uint8_t> noise(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = std::uint8_t(rng());
  return v;
}

// A movie whose video stream of `codec` holds `frames` frames of noise (some starting like a
// real picture header), placed with the frame number as ratio.
std::vector<std::uint8_t> noisyVideoMovie(std::uint8_t codec, std::uint16_t w, std::uint16_t h, int frames,
                                          unsigned seed) {
  std::mt19937 rng(seed);
  swfgen::Movie m(8, 100, 100, 30);
  m.tag(60, {1, 0, std::uint8_t(frames), std::uint8_t(frames >> 8), std::uint8_t(w), std::uint8_t(w >> 8),
             std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(rng() & 0x0F), codec});
  for (int f = 0; f < frames; ++f) {
    std::vector<std::uint8_t> body = {1, 0, std::uint8_t(f), std::uint8_t(f >> 8)};
    auto data = noise(rng, rng() % 3000);
    if (codec == 2 && data.size() > 4 && f % 3 == 0) data[0] = 0, data[1] = 0, data[2] = 0x84;  // H.263 start
    body.insert(body.end(), data.begin(), data.end());
    m.tag(61, body);
    if (f == 0)
      m.place(1, 1, swfgen::Place().withRatio(0));
    else
      m.move(1, swfgen::Place().withRatio(std::uint16_t(f)));
    m.showFrame();
  }
  return m.bytes();
}

int playAndDraw(const std::vector<std::uint8_t>& bytes) {
  auto decoded = movie::decode(bytes);
  if (!decoded.movie) return 0;
  movie::Player player(decoded.movie);
  movie::render::Renderer renderer(decoded.movie->library);
  player.start();
  QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
  for (int frame : {0, 1, 2, 5, 39, 3, 20, 0, 39}) {
    player.gotoFrame(frame);
    QPainter p(&img);
    renderer.draw(p, player.root(), player.stage(), player.background(), img.rect());
  }
  return 0;
}

TEST(HostileVideo, NoisyFramesOfEveryCodecAndAbsurdSizes) {
  struct Case {
    std::uint8_t codec;
    std::uint16_t w, h;
  };
  for (const Case c :
       {Case{2, 64, 48}, Case{3, 64, 48}, Case{4, 64, 48}, Case{5, 64, 48}, Case{6, 64, 48}, Case{7, 64, 48},
        Case{9, 64, 48}, Case{2, 65535, 65535}, Case{3, 4096, 4096}, Case{6, 0, 0}}) {
    SCOPED_TRACE(int(c.codec));
    const auto bytes = noisyVideoMovie(c.codec, c.w, c.h, 40, c.codec * 7u + c.w);
    const auto r = hostile::runGuarded([&] { return playAndDraw(bytes); });
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0);
  }
}

std::vector<std::uint8_t> flvTag(std::uint8_t type, std::uint32_t ms, const std::vector<std::uint8_t>& body,
                                 std::uint32_t claimedSize) {
  std::vector<std::uint8_t> t = {type,
                                 std::uint8_t(claimedSize >> 16),
                                 std::uint8_t(claimedSize >> 8),
                                 std::uint8_t(claimedSize),
                                 std::uint8_t(ms >> 16),
                                 std::uint8_t(ms >> 8),
                                 std::uint8_t(ms),
                                 0,
                                 0,
                                 0,
                                 0};
  t.insert(t.end(), body.begin(), body.end());
  const std::uint32_t size = std::uint32_t(t.size());
  t.insert(t.end(),
           {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)});
  return t;
}

TEST(HostileVideo, FlvFilesThatLie) {
  std::mt19937 rng(5);
  const std::vector<std::uint8_t> header = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  std::vector<std::vector<std::uint8_t>> files;
  // Tags of noise with every codec and frame type, honest sizes.
  {
    auto f = header;
    for (int i = 0; i < 400; ++i) {
      auto body = noise(rng, 1 + rng() % 2000);
      const auto tag = flvTag(i % 3 == 0   ? 8
                              : i % 3 == 1 ? 9
                                           : 18,
                              std::uint32_t(i * 33), body, std::uint32_t(body.size()));
      f.insert(f.end(), tag.begin(), tag.end());
    }
    files.push_back(std::move(f));
  }
  // A size far beyond the file, and one of 16 MiB.
  for (std::uint32_t claimed : {0xFFFFFFu, 16u << 20}) {
    auto f = header;
    const auto tag = flvTag(9, 0, noise(rng, 100), claimed);
    f.insert(f.end(), tag.begin(), tag.end());
    files.push_back(std::move(f));
  }
  // Script data nested a hundred thousand deep, and a strict array claiming 4 billion values.
  {
    std::vector<std::uint8_t> body = {2, 0, 10};
    const std::string name = "onMetaData";
    body.insert(body.end() - 0, name.begin(), name.end());
    body.push_back(8);
    body.insert(body.end(), {0, 0, 0, 1, 0, 1, 'a'});
    for (int i = 0; i < 100000; ++i) body.insert(body.end(), {3, 0, 1, 'b'});
    auto f = header;
    auto tag = flvTag(18, 0, body, std::uint32_t(body.size()));
    f.insert(f.end(), tag.begin(), tag.end());
    std::vector<std::uint8_t> arr = {2, 0, 10};
    arr.insert(arr.end(), name.begin(), name.end());
    arr.insert(arr.end(), {3, 0, 1, 'a', 10, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    tag = flvTag(18, 0, arr, std::uint32_t(arr.size()));
    f.insert(f.end(), tag.begin(), tag.end());
    files.push_back(std::move(f));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& bytes = files[i];
    const auto r = hostile::runGuarded([&] {
      movie::video::FlvStream s;
      // Fed in pieces, as a download comes.
      for (std::size_t at = 0; at < bytes.size(); at += 777)
        s.append(bytes.data() + at, std::min<std::size_t>(777, bytes.size() - at), bytes.size());
      for (int step = 0; step < 200; ++step) {
        s.advance(40);
        s.picture();
        s.takeAudio(500);
        if (step == 100) s.seek(1e300);
        if (step == 150) s.seek(-5);
      }
      s.takeEvents();
      return 0;
    });
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
  }
}

}  // namespace
