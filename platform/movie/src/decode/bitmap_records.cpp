/*
 * Splits a bitmap definition tag into its parts without decoding any pixels, and yields nothing
 * for other tag codes. headerOk tells whether the fields needed to locate the data could be read.
 */
#include "movie/decode/bitmap_records.h"

#include "movie/decode/tag_codes.h"
#include "movie/reader.h"

namespace movie {

std::optional<BitmapRecord> readBitmap(const TagRef& tag) {
  BitmapRecord b;
  b.code = tag.code;
  Reader r(tag.body);
  b.id = r.u16();
  switch (tag.code) {
    case tag::DefineBits:
    case tag::DefineBitsJPEG2:
      b.format = tag.code == tag::DefineBits ? BitmapRecord::Format::Jpeg : BitmapRecord::Format::Image;
      b.image = r.bytes(r.remaining());
      b.headerOk = true;
      return b;
    case tag::DefineBitsJPEG3:
    case tag::DefineBitsJPEG4: {
      b.format = BitmapRecord::Format::ImageWithAlpha;
      b.withAlpha = true;
      const std::uint32_t alphaOffset = r.u32();
      if (tag.code == tag::DefineBitsJPEG4) b.deblock = r.u16();
      // The offset is the length of the image data, counted from here, after JPEG4's deblock
      // field: 100 means 100 image bytes, then alpha to the end of the body.
      b.image = r.bytes(alphaOffset);
      b.headerOk = !r.failed();
      if (b.headerOk) b.alpha = r.bytes(r.remaining());
      return b;
    }
    case tag::DefineBitsLossless:
    case tag::DefineBitsLossless2:
      b.format = BitmapRecord::Format::Lossless;
      b.withAlpha = tag.code == tag::DefineBitsLossless2;
      b.losslessFormat = r.u8();
      b.width = r.u16();
      b.height = r.u16();
      b.headerOk = !r.failed();
      // Stored as one less than the count, so 255 means 256 colours.
      if (b.losslessFormat == 3) b.colorTableSize = std::size_t(r.u8()) + 1;
      b.pixels = r.bytes(r.remaining());
      return b;
    default:
      return std::nullopt;
  }
}

}  // namespace movie
