// Number forms: strtol/strtod and "%d"/"%f" results, with 32-bit saturation and no locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "config/Configuration.h"

using namespace config_numbers;

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct IntCase {
  const char* text;
  int32_t expected;
};

// ParseInt reads like base-10 strtol: it skips leading whitespace, takes one optional sign, and
// reads digits up to the first non-digit, giving 0 if there are none. So "0x10" stops at x and
// gives 0. Values outside int32 clamp to its limits; "4294967297" is 2^32 + 1, which plain
// truncation would turn into 1.
TEST(ConfigNumbers, ParseIntFollowsStrtolAndSaturatesAt32Bits) {
  const IntCase cases[] = {
      {"", 0},          {"abc", 0},         {"  42", 42},         {"\t\n\v\f\r 3", 3},
      {"-7x", -7},      {"+5", 5},          {"- 5", 0},           {"+-5", 0},
      {"12 34", 12},    {"0x10", 0},        {"007", 7},           {"1.9", 1},
      {"2147483647", kMax},                 {"2147483648", kMax}, {"-2147483648", kMin},
      {"-2147483649", kMin},                {"99999999999999999999999999", kMax},
      {"-99999999999999999999999999", kMin},
      {"4294967297", kMax},  // would wrap to 1 without saturation
  };
  for (const IntCase& c : cases) EXPECT_EQ(ParseInt(c.text), c.expected) << '"' << c.text << '"';
}

struct DoubleCase {
  const char* text;
  double expected;  // NaN: expect a NaN
};

// Each text is checked both against the listed value and against strtod itself, including the sign
// of zero. For example, 1e-51 × 1e360 = 1e309 overflows to inf. 1e41 × 1e-400 = 1e-359 is below
// the smallest denormal and becomes 0. "1e" and "1e+" read only the 1.
TEST(ConfigNumbers, ParseDoubleFollowsStrtod) {
  const double inf = std::numeric_limits<double>::infinity();
  const DoubleCase cases[] = {
      {"0.85", 0.85},     {" -1.5e3", -1500.0}, {"+2.5", 2.5},    {"1e", 1.0},     {"1e+", 1.0},
      {"1E2x", 100.0},    {".5", 0.5},          {"5.", 5.0},      {".", 0.0},      {"", 0.0},
      {"abc", 0.0},       {"0,85", 0.0},        {"1.5abc", 1.5},  {"+-1", 0.0},    {"--1", 0.0},
      {"inf", inf},       {"-INFINITY", -inf},  {"infinit", inf}, {"nan", NAN},    {"-nan(12)", NAN},
      {"1e400", inf},     {"-1e400", -inf},     {"1e-400", 0.0},  {"0.0000e99999", 0.0},
      {"0x1p3", 8.0},     {"0X1A", 26.0},       {"0x.8", 0.5},    {"0x", 0.0},     {"0xg", 0.0},
      {"0x-1", 0.0},      {"\t 7", 7.0},        {"1e999999999999999999", inf},
      {"0.000000000000000000000000000000000000000000000000001e360", inf},
      {"100000000000000000000000000000000000000000e-400", 0.0},
  };
  for (const DoubleCase& c : cases) {
    double got = ParseDouble(c.text);
    double libc = std::strtod(c.text, nullptr);  // the tests run in the C locale
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.text;
      EXPECT_TRUE(std::isnan(libc)) << c.text;
    } else {
      EXPECT_EQ(got, c.expected) << '"' << c.text << '"';
      EXPECT_EQ(got, libc) << '"' << c.text << '"';
      EXPECT_EQ(std::signbit(got), std::signbit(libc)) << '"' << c.text << '"';
    }
  }
}

// FormatFloat must equal "%f": six decimals and never an exponent. A float is widened to double
// first, so 0.85f (0.85000002...) rounds to 0.850000, and 1e10f, which is exact, prints all eleven
// digits. FormatInt must equal "%d".
TEST(ConfigNumbers, FormatsAsPrintfDoesInTheCLocale) {
  const double values[] = {0.0,    -0.0,   0.85f, 0.6f,  1.5,      -1.5,      1e10f, 1e30f, -3.4e38f,
                           2.5e9,  4e-7,   -4e-7, 0.5e-6, 0.0000015, 123456.5, 1.0e300, -1.0 / 3.0,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double value : values) {
    char expected[512];
    std::snprintf(expected, sizeof expected, "%f", value);
    EXPECT_EQ(FormatFloat(value), expected);
  }
  EXPECT_EQ(FormatFloat(0.85f), "0.850000");
  EXPECT_EQ(FormatFloat(1e10f), "10000000000.000000");
  for (int32_t value : {0, -1, 7013, kMax, kMin}) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d", static_cast<int>(value));
    EXPECT_EQ(FormatInt(value), expected);
  }
}

struct MsCase {
  float seconds;
  int32_t ms;
};

TEST(ConfigNumbers, SecondsToMsUsesFloatArithmeticAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  const MsCase cases[] = {
      {0.7f, 700},  // 699 in double arithmetic
      {0.0015f, 1},  {2.5f, 2500},   {10.0f, 10000}, {2.0f, 2000}, {-0.7f, -700}, {0.0f, 0},
      {0.0009f, 0},  {-0.0009f, 0},  {inf, kMax},    {-inf, kMin}, {1e30f, kMax}, {-1e30f, kMin},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {2147483.5f, 2147483520},  // the product rounds to the float below 2^31
      {2147483.7f, kMax},        // the product rounds to 2^31
  };
  for (const MsCase& c : cases) EXPECT_EQ(SecondsToMs(c.seconds), c.ms) << c.seconds;
}

// Switches to an installed locale whose decimal point is a comma, if there is one.
bool UseCommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                           "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8", "pt_BR.UTF-8"}) {
    // A locale counts only if setlocale accepts the name and its decimal point really is a comma.
    // If none qualifies, the C locale is restored.
    if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) return true;
  }
  std::setlocale(LC_ALL, "C");
  return false;
}

// Under a comma locale, parsing and printing still use '.', so "0,85" reads as 0. The saved table
// text keeps the point too. The C locale is set again at the end, because later tests expect it.
TEST(ConfigNumbers, IndependentOfACommaLocale) {
  if (!UseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(ParseDouble("0.85"), 0.85);
  EXPECT_EQ(ParseDouble("0,85"), 0.0);
  EXPECT_EQ(FormatFloat(0.85f), "0.850000");
  EXPECT_EQ(FormatFloat(-1234.5), "-1234.500000");
  Configuration table;
  table.SetFloat("EffectsVolume", 0.85f);
  EXPECT_EQ(table.SaveText(), "EffectsVolume=0.850000\r\n");
  EXPECT_FLOAT_EQ(table.GetFloat("EffectsVolume", 0.0f), 0.85f);
  std::setlocale(LC_ALL, "C");
}

}  // namespace
