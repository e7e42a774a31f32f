// Number forms of configuration.ini, parsed and printed without the C locale: a comma locale
// must neither change how "0.85" reads nor make "%f" print a comma.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "config/Configuration.h"

namespace config_numbers {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

size_t SkipSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

// For a number that is out of the double's range: true when it is too large (strtod gives an
// infinity), false when it is too small (strtod gives zero). `number` is the matched text:
// digits, an optional point and digits, an optional exponent. Hexadecimal digits count four
// bits each and their exponent counts bits; decimal digits and exponents count digits.
bool TooLarge(std::string_view number, bool hex) {
  auto isDigit = hex ? IsHexDigit : IsDecimalDigit;
  const int64_t digitWeight = hex ? 4 : 1;
  const int64_t limit = int64_t{1} << 40;
  size_t i = 0;
  int64_t leadingDigits = 0;      // significant digits before the point
  int64_t zerosAfterPoint = 0;    // zeros after the point before the first significant digit
  bool significant = false;
  while (i < number.size() && isDigit(number[i])) {
    if (significant || number[i] != '0') {
      significant = true;
      if (leadingDigits < limit) ++leadingDigits;
    }
    ++i;
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    while (i < number.size() && isDigit(number[i])) {
      if (!significant) {
        if (number[i] == '0') {
          if (zerosAfterPoint < limit) ++zerosAfterPoint;
        } else {
          significant = true;
        }
      }
      ++i;
    }
  }
  int64_t exponent = 0;
  if (i < number.size() && (hex ? (number[i] == 'p' || number[i] == 'P') : (number[i] == 'e' || number[i] == 'E'))) {
    ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    while (i < number.size() && IsDecimalDigit(number[i])) {
      if (exponent < limit) exponent = exponent * 10 + (number[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  int64_t order = leadingDigits > 0 ? leadingDigits * digitWeight : -zerosAfterPoint * digitWeight;
  return order + exponent > 0;
}

}  // namespace

int32_t ParseInt(std::string_view text) {
  size_t consumed = 0;
  return ParseInt(text, consumed);
}

int32_t ParseInt(std::string_view text, size_t& consumed) {
  consumed = 0;
  size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate the magnitude, held at 2^31 once past it (every 32-bit result is then known).
  const int64_t cap = int64_t{1} << 31;
  int64_t magnitude = 0;
  size_t digitsStart = i;
  while (i < text.size() && IsDecimalDigit(text[i])) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > cap) magnitude = cap;
    ++i;
  }
  if (i > digitsStart) consumed = i;
  if (negative) return static_cast<int32_t>(-magnitude);  // -2^31 at the most
  return magnitude >= cap ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}

double ParseDouble(std::string_view text) {
  size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view rest = text.substr(i);
  // from_chars takes a minus sign of its own, which strtod does not allow after the sign.
  if (rest.empty() || rest[0] == '-' || rest[0] == '+') return 0.0;

  bool hex = rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
  std::string_view number = hex ? rest.substr(2) : rest;
  if (hex && (number.empty() || number[0] == '-' || number[0] == '+')) return negative ? -0.0 : 0.0;

  double value = 0.0;
  auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    std::string_view matched(number.data(), static_cast<size_t>(result.ptr - number.data()));
    value = TooLarge(matched, hex) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    // "0x" without hexadecimal digits reads as the 0 before the x.
    value = 0.0;
  }
  return negative ? -value : value;
}

std::string FormatInt(int32_t value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string FormatFloat(double value) {
  // The largest double printed with six decimals takes 309 digits, a sign, a point and six.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return "0.000000";
  return std::string(buffer, result.ptr);
}

int32_t SecondsToMs(float seconds) {
  // In float arithmetic, as the value is stored: 0.7 s is 700 ms (in double it would be 699).
  float ms = seconds * 1000.0f;
  if (std::isnan(ms)) return 0;
  if (ms >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (ms <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(ms);
}

}  // namespace config_numbers
