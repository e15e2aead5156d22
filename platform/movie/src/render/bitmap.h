#pragma once
// Bitmap characters decoded into premultiplied ARGB images: DefineBits (with the shared
// JPEGTables), DefineBitsJPEG2/3/4 (JPEG, PNG or GIF; JPEG3/4 with a zlib alpha plane) and
// DefineBitsLossless/2 (palette, 15-bit and 32-bit).
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "movie/library.h"

namespace movie::render {

// Largest bitmap we allocate: 8192 pixels a side and 16 Mpixel (64 MB) in all. Larger claims
// are refused and the bitmap draws nothing.
constexpr int kMaxBitmapSide = 8192;
constexpr std::int64_t kMaxBitmapPixels = 16LL * 1024 * 1024;

// Null image when the tag is not a bitmap or its data is broken or too large.
QImage decodeBitmap(const TagRef& tag, std::span<const std::uint8_t> jpegTables);

// The size in pixels the bitmap's header states, read without decoding the pixels; nullopt when
// decodeBitmap would refuse it for its size or for a header that does not read.
std::optional<QSize> bitmapSize(const TagRef& tag, std::span<const std::uint8_t> jpegTables);

// zlib data inflated to at most `limit` bytes; `complete` is false when the stream is broken
// or ends early.
std::vector<std::uint8_t> inflateCapped(std::span<const std::uint8_t> data, std::size_t limit,
                                        bool& complete);

// JPEG bytes as a strict decoder wants them: the stray EOI+SOI pairs of older writers removed.
std::vector<std::uint8_t> cleanJpeg(std::span<const std::uint8_t> data);

}  // namespace movie::render
