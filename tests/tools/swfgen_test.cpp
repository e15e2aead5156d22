// The writer checked without our own reader where it matters: an independent parser must read
// every tag it writes to the byte, and branch offsets must land where the labels are.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "swfgen/swfgen.h"

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

TEST(Writer, AnIndependentParserReadsEveryTagToTheByte) {
  const char* src = std::getenv("VFP_SOURCE_DIR");
  if (!src || run("/usr/bin/python3 -c 'import yaswfp' 2>&1 && echo yes").find("yes") == std::string::npos)
    GTEST_SKIP() << "python3-yaswfp (and /usr/bin/python3) needed for this cross-check";
  const fs::path checker = fs::path(src) / "tests/tools/check_yaswfp.py";
  const fs::path dir = fs::temp_directory_path() / ("swfgen-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;
    swfgen::Movie movie;
    swfgen::Compression compression;
  };
  Case cases[] = {
      {"kitchen.swf", swfgen::kitchenSinkMovie(), swfgen::Compression::None},
      {"kitchen-zlib.swf", swfgen::kitchenSinkMovie(), swfgen::Compression::Zlib},
      {"demo.swf", swfgen::demoMovie(), swfgen::Compression::None},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / c.name;
    ASSERT_TRUE(c.movie.save(file.string(), c.compression));
    EXPECT_EQ(run("/usr/bin/python3 '" + checker.string() + "' '" + file.string() + "' 2>&1"), "ok\n")
        << c.name;
  }
  fs::remove_all(dir);
}

TEST(Actions, BranchesLandOnTheirLabels) {
  swfgen::Actions a;
  a.label("top").op(0x06).jump("end").ifTrue("top").label("end").op(0x07);
  const auto b = a.bytes();
  // Play(1) Jump(5) If(5) Stop(1) End(1)
  ASSERT_EQ(b.size(), 13u);
  EXPECT_EQ(b[1], 0x99);
  EXPECT_EQ(static_cast<std::int16_t>(b[4] | b[5] << 8), 5);    // over the If
  EXPECT_EQ(b[6], 0x9D);
  EXPECT_EQ(static_cast<std::int16_t>(b[9] | b[10] << 8), -11);  // back to Play
  EXPECT_EQ(b[11], 0x07);
  EXPECT_EQ(b[12], 0x00);

  swfgen::Actions body;
  body.push(1).returnValue();
  swfgen::Actions f;
  f.defineFunction("g", {"x"}, body);
  const auto fb = f.bytes(false);
  // record header 3 + "g\0" 2 + count 2 + "x\0" 2 + codeSize 2, then the body
  ASSERT_EQ(fb.size(), 11u + body.bytes(false).size());
  EXPECT_EQ(fb[9] | fb[10] << 8, static_cast<int>(body.bytes(false).size()));
  EXPECT_THROW(swfgen::Actions().jump("nowhere").bytes(), std::logic_error);
}

}  // namespace
