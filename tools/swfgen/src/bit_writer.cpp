/*
 * Packs integers, fixed-point numbers, floats, strings and SWF's rectangle, matrix and colour
 * records into a growing byte buffer. Bit fields collect in bits_ and bitCount_, highest bit
 * first, and move to out_ as soon as eight are there, so fewer than eight are pending between
 * calls. Byte-sized writes call align first, which pads a partial byte, so a run of bit fields has
 * to be complete before one of them follows. Wider integers are built from u8 and come out
 * little-endian. tagRecord puts a tag header in front of a finished body.
 */
#include "swfgen/bit_writer.h"

#include <bit>
#include <cmath>
#include <cstdlib>

namespace swfgen {

// Shifts the pending bits to the top of a byte and fills up with zeros: pending 101 becomes 0xA0.
// On a byte boundary it does nothing, so repeated calls add no padding.
void BitWriter::align() {
  if (bitCount_ > 0) {
    out_.push_back(static_cast<std::uint8_t>(bits_ << (8 - bitCount_)));
    bits_ = 0;
    bitCount_ = 0;
  }
}

void BitWriter::u8(std::uint32_t v) {
  align();
  out_.push_back(static_cast<std::uint8_t>(v));
}

void BitWriter::u16(std::uint32_t v) {
  u8(v & 0xFF);
  u8((v >> 8) & 0xFF);
}

void BitWriter::u32(std::uint32_t v) {
  u16(v & 0xFFFF);
  u16(v >> 16);
}

void BitWriter::fixed8(double v) { s16(static_cast<std::int32_t>(std::lround(v * 256))); }
void BitWriter::fixed16(double v) { s32(static_cast<std::int32_t>(std::llround(v * 65536))); }
void BitWriter::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

void BitWriter::f64(double v) {
  auto bits = std::bit_cast<std::uint64_t>(v);
  u32(static_cast<std::uint32_t>(bits));
  u32(static_cast<std::uint32_t>(bits >> 32));
}

// Unlike f64, the high 32-bit word goes first, with each word still little-endian: 1.0 becomes 00
// 00 F0 3F 00 00 00 00.
void BitWriter::pushDouble(double v) {
  auto bits = std::bit_cast<std::uint64_t>(v);
  u32(static_cast<std::uint32_t>(bits >> 32));
  u32(static_cast<std::uint32_t>(bits));
}

// Seven bits per byte, lowest group first, top bit set while more follow: 300 becomes AC 02. The
// do loop gives 0 its one byte.
void BitWriter::encodedU32(std::uint32_t v) {
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    u8(b);
  } while (v);
}

void BitWriter::cstring(std::string_view s) {
  bytes(s);
  u8(0);
}

void BitWriter::bytes(std::span<const std::uint8_t> b) {
  align();
  out_.insert(out_.end(), b.begin(), b.end());
}

void BitWriter::bytes(std::string_view b) {
  align();
  out_.insert(out_.end(), b.begin(), b.end());
}

// Bits of v above n are dropped, and n = 0 writes nothing. n may be at most 32, the width of v.
void BitWriter::ub(unsigned n, std::uint32_t v) {
  for (unsigned i = n; i-- > 0;) {
    bits_ = (bits_ << 1) | ((v >> i) & 1u);
    if (++bitCount_ == 8) {
      out_.push_back(static_cast<std::uint8_t>(bits_));
      bits_ = 0;
      bitCount_ = 0;
    }
  }
}

void BitWriter::sb(unsigned n, std::int32_t v) { ub(n, static_cast<std::uint32_t>(v)); }
void BitWriter::fb(unsigned n, double v) { sb(n, static_cast<std::int32_t>(std::lround(v * 65536))); }

unsigned BitWriter::bitsUnsigned(std::uint32_t v) {
  return v == 0 ? 0 : 32 - static_cast<unsigned>(std::countl_zero(v));
}

// Inverting a negative value leaves the bits needed beside the sign: 5 and -8 both take 4 bits, 0
// and -1 take 1.
unsigned BitWriter::bitsSigned(std::int32_t v) {
  std::uint32_t mag = v < 0 ? ~static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  return bitsUnsigned(mag) + 1;
}

