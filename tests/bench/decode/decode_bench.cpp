// Prints how long decoding a large zlib-compressed movie takes relative to zlib alone
// inflating the same body into a ready buffer (goal: at most 1.5). Also prints the same for
// an uncompressed copy, against a plain memcpy, for reference. Bounded: a few seconds.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "movie/decode/decoder.h"
#include "swfgen/swfgen.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double bestOf(int runs, F&& f) {
  double best = 1e99;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// A long movie with the mix of tags a real cartoon has: many shapes, a sprite per few hundred
// frames, moves with matrices and colour transforms, frame scripts, and some noisy bitmaps that
// compress poorly.
swfgen::Movie largeMovie() {
  swfgen::Movie m(8, 550, 400, 24);
  std::uint32_t seed = 7;
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::uint16_t> shapes;
  for (int i = 0; i < 300; ++i) {
    swfgen::Shape s;
    const int f = s.solidFill({static_cast<std::uint8_t>(rnd()), static_cast<std::uint8_t>(rnd()),
                               static_cast<std::uint8_t>(rnd()), 255});
    std::vector<std::pair<std::int32_t, std::int32_t>> pts;
    for (int k = 0; k < 40; ++k)
      pts.emplace_back(static_cast<std::int32_t>(rnd() % 4000), static_cast<std::int32_t>(rnd() % 4000));
    s.polygon(pts, f, s.lineStyle(20, {0, 0, 0, 255}));
    shapes.push_back(m.defineShape(s));
  }
  for (int i = 0; i < 20; ++i) {
    std::vector<movie::Rgba> px(128 * 128);
    for (auto& p : px) p = {static_cast<std::uint8_t>(rnd()), static_cast<std::uint8_t>(rnd() >> 8), 128, 255};
    m.defineBitmap(128, 128, px);
  }
  for (int d = 1; d <= 40; ++d) m.place(static_cast<std::uint16_t>(d), shapes[d % shapes.size()]);
  for (int frame = 0; frame < 20000; ++frame) {
    for (int d = 1; d <= 40; d += 3) {
      m.move(static_cast<std::uint16_t>(d),
             swfgen::at(swfgen::transform(rnd() % 550, rnd() % 400, 1, 1, rnd() % 360))
                 .withCxform(swfgen::tint(1, 0.5, 1, 1, static_cast<int>(rnd() % 100))));
    }
    if (frame % 10 == 0) m.doAction(swfgen::Actions().push("f").push(frame).setVariable());
    m.showFrame();
  }
  return m;
}

}  // namespace

int main() {
  const swfgen::Movie movie = largeMovie();
  const auto cws = movie.bytes(swfgen::Compression::Zlib);
  const auto fws = movie.bytes(swfgen::Compression::None);
  const std::size_t bodySize = fws.size() - 8;
  std::printf("movie: %zu frames, %.1f MiB decoded, %.1f MiB zlib\n", std::size_t{20000},
              fws.size() / 1048576.0, cws.size() / 1048576.0);

  std::vector<std::uint8_t> out(bodySize);
  const double zlibAlone = bestOf(5, [&] {
    uLongf len = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &len, cws.data() + 8, static_cast<uLong>(cws.size() - 8)) != Z_OK)
      std::printf("zlib failed\n");
  });
  std::size_t frames = 0;
  const double decodeZlib = bestOf(5, [&] {
    auto r = movie::decode(cws);
    frames = r.movie ? r.movie->root.frameCount() : 0;
  });
  if (frames != 20000) std::printf("unexpected frame count %zu\n", frames);
  const double copyAlone = bestOf(5, [&] {
    std::memcpy(out.data(), fws.data() + 8, bodySize);
  });
  const double decodePlain = bestOf(5, [&] { (void)movie::decode(fws); });

  std::printf("zlib inflate alone:        %8.2f ms\n", zlibAlone * 1e3);
  std::printf("decode zlib movie:         %8.2f ms\n", decodeZlib * 1e3);
  std::printf("ratio decode / inflate:    %8.2f (goal <= 1.5)\n", decodeZlib / zlibAlone);
  std::printf("decode uncompressed movie: %8.2f ms (memcpy of the body: %.2f ms)\n",
              decodePlain * 1e3, copyAlone * 1e3);
  return 0;
}
