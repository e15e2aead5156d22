#pragma once
// Inflating the body of CWS (zlib) and ZWS (LZMA) movies into a caller's buffer, stopping at a
// byte count. Internal to the decoder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "movie/decode/definition.h"

namespace movie::detail {

struct InflateOutcome {
  DecodeStatus status = DecodeStatus::Ok;  // Ok, CompressedDataDamaged or CompressedDataTruncated
  std::size_t inputOffset = 0;             // where in `in` the problem showed
  std::string detail;
};

// Appends at most `want` decoded bytes of the zlib stream `in` to `out`. A stream that ends
// cleanly before `want` bytes is fine (FileLength is only a hint); one that runs out of input
// is truncated. `out` grows as data arrives, so a false claim costs nothing.
InflateOutcome inflateZlib(std::span<const std::uint8_t> in, std::size_t want,
                           std::vector<std::uint8_t>& out);

// The same for ZWS: `in` starts at the 5 LZMA property bytes (file offset 12).
InflateOutcome inflateLzma(std::span<const std::uint8_t> in, std::size_t want,
                           std::vector<std::uint8_t>& out);

}  // namespace movie::detail
