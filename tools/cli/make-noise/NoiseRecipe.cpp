// Noise recipes.
#include "NoiseRecipe.h"

#include <charconv>

namespace noise {
namespace {

// An all-blank line becomes an empty view; otherwise spaces, tabs and carriage returns are cut
// from both ends, so CRLF text reads like LF text.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Adds a fixed odd constant to the caller's state and scrambles the sum, so repeated calls from
// one seed give a new number each time.
uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

// recipe is reset before parsing, so after a failure it may hold values from earlier lines; a
// repeated key overwrites the earlier value.
bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error) {
  recipe = Recipe{};
  bool hasWidth = false, hasHeight = false, hasSeed = false;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without '\n' is taken whole and empties text, which ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty()) continue;
    const auto space = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view{} : Trim(line.substr(space));
    uint64_t number = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
    // The value must be digits to its end: "12x" stops ptr short and fails, a key with no value
    // fails, and a leading sign is not accepted.
    const bool numberOk = !value.empty() && result.ec == std::errc() && result.ptr == value.data() + value.size();
    // Keeping sizes in 1..kMaxSide lets the casts to int below be exact; a seed only has to be a
    // number.
    const bool sizeOk = numberOk && number >= 1 && number <= uint64_t(kMaxSide);
    if (key == "width" && sizeOk) {
      recipe.width = static_cast<int>(number);
      hasWidth = true;
    } else if (key == "height" && sizeOk) {
      recipe.height = static_cast<int>(number);
      hasHeight = true;
    } else if (key == "seed" && numberOk) {
      recipe.seed = number;
      hasSeed = true;
    } else {
      // The first unknown key, bad number or out-of-range size stops the parse, and the message
      // names that line.
      error = "line " + std::to_string(lineNumber) + ": expected width or height 1.." + std::to_string(kMaxSide) +
              ", or seed, and a number";
      return false;
    }
  }
  if (!hasWidth || !hasHeight || !hasSeed) {
    error = "needs width, height and seed";
    return false;
  }
  return true;
}

std::vector<uint8_t> MakeNoise(const Recipe& recipe) {
  std::vector<uint8_t> pixels(size_t(recipe.width) * size_t(recipe.height) * 3u);
  uint64_t state = recipe.seed;
  // Each byte takes the top 8 bits of one SplitMix64 result, filling R, G, B of each pixel in row
  // order.
  for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(SplitMix64(state) >> 56);
  return pixels;
}

}  // namespace noise
