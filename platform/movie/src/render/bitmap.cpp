/*
 * Turns bitmap tags into premultiplied ARGB images, or reports just their size. readBitmap()
 * splits the tag, and its format picks the path: compressed images go through Qt, after JPEG
 * streams are repaired and joined with the shared tables, while lossless ones are inflated and
 * unpacked here by hand. Both paths check the stated size before allocating pixels. A null image
 * is the one sign of failure, and bitmapSize() follows the same branches so that its refusals for
 * size or header agree with decodeBitmap().
 */
#include "bitmap.h"

#include <zlib.h>

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cstring>

#include "movie/decode/bitmap_records.h"

namespace movie::render {
namespace {

// The 64-bit product cannot overflow once the sides are within bounds. Both limits matter: 8192 x
// 2048 just passes, 8192 x 8192 fails on the pixel count.
bool sizeAllowed(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide && w * h <= kMaxBitmapPixels;
}

bool startsWith(std::span<const std::uint8_t> d, std::initializer_list<std::uint8_t> sig) {
  if (d.size() < sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), d.begin());
}

// Decodes JPEG, PNG or GIF through Qt after checking the size the header claims; with
// `sizeOnly` the image stays undecoded and only its size is set.
QImage decodeCompressed(std::span<const std::uint8_t> data, QSize* sizeOnly = nullptr) {
  QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // Anything that is neither PNG nor GIF is tried as JPEG.
  const char* format = startsWith(data, {0x89, 'P', 'N', 'G'})  ? "png"
                       : startsWith(data, {'G', 'I', 'F', '8'}) ? "gif"
                                                                : "jpeg";
  QImageReader reader(&buffer, format);
  QSize size = reader.size();
  if (!size.isValid() || !sizeAllowed(size.width(), size.height())) return {};
  // The returned image is null even when the size was found, so callers of this mode must look at
  // the size they passed in. It stays untouched on refusal.
  if (sizeOnly) {
    *sizeOnly = size;
    return {};
  }
  QImage img = reader.read();
  if (img.isNull()) return {};
  // The alpha code writes scan lines as QRgb, which needs this 32-bit format.
  return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A stream may also start with an end marker, FF D9, when a stray EOI+SOI pair comes first;
// cleanJpeg() removes that pair.
bool isJpegData(std::span<const std::uint8_t> d) {
  return startsWith(d, {0xFF, 0xD8}) || startsWith(d, {0xFF, 0xD9});
}

// The compressed image of a DefineBits or DefineBitsJPEG2 tag as one stream Qt can read.
std::vector<std::uint8_t> imageStream(const BitmapRecord& b, std::span<const std::uint8_t> jpegTables) {
  const std::span<const std::uint8_t> body = b.image;
  const bool own = b.format == BitmapRecord::Format::Image;
  // A tag with its own complete image may hold PNG or GIF, whose bytes must not go through the
  // JPEG repair.
  if (own && !isJpegData(body)) return {body.begin(), body.end()};
  if (own || jpegTables.empty()) return cleanJpeg(body);
  // DefineBits: tables and image data make one stream.
  std::vector<std::uint8_t> tables = cleanJpeg(jpegTables);
  std::vector<std::uint8_t> image = cleanJpeg(body);
  // The tables lose their closing EOI and the image its opening SOI, so one SOI leads the joined
  // stream. Skipping two bytes of the image is in range because cleanJpeg() returns at least an
  // SOI.
  if (tables.size() >= 2 && tables[tables.size() - 2] == 0xFF && tables.back() == 0xD9)
    tables.resize(tables.size() - 2);
  tables.insert(tables.end(), image.begin() + 2, image.end());
  return tables;
}

QImage decodeJpegWithAlpha(const BitmapRecord& b) {
  if (!b.headerOk) return {};
  const auto image = b.image;
  bool isJpeg = isJpegData(image);
  QImage img = isJpeg ? decodeCompressed(cleanJpeg(image)) : decodeCompressed(image);
  // PNG and GIF bring their own transparency, so the separate alpha plane is used for JPEG only.
  if (img.isNull() || !isJpeg) return img;
  const auto alphaData = b.alpha;
  if (alphaData.empty()) return img;
  // The plane has one byte per pixel and no padding between rows.
  std::size_t need = static_cast<std::size_t>(img.width()) * static_cast<std::size_t>(img.height());
  bool complete = false;
  std::vector<std::uint8_t> alpha = inflateCapped(alphaData, need, complete);
  // Pixels the alpha plane does not reach stay opaque.
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      std::size_t i =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width()) + static_cast<std::size_t>(x);
      // A short or broken plane is used as far as it goes, which is why `complete` is not looked
      // at.
      if (i >= alpha.size()) return img;
      int a = alpha[i];
      QRgb p = line[x];
      // The JPEG colours are not yet multiplied by this alpha, so it is done here: 200 with alpha
      // 128 becomes 200 * 128 / 255 = 100.
      line[x] = qRgba(qRed(p) * a / 255, qGreen(p) * a / 255, qBlue(p) * a / 255, a);
    }
  }
  return img;
}

