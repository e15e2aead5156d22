// Feeds arbitrary bytes to the decoder and then touches every span it hands out, so that a
// span pointing outside the decoded bytes shows up under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/decode/decoder.h"
#include "movie/reader.h"

namespace {

volatile std::uint8_t sink;

void touch(std::span<const std::uint8_t> s) {
  std::uint8_t x = 0;
  for (auto b : s) x ^= b;
  sink = x;
}

// Reads a few records from a body the way consumers do, to exercise the reader on junk.
void probe(std::span<const std::uint8_t> body) {
  movie::Reader r(body);
  r.u16();
  r.rect();
  r.matrix();
  r.cxform(true);
  r.cstring();
  r.encodedU32();
  r.sb(17);
  r.fb(31);
  r.bytes(r.remaining());
}

void walk(const movie::Timeline& t) {
  for (const auto& f : t.frames) {
    for (const auto& tag : f.tags) touch(tag.body);
    for (const auto& tag : f.actions) touch(tag.body);
    for (const auto& tag : f.initActions) touch(tag.body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  (void)movie::readHeader(file);
  movie::DecodeLimits limits;
  limits.maxDecodedBytes = std::size_t{4} << 20;  // keep each run fast; the logic is the same
  const auto result = movie::decode(file, limits);
  if (!result.movie) return 0;
  const auto& def = *result.movie;
  for (const auto& tag : def.topLevelTags()) touch(tag.body);
  for (const auto& [id, tag] : def.library.characters) {
    touch(tag.body);
    probe(tag.body);
  }
  for (const auto& [id, list] : def.library.attachments)
    for (const auto& tag : list) touch(tag.body);
  touch(def.library.jpegTables);
  walk(def.root);
  for (const auto& [id, t] : def.sprites) walk(t);
  return 0;
}
