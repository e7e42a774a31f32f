// The arithmetic of actions: the 23 attribute operators, the comparisons, saturation and
// the busy-period formula.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "ActionsFixture.h"

namespace {

using actiontest::FloatBits;

struct OperatorCase {
  const char* name;
  int32_t op;
  int32_t current;
  uint32_t value;
  int32_t expected;
};

sim::OperatorSubject Subject() {
  sim::OperatorSubject s;
  s.hp = 40;
  s.maxHp = 100;
  s.energy = 10;
  s.maxEnergy = 50;
  s.ammo = 6;
  s.maxAmmo = 20;
  s.armor = 2;
  s.maxArmor = 4;
  s.carried = 3;
  s.object = 0x1234;
  return s;
}

class OperatorTable : public testing::TestWithParam<OperatorCase> {};

TEST_P(OperatorTable, GivesTheNewValue) {
  const OperatorCase& c = GetParam();
  EXPECT_EQ(sim::ApplyAttributeOperator(c.op, c.current, c.value, Subject(), 16383), c.expected);
}

const float kTwo = 2.0f;
INSTANTIATE_TEST_SUITE_P(
    AllOperators, OperatorTable,
    testing::Values(
        OperatorCase{"Subtract", 0, 100, FloatBits(kTwo), 98},
        OperatorCase{"SubtractNegativeAdds", 0, 100, FloatBits(-3.0f), 103},
        OperatorCase{"SubtractFromNegative", 0, -5, FloatBits(1.5f), -6},
        OperatorCase{"Or", 1, 0x10, 0x01, 0x11},
        OperatorCase{"And", 2, 0x13, 0x06, 0x02},
        OperatorCase{"Hp", 3, 100, FloatBits(kTwo), 20},
        OperatorCase{"Energy", 4, 100, FloatBits(kTwo), 80},
        OperatorCase{"Ammo", 5, 100, FloatBits(kTwo), 88},
        OperatorCase{"Armor", 6, 100, FloatBits(kTwo), 96},
        OperatorCase{"MissingHp", 7, 100, FloatBits(kTwo), -20},
        OperatorCase{"MissingEnergy", 8, 100, FloatBits(kTwo), 20},
        OperatorCase{"MissingAmmo", 9, 100, FloatBits(kTwo), 72},
        OperatorCase{"MissingArmor", 10, 100, FloatBits(kTwo), 96},
        OperatorCase{"Random", 11, 100, FloatBits(kTwo), 99},
        OperatorCase{"HalfHp", 12, 100, FloatBits(kTwo), -40},
        OperatorCase{"HalfEnergy", 13, 100, FloatBits(kTwo), 40},
        OperatorCase{"HalfAmmo", 14, 100, FloatBits(kTwo), 74},
        OperatorCase{"HalfArmor", 15, 100, FloatBits(kTwo), 94},
        OperatorCase{"ShiftedHp", 16, 100, FloatBits(kTwo), -60},
        OperatorCase{"ShiftedEnergy", 17, 100, FloatBits(kTwo), 10},
        OperatorCase{"ShiftedAmmo", 18, 100, FloatBits(kTwo), 66},
        OperatorCase{"ShiftedArmor", 19, 100, FloatBits(kTwo), 94},
        OperatorCase{"Carried", 20, 100, FloatBits(kTwo), 94},
        OperatorCase{"ObjectNumberAt8", 21, -1, 8, static_cast<int32_t>(0xFF1234FFu)},
        OperatorCase{"ShiftIsMasked", 21, -1, 40, static_cast<int32_t>(0xFF1234FFu)},
        OperatorCase{"HighBitsDropped", 21, -1, 24, static_cast<int32_t>(0x34FFFFFFu)},
        OperatorCase{"Assign", 22, 100, 7, 7},
        OperatorCase{"AssignNegative", 22, 100, static_cast<uint32_t>(-9), -9},
        OperatorCase{"Unknown23", 23, 100, 7, 0},
        OperatorCase{"UnknownNegative", -1, 100, 7, 0},
        OperatorCase{"HugeSaturatesLow", 0, 0, FloatBits(1e30f), INT32_MIN},
        OperatorCase{"HugeSaturatesHigh", 0, 0, FloatBits(-1e30f), INT32_MAX},
        OperatorCase{"MinMinusOne", 0, INT32_MIN, FloatBits(1.0f), INT32_MIN},
        OperatorCase{"NaNGivesZero", 0, 5, FloatBits(std::numeric_limits<float>::quiet_NaN()), 0},
        OperatorCase{"InfinityProduct", 3, 0, FloatBits(std::numeric_limits<float>::infinity()), INT32_MIN}),
    [](const testing::TestParamInfo<OperatorCase>& info) { return std::string(info.param.name); });

struct CompareCase {
  const char* name;
  uint32_t comparison;
  int32_t a;
  uint32_t v;
  bool holds;
};

class ComparisonTable : public testing::TestWithParam<CompareCase> {};

TEST_P(ComparisonTable, Holds) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(sim::CompareValues(c.comparison, c.a, c.v), c.holds);
}

