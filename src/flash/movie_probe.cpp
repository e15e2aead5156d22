#include "flash/movie_probe.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>

#include "movie/reader.h"

namespace flash {
namespace {

// Refuse bodies that claim more than this after decompression.
constexpr std::uint32_t kMaxBody = 256u << 20;

bool inflateBody(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(n, 0xffffffffu));
  std::size_t done = 0;
  int rc = Z_OK;
  while (done < out.size() && rc == Z_OK) {
    zs.next_out = out.data() + done;
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - done, 1u << 20));
    std::size_t before = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    done += before - zs.avail_out;
    if (before == zs.avail_out && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  out.resize(done);  // a truncated stream plays as far as it goes
  return done > 0;
}

bool unlzmaBody(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& out) {
  if (file.size() < 17) return false;
  std::vector<std::uint8_t> alone(13);
  std::copy(file.begin() + 12, file.begin() + 17, alone.begin());
  std::uint64_t size = out.size();
  for (int i = 0; i < 8; ++i) alone[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  alone.insert(alone.end(), file.begin() + 17, file.end());
  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&ls, UINT64_MAX) != LZMA_OK) return false;
  ls.next_in = alone.data();
  ls.avail_in = alone.size();
  ls.next_out = out.data();
  ls.avail_out = out.size();
  lzma_ret rc = LZMA_OK;
  while (rc == LZMA_OK && ls.avail_out > 0) rc = lzma_code(&ls, LZMA_FINISH);
  std::size_t done = out.size() - ls.avail_out;
  lzma_end(&ls);
  out.resize(done);
  return done > 0;
}

}  // namespace

std::optional<MovieProbe> probeMovie(const std::vector<std::uint8_t>& file) {
  if (file.size() < 8 || file[1] != 'W' || file[2] != 'S') return std::nullopt;
  const std::uint8_t sig = file[0];
  if (sig != 'F' && sig != 'C' && sig != 'Z') return std::nullopt;
  std::uint32_t length = std::uint32_t(file[4]) | std::uint32_t(file[5]) << 8 |
                         std::uint32_t(file[6]) << 16 | std::uint32_t(file[7]) << 24;
  std::vector<std::uint8_t> body;
  if (sig == 'F') {
    body.assign(file.begin() + 8, file.end());
  } else {
    if (length < 8 || length - 8 > kMaxBody) return std::nullopt;
    body.resize(length - 8);
    bool ok = sig == 'C' ? inflateBody(file.data() + 8, file.size() - 8, body) : unlzmaBody(file, body);
    if (!ok) return std::nullopt;
  }
  movie::Reader r(body);
  MovieProbe p;
  p.version = file[3];
  p.stage = r.rect();
  p.frameRate = r.u16() / 256.0;  // unsigned 8.8
  p.frameCount = r.u16();
  if (r.failed()) return std::nullopt;
  // Scan the top-level tags for the colour and the script flavour.
  while (!r.atEnd()) {
    std::uint16_t codeLen = r.u16();
    std::uint32_t len = codeLen & 0x3f;
    std::uint16_t code = codeLen >> 6;
    if (len == 0x3f) len = r.u32();
    if (r.failed() || code == 0) break;
    auto tag = r.bytes(std::min<std::size_t>(len, r.remaining()));
    movie::Reader t(tag);
    if (code == 9) {
      p.background = t.rgb();
    } else if (code == 69) {
      p.avm2 = p.version >= 9 && (t.u8() & 0x08);
    } else if (code == 82 || code == 72) {
      p.avm2 = true;
    }
  }
  return p;
}

}  // namespace flash