// Handles format 3 (one palette index per pixel), 4 (15-bit colour, without alpha only) and 5
// (four bytes per pixel). For format 3 the colour table comes first in the same inflated data as
// the rows.
QImage decodeLossless(const BitmapRecord& b) {
  const std::uint8_t format = b.losslessFormat;
  const bool withAlpha = b.withAlpha;
  const int w = b.width;
  const int h = b.height;
  if (!b.headerOk || !sizeAllowed(w, h)) return {};
  const std::size_t tableSize = b.colorTableSize;
  std::size_t entry = withAlpha ? 4 : 3;
  std::size_t stride = 0;
  if (format == 3) {
    // Rows are padded to a multiple of 4 bytes: a width of 5 takes 8 bytes here and 12 in the
    // 15-bit format.
    stride = (std::size_t(w) + 3) & ~std::size_t(3);
  } else if (format == 4 && !withAlpha) {
    stride = (std::size_t(w) * 2 + 3) & ~std::size_t(3);
  } else if (format == 5) {
    stride = std::size_t(w) * 4;
  } else {
    return {};
  }
  std::size_t tableBytes = format == 3 ? tableSize * entry : 0;
  std::size_t need = tableBytes + stride * std::size_t(h);
  bool complete = false;
  std::vector<std::uint8_t> data = inflateCapped(b.pixels, need, complete);
  // Unlike the JPEG alpha plane, short data refuses the whole bitmap, because the loops below
  // index every row without further checks.
  if (data.size() < need) return {};
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return {};
  auto premul = [](int a, int c) { return std::min(c, a); };  // keep premultiplied data valid
  std::vector<QRgb> table;
  if (format == 3) {
    // Filled to 256 entries so that any index byte is in range; an index beyond the stored colours
    // draws transparent.
    table.resize(256, qRgba(0, 0, 0, 0));
    for (std::size_t i = 0; i < tableSize; ++i) {
      const std::uint8_t* e = &data[i * entry];
      if (withAlpha) {
        int a = e[3];
        table[i] = qRgba(premul(a, e[0]), premul(a, e[1]), premul(a, e[2]), a);
      } else {
        table[i] = qRgb(e[0], e[1], e[2]);
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = &data[tableBytes + stride * std::size_t(y)];
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      if (format == 3) {
        line[x] = table[row[x]];
      } else if (format == 4) {
        // These pixels are stored high byte first.
        unsigned v = (unsigned(row[2 * x]) << 8) | row[2 * x + 1];
        // Repeats the top bits at the bottom so that the full range is reached: 31 becomes 248 | 7
        // = 255, and 16 becomes 128 | 4 = 132.
        auto ex = [](unsigned c) { return static_cast<int>((c << 3) | (c >> 2)); };
        line[x] = qRgb(ex((v >> 10) & 31), ex((v >> 5) & 31), ex(v & 31));
      } else {
        const std::uint8_t* p = &row[4 * x];
        // Alpha is the first byte of a pixel, whereas in the colour table it is the last. Colours
        // are already multiplied by it, so they are limited to it and not multiplied again.
        if (withAlpha) {
          int a = p[0];
          line[x] = qRgba(premul(a, p[1]), premul(a, p[2]), premul(a, p[3]), a);
        } else {
          line[x] = qRgb(p[1], p[2], p[3]);
        }
      }
    }
  }
  return img;
}

}  // namespace

