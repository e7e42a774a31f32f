// vorlen-make-sounds OUTPUT-FOLDER RECIPE...: renders each recipe's sound into the folder as
// "<name>.ogg" (Ogg Vorbis). A recipe whose file name ends in ".music" is a piece of music
// (MusicRecipe.h), any other a short sound (SoundRecipe.h).
#include <cstdio>
#include <string>
#include <string_view>

#include "MusicRecipe.h"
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
    if (!sys::ReadWholeFile(argv[i], text)) {
      std::fprintf(stderr, "vorlen-make-sounds: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string_view source = argv[i];
    const bool music = source.size() > 6 && source.substr(source.size() - 6) == ".music";
    sounds::Recipe recipe;
    sounds::MusicRecipe piece;
    if (music ? !sounds::ParseMusicRecipe(text, piece, error) : !sounds::ParseRecipe(text, recipe, error)) {
      std::fprintf(stderr, "vorlen-make-sounds: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    const std::string path = folder + "/" + (music ? piece.name : recipe.name) + ".ogg";
    if (!content::SaveOggVorbis(path, music ? sounds::RenderMusic(piece) : sounds::Render(recipe))) {
      std::fprintf(stderr, "vorlen-make-sounds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
