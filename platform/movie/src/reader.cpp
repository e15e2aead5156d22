/*
 * Reads little-endian numbers, strings and packed bit fields from a byte span through one shared
 * position. Byte reads align first and so drop the unused bits of a half-read byte, while bit
 * reads use up bitBuf_ from its top bit down. Running out of data sets failed_ and leaves the
 * position at the end, with zero or the remaining bytes as the result, so callers can make several
 * reads and check once.
 */
#include "movie/reader.h"

#include <bit>
#include <cstring>

namespace movie {

bool Reader::need(std::size_t n) {
  // Comparing with what remains, instead of adding n to the position, cannot overflow. A u16 with
  // one byte left fails and discards that byte.
  if (n > remaining()) {
    failed_ = true;
    pos_ = data_.size();
    return false;
  }
  return true;
}

void Reader::seek(std::size_t pos) {
  align();
  if (pos > data_.size()) {
    failed_ = true;
    pos_ = data_.size();
  } else {
    pos_ = pos;
  }
}

void Reader::skip(std::size_t n) {
  align();
  if (need(n)) pos_ += n;
}

std::uint8_t Reader::u8() {
  align();
  if (!need(1)) return 0;
  return data_[pos_++];
}

std::uint16_t Reader::u16() {
  align();
  if (!need(2)) return 0;
  std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

std::uint32_t Reader::u32() {
  align();
  if (!need(4)) return 0;
  std::uint32_t v = std::uint32_t(data_[pos_]) | (std::uint32_t(data_[pos_ + 1]) << 8) |
                    (std::uint32_t(data_[pos_ + 2]) << 16) | (std::uint32_t(data_[pos_ + 3]) << 24);
  pos_ += 4;
  return v;
}

double Reader::fixed8() { return s16() / 256.0; }
double Reader::fixed16() { return s32() / 65536.0; }

float Reader::f32() { return std::bit_cast<float>(u32()); }

double Reader::f64() {
  std::uint64_t lo = u32();
  std::uint64_t hi = u32();
  return std::bit_cast<double>((hi << 32) | lo);
}

// The high word comes first here, the reverse of f64().
double Reader::pushDouble() {
  std::uint64_t hi = u32();
  std::uint64_t lo = u32();
  return std::bit_cast<double>((hi << 32) | lo);
}

// Seven bits a byte, lowest group first, with the top bit meaning that more follow: 0xAC 0x02
// gives 44 + (2 << 7) = 300. At most five bytes are read, and only the low four bits of the fifth
// fit the result.
std::uint32_t Reader::encodedU32() {
  std::uint32_t v = 0;
  for (int i = 0; i < 5; ++i) {
    std::uint8_t b = u8();
    v |= std::uint32_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  return v;
}

std::string Reader::cstring() {
  align();
  std::size_t start = pos_;
  while (pos_ < data_.size() && data_[pos_] != 0) ++pos_;
  std::string s(reinterpret_cast<const char*>(data_.data()) + start, pos_ - start);
  if (pos_ < data_.size()) {
    ++pos_;  // the terminator
  } else {
    // Text without a terminator is still returned, but counts as a failure.
    failed_ = true;
  }
  return s;
}

std::span<const std::uint8_t> Reader::bytes(std::size_t n) {
  align();
  if (n > remaining()) {
    auto rest = data_.subspan(pos_);
    failed_ = true;
    pos_ = data_.size();
    return rest;
  }
  auto s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

std::uint32_t Reader::ub(unsigned n) {
  // Too wide a field fails, yet 32 bits are still consumed.
  if (n > 32) {
    failed_ = true;
    n = 32;
  }
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (bitCount_ == 0) {
      if (pos_ >= data_.size()) {
        failed_ = true;
        return 0;
      }
      bitBuf_ = data_[pos_++];
      bitCount_ = 8;
    }
    --bitCount_;
    v = (v << 1) | ((bitBuf_ >> bitCount_) & 1u);
  }
  return static_cast<std::uint32_t>(v);
}

std::int32_t Reader::sb(unsigned n) {
  if (n == 0) return 0;
  std::uint32_t v = ub(n);
  // Copies the sign bit upwards: 4 bits 1110 become -2. A width of 32 needs no extension, and
  // shifting by 32 would be undefined.
  if (n < 32 && (v & (1u << (n - 1)))) v |= ~0u << n;
  return static_cast<std::int32_t>(v);
}

double Reader::fb(unsigned n) { return sb(n) / 65536.0; }

Rect Reader::rect() {
  align();
  unsigned n = ub(5);
  Rect r;
  r.xmin = sb(n);
  r.xmax = sb(n);
  r.ymin = sb(n);
  r.ymax = sb(n);
  align();
  return r;
}

Matrix Reader::matrix() {
  align();
  Matrix m;
  // Each optional pair has its own flag and bit width; a missing pair keeps the Matrix defaults.
  // The translation is always present and is in whole units, not 16.16 fixed point.
  if (ub(1)) {
    unsigned n = ub(5);
    m.a = fb(n);
    m.d = fb(n);
  }
  if (ub(1)) {
    unsigned n = ub(5);
    m.b = fb(n);
    m.c = fb(n);
  }
  unsigned n = ub(5);
  m.tx = sb(n);
  m.ty = sb(n);
  align();
  return m;
}

ColorTransform Reader::cxform(bool withAlpha) {
  align();
  ColorTransform c;
  bool hasAdd = ub(1);
  bool hasMult = ub(1);
  unsigned n = ub(4);
  // The add flag is stored before the multiply flag, but the multiply terms come before the add
  // terms, so these blocks cannot be swapped.
  if (hasMult) {
    c.rm = static_cast<std::int16_t>(sb(n));
    c.gm = static_cast<std::int16_t>(sb(n));
    c.bm = static_cast<std::int16_t>(sb(n));
    if (withAlpha) c.am = static_cast<std::int16_t>(sb(n));
  }
  if (hasAdd) {
    c.ra = static_cast<std::int16_t>(sb(n));
    c.ga = static_cast<std::int16_t>(sb(n));
    c.ba = static_cast<std::int16_t>(sb(n));
    if (withAlpha) c.aa = static_cast<std::int16_t>(sb(n));
  }
  align();
  return c;
}

Rgba Reader::rgb() {
  Rgba c;
  c.r = u8();
  c.g = u8();
  c.b = u8();
  return c;
}

Rgba Reader::rgba() {
  Rgba c = rgb();
  c.a = u8();
  return c;
}

Rgba Reader::argb() {
  Rgba c;
  c.a = u8();
  c.r = u8();
  c.g = u8();
  c.b = u8();
  return c;
}

}  // namespace movie
