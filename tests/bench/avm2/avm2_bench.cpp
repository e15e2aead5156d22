// The script engine against native code: s = (s + i * 3) ^ i over int locals, as a compiler
// writes it for `var s:int, i:int` (getlocal / multiply_i / add_i / bitxor / inclocal_i /
// iflt), run as a movie's script; then the same loop in C++. Prints both times and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t kIterations = 3000000;

std::vector<std::uint8_t> loopMovie() {
  swfgen::Abc abc;
  swfgen::Code c;
  const auto trace = abc.publicName("trace");
  c.op(0xD0).op(0x30);        // getlocal0, pushscope
  c.op(0x24).u8(0).op(0xD5);  // s = 0
  c.op(0x24).u8(0).op(0xD6);  // i = 0
  const std::size_t loop = c.size();
  c.op(0x09);  // label
  c.op(0xD1).op(0xD2).op(0x24).u8(3).op(0xC7).op(0xC5).op(0xD2).op(0xAA).op(0x73).op(0xD5);
  c.op(0xC2, 2);                                                     // inclocal_i 2
  c.op(0xD2).op(0x2D, abc.integer(kIterations)).branch(0x15, loop);  // iflt
  c.op(0x5D, trace).op(0xD1).op(0x4F, trace, 1).returnVoid();
  abc.script(abc.method(c, 0, 3, 8, 2));
  swfgen::Movie m(10);
  m.fileAttributes(0x08);
  m.tag(82, swfgen::doAbcBody(abc.bytes(), "bench"));
  m.showFrame();
  return m.bytes();
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::int32_t nativeLoop(std::int32_t n) {
  std::int32_t s = 0;
  for (std::int32_t i = 0; i < n; ++i)
    s = static_cast<std::int32_t>(static_cast<std::uint32_t>(s) + static_cast<std::uint32_t>(i) * 3u) ^ i;
  return s;
}

}  // namespace

int main() {
  const auto bytes = loopMovie();
  auto def = movie::decode(bytes).movie;
  if (!def) return 1;
  std::string traced;
  std::vector<double> script, native;
  for (int run = 0; run < 5; ++run) {
    movie::Player p(def);
    movie::PlayerHooks hooks;
    hooks.trace = [&](const std::string& s) { traced = s; };
    p.setHooks(hooks);
    p.setInstructionBudget(std::size_t{1} << 40);
    const auto t0 = Clock::now();
    p.start();
    script.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  volatile std::int32_t n = kIterations;
  std::int32_t result = 0;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = Clock::now();
    result = nativeLoop(n);
    native.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  if (traced != std::to_string(result)) {
    std::printf("avm2_bench: the script computed %s, C++ %d\n", traced.c_str(), result);
    return 1;
  }
  const double a = medianOf(script), b = medianOf(native);
  std::printf("AS3 int loop, %d iterations: script %.1f ms, C++ %.2f ms, ratio %.1f (goal <= 30)\n",
              kIterations, a * 1e3, b * 1e3, a / b);
  return 0;
}