namespace {
unsigned widest(std::initializer_list<std::int32_t> vs) {
  unsigned n = 0;
  for (auto v : vs) n = std::max(n, BitWriter::bitsSigned(v));
  return n;
}
std::int32_t fixedBits(double v) { return static_cast<std::int32_t>(std::lround(v * 65536)); }
}  // namespace

void BitWriter::rect(const movie::Rect& r) {
  align();
  // One width serves all four sides; it is stored in 5 bits, so it may not exceed 31.
  unsigned n = widest({r.xmin, r.xmax, r.ymin, r.ymax});
  ub(5, n);
  sb(n, r.xmin);
  sb(n, r.xmax);
  sb(n, r.ymin);
  sb(n, r.ymax);
  align();
}

void BitWriter::matrix(const movie::Matrix& m) {
  align();
  if (m.a != 1 || m.d != 1) {
    ub(1, 1);
    unsigned n = widest({fixedBits(m.a), fixedBits(m.d)});
    ub(5, n);
    fb(n, m.a);
    fb(n, m.d);
  } else {
    ub(1, 0);
  }
  if (m.b != 0 || m.c != 0) {
    ub(1, 1);
    unsigned n = widest({fixedBits(m.b), fixedBits(m.c)});
    ub(5, n);
    fb(n, m.b);
    fb(n, m.c);
  } else {
    ub(1, 0);
  }
  const auto tx = static_cast<std::int32_t>(std::lround(m.tx));
  const auto ty = static_cast<std::int32_t>(std::lround(m.ty));
  // Translation has no presence flag. Width 0 stands for no offset, and the two sb calls then
  // write nothing.
  unsigned n = (tx == 0 && ty == 0) ? 0 : widest({tx, ty});
  ub(5, n);
  sb(n, tx);
  sb(n, ty);
  align();
}

void BitWriter::cxform(const movie::ColorTransform& c, bool withAlpha) {
  align();
  const bool hasMult = c.rm != 256 || c.gm != 256 || c.bm != 256 || (withAlpha && c.am != 256);
  const bool hasAdd = c.ra != 0 || c.ga != 0 || c.ba != 0 || (withAlpha && c.aa != 0);
  unsigned n = 1;
  // An alpha term that will not be written counts as 0 here, so it cannot widen the others. A
  // multiplier of 256 takes 10 bits; the 4-bit width field allows 15.
  if (hasMult) n = std::max(n, widest({c.rm, c.gm, c.bm, withAlpha ? c.am : 0}));
  if (hasAdd) n = std::max(n, widest({c.ra, c.ga, c.ba, withAlpha ? c.aa : 0}));
  ub(1, hasAdd);
  ub(1, hasMult);
  ub(4, n);
  if (hasMult) {
    sb(n, c.rm);
    sb(n, c.gm);
    sb(n, c.bm);
    if (withAlpha) sb(n, c.am);
  }
  if (hasAdd) {
    sb(n, c.ra);
    sb(n, c.ga);
    sb(n, c.ba);
    if (withAlpha) sb(n, c.aa);
  }
  align();
}

void BitWriter::rgb(const movie::Rgba& c) {
  u8(c.r);
  u8(c.g);
  u8(c.b);
}

void BitWriter::rgba(const movie::Rgba& c) {
  rgb(c);
  u8(c.a);
}

std::vector<std::uint8_t>& BitWriter::data() {
  align();
  return out_;
}

std::vector<std::uint8_t> BitWriter::take() {
  align();
  return std::move(out_);
}

std::vector<std::uint8_t> tagRecord(std::uint16_t code, std::span<const std::uint8_t> body, bool forceLong) {
  BitWriter w;
  // A length field of 63 announces the 32-bit length, so the short form ends at 62. Code 9 with 3
  // bytes gives 0x0243.
  if (body.size() < 63 && !forceLong) {
    w.u16(static_cast<std::uint32_t>(code << 6) | static_cast<std::uint32_t>(body.size()));
  } else {
    w.u16(static_cast<std::uint32_t>(code << 6) | 0x3F);
    w.u32(static_cast<std::uint32_t>(body.size()));
  }
  w.bytes(body);
  return w.take();
}

}  // namespace swfgen
