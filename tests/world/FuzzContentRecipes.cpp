// Feeds arbitrary text to the terrain, sound and music recipe readers (the first byte picks
// one); an accepted recipe renders within its bounds, a refused one says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "MusicRecipe.h"
#include "SoundRecipe.h"
#include "TerrainRecipe.h"

// The first byte only picks the reader and is not passed on as text, so an empty input has nothing
// to choose with and returns at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  // A selector byte with remainder 2 mod 3 (2, 5, 8, ...) picks music; of the rest, even bytes (0,
  // 4, 6, ...) pick terrain and odd ones (1, 3, 7, ...) pick sound.
  if (data[0] % 3 == 2) {
    sounds::MusicRecipe recipe;
    if (sounds::ParseMusicRecipe(text, recipe, error)) {
      // The frame limit is computed in 64 bits, so kMaxMusicSeconds times the recipe's rate cannot
      // overflow before the comparison.
      if (recipe.Frames() < 1 || recipe.Frames() > int64_t{sounds::kMaxMusicSeconds} * recipe.rate ||
          recipe.notes.size() > sounds::kMaxMusicNotes)
        __builtin_trap();
      // Only recipes of at most 20000 frames and 16 notes are rendered, which bounds each run's
      // time; the rendered sample count must then equal Frames().
      if (recipe.Frames() <= 20000 && recipe.notes.size() <= 16 &&
          sounds::RenderMusic(recipe).samples.size() != static_cast<size_t>(recipe.Frames()))
        __builtin_trap();
    } else if (error.empty()) {
      // A refused recipe must leave its reason in error.
      __builtin_trap();
    }
  } else if (data[0] % 2 == 0) {
    terrain::Recipe recipe;
    if (terrain::ParseRecipe(text, recipe, error)) {
      if (recipe.size < 4 || recipe.size > 1024 || recipe.frames < 1 || recipe.frames > 16) __builtin_trap();
      // Only sides up to 32 are rendered; the last frame (frames - 1) must then hold side × side
      // RGB bytes, e.g. 32 × 32 × 3 = 3072.
      if (recipe.size <= 32) {
        const terrain::FramePictures p = terrain::RenderFrame(recipe, recipe.frames - 1);
        if (p.rgb.size() != size_t(recipe.size) * size_t(recipe.size) * 3u) __builtin_trap();
      }
    } else if (error.empty()) {
      __builtin_trap();
    }
  } else {
    sounds::Recipe recipe;
    if (sounds::ParseRecipe(text, recipe, error)) {
      // The expected sample count is rate × lengthMs / 1000 in 64 bits, e.g. 44100 × 200 / 1000 =
      // 8820; only lengths up to 200 ms are rendered.
      if (recipe.lengthMs <= 200 && sounds::Render(recipe).samples.size() !=
                                        size_t(int64_t{recipe.rate} * recipe.lengthMs / 1000))
        __builtin_trap();
    } else if (error.empty()) {
      __builtin_trap();
    }
  }
  return 0;
}
