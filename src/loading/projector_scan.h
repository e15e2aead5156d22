#pragma once
// Finding the movie inside a projector's bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

struct MoviePart {
  std::size_t offset = 0;
  std::size_t size = 0;
  bool operator==(const MoviePart&) const = default;
};

// The trailer a projector ends with: the marker bytes 56 34 12 FA, then the movie's length
// as a 32-bit little-endian value.
constexpr std::size_t kProjectorTrailerSize = 8;

// The most bytes of a movie header that any check looks at.
constexpr std::size_t kMovieHeaderBytes = 17;

// Whether a real movie header begins at `p` (n bytes available): "FWS", "CWS" or "ZWS", a
// version the kind allows (FWS/CWS 1..50, ZWS 13..50), a length field of at least the header
// and at most 1 GiB, and for CWS a valid zlib stream header after it, for ZWS plausible LZMA
// properties (lc+lp+pb codes below 225, dictionary of at least 4 KiB and at most 1 GiB).
bool IsMovieHeader(const unsigned char* p, std::size_t n);

// The same test when only the first `headBytes` bytes are at hand (at least
// min(available, kMovieHeaderBytes)) and `available` bytes follow in the file.
bool IsMovieHeaderAt(const unsigned char* head, std::size_t headBytes, std::uint64_t available);

// How many of the `available` bytes from a movie header belong to that movie: its length
// field for an uncompressed movie; for a compressed one, whose field gives the length after
// unpacking, that length plus the most that packing can add (an eighth and 1 KiB). Never more
// than `available`.
std::size_t MovieOwnLength(const unsigned char* head, std::size_t available);

// Where the movie part lies in a projector file of `size` bytes:
// 1. the file ends with the trailer and the length it gives ends just before it, starting
//    with a movie header: exactly those bytes;
// 2. otherwise the first offset where a movie header begins, with the movie's own length
//    (MovieOwnLength) (offset 0 when the file is itself a movie);
// none when no header is found.
std::optional<MoviePart> FindMoviePart(const unsigned char* data, std::size_t size);

// The same search over a file that is read piece by piece, so a projector of any size costs
// only a small buffer. `read(offset, buffer, n)` fills up to n bytes and returns how many
// (fewer only at the end of the file, or on an error). `nextData(offset)` gives the first
// offset at or after `offset` that may hold anything but zero bytes, and the offset where that
// stretch ends (a sparse file's holes are skipped this way; the whole rest when unknown).
struct ProjectorReader {
  std::function<std::size_t(std::uint64_t, unsigned char*, std::size_t)> read;
  std::function<std::pair<std::uint64_t, std::uint64_t>(std::uint64_t)> nextData;
};
std::optional<MoviePart> FindMoviePart(const ProjectorReader& file, std::uint64_t size);
