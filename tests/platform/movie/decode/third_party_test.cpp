// SWF files written by others, checked against an independent parser, and re-packed as FWS and
// ZWS to run the other containers on real content. The files come from npm
// packages that scripts/fetch-test-assets.sh installs into <build>/assets; the reference
// figures come from Debian's python3-yaswfp through dump_yaswfp.py. Without either, the test
// skips and says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "movie/decode/decoder.h"
#include "movie/decode/tag_codes.h"
#include "swfgen/movie.h"
#include "need.h"

namespace {

namespace fs = std::filesystem;

// std::string cannot be built from a null pointer, so an unset variable gives an empty string.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Returns standard output alone. A failed start or a failing command raises nothing and its exit
// status is dropped, so callers judge by the text, and empty output counts as failure.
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

// For a POSIX shell: inside single quotes no character is special but the quote itself, so it is
// closed, escaped and opened again; it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Our figures in the dumper's line format (see dump_yaswfp.py).
std::string ourDump(const movie::Definition& def) {
  std::ostringstream o;
  const auto& h = def.header;
  o << "signature " << std::string(h.signature.begin(), h.signature.end()) << "\n";
  o << "version " << int(h.version) << "\n";
  o << "filelength " << h.fileLength << "\n";
  o << "framesize " << h.frameSize.xmin << " " << h.frameSize.xmax << " " << h.frameSize.ymin << " "
    << h.frameSize.ymax << "\n";
  // The header stores the rate as 8.8 fixed point, so scaling by 256 gives a whole number that
  // compares as text: 24 frames a second print as 6144.
  o << "framerate " << static_cast<int>(h.frameRate * 256) << "\n";
  o << "framecount " << h.frameCount << "\n";
  o << "tags";
  int showFrames = 0;
  for (const auto& t : def.topLevelTags()) {
    if (t.code == movie::tag::End) continue;  // the reference parser does not list End
    o << " " << t.code;
    showFrames += t.code == movie::tag::ShowFrame;
  }
  o << "\nshowframes " << showFrames << "\n";
  o << "avm2 " << int(def.avm2) << "\n";
  // The map puts the sprites in ascending id order, since the dumps are compared as whole strings.
  std::map<std::uint16_t, std::size_t> sprites;
  for (const auto& [id, t] : def.sprites) sprites[id] = t.declaredFrameCount;
  for (const auto& [id, count] : sprites) o << "sprite " << id << " " << count << "\n";
  return o.str();
}

TEST(ThirdParty, HeadersFrameCountsAndTagListsMatchAnIndependentParser) {
  const fs::path list = fs::path(env("VFP_BINARY_DIR")) / "assets" / "swf-list.txt";
  const fs::path dumper = fs::path(env("VFP_SOURCE_DIR")) / "tests/platform/movie/decode/dump_yaswfp.py";
  if (!fs::exists(list))
    GTEST_SKIP() << "no third-party SWF files: run scripts/fetch-test-assets.sh " << list.parent_path();
  // The && prints yes only when the import succeeded.
  VFP_NEED_TOOL(
      fs::exists("/usr/bin/python3") &&
          run("/usr/bin/python3 -c 'import yaswfp' 2>&1 && echo yes").find("yes") != std::string::npos,
      "python3-yaswfp is not installed");
  std::ifstream in(list);
  std::string line;
  int compared = 0, skipped = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    fs::path file = fs::path(line).is_absolute() ? fs::path(line) : list.parent_path() / line;
    SCOPED_TRACE(file.string());
    const auto bytes = readFile(file);
    const auto reference =
        run("/usr/bin/python3 " + quoted(dumper.string()) + " " + quoted(file.string()) + " 2>/dev/null");
    // rfind with position 0 tests for a prefix. Such files still have to decode to a movie, though
    // there is nothing to compare its figures with.
    if (reference.rfind("unsupported", 0) == 0 || reference.empty()) {
      ++skipped;  // e.g. LZMA, which the reference parser does not read
      const auto r = movie::decode(bytes);
      EXPECT_TRUE(r.movie) << movie::describe(r.issue.status);
      continue;
    }
    const auto r = movie::decode(bytes);
    ASSERT_TRUE(r.movie) << movie::describe(r.issue.status) << ": " << r.issue.detail;
    // A movie can come together with an issue, so having one does not settle this check.
    EXPECT_TRUE(r.issue.ok()) << movie::describe(r.issue.status) << ": " << r.issue.detail;
    EXPECT_EQ(ourDump(*r.movie), reference);
    // The same movie re-packed uncompressed and as LZMA decodes to the same figures.
    const std::span<const std::uint8_t> body = std::span(r.movie->bytes).subspan(8);
    // The body leaves out the eight header bytes (signature 3, version 1, length 4), which differ
    // by container and are supplied anew for each compression.
    for (auto c : {swfgen::Compression::None, swfgen::Compression::Lzma}) {
      const auto again = movie::decode(swfgen::container(r.movie->header.version, body, c));
      ASSERT_TRUE(again.ok()) << again.issue.detail;
      // The first line is dropped because each container has its own signature; the file length is
      // the unpacked one and has to stay the same.
      auto withoutSignature = [](const std::string& d) { return d.substr(d.find('\n')); };
      EXPECT_EQ(withoutSignature(ourDump(*again.movie)), withoutSignature(ourDump(*r.movie)));
    }
    // The header has to be readable from the file's first bytes alone. min keeps first() within a
    // file shorter than the probe.
    const auto h =
        movie::readHeader(std::span(bytes).first(std::min(bytes.size(), movie::kHeaderProbeBytes)));
    ASSERT_TRUE(h.header);
    EXPECT_EQ(h.header->frameCount, r.movie->header.frameCount);
    EXPECT_EQ(h.header->frameSize, r.movie->header.frameSize);
    ++compared;
  }
  std::printf("compared %d third-party files with the reference parser, %d it cannot read\n", compared,
              skipped);
  if (compared == 0 && skipped == 0) GTEST_SKIP() << "the asset list is empty";
}

}  // namespace
