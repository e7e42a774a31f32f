// Terrain recipes: the reader, the tileable value noise and the frame pictures.
#include "TerrainRecipe.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "writers/ImageWriter.h"
#include "writers/RecipeText.h"

namespace terrain {
namespace {

using content::ReadRecipeInt;

// Reads three values of 0..255 each; on failure, out may keep the values read before.
bool ReadColour(std::istringstream& in, std::array<int, 3>& out) {
  for (int& c : out)
    if (!ReadRecipeInt(in, 0, 255, c)) return false;
  return true;
}

// The splitmix64 finaliser applied once, without state: the same input always gives the same
// output, so it hashes a seed and coordinates.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A value in [0, 1) for a lattice point, wrapped so the picture tiles.
double Lattice(uint64_t seed, int x, int y, int cells) {
  // Coordinates wrap into 0..cells-1, including negative ones, so lattice point `cells` equals
  // point 0 and opposite edges match.
  const int wx = ((x % cells) + cells) % cells;
  const int wy = ((y % cells) + cells) % cells;
  // The top 53 bits divided by 2^53 give a value in [0, 1).
  return static_cast<double>(Mix(seed ^ (static_cast<uint64_t>(wy) << 32) ^ static_cast<uint64_t>(wx)) >> 11) /
         9007199254740992.0;
}

// Smooth value noise with `cells` lattice cells across a picture of `size` pixels.
double ValueNoise(uint64_t seed, int px, int py, int size, int cells) {
  // Position measured in lattice cells: at size 64 with 4 cells, pixel 40 sits at 2.5.
  const double fx = static_cast<double>(px) * cells / size;
  const double fy = static_cast<double>(py) * cells / size;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double tx = fx - x0, ty = fy - y0;
  // Smoothstep weights: 0.5 stays 0.5, and the slope is zero at cell borders, so no creases show.
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double a = Lattice(seed, x0, y0, cells), b = Lattice(seed, x0 + 1, y0, cells);
  const double c = Lattice(seed, x0, y0 + 1, cells), d = Lattice(seed, x0 + 1, y0 + 1, cells);
  // Blends the four corner values bilinearly with the smoothed weights, so the result stays in [0,
  // 1).
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Rounds to the nearest integer and clamps to 0..255.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Same reading pattern as the sound recipes: a local recipe that is copied out only after the name
// check.
bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error) {
  Recipe r;
  const auto field = [&r](const std::string& key, std::istringstream& in) {
    bool ok = true;
    int seed = 0;
    if (key == "name") {
      ok = static_cast<bool>(in >> r.name) && r.name.find('/') == std::string::npos;
    } else if (key == "size") {
      ok = ReadRecipeInt(in, 4, 1024, r.size);
    } else if (key == "frames") {
      ok = ReadRecipeInt(in, 1, 16, r.frames);
    } else if (key == "seed") {
      ok = ReadRecipeInt(in, 0, 1 << 30, seed);
      r.seed = static_cast<uint64_t>(seed);
    } else if (key == "colour") {
      ok = ReadColour(in, r.colour);
    } else if (key == "colour2") {
      ok = ReadColour(in, r.colour2);
      r.hasColour2 = true;
    } else if (key == "gradient") {
      ok = ReadColour(in, r.gradient);
      r.hasGradient = true;
    } else if (key == "blotches") {
      ok = ReadRecipeInt(in, 0, 256, r.blotches);
    } else if (key == "grain") {
      ok = ReadRecipeInt(in, 0, 255, r.grain);
    } else if (key == "waves") {
      ok = ReadRecipeInt(in, 0, 255, r.waves);
    } else if (key == "bump") {
      ok = ReadRecipeInt(in, 0, 255, r.bump);
    } else if (key == "specular") {
      ok = ReadRecipeInt(in, 0, 255, r.specular);
    } else if (key == "gloss") {
      ok = ReadRecipeInt(in, 0, 255, r.gloss);
    } else {
      return content::RecipeField::kUnknownKey;
    }
    return content::RecipeValue(ok);
  };
  if (!content::ParseRecipeLines(text, field, error)) return false;
  if (r.name.empty()) {
    error = "the recipe names no texture set";
    return false;
  }
  // Without colour2, colour2 - colour is zero, so blotches leave the colour unchanged.
  if (!r.hasColour2) r.colour2 = r.colour;
  recipe = r;
  return true;
}

// Each channel is colour blended towards colour2 by blotch noise, then optionally faded towards
// gradient by row, plus grain and wave. Blotches use r.seed and stay the same in every frame;
// grain uses a seed per frame.
FramePictures RenderFrame(const Recipe& r, int frame) {
  FramePictures out;
  const int n = r.size;
  const size_t pixels = static_cast<size_t>(n) * static_cast<size_t>(n);
  out.rgb.resize(pixels * 3);
  // Optional pictures are allocated only when their value is nonzero; WritePictures skips the
  // empty ones.
  if (r.bump > 0) out.height.resize(pixels);
  if (r.specular > 0) out.specular.assign(pixels, static_cast<uint8_t>(r.specular));
  if (r.gloss > 0) out.gloss.assign(pixels, static_cast<uint8_t>(r.gloss));
  // A different seed per frame makes the grain change between frames.
  const uint64_t frameSeed = Mix(r.seed + 0x1000 * static_cast<uint64_t>(frame));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x);
      const double blotch = r.blotches > 0 ? ValueNoise(r.seed, x, y, n, r.blotches) : 0.0;
      // Grain uses n/2 cells, about two pixels each, and is shifted to centre on zero: it ranges
      // over plus or minus grain/2.
      const double grain = r.grain > 0 ? (ValueNoise(frameSeed, x, y, n, n / 2) - 0.5) * r.grain : 0.0;
      // Crests along the diagonal, a quarter of their spacing further on each frame.
      const double phase = 2.0 * std::numbers::pi * (static_cast<double>(x + y) * 4.0 / n + frame * 0.25);
      // The fourth power narrows the crests: where the sine is 0, the crest gives 0.0625 of waves.
      // At size 64, crests repeat every 16 steps of x + y.
      const double wave = r.waves > 0 ? std::pow(0.5 + 0.5 * std::sin(phase), 4.0) * r.waves : 0.0;
      // down runs from 0 on the top row to 1 on the bottom row.
      const double down = r.hasGradient ? static_cast<double>(y) / std::max(n - 1, 1) : 0.0;
      for (int c = 0; c < 3; ++c) {
        double v = r.colour[c] + (r.colour2[c] - r.colour[c]) * blotch;
        if (r.hasGradient) v = v + (r.gradient[c] - v) * down;
        out.rgb[at * 3 + static_cast<size_t>(c)] = Byte(v + grain + wave);
      }
      // Height centres on 128; blotches move it by up to plus or minus bump/2, and grain and wave
      // count half.
      if (r.bump > 0) out.height[at] = Byte(128.0 + (blotch - 0.5) * r.bump + grain * 0.5 + wave * 0.5);
    }
  }
  return out;
}

// Renders and writes one frame at a time, so only one frame's pictures are held; the first write
// failure stops the loop and leaves earlier files in place.
bool WritePictures(const Recipe& recipe, const std::string& folder, std::string& error) {
  for (int f = 0; f < recipe.frames; ++f) {
    const FramePictures p = RenderFrame(recipe, f);
    const std::string base = folder + "/" + recipe.name + "-" + std::to_string(f);
    const struct {
      const char* suffix;
      const std::vector<uint8_t>* pixels;
      int channels;
    } files[] = {{"-rgb.png", &p.rgb, 3}, {"-h.png", &p.height, 1}, {"-s.png", &p.specular, 1}, {"-g.png", &p.gloss, 1}};
    for (const auto& file : files) {
      if (file.pixels->empty()) continue;
      if (!content::WritePng(base + file.suffix, recipe.size, recipe.size, file.channels, *file.pixels)) {
        error = "cannot write " + base + file.suffix;
        return false;
      }
    }
  }
  return true;
}

}  // namespace terrain
