// Sound recipes: a readable text ('#' starts a comment) describing one short mono sound (a
// tone that glides between two pitches, mixed with seeded noise, under an attack and decay),
// and its 16-bit samples for the Ogg Vorbis writer.
//
// Keys: name TEXT (the file is "<name>.ogg"); rate N (8000..48000); length N (milliseconds,
// 10..10000); pitch N [N] (start and end frequency in Hz, 0..20000); noise N (0..100, the
// share of noise in percent); attack N and decay N (milliseconds); volume N (0..100); seed N.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "writers/OggVorbisWriter.h"

namespace sounds {

struct Recipe {
  std::string name;
  int rate = 22050;
  int lengthMs = 300;
  int pitchStart = 440;
  int pitchEnd = 440;
  int noise = 0;
  int attackMs = 5;
  int decayMs = 200;
  int volume = 60;
  uint64_t seed = 1;
};

bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error);
content::PcmSound Render(const Recipe& recipe);

}  // namespace sounds
