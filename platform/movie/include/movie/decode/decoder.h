#pragma once
// Turns the bytes of an SWF file into a Definition. Never throws and never reads outside the
// given span; every size the file states is checked against DecodeLimits before anything is
// allocated for it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "movie/decode/definition.h"

namespace movie {

struct DecodeLimits {
  // Largest decoded file (prefix + uncompressed body) accepted: 256 MiB, and never more than
  // 2 GiB. A compressed movie that declares more is refused before inflating; an uncompressed
  // file larger than this too.
  std::size_t maxDecodedBytes = std::size_t{256} << 20;
  // Most tags indexed, over the file and all sprites together (32 Mi, 128 MiB of index at four
  // bytes a tag). Beyond it the rest of the file is dropped with TooManyTags.
  std::size_t maxTags = std::size_t{1} << 25;
  // Most frames of one timeline (1 Mi); more are dropped with TooManyFrames.
  std::size_t maxFrames = std::size_t{1} << 20;
};

struct DecodeResult {
  std::shared_ptr<const Definition> movie;  // null when issue.fatal()
  DecodeIssue issue;                        // the same as movie->issue when there is a movie
  bool ok() const { return movie && issue.ok(); }
};

DecodeResult decode(std::span<const std::uint8_t> file, const DecodeLimits& limits = {});

// Bytes of the start of a file that are always enough for readHeader (a compressed header
// needs at most 21 decoded bytes; 4 KiB of zlib or LZMA data yields far more).
inline constexpr std::size_t kHeaderProbeBytes = 4096;

struct HeaderResult {
  std::optional<MovieHeader> header;  // empty on any failure
  DecodeIssue issue;
};

// The header alone (signature, version, FileLength, frame size, rate and count), also of
// compressed movies: inflates only the few bytes the header takes. `file` may be the whole
// file or just its first kHeaderProbeBytes.
HeaderResult readHeader(std::span<const std::uint8_t> file);

}  // namespace movie
