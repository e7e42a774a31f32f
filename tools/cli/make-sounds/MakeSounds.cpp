// vorlen-make-sounds OUTPUT-FOLDER RECIPE...: renders each recipe's sound into the folder as
// "<name>.ogg" (Ogg Vorbis).
#include <cstdio>
#include <string>

#include "SoundRecipe.h"
#include "sys/Files.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vorlen-make-sounds OUTPUT-FOLDER RECIPE...\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!sys::MakeDirectories(folder)) {
    std::fprintf(stderr, "vorlen-make-sounds: cannot make %s\n", folder.c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    std::string text, error;
    sounds::Recipe recipe;
    if (!sys::ReadWholeFile(argv[i], text)) {
      std::fprintf(stderr, "vorlen-make-sounds: cannot read %s\n", argv[i]);
      return 1;
    }
    if (!sounds::ParseRecipe(text, recipe, error)) {
      std::fprintf(stderr, "vorlen-make-sounds: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    const std::string path = folder + "/" + recipe.name + ".ogg";
    if (!content::SaveOggVorbis(path, sounds::Render(recipe))) {
      std::fprintf(stderr, "vorlen-make-sounds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
