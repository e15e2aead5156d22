// Prints how long decoding a large zlib-compressed movie takes relative to zlib alone
// inflating the same body into a ready buffer (goal: at most 1.5). Also prints the same for
// an uncompressed copy, against a plain memcpy, for reference; and the memory decoding takes,
// for that movie and for one whose bytes are mostly poorly compressing media: the heap's peak
// against the compressed file's size (goal: at most 2.5; a movie whose decoded bytes alone are
// more cannot meet it) and the bytes the index takes per tag. Bounded: about ten seconds.
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "movie/decode/decoder.h"
#include "swfgen/swfgen.h"

// The heap in use and its peak, counted over every allocation of the program.
namespace heap {
std::atomic<std::size_t> now{0}, peak{0};
void* take(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t used = now += malloc_usable_size(p);
  std::size_t old = peak.load();
  while (used > old && !peak.compare_exchange_weak(old, used)) {
  }
  return p;
}
void give(void* p) {
  if (!p) return;
  now -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace heap

void* operator new(std::size_t n) { return heap::take(n); }
void* operator new[](std::size_t n) { return heap::take(n); }
void operator delete(void* p) noexcept { heap::give(p); }
void operator delete[](void* p) noexcept { heap::give(p); }
void operator delete(void* p, std::size_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::give(p); }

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
    for (auto& p : px)
      p = {static_cast<std::uint8_t>(rnd()), static_cast<std::uint8_t>(rnd() >> 8), 128, 255};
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

// A long movie whose bytes are mostly media that compress poorly (noisy bitmaps, 16 MiB) and
// that has a million small tags: about as many tags per byte as the large cartoons that carry
// music and pictures.
swfgen::Movie mediaMovie() {
  swfgen::Movie m(8, 550, 400, 24);
  std::uint32_t seed = 11;
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill({20, 200, 20, 255}));
  const auto shape = m.defineShape(s);
  for (int i = 0; i < 64; ++i) {
    std::vector<movie::Rgba> px(256 * 256);
    for (auto& p : px) {
      const std::uint32_t v = rnd();
      p = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
           static_cast<std::uint8_t>(v >> 24), 255};
    }
    m.defineBitmap(256, 256, px);
  }
  for (int d = 1; d <= 40; ++d) m.place(static_cast<std::uint16_t>(d), shape);
  for (int frame = 0; frame < 25000; ++frame) {
    for (int d = 1; d <= 40; ++d)
      m.move(static_cast<std::uint16_t>(d), swfgen::at(swfgen::translate(rnd() % 550, rnd() % 400)));
    m.showFrame();
  }
  return m;
}

// The heap's peak while decoding `file`, and what the movie keeps, in bytes.
struct Memory {
  std::size_t peak = 0, kept = 0, tags = 0;
};
Memory decodeMemory(const std::vector<std::uint8_t>& file) {
  Memory out;
  const std::size_t base = heap::now;
  heap::peak = base;
  auto r = movie::decode(file);
  out.peak = heap::peak - base;
  out.kept = heap::now - base;
  if (r.movie) out.tags = r.movie->topLevelTags().size();
  return out;
}

void printMemory(const char* what, const Memory& m, std::size_t decoded, std::size_t compressed) {
  std::printf(
      "memory, %s: %zu tags; decoding peaks at %.1f MiB, keeps %.1f MiB (decoded file %.1f MiB, "
      "zlib %.1f MiB)\n",
      what, m.tags, m.peak / 1048576.0, m.kept / 1048576.0, decoded / 1048576.0, compressed / 1048576.0);
  std::printf("memory, %s: index %.1f bytes per tag beyond the decoded file\n", what,
              m.tags ? (double(m.kept) - double(decoded)) / double(m.tags) : 0.0);
  std::printf("memory, %s: ratio peak / compressed file = %.2f (goal <= 2.5; the decoded file alone: %.2f)\n",
              what, double(m.peak) / double(compressed), double(decoded) / double(compressed));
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
  const double copyAlone = bestOf(5, [&] { std::memcpy(out.data(), fws.data() + 8, bodySize); });
  const double decodePlain = bestOf(5, [&] { (void)movie::decode(fws); });

  // Memory: the peak while decoding, and what stays.
  printMemory("this movie", decodeMemory(cws), fws.size(), cws.size());
  {
    const swfgen::Movie media = mediaMovie();
    const auto mediaZlib = media.bytes(swfgen::Compression::Zlib);
    const std::size_t mediaSize = media.bytes(swfgen::Compression::None).size();
    printMemory("media movie", decodeMemory(mediaZlib), mediaSize, mediaZlib.size());
  }

  std::printf("zlib inflate alone:        %8.2f ms\n", zlibAlone * 1e3);
  std::printf("decode zlib movie:         %8.2f ms\n", decodeZlib * 1e3);
  std::printf("ratio decode / inflate:    %8.2f (goal <= 1.5)\n", decodeZlib / zlibAlone);
  std::printf("decode uncompressed movie: %8.2f ms (memcpy of the body: %.2f ms)\n", decodePlain * 1e3,
              copyAlone * 1e3);
  return 0;
}
