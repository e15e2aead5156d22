// Extracting the movie from a 200 MiB projector, against `cp` of the same file.
// Prints both times (best of several runs, warm page cache) and their ratio (goal: <= 1.2),
// and what the extraction costs in memory: the peak resident size it adds to the program's
// own (goal: under 32 MiB) and its minor page faults.
//   projector_bench [MiB] [folder]

#include "loading/ExtractProjectorMovie.h"
#include "win/program_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string Le32(std::uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

template <typename F>
double BestSeconds(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path dir = base / ("vfp-projector-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  win::SetProgramFolderForTesting(dir.string());

  // A projector: 64 KiB of code, then an uncompressed movie filling the rest.
  const std::size_t total = mib << 20, stub = 64 << 10, movie = total - stub;
  const fs::path projector = dir / "Big.exe";
  {
    std::ofstream out(projector, std::ios::binary);
    std::string chunk(1 << 20, '\xCC');
    out.write(chunk.data(), static_cast<std::streamsize>(stub));
    std::string header =
        "FWS\x08" + Le32(static_cast<std::uint32_t>(movie)) + std::string("\x00\x00\x0C\x01\x00", 5);
    out << header;
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
    std::size_t left = movie - header.size();
    while (left > 0) {
      const std::size_t n = std::min(left, chunk.size());
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  const std::string temp = TempMoviePath(projector.string());
  const std::string copy = (dir / "copy.exe").string();
  const std::string cp = "cp '" + projector.string() + "' '" + copy + "'";

  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  ExtractProjectorMovie(projector.string());  // also warms the page cache
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  if (fs::file_size(temp) != movie) {
    std::fprintf(stderr, "extraction produced %ju bytes, expected %zu\n", std::uintmax_t(fs::file_size(temp)),
                 movie);
    fs::remove_all(dir);
    return 1;
  }
  const int runs = 5;
  const double extract = BestSeconds(runs, [&] {
    fs::remove(temp);
    ExtractProjectorMovie(projector.string());
  });
  const double baseline = BestSeconds(runs, [&] {
    fs::remove(copy);
    if (std::system(cp.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
  });
  std::printf("projector of %zu MiB in %s\n", mib, base.c_str());
  std::printf("extract: %.3f s   cp: %.3f s   ratio extract/cp: %.2f (goal <= 1.2)\n", extract, baseline,
              extract / baseline);
  std::printf("peak resident above the program's own: %.1f MiB (goal < 32)   minor page faults: %ld\n",
              static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0,
              after.ru_minflt - before.ru_minflt);
  fs::remove_all(dir);
  return 0;
}
