// vorlen-make-terrain OUTPUT-FOLDER RECIPE...: renders the tile texture sets (and the sky)
// that the recipes describe into the folder, as "<name>-<frame>-rgb.png" and the optional
// "-h", "-s" and "-g" pictures.
#include <cstdio>
#include <string>

#include "TerrainRecipe.h"
#include "sys/Files.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vorlen-make-terrain OUTPUT-FOLDER RECIPE...\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!sys::MakeDirectories(folder)) {
    std::fprintf(stderr, "vorlen-make-terrain: cannot make %s\n", folder.c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    std::string text, error;
    terrain::Recipe recipe;
    if (!sys::ReadWholeFile(argv[i], text)) {
      std::fprintf(stderr, "vorlen-make-terrain: cannot read %s\n", argv[i]);
      return 1;
    }
    if (!terrain::ParseRecipe(text, recipe, error) || !terrain::WritePictures(recipe, folder, error)) {
      std::fprintf(stderr, "vorlen-make-terrain: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
  }
  return 0;
}
