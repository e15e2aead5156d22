// The bit-level records: what the writer packs, the reader unpacks, for values at the edges of
// their widths; and reads past the end fail softly.
#include <gtest/gtest.h>

#include "movie/reader.h"
#include "swfgen/bit_writer.h"

namespace {

TEST(Records, RectMatrixAndCxformRoundTrip) {
  // The last rectangle reaches both ends of a signed 31-bit field, -2^30 and 2^30 - 1. That is the
  // widest field a rectangle can state, as its width is held in five bits.
  const movie::Rect rects[] = {
      {0, 0, 0, 0}, {0, 11000, 0, 8000}, {-1, 1, -1, 1}, {-1073741824, 1073741823, 5, -7}};
  // The fractions are whole multiples of 1/65536, the step of 16.16 fixed point, so they survive
  // exactly and can be compared with ==. The smallest used, 0.0000152587890625, is one such step.
  const movie::Matrix matrices[] = {
      {},
      {1, 0, 0, 1, -20, 33},
      {2.5, 0, 0, -0.5, 0, 0},
      {0, 1, -1, 0, 100000, -100000},
      {0.70709228515625, 0.70709228515625, -0.70709228515625, 0.70709228515625, 1, 0},
      {-16383.5, 0.0000152587890625, 0, 1, 0, 0}};
  const movie::ColorTransform cxforms[] = {{},
                                           {128, 256, 256, 256, 0, 0, 0, 0},
                                           {256, 256, 256, 256, -255, 0, 255, 0},
                                           {-512, 511, 0, 300, 10, -10, 0, -255}};
  for (const auto& r : rects) {
    swfgen::BitWriter w;
    w.ub(3, 5);  // leave the writer mid-byte: records start aligned
    w.rect(r);
    // This marker after the record shows that the reader used up exactly as many bits as were
    // written and then realigned to the next byte.
    w.u8(0xAB);
    auto bytes = w.take();
    movie::Reader rd(bytes);
    rd.ub(3);
    EXPECT_EQ(rd.rect(), r);
    EXPECT_EQ(rd.u8(), 0xAB);
    EXPECT_FALSE(rd.failed());
  }
  for (const auto& m : matrices) {
    swfgen::BitWriter w;
    w.matrix(m);
    w.u8(0xCD);
    auto bytes = w.take();
    movie::Reader rd(bytes);
    EXPECT_EQ(rd.matrix(), m);
    EXPECT_EQ(rd.u8(), 0xCD);
    EXPECT_FALSE(rd.failed());
  }
  for (bool alpha : {false, true}) {
    for (auto c : cxforms) {
      // Without alpha the record has no alpha terms, so the reader is expected to return the
      // neutral ones: multiply by 256, which is 1.0, and add 0. The loop variable is a copy, so
      // the second pass still sees the original alpha values.
      if (!alpha) c.am = 256, c.aa = 0;
      swfgen::BitWriter w;
      w.cxform(c, alpha);
      w.u8(0xEF);
      auto bytes = w.take();
      movie::Reader rd(bytes);
      EXPECT_EQ(rd.cxform(alpha), c);
      EXPECT_EQ(rd.u8(), 0xEF);
    }
  }
}

TEST(Reader, ScalarsStringsAndSoftFailure) {
  swfgen::BitWriter w;
  w.encodedU32(0);
  w.encodedU32(127);
  // Seven bits are stored per byte, so 127 is the last value to fit in one and 128 the first to
  // need two.
  w.encodedU32(128);
  w.encodedU32(0xFFFFFFFF);
  w.pushDouble(-1.25);
  w.fixed8(-1.5);
  w.cstring("ab");
  // -16 and 15 are the limits of a signed five-bit field.
  w.sb(5, -16);
  w.sb(5, 15);
  auto bytes = w.take();
  movie::Reader r(bytes);
  EXPECT_EQ(r.encodedU32(), 0u);
  EXPECT_EQ(r.encodedU32(), 127u);
  EXPECT_EQ(r.encodedU32(), 128u);
  EXPECT_EQ(r.encodedU32(), 0xFFFFFFFFu);
  EXPECT_EQ(r.pushDouble(), -1.25);
  EXPECT_EQ(r.fixed8(), -1.5);
  EXPECT_EQ(r.cstring(), "ab");
  EXPECT_EQ(r.sb(5), -16);
  EXPECT_EQ(r.sb(5), 15);
  EXPECT_FALSE(r.failed());
  // A failed read returns zero and sets a flag that can be checked afterwards.
  EXPECT_EQ(r.u32(), 0u);  // past the end
  EXPECT_TRUE(r.failed());

  const std::uint8_t unterminated[] = {'x', 'y'};
  // Each case gets its own reader, so the failure seen comes from that call alone. Short reads
  // still hand back the bytes that were there.
  movie::Reader s(unterminated);
  EXPECT_EQ(s.cstring(), "xy");
  EXPECT_TRUE(s.failed());
  movie::Reader t(unterminated);
  EXPECT_EQ(t.bytes(5).size(), 2u);
  EXPECT_TRUE(t.failed());
  movie::Reader u(unterminated);
  u.ub(40);  // wider than any field: fails instead of shifting out of range
  EXPECT_TRUE(u.failed());
}

}  // namespace
