// The one 15-bit generator and the flat unit program's random texture built from it.
#include <gtest/gtest.h>

#include "render/UnitEffects2D.h"
#include "sys/Rand15.h"

namespace {

TEST(Rand15, SeededOneGivesTheKnownSequence) {
  // state 1 -> 2745024 -> 3357800067 -> 415139642: bits 16..30 of each.
  sys::Rand15 random(1);
  EXPECT_EQ(random.Next(), 41);
  EXPECT_EQ(random.Next(), 18467);
  EXPECT_EQ(random.Next(), 6334);
  EXPECT_EQ(random.State(), 415139642u);
}

// Seeding with all 32 bits set makes the state wrap past 2^32 on the first step, and each of the
// 100000 draws must still fit in 15 bits.
TEST(Rand15, ValuesStayBelow32768AcrossTheWrap) {
  sys::Rand15 random(0xFFFFFFFFu);
  for (int i = 0; i < 100000; ++i) {
    const int32_t v = random.Next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

// Each texture byte is the low 8 bits of the XOR of two successive draws from a generator seeded
// with 1, so 262144 bytes use 524288 draws; the first byte is 0x29 ^ 0x4823, whose low byte is
// 0x0A, 10.
TEST(Rand15, FlatUnitRandomTextureXorsSuccessivePairs) {
  const std::vector<uint8_t> bytes = render::UnitEffects2D::RandomTextureBytes();
  ASSERT_EQ(bytes.size(), 256u * 256u * 4u);
  EXPECT_EQ(bytes[0], (41 ^ 18467) & 0xFF);
  sys::Rand15 random(1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int32_t a = random.Next();
    const int32_t b = random.Next();
    ASSERT_EQ(bytes[i], static_cast<uint8_t>((a ^ b) & 0xFF)) << i;
  }
}

}  // namespace
