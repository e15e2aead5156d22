#pragma once
// Little-endian byte and MSB-first bit writer for SWF records: the mirror of movie::Reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "movie/types.h"

namespace swfgen {

class BitWriter {
 public:
  // Byte-aligned writes (each first flushes pending bits, padding with zeros).
  void u8(std::uint32_t v);
  void u16(std::uint32_t v);
  void u32(std::uint32_t v);
  void s16(std::int32_t v) { u16(static_cast<std::uint16_t>(v)); }
  void s32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void fixed8(double v);   // signed 8.8
  void fixed16(double v);  // signed 16.16
  void f32(float v);
  void f64(double v);         // plain IEEE little-endian
  void pushDouble(double v);  // the Push action's word-swapped double
  void encodedU32(std::uint32_t v);
  void cstring(std::string_view s);  // bytes and a 0 terminator
  void bytes(std::span<const std::uint8_t> b);
  void bytes(std::string_view b);

  // Bit-packed writes, MSB first.
  void ub(unsigned n, std::uint32_t v);
  void sb(unsigned n, std::int32_t v);
  void fb(unsigned n, double v);
  void align();

  // Records; byte-aligned at start and end. Widths are chosen minimal.
  void rect(const movie::Rect& r);
  void matrix(const movie::Matrix& m);
  void cxform(const movie::ColorTransform& c, bool withAlpha);
  void rgb(const movie::Rgba& c);
  void rgba(const movie::Rgba& c);

  // Smallest widths that hold a value (at least 1 for signed).
  static unsigned bitsUnsigned(std::uint32_t v);
  static unsigned bitsSigned(std::int32_t v);

  std::size_t size() const { return out_.size(); }  // bytes written so far, pending bits excluded
  std::vector<std::uint8_t>& data();                // flushes pending bits
  std::vector<std::uint8_t> take();                 // flushes and moves out

 private:
  std::vector<std::uint8_t> out_;
  std::uint32_t bits_ = 0;
  unsigned bitCount_ = 0;
};

// One tag record: short header when the body is shorter than 63 bytes (unless forced long).
std::vector<std::uint8_t> tagRecord(std::uint16_t code, std::span<const std::uint8_t> body,
                                    bool forceLong = false);

}  // namespace swfgen
