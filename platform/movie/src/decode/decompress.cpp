/*
 * Inflates a zlib or raw LZMA1 stream onto the end of a caller's vector, stopping once `want`
 * bytes are there. Both functions take the same path: size a first output step, run the codec into
 * the free tail, enlarge the tail when it is full, then release the codec and trim the vector to
 * what was produced. Bytes already in `out` below `base` are kept, and whatever was decoded before
 * an error stays appended beside the failing status.
 */
#include "decompress.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace movie::detail {
namespace {

// Output grows in steps so that a file claiming a huge length but holding little data never
// makes us reserve the claim. The first step is generous enough that ordinary movies
// (compression ratios below 8) inflate without a second allocation.
std::size_t firstStep(std::size_t inputSize, std::size_t want) {
  // The division test avoids a wrapping multiplication by falling back to `want`. For 1000 input
  // bytes the guess is 12096, so a `want` of 50000 starts at 12096 and a `want` of 5000 at 5000.
  std::size_t guess = inputSize > std::numeric_limits<std::size_t>::max() / 8 ? want : inputSize * 8 + 4096;
  return std::min(want, guess);
}

void grow(std::vector<std::uint8_t>& out, std::size_t base, std::size_t want) {
  std::size_t have = out.size() - base;
  // Doubles the appended part, capped at `want`: 12096 becomes 24192, 48384, then 50000 for a
  // `want` of 50000. The callers come here only when the tail is full and still short of `want`,
  // so the size rises on each call.
  std::size_t next = std::min(want, std::max<std::size_t>(have * 2, 4096));
  out.resize(base + next);
}

}  // namespace

InflateOutcome inflateZlib(std::span<const std::uint8_t> in, std::size_t want,
                           std::vector<std::uint8_t>& out) {
  InflateOutcome result;
  const std::size_t base = out.size();
  if (want == 0) return result;
  out.resize(base + firstStep(in.size(), want));

  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    out.resize(base);
    return {DecodeStatus::CompressedDataDamaged, 0, "zlib could not be initialised"};
  }
  std::size_t inPos = 0;
  std::size_t produced = 0;
  int rc = Z_OK;
  while (produced < want) {
    if (produced == out.size() - base) grow(out, base, want);
    // zlib counts in uInt; feed at most 1 GiB at a time.
    const std::size_t chunkIn = std::min<std::size_t>(in.size() - inPos, 1u << 30);
    const std::size_t chunkOut = std::min<std::size_t>(out.size() - base - produced, 1u << 30);
    zs.next_in = const_cast<Bytef*>(in.data() + inPos);
    zs.avail_in = static_cast<uInt>(chunkIn);
    // The pointers are rebuilt from the counters on each pass because growing the vector may move
    // its storage.
    zs.next_out = out.data() + base + produced;
    zs.avail_out = static_cast<uInt>(chunkOut);
    rc = inflate(&zs, Z_NO_FLUSH);
    inPos += chunkIn - zs.avail_in;
    produced += chunkOut - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR just means that no progress was possible. It counts as truncation when the input
    // is used up; otherwise the next pass supplies more input or room.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inPos == in.size()) {
      result = {DecodeStatus::CompressedDataTruncated, inPos,
                "the zlib data ends after " + std::to_string(produced) + " of " + std::to_string(want) +
                    " declared bytes"};
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      result = {DecodeStatus::CompressedDataDamaged, inPos,
                std::string("the zlib data is damaged (") + (zs.msg ? zs.msg : "error") + ") after " +
                    std::to_string(produced) + " decoded bytes"};
      break;
    }
    // All input is consumed and zlib still left output room, so it has nothing more to give. With
    // a full buffer it may hold pending output, and the loop must go on.
    if (inPos == in.size() && zs.avail_out != 0) {
      result = {DecodeStatus::CompressedDataTruncated, inPos,
                "the zlib data ends after " + std::to_string(produced) + " of " + std::to_string(want) +
                    " declared bytes"};
      break;
    }
  }
  inflateEnd(&zs);
  out.resize(base + produced);
  return result;
}

InflateOutcome inflateLzma(std::span<const std::uint8_t> in, std::size_t want,
                           std::vector<std::uint8_t>& out) {
  InflateOutcome result;
  const std::size_t base = out.size();
  if (want == 0) return result;
  if (in.size() < 5) {
    return {DecodeStatus::CompressedDataTruncated, in.size(), "the LZMA properties are missing"};
  }
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  // This call allocates the options that `filters[0]` then points to; they are ours to free.
  if (lzma_properties_decode(&filters[0], nullptr, in.data(), 5) != LZMA_OK) {
    return {DecodeStatus::CompressedDataDamaged, 0, "the LZMA properties are invalid"};
  }
  // The dictionary never needs to be larger than the output, and the file's claim must not
  // decide how much memory the decoder takes.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  const std::uint64_t dictCap = std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, want);
  // A claimed 64 MiB dictionary with a `want` of 1000000 is cut to 1000000. The cast loses
  // nothing, since the cap is below a 32-bit value here.
  if (options->dict_size > dictCap) options->dict_size = static_cast<std::uint32_t>(dictCap);

  lzma_stream ls = LZMA_STREAM_INIT;
  lzma_ret rc = lzma_raw_decoder(&ls, filters);
  // Freed before the result is tested, so success and failure both release the options.
  std::free(filters[0].options);
  if (rc != LZMA_OK) {
    return {DecodeStatus::CompressedDataDamaged, 0, "the LZMA decoder could not be set up"};
  }
  out.resize(base + firstStep(in.size(), want));
  const std::span<const std::uint8_t> data = in.subspan(5);
  ls.next_in = data.data();
  ls.avail_in = data.size();
  std::size_t produced = 0;
  while (produced < want) {
    if (produced == out.size() - base) grow(out, base, want);
    const std::size_t room = out.size() - base - produced;
    ls.next_out = out.data() + base + produced;
    ls.avail_out = room;
    rc = lzma_code(&ls, ls.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    produced += room - ls.avail_out;
    // Tested before the error codes, so reaching `want` counts as success whatever code came with
    // the last byte.
    if (produced >= want || rc == LZMA_STREAM_END) break;
    // `total_in` starts after the five property bytes; adding 5 makes the offset relative to `in`.
    const std::size_t at = 5 + static_cast<std::size_t>(ls.total_in);
    if (rc == LZMA_BUF_ERROR || (rc == LZMA_OK && ls.avail_in == 0 && ls.avail_out != 0)) {
      result = {DecodeStatus::CompressedDataTruncated, at,
                "the LZMA data ends after " + std::to_string(produced) + " of " + std::to_string(want) +
                    " declared bytes"};
      break;
    }
    if (rc != LZMA_OK) {
      result = {DecodeStatus::CompressedDataDamaged, at,
                "the LZMA data is damaged after " + std::to_string(produced) + " decoded bytes"};
      break;
    }
  }
  lzma_end(&ls);
  out.resize(base + produced);
  return result;
}

}  // namespace movie::detail
