// vorlen-make-noise RECIPE OUTPUT.png: writes an RGB noise picture from a seeded recipe
// ("width N", "height N", "seed N" lines; '#' starts a comment).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "writers/ImageWriter.h"

namespace {

uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorlen-make-noise RECIPE OUTPUT.png\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "vorlen-make-noise: cannot read %s\n", argv[1]);
    return 1;
  }
  long long width = 0, height = 0;
  unsigned long long seed = 0;
  bool hasSeed = false;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    bool ok = false;
    if (key == "width") ok = static_cast<bool>(words >> width);
    if (key == "height") ok = static_cast<bool>(words >> height);
    if (key == "seed") ok = hasSeed = static_cast<bool>(words >> seed);
    if (!ok) {
      std::fprintf(stderr, "vorlen-make-noise: %s:%d: expected width, height or seed and a number\n", argv[1],
                   lineNumber);
      return 1;
    }
  }
  if (width < 1 || height < 1 || width > 4096 || height > 4096 || !hasSeed) {
    std::fprintf(stderr, "vorlen-make-noise: %s: needs width and height 1..4096 and a seed\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 3));
  uint64_t state = seed;
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(SplitMix64(state) >> 56);
  if (!content::WritePng(argv[2], static_cast<int>(width), static_cast<int>(height), 3, pixels)) {
    std::fprintf(stderr, "vorlen-make-noise: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
