// swfgen: writes movies from the command line.
//   swfgen demo OUT.swf [none|zlib|lzma]     the demo cartoon
//   swfgen frames OUT.swf N [none|zlib|lzma]  N frames of a moving box (for benchmarks)
//   swfgen seeds DIR                          small movies of every kind, as fuzzing seeds
#include <cstdio>
#include <cstdlib>
#include <string>

#include "swfgen/swfgen.h"

namespace {

swfgen::Compression compressionOf(const char* s) {
  const std::string c = s ? s : "none";
  if (c == "zlib") return swfgen::Compression::Zlib;
  if (c == "lzma") return swfgen::Compression::Lzma;
  return swfgen::Compression::None;
}

// Small movies of every kind the writer knows, as fuzzing seeds.
void writeSeeds(const std::string& dir) {
  const swfgen::Movie m = swfgen::kitchenSinkMovie();
  m.save(dir + "/kitchen-sink.swf");
  m.save(dir + "/kitchen-sink-zlib.swf", swfgen::Compression::Zlib);
  m.save(dir + "/kitchen-sink-lzma.swf", swfgen::Compression::Lzma);
  swfgen::Movie tiny(4, 10, 10, 1, std::nullopt);
  tiny.showFrame();
  tiny.save(dir + "/tiny.swf");
}

int usage() {
  std::fprintf(stderr,
               "usage: swfgen demo OUT.swf [none|zlib|lzma]\n"
               "       swfgen frames OUT.swf N [none|zlib|lzma]\n"
               "       swfgen seeds DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const std::string out = argv[2];
  if (command == "demo") {
    if (!swfgen::demoMovie().save(out, compressionOf(argc > 3 ? argv[3] : nullptr))) {
      std::fprintf(stderr, "swfgen: cannot write %s\n", out.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "seeds") {
    writeSeeds(out);
    return 0;
  }
  if (command == "frames" && argc >= 4) {
    const int n = std::atoi(argv[3]);
    if (n <= 0 || n > 65535) return usage();
    swfgen::Movie m(8, 400, 300, 24);
    swfgen::Shape box;
    box.rectangle(0, 0, 1000, 1000, box.solidFill({40, 120, 220, 255}));
    const auto id = m.defineShape(box);
    m.place(1, id, swfgen::at(swfgen::translate(0, 0)));
    for (int i = 0; i < n; ++i) {
      m.move(1, swfgen::at(swfgen::translate(i % 300, (i / 300) % 200)));
      m.showFrame();
    }
    if (!m.save(out, compressionOf(argc > 4 ? argv[4] : nullptr))) return 1;
    return 0;
  }
  return usage();
}
