// Setting value conversions, locale-free and saturating.
#include "interface/Setting.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "config/Configuration.h"

namespace {

// The range checks come before the cast, because converting an out-of-range double to int32_t is
// undefined. Examples: 3e9 gives INT32_MAX, -inf gives INT32_MIN, and -2.7 gives -2.
int32_t SaturateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);  // truncates toward zero
}

}  // namespace

// std::to_chars ignores the locale. 64 bytes hold any "%g" form of a float. Examples: 0.1f gives
// "0.1" and 1e7f gives "1e+07".
std::string FormatSettingFloat(float value) {
  char buffer[64];
  // Precision 6 in the general form is exactly printf's "%g".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

bool Setting::GetBool() const {
  switch (type_) {
    case kInt: return int_ != 0;
    case kFloat: return float_ != 0.0f;  // NaN != 0 holds
    // Only the first character is tested, so "0.5" and "007" are false while " 0" is true.
    case kString: return text_ && !text_->empty() && (*text_)[0] != '0';
    default: return false;
  }
}

int32_t Setting::GetInt() const {
  switch (type_) {
    case kInt: return int_;
    case kFloat: return SaturateToInt(float_);
    case kString: return text_ ? config_numbers::ParseInt(*text_) : 0;
    default: return 0;
  }
}

float Setting::GetFloat() const {
  switch (type_) {
    case kInt: return static_cast<float>(int_);
    case kFloat: return float_;
    case kString: return text_ ? static_cast<float>(config_numbers::ParseDouble(*text_)) : 0.0f;
    default: return 0.0f;
  }
}

// Changes the setting: after an int 42, the type stays kString with text "42", and later GetInt
// calls parse that text.
const std::string* Setting::GetString() {
  if (type_ == kInt) {
    text_ = config_numbers::FormatInt(int_);
    type_ = kString;
  } else if (type_ == kFloat) {
    text_ = FormatSettingFloat(float_);
    type_ = kString;
  }
  if (type_ != kString || !text_) return nullptr;
  return &*text_;
}

void Setting::SetIntRaw(int32_t value) {
  // Drops any text so a number never carries a stale string. SetStringRaw, in turn, leaves int_
  // and float_ as they were, and they are ignored while the type is kString.
  text_.reset();
  int_ = value;
  type_ = kInt;
}

void Setting::SetFloatRaw(float value) {
  text_.reset();
  float_ = value;
  type_ = kFloat;
}

void Setting::SetStringRaw(std::string_view text) {
  text_ = std::string(text);
  type_ = kString;
}

void Setting::Clear() { SetIntRaw(0); }

// An unknown type byte reaches the default branches of every getter, giving false, 0 or null.
void Setting::SetTypeRaw(uint8_t type) {
  text_.reset();
  int_ = 0;
  float_ = 0.0f;
  type_ = type;
}