INSTANTIATE_TEST_SUITE_P(
    PlainComparisons, ComparisonTable,
    testing::Values(CompareCase{"Equal", 0, -3, static_cast<uint32_t>(-3), true},
                    CompareCase{"EqualNot", 0, 3, 4, false},
                    CompareCase{"NotEqual", 1, 3, 4, true},
                    CompareCase{"GreaterSigned", 2, 0, static_cast<uint32_t>(-1), true},
                    CompareCase{"GreaterNot", 2, -1, 0, false},
                    CompareCase{"Less", 3, -1, 0, true},
                    CompareCase{"LessEqualValues", 3, 5, 5, false},
                    CompareCase{"AtLeast", 4, 5, 5, true},
                    CompareCase{"AtLeastNot", 4, INT32_MIN, 0, false},
                    CompareCase{"AtMost", 5, 0, 0, true},
                    CompareCase{"AtMostNot", 5, 1, 0, false},
                    CompareCase{"AndSet", 6, 0x12, 0x02, true},
                    CompareCase{"AndSetNot", 6, 0x12, 0x01, false},
                    CompareCase{"AndClear", 7, 0x12, 0x01, true},
                    CompareCase{"AndClearNot", 7, -1, 0x80000000u, false},
                    CompareCase{"ModuloZero", 10, 24, 8, true},
                    CompareCase{"ModuloNegative", 10, -21, 7, true},
                    CompareCase{"ModuloNot", 10, 25, 8, false},
                    CompareCase{"ModuloByZeroNeverHolds", 10, 0, 0, false},
                    CompareCase{"IntMinModuloMinusOne", 10, INT32_MIN, static_cast<uint32_t>(-1), true},
                    CompareCase{"IntMinModuloIntMin", 10, INT32_MIN, 0x80000000u, true},
                    CompareCase{"UnknownComparison", 13, 1, 1, false}),
    [](const testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

TEST(SaturateToInt32, NaNAndOutOfRange) {
  EXPECT_EQ(sim::SaturateToInt32(std::nan("")), 0);
  EXPECT_EQ(sim::SaturateToInt32(1e300), INT32_MAX);
  EXPECT_EQ(sim::SaturateToInt32(-1e300), INT32_MIN);
  EXPECT_EQ(sim::SaturateToInt32(-2.9), -2);
  EXPECT_EQ(sim::SaturateToInt32(2.9), 2);
}

struct DurationCase {
  int32_t base;
  uint32_t speed;
  uint32_t minimum;
  uint32_t expected;
};

class BusyPeriod : public testing::TestWithParam<DurationCase> {};

TEST_P(BusyPeriod, FollowsSpeedAndMinimum) {
  const DurationCase& c = GetParam();
  EXPECT_EQ(sim::ActionDuration(c.base, c.speed, c.minimum), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Formula, BusyPeriod,
                         testing::Values(DurationCase{5, 3, 0, 2}, DurationCase{5, 0, 0, 20},
                                         DurationCase{5, 1, 0, 10}, DurationCase{5, 2, 0, 5},
                                         DurationCase{1, 3, 0, 1}, DurationCase{5, 2, 9, 9},
                                         DurationCase{5, 0, 3, 20}, DurationCase{0, 0, 0, 0},
                                         DurationCase{-5, 2, 0, 0}, DurationCase{1000, 0, 0, 1023},
                                         DurationCase{2, 2, 5000, 1023}));

}  // namespace
