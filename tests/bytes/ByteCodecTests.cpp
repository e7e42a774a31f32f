// The shared byte reader and writer: round trips, bounds, fixed texts and counted texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"

// The writer calls chain, and every width is stored little-endian: 0x1234 becomes 0x34 then 0x12,
// and 0xDEADBEEF starts with 0xEF at index 3. The widths sum to 33 bytes, and reading them back in
// the same order ends exactly at the end.
TEST(ByteCodec, RoundTripsEveryWidthLittleEndian) {
  ByteWriter w;
  w.U8(0xAB).U16(0x1234).U32(0xDEADBEEF).U64(0x0102030405060708ull).I16(-2).I32(INT32_MIN).F32(0.5f).F64(-1.25);
  const auto& b = w.Bytes();
  ASSERT_EQ(b.size(), 1u + 2 + 4 + 8 + 2 + 4 + 4 + 8);
  EXPECT_EQ(b[1], 0x34);
  EXPECT_EQ(b[2], 0x12);
  EXPECT_EQ(b[3], 0xEF);
  ByteReader r(b);
  EXPECT_EQ(r.U8(), 0xAB);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.U32(), 0xDEADBEEFu);
  EXPECT_EQ(r.U64(), 0x0102030405060708ull);
  EXPECT_EQ(r.I16(), -2);
  EXPECT_EQ(r.I32(), INT32_MIN);
  EXPECT_EQ(r.F32(), 0.5f);
  EXPECT_EQ(r.F64(), -1.25);
  EXPECT_TRUE(r.Ok());
  EXPECT_TRUE(r.AtEnd());
}

// With three bytes, U16 takes two and U32 needs four with one left. That read returns 0, sets
// failure and leaves the position at 2. After a failure, every read returns zero or empty, even
// when bytes remain.
TEST(ByteCodec, ReadPastEndFailsStickyAndConsumesNothing) {
  uint8_t three[3] = {1, 2, 3};
  ByteReader r(three, 3);
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.Position(), 2u);
  EXPECT_EQ(r.U8(), 0);  // sticky: even the byte that is there is not read
  EXPECT_TRUE(r.Take(1).empty());
}

// Skip(SIZE_MAX) at position 4 must fail rather than let position plus length wrap around. Seek to
// exactly the size lands at the end, while one past it fails.
TEST(ByteCodec, HugeLengthsNeverWrap) {
  uint8_t bytes[8] = {};
  ByteReader r(bytes, 8);
  r.Skip(4);
  EXPECT_FALSE(r.Skip(SIZE_MAX));
  ByteReader r2(bytes, 8);
  EXPECT_FALSE(r2.Seek(9));
  ByteReader r3(bytes, 8);
  EXPECT_TRUE(r3.Seek(8));
  EXPECT_TRUE(r3.AtEnd());
}

// FixedText always writes width bytes: a long text is cut to width minus 1 characters plus a zero,
// and a short one is zero-padded. Reading stops at the first zero, or takes the whole field when
// it has no zero.
TEST(ByteCodec, FixedTextIsAlwaysTerminated) {
  ByteWriter w;
  w.FixedText("abcdefgh", 4).FixedText("xy", 4);
  ASSERT_EQ(w.Size(), 8u);
  EXPECT_EQ(w.Bytes()[3], 0);  // cut to width - 1
  ByteReader r(w.Bytes());
  EXPECT_EQ(r.FixedText(4), "abc");
  EXPECT_EQ(r.FixedText(4), "xy");
  uint8_t full[4] = {'w', 'x', 'y', 'z'};  // a field without any zero from a file
  ByteReader r2(full, 4);
  EXPECT_EQ(r2.FixedText(4), "wxyz");
}

// Text8 has a one-byte length and Text16 a two-byte length, so 300 characters need Text16, and 256
// characters make the writer fail. A stated length longer than the bytes left gives "" and fails
// the reader.
TEST(ByteCodec, CountedTexts) {
  ByteWriter w;
  w.Text8("hello").Text16(std::string(300, 'q'));
  ByteReader r(w.Bytes());
  EXPECT_EQ(r.Text8(), "hello");
  EXPECT_EQ(r.Text16(), std::string(300, 'q'));
  EXPECT_TRUE(r.Ok());
  ByteWriter tooLong;
  tooLong.Text8(std::string(256, 'x'));
  EXPECT_FALSE(tooLong.Ok());
  uint8_t cut[3] = {5, 'a', 'b'};  // length says 5, two bytes follow
  ByteReader r2(cut, 3);
  EXPECT_EQ(r2.Text8(), "");
  EXPECT_TRUE(r2.Failed());
}

// Over a caller's 5-byte buffer, U32 fits but U16 would need bytes 4 and 5. It writes nothing, and
// the failure blocks even the 1-byte write after it.
TEST(ByteCodec, FixedBufferNeverOverflows) {
  uint8_t buffer[6] = {9, 9, 9, 9, 9, 9};
  ByteWriter w(buffer, 5);
  w.U32(0x11223344);
  w.U16(0x5566);  // does not fit: nothing written
  EXPECT_FALSE(w.Ok());
  EXPECT_EQ(w.Size(), 4u);
  EXPECT_EQ(buffer[4], 9);
  EXPECT_EQ(buffer[5], 9);
  w.U8(1);  // sticky
  EXPECT_EQ(buffer[4], 9);
}

// A patch succeeds only if offset plus width is within the written size. For example, 3 + 4 = 7
// exceeds 6, and SIZE_MAX must not wrap around to pass.
TEST(ByteCodec, PatchOnlyInsideWrittenBytes) {
  ByteWriter w;
  w.U16(0).U32(0);
  EXPECT_TRUE(w.PatchU16(0, 0xBEEF));
  EXPECT_TRUE(w.PatchU32(2, 7));
  EXPECT_FALSE(w.PatchU32(3, 7));
  EXPECT_FALSE(w.PatchU16(SIZE_MAX, 1));
  ByteReader r(w.Bytes());
  EXPECT_EQ(r.U16(), 0xBEEF);
  EXPECT_EQ(r.U32(), 7u);
}
