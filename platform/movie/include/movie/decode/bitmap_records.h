#pragma once
// Bitmap characters as typed records: where the image data, the alpha plane and the lossless
// pixels are, with the header fields. Decoding the pixels (JPEG, PNG, GIF, zlib) is the
// renderer's business.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "movie/library.h"

namespace movie {

struct BitmapRecord {
  enum class Format : std::uint8_t {
    Jpeg,            // DefineBits: JPEG data without tables (the movie's JPEGTables hold them)
    Image,           // DefineBitsJPEG2: JPEG, PNG or GIF with its own tables
    ImageWithAlpha,  // DefineBitsJPEG3 and 4: such an image and a zlib alpha plane
    Lossless,        // DefineBitsLossless 1 and 2: zlib pixels
  };
  std::uint16_t id = 0;
  std::uint16_t code = 0;
  Format format = Format::Jpeg;
  // The fixed fields read fully: an ImageWithAlpha whose image is cut short, or a Lossless
  // header that ends early, is not.
  bool headerOk = false;
  std::span<const std::uint8_t> image;  // Jpeg, Image, ImageWithAlpha
  std::span<const std::uint8_t> alpha;  // ImageWithAlpha: zlib, one byte a pixel
  std::uint16_t deblock = 0;            // DefineBitsJPEG4
  // Lossless: BitmapFormat 3 (colour-mapped), 4 (15-bit, DefineBitsLossless only) or 5 (32-bit).
  bool withAlpha = false;  // DefineBitsLossless2 (and the alpha kinds above)
  std::uint8_t losslessFormat = 0;
  std::uint16_t width = 0, height = 0;
  std::size_t colorTableSize = 0;        // entries, format 3
  std::span<const std::uint8_t> pixels;  // zlib: colour table, then rows padded to 4 bytes
};

// Null when the tag is not a bitmap.
std::optional<BitmapRecord> readBitmap(const TagRef& tag);

}  // namespace movie
