// Feeds arbitrary text to the noise recipe reader; an accepted recipe must stay in bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "NoiseRecipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  noise::Recipe recipe;
  std::string error;
  if (noise::ParseRecipe({reinterpret_cast<const char*>(data), size}, recipe, error)) {
    if (recipe.width < 1 || recipe.width > noise::kMaxSide || recipe.height < 1 || recipe.height > noise::kMaxSide)
      __builtin_trap();
    if (recipe.width <= 64 && recipe.height <= 64 &&
        noise::MakeNoise(recipe).size() != size_t(recipe.width) * size_t(recipe.height) * 3u)
      __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
