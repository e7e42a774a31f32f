// Noise recipes: "width N", "height N" and "seed N" lines ('#' starts a comment), and the
// RGB picture a recipe gives (every byte from a splitmix64 sequence that starts at the seed).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace noise {

struct Recipe {
  int width = 0;
  int height = 0;
  uint64_t seed = 0;
};

inline constexpr int kMaxSide = 4096;

// False with a message naming the line on bad input: an unknown key, a missing or bad
// number, sizes outside 1..kMaxSide, no seed.
bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error);

// width x height x 3 bytes.
std::vector<uint8_t> MakeNoise(const Recipe& recipe);

}  // namespace noise
