// Music recipes: a readable text ('#' starts a comment) describing one short looping piece of
// mono music (a few instruments of sine partials playing note sequences over a circular echo),
// and its 16-bit samples for the Ogg Vorbis writer.
//
// Keys:
//   name TEXT            the file is "<name>.ogg"
//   rate N               samples per second (8000..48000)
//   tempo N              steps per minute (30..600); every time below counts in steps
//   steps N              length of the loop (1..4096 steps, at most two minutes)
//   echo MS PERCENT      a delay (1..5000 ms) fed back at PERCENT (0..90) of its loudness
//   volume N             the loudest sample, in percent of full scale (1..100)
//   instrument NAME PARTIALS BRIGHT ATTACK DECAY RELEASE DETUNE LOUDNESS
//                        PARTIALS harmonics (1..8), the k-th at BRIGHT/100 to the power k - 1
//                        of the first; ATTACK ms (0..10000) of linear rise; DECAY ms (1..60000)
//                        of exponential fall while held; RELEASE ms (1..10000) of fall after the
//                        note; DETUNE cents (0..100) between the two voices each note plays;
//                        LOUDNESS 0..100
//   notes NAME STEP WORD...
//                        the instrument plays, from step STEP on, one word after the other: a
//                        word is NOTE[+NOTE...]:STEPS (a chord held STEPS steps) or -:STEPS (a rest)
//                        A NOTE is a letter A..G, an optional "b" (flat) or "s" (sharp) and an octave
//                        0..8: "A4" is 440 Hz, "Bb3", "Fs4".
// The piece loops without a seam: what sounds past the loop's end (a late note, its release,
// the echo) is added to the loop's start.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writers/OggVorbisWriter.h"

namespace sounds {

struct MusicInstrument {
  std::string name;
  int partials = 1;
  int bright = 50;
  int attackMs = 10;
  int decayMs = 2000;
  int releaseMs = 300;
  int detuneCents = 0;
  int loudness = 50;
};

struct MusicNote {
  size_t instrument = 0;  // index into the instruments
  int startStep = 0;      // 0 .. steps - 1
  int lengthSteps = 1;    // 1 .. steps
  double frequency = 440.0;
};

struct MusicRecipe {
  std::string name;
  int rate = 22050;
  int tempo = 120;
  int steps = 16;
  int echoMs = 0;
  int echoPercent = 0;
  int volume = 70;
  std::vector<MusicInstrument> instruments;
  std::vector<MusicNote> notes;
  // Frames of the whole loop: steps x 60 / tempo seconds at the rate.
  int64_t Frames() const { return int64_t{steps} * 60 * rate / tempo; }
};

// Limits that keep a recipe's rendering small.
constexpr int kMaxMusicSeconds = 120;
constexpr size_t kMaxMusicInstruments = 8;
constexpr size_t kMaxMusicNotes = 4096;

bool ParseMusicRecipe(std::string_view text, MusicRecipe& recipe, std::string& error);
// The loop's samples (Frames() of them, mono).
content::PcmSound RenderMusic(const MusicRecipe& recipe);

}  // namespace sounds
