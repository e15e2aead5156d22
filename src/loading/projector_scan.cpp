#include "loading/projector_scan.h"

#include <cstring>

namespace {

constexpr std::uint32_t kMaxMovieLength = 1u << 30;  // no real movie decodes to more than 1 GiB
constexpr unsigned kMaxVersion = 64;
constexpr std::size_t kMinHeader = 8;

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool ValidZlibHeader(unsigned char cmf, unsigned char flg) {
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((unsigned(cmf) << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
}

}  // namespace

bool IsMovieHeader(const unsigned char* p, std::size_t n) {
    if (n < kMinHeader || p[1] != 'W' || p[2] != 'S') return false;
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

std::optional<MoviePart> FindMoviePart(const unsigned char* data, std::size_t size) {
    if (!data || size < kMinHeader) return std::nullopt;

    if (size >= kProjectorTrailerSize + kMinHeader) {
        const unsigned char* trailer = data + size - kProjectorTrailerSize;
        if (trailer[0] == 0x56 && trailer[1] == 0x34 && trailer[2] == 0x12 && trailer[3] == 0xFA) {
            const std::size_t length = Le32(trailer + 4);
            const std::size_t body = size - kProjectorTrailerSize;
            if (length <= body && IsMovieHeader(data + body - length, length))
                return MoviePart{body - length, length};
        }
    }

    // Every signature has 'W' second: jump from one 'W' to the next.
    const unsigned char* const end = data + size;
    const unsigned char* p = data + 1;
    while (p + 1 < end) {
        p = static_cast<const unsigned char*>(std::memchr(p, 'W', static_cast<std::size_t>(end - p - 1)));
        if (!p) break;
        const unsigned char* start = p - 1;
        const auto available = static_cast<std::size_t>(end - start);
        if (IsMovieHeader(start, available))
            return MoviePart{static_cast<std::size_t>(start - data), available};
        ++p;
    }
    return std::nullopt;
}
