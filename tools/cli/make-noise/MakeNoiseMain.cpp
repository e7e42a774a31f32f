// vorlen-make-noise RECIPE OUTPUT.png: writes the RGB noise picture of a seeded recipe.
#include <cstdio>
#include <string>

#include "NoiseRecipe.h"
#include "sys/Files.h"
#include "writers/ImageWriter.h"

// Exit code 2 means wrong usage; 1 means a read, parse or write failure; 0 means success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorlen-make-noise RECIPE OUTPUT.png\n");
    return 2;
  }
  std::string text;
  if (!sys::ReadWholeFile(argv[1], text)) {
    std::fprintf(stderr, "vorlen-make-noise: cannot read %s\n", argv[1]);
    return 1;
  }
  noise::Recipe recipe;
  std::string error;
  if (!noise::ParseRecipe(text, recipe, error)) {
    std::fprintf(stderr, "vorlen-make-noise: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // The buffer holds width x height x 3 bytes, which matches the 3 channels passed here, so a 2 x
  // 2 recipe gives 12 bytes.
  if (!content::WritePng(argv[2], recipe.width, recipe.height, 3, noise::MakeNoise(recipe))) {
    std::fprintf(stderr, "vorlen-make-noise: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