std::vector<std::uint8_t> inflateCapped(std::span<const std::uint8_t> data, std::size_t limit,
                                        bool& complete) {
  complete = false;
  std::vector<std::uint8_t> out;
  if (data.empty() || limit == 0) return out;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return out;
  // The whole limit is allocated at once so that a single inflate() call can finish the job
  // without growing the buffer.
  out.resize(limit);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 0xFFFFFFFFu));
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(limit);
  int rc = inflate(&zs, Z_FINISH);
  // A full buffer counts as complete even if the stream holds more, since the caller asked for no
  // more than `limit` bytes.
  complete =
      rc == Z_STREAM_END || (rc == Z_BUF_ERROR && zs.avail_out == 0) || (rc == Z_OK && zs.avail_out == 0);
  // Cut to the bytes really written, so callers can tell from the size how far the data reached.
  out.resize(limit - zs.avail_out);
  inflateEnd(&zs);
  return out;
}

std::vector<std::uint8_t> cleanJpeg(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  std::size_t i = 0;
  // A leading EOI+SOI pair, then any EOI+SOI joint between a tables stream and an image stream.
  while (i < data.size()) {
    // Only the four bytes FF D9 FF D8 together are dropped; a lone end marker, such as the one
    // closing the stream, is copied.
    if (i + 3 < data.size() && data[i] == 0xFF && data[i + 1] == 0xD9 && data[i + 2] == 0xFF &&
        data[i + 3] == 0xD8) {
      i += 4;
      continue;
    }
    out.push_back(data[i++]);
  }
  // The leading pair may have left the stream without its own SOI.
  if (out.size() < 2 || out[0] != 0xFF || out[1] != 0xD8) out.insert(out.begin(), {0xFF, 0xD8});
  return out;
}

QImage decodeBitmap(const TagRef& tag, std::span<const std::uint8_t> jpegTables) {
  const std::optional<BitmapRecord> b = readBitmap(tag);
  if (!b) return {};
  switch (b->format) {
    case BitmapRecord::Format::Jpeg:
    case BitmapRecord::Format::Image:
      return decodeCompressed(imageStream(*b, jpegTables));
    case BitmapRecord::Format::ImageWithAlpha:
      return decodeJpegWithAlpha(*b);
    case BitmapRecord::Format::Lossless:
      return decodeLossless(*b);
  }
  return {};
}

std::optional<QSize> bitmapSize(const TagRef& tag, std::span<const std::uint8_t> jpegTables) {
  const std::optional<BitmapRecord> b = readBitmap(tag);
  if (!b) return std::nullopt;
  // Starts out invalid and is set only when the size passes the limits, so the check at the end
  // catches every refusal.
  QSize size;
  switch (b->format) {
    case BitmapRecord::Format::Jpeg:
    case BitmapRecord::Format::Image:
      decodeCompressed(imageStream(*b, jpegTables), &size);
      break;
    case BitmapRecord::Format::ImageWithAlpha: {
      if (!b->headerOk) return std::nullopt;
      const auto image = b->image;
      decodeCompressed(
          isJpegData(image) ? cleanJpeg(image) : std::vector<std::uint8_t>(image.begin(), image.end()),
          &size);
      break;
    }
    case BitmapRecord::Format::Lossless: {
      const int format = b->losslessFormat;
      // Must list the same formats as decodeLossless(), or a size would be reported for a bitmap
      // that cannot be drawn.
      const bool known = format == 3 || format == 5 || (format == 4 && !b->withAlpha);
      if (b->headerOk && known && sizeAllowed(b->width, b->height)) size = QSize(b->width, b->height);
      break;
    }
  }
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  return size;
}

}  // namespace movie::render
