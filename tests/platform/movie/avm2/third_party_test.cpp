// The ActionScript 3 movies among the third-party SWF files (npm packages that
// scripts/fetch-test-assets.sh installs into <build>/assets) construct their document classes;
// the only uncaught errors allowed come from browser services a desktop player does not have.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "haxe_harness.h"
#include "movie/decode/decoder.h"

namespace fs = std::filesystem;

namespace {

// The page's script bridge: these movies talk to the web page that embeds them, and a
// desktop player has no page (Error #2067).
bool fromBrowserService(const std::string& warning) {
  return warning.find("ExternalInterface") != std::string::npos;
}

TEST(ThirdPartyMovies, DocumentClassesConstruct) {
  const char* bin = std::getenv("VFP_BINARY_DIR");
  const fs::path dir = fs::path(bin ? bin : ".") / "assets";
  std::ifstream list(dir / "swf-list.txt");
  if (!list) GTEST_SKIP() << "no third-party SWF files: run scripts/fetch-test-assets.sh";
  int avm2 = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    std::ifstream f(dir / line, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(f), {}};
    auto decoded = movie::decode(bytes);
    if (!decoded.movie || !decoded.movie->avm2) continue;
    ++avm2;
    SCOPED_TRACE(line);
    // The first frame: the blocks load and the document class is constructed.
    const auto r = avm2test::play(bytes, 0);
    for (const auto& w : r.warnings) {
      if (w.find("uncaught") != std::string::npos || w.find("damaged") != std::string::npos ||
          w.find("not defined") != std::string::npos) {
        EXPECT_TRUE(fromBrowserService(w)) << w;
      }
    }
  }
  EXPECT_GT(avm2, 0);
}

}  // namespace
