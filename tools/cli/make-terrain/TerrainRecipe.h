// Terrain texture recipes: a readable text ('#' starts a comment) that describes one tile
// texture set or the sky, and the pictures it gives: per animation frame a colour picture,
// and optionally a height map, a specular and a gloss picture ("<name>-<f>-rgb/-h/-s/-g").
//
// Keys: name TEXT; size N (4..1024, square, tileable); frames N (1..16); seed N;
// colour R G B; colour2 R G B (blotches mix towards it); blotches N (cells across the
// picture, 0: none); grain N (per-pixel noise, 0..255); waves N (bright crests that move by
// a quarter of their spacing per frame, 0..255); gradient R G B (the sky: colour at the top
// row fading to this at the bottom); bump N (height-map relief, 0: no "-h" picture);
// specular N, gloss N (constant values, 0: no picture).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terrain {

struct Recipe {
  std::string name;
  int size = 64;
  int frames = 1;
  uint64_t seed = 1;
  std::array<int, 3> colour{128, 128, 128};
  std::array<int, 3> colour2{128, 128, 128};
  bool hasColour2 = false;
  int blotches = 0;
  int grain = 0;
  int waves = 0;
  std::array<int, 3> gradient{0, 0, 0};
  bool hasGradient = false;
  int bump = 0;
  int specular = 0;
  int gloss = 0;
};

// False with a message naming the line on bad input.
bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error);

struct FramePictures {
  std::vector<uint8_t> rgb;     // size x size x 3
  std::vector<uint8_t> height;  // size x size, empty without bump
  std::vector<uint8_t> specular;
  std::vector<uint8_t> gloss;
};

// The pictures of one frame (0-based).
FramePictures RenderFrame(const Recipe& recipe, int frame);

// Writes every frame's pictures as PNG files into `folder`; false with `error`.
bool WritePictures(const Recipe& recipe, const std::string& folder, std::string& error);

}  // namespace terrain
