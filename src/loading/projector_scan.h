#pragma once
// Finding the movie inside a projector's bytes.

#include <cstddef>
#include <cstdint>
#include <optional>

struct MoviePart {
    std::size_t offset = 0;
    std::size_t size = 0;
    bool operator==(const MoviePart&) const = default;
};

// The trailer a projector ends with: the marker bytes 56 34 12 FA, then the movie's length
// as a 32-bit little-endian value.
constexpr std::size_t kProjectorTrailerSize = 8;

// Whether a real movie header begins at `p` (n bytes available): "FWS", "CWS" or "ZWS", a
// version the kind allows (FWS/CWS 1..50, ZWS 13..50), a length field of at least the header
// and at most 1 GiB, and for CWS a valid zlib stream header after it, for ZWS plausible LZMA
// properties (lc+lp+pb codes below 225, dictionary of at least 4 KiB and at most 1 GiB).
bool IsMovieHeader(const unsigned char* p, std::size_t n);

// Where the movie part lies in a projector file of `size` bytes:
// 1. the file ends with the trailer and the length it gives ends just before it, starting
//    with a movie header: exactly those bytes;
// 2. otherwise the first offset where a movie header begins, to the end of the file
//    (offset 0 when the file is itself a movie);
// none when no header is found.
std::optional<MoviePart> FindMoviePart(const unsigned char* data, std::size_t size);
