// The writer checked without our own reader where it matters: an independent parser must read
// every tag it writes to the byte, and branch offsets must land where the labels are.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "movie/decode/decoder.h"
#include "movie/reader.h"
#include "swfgen/swfgen.h"
#include "need.h"

namespace {

namespace fs = std::filesystem;

// Checks generated SWF data from outside the writer: whole files go to a Python parser, action
// bytes are compared at fixed offsets, and a morph shape's two edge lists are walked bit by bit.
// The first test drives the parser through a shell helper that returns captured standard output,
// or an empty string when the pipe cannot open; the exit status is dropped, so callers judge by
// the text alone. The morph test decodes the movie for its tag, then reads that body in stored
// order, each read starting where the last stopped.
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
  // The null test comes first because src later builds a path, and a null pointer must not reach
  // it.
  VFP_NEED_TOOL(
      src && run("/usr/bin/python3 -c 'import yaswfp' 2>&1 && echo yes").find("yes") != std::string::npos,
      "python3-yaswfp (and /usr/bin/python3) needed for this cross-check");
  const fs::path checker = fs::path(src) / "tests/tools/check_yaswfp.py";
  // The process id keeps test programs running at the same time out of each other's files.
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
    // Error output is merged in, so a Python traceback breaks the exact match and appears in the
    // failure message.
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
  // Offsets count from the following action: Jump ends at byte 6 and "end" is at 11, giving 5.
  EXPECT_EQ(static_cast<std::int16_t>(b[4] | b[5] << 8), 5);  // over the If
  EXPECT_EQ(b[6], 0x9D);
  // The cast restores the sign: If ends at 11 and "top" is 0, so the stored 0xFFF5 reads as -11.
  EXPECT_EQ(static_cast<std::int16_t>(b[9] | b[10] << 8), -11);  // back to Play
  EXPECT_EQ(b[11], 0x07);
  EXPECT_EQ(b[12], 0x00);

  swfgen::Actions body;
  body.push(1).returnValue();
  swfgen::Actions f;
  f.defineFunction("g", {"x"}, body);
  // Without the end flag, the size is exactly the record plus its body.
  const auto fb = f.bytes(false);
  // record header 3 + "g\0" 2 + count 2 + "x\0" 2 + codeSize 2, then the body
  ASSERT_EQ(fb.size(), 11u + body.bytes(false).size());
  EXPECT_EQ(fb[9] | fb[10] << 8, static_cast<int>(body.bytes(false).size()));
  EXPECT_THROW(swfgen::Actions().jump("nowhere").bytes(), std::logic_error);
}

// Walks the records of a SHAPE (no NewStyles) and counts its edges; fails the reader when the
// records run past the data.
int countEdges(movie::Reader& r) {
  const unsigned fillBits = r.ub(4), lineBits = r.ub(4);
  int edges = 0;
  while (!r.failed()) {
    if (r.ub(1)) {  // edge
      const bool straight = r.ub(1);
      // The width is stored less 2, so a stored 0 means 2-bit deltas.
      const unsigned n = r.ub(4) + 2;
      if (straight) {
        // A general line stores both deltas; otherwise one bit picks the axis and a single delta
        // follows.
        if (r.ub(1)) {
          r.sb(n), r.sb(n);
        } else {
          r.ub(1), r.sb(n);
        }
      } else {
        r.sb(n), r.sb(n), r.sb(n), r.sb(n);
      }
      ++edges;
      continue;
    }
    const unsigned flags = r.ub(5);
    if (flags == 0) break;
    if (flags & 1) {
      const unsigned n = r.ub(5);
      r.sb(n), r.sb(n);
    }
    if (flags & 2) r.ub(fillBits);
    if (flags & 4) r.ub(fillBits);
    if (flags & 8) r.ub(lineBits);
  }
  // Skips the padding bits so pos() is the byte where the next shape starts.
  r.align();
  return edges;
}

TEST(Writer, MorphOffsetLandsOnTheEndEdgesAndBothSidesPair) {
  swfgen::Movie m(8, 100, 100, 12);
  swfgen::MorphShape morph;
  morph.fills.push_back({swfgen::FillStyle{}, swfgen::FillStyle{}});
  morph.lines.push_back({swfgen::LineStyle{}, swfgen::LineStyle{}});
  morph.start.rectangle(0, 0, 200, 200, 1, 1);
  morph.start.circle(500, 500, 100, 1);
  morph.end.rectangle(100, 50, 400, 100, 1, 1);
  morph.end.circle(900, 100, 300, 1);
  const auto id = m.defineMorphShape(morph);
  m.showFrame();
  const auto r = movie::decode(m.bytes());
  ASSERT_TRUE(r.ok());
  const movie::TagRef* tag = r.movie->library.find(id);
  ASSERT_NE(tag, nullptr);
  movie::Reader rd(tag->body);
  rd.u16();
  rd.rect();
  rd.rect();
  const std::uint32_t offset = rd.u32();
  // The offset counts from the end of its own field, so this must be computed before anything else
  // is read.
  const std::size_t endEdges = rd.pos() + offset;
  // Styles: one solid fill pair, one line pair.
  EXPECT_EQ(rd.u8(), 1);
  EXPECT_EQ(rd.u8(), 0x00);
  // Two RGBA colours, start and end, of 4 bytes each.
  rd.skip(8);
  EXPECT_EQ(rd.u8(), 1);
  // Two 2-byte widths and two 4-byte colours.
  rd.skip(12);
  const int startCount = countEdges(rd);
  EXPECT_EQ(rd.pos(), endEdges);
  const int endCount = countEdges(rd);
  EXPECT_FALSE(rd.failed());
  EXPECT_EQ(rd.pos(), tag->body.size());
  EXPECT_EQ(startCount, 12);  // 4 sides and 8 curves
  EXPECT_EQ(endCount, startCount);
}

}  // namespace
