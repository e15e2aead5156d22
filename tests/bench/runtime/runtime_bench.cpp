// Figures of the movie runtime, each measured against a baseline in the same run:
//  1. a backward seek to a random frame of a 10,000-frame movie against advancing one frame
//     (goal: at most 20);
//  2. the first backward seek after playing 2,000 frames of 1,000 objects against advancing
//     one frame (goal: at most 50);
//  3. a script-heavy frame (a loop of arithmetic on variables) against the same loop in C++
//     (goal: at most 40).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::shared_ptr<const movie::Definition> decode(const swfgen::Movie& m) {
  const auto bytes = m.bytes();
  return movie::decode(bytes).movie;
}

// A cartoon-like timeline: 20 objects that move every frame, with one coming and going now
// and then.
swfgen::Movie longMovie(int frames) {
  swfgen::Movie m(8, 550, 400, 24);
  swfgen::Shape s;
  s.rectangle(0, 0, 400, 400, s.solidFill({200, 40, 40, 255}));
  const auto shape = m.defineShape(s);
  swfgen::Sprite inner;
  inner.place(1, shape).showFrame(4);
  const auto clip = m.defineSprite(inner);
  for (int d = 1; d <= 20; ++d) m.place(d, d % 4 ? shape : clip, swfgen::at(swfgen::translate(d * 10, 0)));
  m.showFrame();
  for (int f = 1; f < frames; ++f) {
    for (int d = 1; d <= 20; ++d) m.move(d, swfgen::at(swfgen::translate(d * 10 + f % 200, f % 300)));
    if (f % 50 == 0) m.remove(21);
    if (f % 50 == 25) m.place(21, shape, swfgen::at(swfgen::translate(5, 5)));
    m.showFrame();
  }
  return m;
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void seekBench() {
  const int frames = 10000;
  auto def = decode(longMovie(frames));
  movie::Player p(def);
  p.setLoop(false);
  p.start();
  // Advancing one frame, over the whole movie.
  std::vector<double> advance;
  for (int f = 1; f < frames; ++f) {
    const auto a = Clock::now();
    p.advance();
    advance.push_back(seconds(a, Clock::now()));
  }
  // The first backward seek builds the snapshots it needs; later ones reuse them.
  auto a = Clock::now();
  p.gotoFrame(frames / 2);
  const double first = seconds(a, Clock::now());
  std::mt19937 gen(1);
  std::vector<double> seek;
  for (int i = 0; i < 2000; ++i) {
    p.gotoFrame(frames - 1);
    const int to = static_cast<int>(gen() % (frames - 1));
    a = Clock::now();
    p.gotoFrame(to);
    seek.push_back(seconds(a, Clock::now()));
  }
  const double adv = medianOf(advance), sk = medianOf(seek);
  std::printf("seek: advance one frame %.2f us, backward seek %.2f us (first one %.2f ms)\n", adv * 1e6,
              sk * 1e6, first * 1e3);
  std::printf("seek: ratio backward seek / advance = %.1f (goal <= 20)\n", sk / adv);
}

// 1,000 objects on the stage, 50 of them moving in each frame.
swfgen::Movie crowdedMovie(int frames) {
  swfgen::Movie m(8, 550, 400, 24);
  swfgen::Shape s;
  s.rectangle(0, 0, 200, 200, s.solidFill({40, 40, 200, 255}));
  const auto shape = m.defineShape(s);
  for (int d = 1; d <= 1000; ++d) m.place(d, shape, swfgen::at(swfgen::translate(d % 500, d / 3)));
  m.showFrame();
  for (int f = 1; f < frames; ++f) {
    for (int d = 1 + f % 20; d <= 1000; d += 20)
      m.move(d, swfgen::at(swfgen::translate((d + f) % 500, d / 3)));
    m.showFrame();
  }
  return m;
}

void firstSeekBench() {
  const int frames = 2000;
  auto def = decode(crowdedMovie(frames));
  std::vector<double> first, advance;
  std::uint64_t replayed = 0;
  for (int round = 0; round < 3; ++round) {
    movie::Player p(def);
    p.setLoop(false);
    p.start();
    for (int f = 1; f < frames; ++f) {
      const auto a = Clock::now();
      p.advance();
      advance.push_back(seconds(a, Clock::now()));
    }
    const std::uint64_t before = p.framesApplied();
    const auto a = Clock::now();
    p.gotoFrame(frames * 4 / 5 - 7);
    first.push_back(seconds(a, Clock::now()));
    replayed = p.framesApplied() - before;
  }
  const double adv = medianOf(advance), sk = medianOf(first);
  std::printf(
      "first seek: 1,000 objects, advance one frame %.2f us, first backward seek %.2f us "
      "(%llu frames replayed)\n",
      adv * 1e6, sk * 1e6, static_cast<unsigned long long>(replayed));
  std::printf("first seek: ratio first backward seek / advance = %.1f (goal <= 50)\n", sk / adv);
}

void vmBench() {
  const int n = 200000;
  // i = 0; s = 0; while (i < n) { s = (s + i * 3) % 1000003; i = i + 1 }
  swfgen::Actions a;
  a.push("i").push(0).setVariable().push("s").push(0).setVariable();
  a.label("top");
  a.push("s").push("s").getVariable().push("i").getVariable().push(3).multiply().add2();
  a.push(1000003).modulo().setVariable();
  a.push("i").push("i").getVariable().increment().setVariable();
  a.push("i").getVariable().push(n).less2().ifTrue("top");
  swfgen::Movie m(8);
  m.doAction(a).showFrame();
  auto def = decode(m);
  std::vector<double> script, native;
  volatile double sink = 0;
  for (int round = 0; round < 3; ++round) {
    movie::Player p(def);
    p.setInstructionBudget(100000000);
    auto t = Clock::now();
    p.start();
    script.push_back(seconds(t, Clock::now()));
    sink = sink + std::stod(p.variable("s"));
    t = Clock::now();
    volatile double s = 0, i = 0;
    while (i < n) {
      s = std::fmod(s + i * 3, 1000003.0);
      i = i + 1;
    }
    native.push_back(seconds(t, Clock::now()));
    sink = sink + s;
  }
  const double sc = medianOf(script), nat = medianOf(native);
  std::printf("vm: %d loop rounds in script %.2f ms, in C++ %.3f ms\n", n, sc * 1e3, nat * 1e3);
  std::printf("vm: ratio script / C++ = %.0f (goal <= 40)\n", sc / nat);
}

}  // namespace

// With an argument ("seek", "first", "vm") runs only that figure, for profiling one of them.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "seek") seekBench();
  if (only.empty() || only == "first") firstSeekBench();
  if (only.empty() || only == "vm") vmBench();
  return 0;
}
