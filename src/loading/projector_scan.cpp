#include "loading/projector_scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kMaxMovieLength = 1u << 30;  // no real movie decodes to more than 1 GiB
constexpr unsigned kMaxVersion = 64;
constexpr std::size_t kMinHeader = 8;
constexpr std::size_t kScanBlock = std::size_t(1) << 20;

std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

bool ValidZlibHeader(unsigned char cmf, unsigned char flg) {
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((unsigned(cmf) << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
}

}  // namespace

bool IsMovieHeaderAt(const unsigned char* p, std::size_t headBytes, std::uint64_t n) {
  // Every byte read below lies within min(n, kMovieHeaderBytes), which the caller holds.
  if (n < kMinHeader || headBytes < std::min<std::uint64_t>(n, kMovieHeaderBytes) || p[1] != 'W' ||
      p[2] != 'S')
    return false;
  const unsigned version = p[3];
  const std::uint32_t length = Le32(p + 4);
  if (length > kMaxMovieLength) return false;
  switch (p[0]) {
    case 'F': {
      // The whole movie is here: its stage rectangle, frame rate and count must fit in the
      // length, and the length in the bytes that follow.
      if (version < 1 || version > kMaxVersion || n < 9 || length > n) return false;
      const unsigned rectBits = 5 + 4 * (p[8] >> 3);
      return length >= kMinHeader + (rectBits + 7) / 8 + 4;
    }
    case 'C':
      return version >= 6 && version <= kMaxVersion && n >= 10 && length >= 13 && ValidZlibHeader(p[8], p[9]);
    case 'Z': {
      if (version < 13 || version > kMaxVersion || n < 17 || length < 13) return false;
      const std::uint32_t dictionary = Le32(p + 13);
      return p[12] < 9 * 5 * 5 && dictionary >= 4096 && dictionary <= kMaxMovieLength;
    }
    default:
      return false;
  }
}

bool IsMovieHeader(const unsigned char* p, std::size_t n) {
  return p && IsMovieHeaderAt(p, std::min(n, kMovieHeaderBytes), n);
}

std::size_t MovieOwnLength(const unsigned char* head, std::size_t available) {
  const std::uint64_t length = Le32(head + 4);
  const std::uint64_t own = head[0] == 'F' ? length : length + length / 8 + 1024;
  return static_cast<std::size_t>(std::min<std::uint64_t>(own, available));
}

std::optional<MoviePart> FindMoviePart(const ProjectorReader& file, std::uint64_t size) {
  if (size < kMinHeader || size > SIZE_MAX) return std::nullopt;
  unsigned char head[kMovieHeaderBytes];

  if (size >= kProjectorTrailerSize + kMinHeader) {
    unsigned char trailer[kProjectorTrailerSize];
    if (file.read(size - kProjectorTrailerSize, trailer, sizeof trailer) == sizeof trailer &&
        trailer[0] == 0x56 && trailer[1] == 0x34 && trailer[2] == 0x12 && trailer[3] == 0xFA) {
      const std::uint64_t length = Le32(trailer + 4);
      const std::uint64_t body = size - kProjectorTrailerSize;
      if (length <= body) {
        const std::size_t got = file.read(body - length, head, std::min<std::uint64_t>(length, sizeof head));
        if (IsMovieHeaderAt(head, got, length))
          return MoviePart{static_cast<std::size_t>(body - length), static_cast<std::size_t>(length)};
      }
    }
  }

  // Every signature has 'W' second: jump from one 'W' to the next. A header starts with a
  // non-zero byte, so it starts inside a stretch of data, though it may run on past it.
  std::vector<unsigned char> block(kScanBlock + kMovieHeaderBytes);
  std::uint64_t at = 0;
  while (at < size) {
    const auto [start, end] = file.nextData(at);
    if (start >= size || start >= end) break;
    const std::uint64_t stop = std::min(end, size);
    for (std::uint64_t pos = start; pos < stop;) {
      // Candidate starts in [pos, pos + count); their headers may reach into the next bytes.
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kScanBlock, stop - pos));
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(count + kMovieHeaderBytes, size - pos));
      const std::size_t got = file.read(pos, block.data(), want);
      if (got == 0) return std::nullopt;
      const unsigned char* const data = block.data();
      const std::size_t last = std::min(count, got);  // candidate starts are below this
      const unsigned char* p = data + 1;
      while (p < data + last + 1 && p < data + got) {
        p = static_cast<const unsigned char*>(
            std::memchr(p, 'W', static_cast<std::size_t>(data + std::min(last + 1, got) - p)));
        if (!p) break;
        const unsigned char* candidate = p - 1;
        const std::uint64_t offset = pos + static_cast<std::uint64_t>(candidate - data);
        const std::uint64_t available = size - offset;
        const auto inHand = static_cast<std::size_t>(data + got - candidate);
        if (IsMovieHeaderAt(candidate, inHand, available))
          return MoviePart{static_cast<std::size_t>(offset),
                           MovieOwnLength(candidate, static_cast<std::size_t>(available))};
        ++p;
      }
      if (got < want) return std::nullopt;  // the file ended early
      pos += count;
    }
    at = stop;
  }
  return std::nullopt;
}

std::optional<MoviePart> FindMoviePart(const unsigned char* data, std::size_t size) {
  if (!data) return std::nullopt;
  const ProjectorReader memory{
      [data, size](std::uint64_t offset, unsigned char* out, std::size_t n) {
        if (offset >= size) return std::size_t(0);
        const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
        std::memcpy(out, data + offset, got);
        return got;
      },
      [size](std::uint64_t offset) { return std::pair<std::uint64_t, std::uint64_t>(offset, size); }};
  return FindMoviePart(memory, size);
}
