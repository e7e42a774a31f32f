// Setting values read as bool, int, float and text, and the permanent text conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "interface/Setting.h"

namespace {

// Kind chooses the raw setter in Make. NullText sets the text type with no text; OtherType sets a
// type number the reads do not handle.
enum class Kind { Int, Float, Text, NullText, OtherType };

// Each case holds one stored value and the bool, int and float reads expected from it. Only the
// field matching kind is used.
struct ReadCase {
  const char* label;
  Kind kind;
  int32_t intValue;
  float floatValue;
  const char* text;
  bool asBool;
  int32_t asInt;
  float asFloat;
};

Setting Make(const ReadCase& c) {
  Setting s;
  switch (c.kind) {
    case Kind::Int: s.SetIntRaw(c.intValue); break;
    case Kind::Float: s.SetFloatRaw(c.floatValue); break;
    case Kind::Text: s.SetStringRaw(c.text); break;
    case Kind::NullText: s.SetTypeRaw(Setting::kString); break;
    case Kind::OtherType: s.SetTypeRaw(7); break;
  }
  return s;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Float-to-int reads truncate toward zero and saturate at the int32 limits. NaN is true as a bool
// yet 0 as an int. Text reads take a leading number after blanks: "3e9" gives int 3 but float 3e9.
// A text's truth is not its number: "abc" is true with value 0, while "0abc" and "" are false.
const ReadCase kReadCases[] = {
    {"int 0", Kind::Int, 0, 0, nullptr, false, 0, 0.0f},
    {"int -7", Kind::Int, -7, 0, nullptr, true, -7, -7.0f},
    {"float 2.5", Kind::Float, 0, 2.5f, nullptr, true, 2, 2.5f},
    {"float -2.9 truncates toward zero", Kind::Float, 0, -2.9f, nullptr, true, -2, -2.9f},
    {"float 0.4", Kind::Float, 0, 0.4f, nullptr, true, 0, 0.4f},
    {"float 0", Kind::Float, 0, 0.0f, nullptr, false, 0, 0.0f},
    {"float NaN is true, int 0", Kind::Float, 0, kNaN, nullptr, true, 0, kNaN},
    {"float 3e9 saturates", Kind::Float, 0, 3e9f, nullptr, true, kMax, 3e9f},
    {"float -3e9 saturates", Kind::Float, 0, -3e9f, nullptr, true, kMin, -3e9f},
    {"text 0abc", Kind::Text, 0, 0, "0abc", false, 0, 0.0f},
    {"text 12abc", Kind::Text, 0, 0, "12abc", true, 12, 12.0f},
    {"text empty", Kind::Text, 0, 0, "", false, 0, 0.0f},
    {"text blanks and sign", Kind::Text, 0, 0, "  -42", true, -42, -42.0f},
    {"text 3e9 reads 3 as int", Kind::Text, 0, 0, "3e9", true, 3, 3e9f},
    {"text 3000000000 saturates", Kind::Text, 0, 0, "3000000000", true, kMax, 3e9f},
    {"text 2.75 uses a dot in every locale", Kind::Text, 0, 0, "2.75", true, 2, 2.75f},
    {"text abc", Kind::Text, 0, 0, "abc", true, 0, 0.0f},
    {"null text", Kind::NullText, 0, 0, nullptr, false, 0, 0.0f},
    {"other type", Kind::OtherType, 0, 0, nullptr, false, 0, 0.0f},
};

TEST(Setting, ReadsEachTypeInEachForm) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.label);
    const Setting s = Make(c);
    EXPECT_EQ(s.GetBool(), c.asBool);
    EXPECT_EQ(s.GetInt(), c.asInt);
    // NaN never equals itself, so a NaN expectation is checked with isnan rather than
    // EXPECT_FLOAT_EQ.
    if (std::isnan(c.asFloat))
      EXPECT_TRUE(std::isnan(s.GetFloat()));
    else
      EXPECT_FLOAT_EQ(s.GetFloat(), c.asFloat);
  }
}

TEST(Setting, TextOfANumberReplacesTheNumberForGood) {
  struct Case {
    Kind kind;
    int32_t i;
    float f;
    const char* text;
  };
  // Numbers turn into text with up to six significant digits. 1e6 becomes "1e+06", 123456.7 rounds
  // to "123457", and NaN becomes "nan".
  const Case cases[] = {{Kind::Float, 0, 2.5f, "2.5"},      {Kind::Int, -12, 0, "-12"},
                        {Kind::Float, 0, 1e6f, "1e+06"},    {Kind::Float, 0, 0.0001f, "0.0001"},
                        {Kind::Float, 0, 123456.7f, "123457"}, {Kind::Float, 0, kNaN, "nan"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Setting s;
    if (c.kind == Kind::Int)
      s.SetIntRaw(c.i);
    else
      s.SetFloatRaw(c.f);
    const std::string* text = s.GetString();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, c.text);
    // Reading the text replaces the number for good, so the stored type is now text.
    EXPECT_EQ(s.Type(), Setting::kString);
  }
}

TEST(Setting, TextIsNullWithoutOneAndForOtherTypes) {
  Setting none;
  none.SetTypeRaw(Setting::kString);
  EXPECT_EQ(none.GetString(), nullptr);
  Setting other;
  other.SetTypeRaw(9);
  EXPECT_EQ(other.GetString(), nullptr);
  EXPECT_EQ(other.Type(), 9);
}

TEST(Setting, RawSettersAndClearChangeTheType) {
  Setting s;
  s.SetStringRaw("abc");
  // Replacements of the same length and of a longer length must both read back whole.
  s.SetStringRaw("xyz");  // same length
  EXPECT_EQ(*s.GetString(), "xyz");
  s.SetStringRaw("longer text");
  EXPECT_EQ(*s.GetString(), "longer text");
  s.SetIntRaw(5);
  EXPECT_EQ(s.Type(), Setting::kInt);
  EXPECT_EQ(s.GetInt(), 5);
  s.SetStringRaw("9");
  // Clear turns the text "9" into integer 0, whose text form then reads as "0".
  s.Clear();
  EXPECT_EQ(s.Type(), Setting::kInt);
  EXPECT_EQ(s.GetInt(), 0);
  EXPECT_EQ(*s.GetString(), "0");
}

TEST(Setting, NameIsOwnedAndReleased) {
  Setting s;
  EXPECT_FALSE(s.Name().has_value());
  s.SetName("CameraSpeed");
  EXPECT_EQ(*s.Name(), "CameraSpeed");
  s.ReleaseName();
  EXPECT_FALSE(s.Name().has_value());
}

}  // namespace
