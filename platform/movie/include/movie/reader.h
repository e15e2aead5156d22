#pragma once
// Bounds-checked little-endian byte and bit reader for SWF data. Reading past the end never
// touches memory outside the span: it yields zeros and sets the failure flag, which callers
// check once after a structure instead of after every field.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "movie/types.h"

namespace movie {

class Reader {
 public:
  Reader() = default;
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  bool failed() const { return failed_; }
  bool atEnd() const { return pos_ >= data_.size(); }
  std::size_t pos() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  std::span<const std::uint8_t> data() const { return data_; }
  void seek(std::size_t pos);  // past the end: fails
  void skip(std::size_t n);

  // Byte-aligned reads (each first discards pending bits).
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::int8_t s8() { return static_cast<std::int8_t>(u8()); }
  std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
  std::int32_t s32() { return static_cast<std::int32_t>(u32()); }
  double fixed8();   // signed 8.8
  double fixed16();  // signed 16.16
  float f32();
  double f64();         // plain IEEE little-endian
  double pushDouble();  // Push action's word-swapped double
  std::uint32_t encodedU32();
  std::string cstring();  // up to NUL (not included); unterminated: the rest, and fails
  std::span<const std::uint8_t> bytes(std::size_t n);  // short: what is left, and fails

  // Bit-packed reads, MSB first.
  std::uint32_t ub(unsigned n);
  std::int32_t sb(unsigned n);
  double fb(unsigned n);
  void align() { bitCount_ = 0; }

  // Records (byte-aligned at start and end).
  Rect rect();
  Matrix matrix();
  ColorTransform cxform(bool withAlpha);
  Rgba rgb();
  Rgba rgba();
  Rgba argb();

 private:
  bool need(std::size_t n);
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::uint32_t bitBuf_ = 0;
  unsigned bitCount_ = 0;
  bool failed_ = false;
};

}  // namespace movie
