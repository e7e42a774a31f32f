// Music recipes: the reader and the sample renderer.
#include "MusicRecipe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <sstream>

#include "writers/RecipeText.h"

namespace sounds {

using content::ReadRecipeInt;

namespace {

// "A4" -> 440 Hz; false for anything else than a letter, an optional b or s, an octave 0..8.
bool ParseNoteName(std::string_view word, double& frequency) {
  // Semitones above C within one octave, indexed by the letter minus 'A'.
  static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
  if (word.size() < 2 || word.size() > 3 || word[0] < 'A' || word[0] > 'G') return false;
  int semitone = kSemitones[word[0] - 'A'];
  size_t at = 1;
  // A three-letter word must have 'b' or 's' in the middle; anything else there is refused.
  if (word.size() == 3) {
    if (word[1] == 'b') semitone -= 1;
    else if (word[1] == 's') semitone += 1;
    else return false;
    at = 2;
  }
  if (word[at] < '0' || word[at] > '8') return false;
  // Keys count semitones from C of octave -1: A4 gives 12 x 5 + 9 = 69, and each key step
  // multiplies the frequency by 2 to the power 1/12.
  const int key = 12 * (word[at] - '0' + 1) + semitone;  // 69 is A4
  frequency = 440.0 * std::pow(2.0, (key - 69) / 12.0);
  return true;
}

// One word of a notes line: NOTE[+NOTE...]:STEPS or -:STEPS.
bool ParseNoteWord(std::string_view word, int maxSteps, std::vector<double>& frequencies, int& steps) {
  const size_t colon = word.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view count = word.substr(colon + 1);
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), steps);
  // The step count must be all digits and lie in 1..maxSteps before any note name is looked at.
  if (ec != std::errc() || end != count.data() + count.size() || steps < 1 || steps > maxSteps) return false;
  frequencies.clear();
  std::string_view chord = word.substr(0, colon);
  // A rest leaves frequencies empty, so the caller adds no note but still advances by the steps.
  if (chord == "-") return true;
  // Splits the chord at each '+'. An empty part, as in "A4+:2", fails in ParseNoteName.
  while (true) {
    const size_t plus = chord.find('+');
    double frequency = 0.0;
    if (!ParseNoteName(chord.substr(0, plus), frequency)) return false;
    frequencies.push_back(frequency);
    if (plus == std::string_view::npos) return true;
    chord.remove_prefix(plus + 1);
  }
}

}  // namespace

bool ParseMusicRecipe(std::string_view text, MusicRecipe& recipe, std::string& error) {
  MusicRecipe r;
  bool notesSeen = false;
  // Called once per key line with the rest of the line in `in`. It fills the local r, which is
  // copied to recipe only after every check passes, so a failed parse leaves recipe unchanged.
  const auto field = [&](const std::string& key, std::istringstream& in) {
    bool ok = true;
    // The loop's length is fixed once notes are placed in it.
    const bool timing = key == "rate" || key == "tempo" || key == "steps";
    // Notes already parsed had their steps checked against, and wrapped by, the current steps, so
    // a later timing change is refused.
    if (timing && notesSeen) return content::RecipeValue(false);
    if (key == "name") {
      ok = static_cast<bool>(in >> r.name) && r.name.find('/') == std::string::npos;
    } else if (key == "rate") {
      ok = ReadRecipeInt(in, 8000, 48000, r.rate);
    } else if (key == "tempo") {
      ok = ReadRecipeInt(in, 30, 600, r.tempo);
    } else if (key == "steps") {
      ok = ReadRecipeInt(in, 1, 4096, r.steps);
    } else if (key == "echo") {
      ok = ReadRecipeInt(in, 1, 5000, r.echoMs) && ReadRecipeInt(in, 0, 90, r.echoPercent);
    } else if (key == "volume") {
      ok = ReadRecipeInt(in, 1, 100, r.volume);
    } else if (key == "instrument") {
      // An instrument line fails if any of its eight numbers is missing or out of range, if eight
      // instruments exist already, or if its name repeats.
      MusicInstrument made;
      ok = static_cast<bool>(in >> made.name) && ReadRecipeInt(in, 1, 8, made.partials) &&
           ReadRecipeInt(in, 0, 100, made.bright) && ReadRecipeInt(in, 0, 10000, made.attackMs) &&
           ReadRecipeInt(in, 1, 60000, made.decayMs) && ReadRecipeInt(in, 1, 10000, made.releaseMs) &&
           ReadRecipeInt(in, 0, 100, made.detuneCents) && ReadRecipeInt(in, 0, 100, made.loudness) &&
           r.instruments.size() < kMaxMusicInstruments &&
           std::none_of(r.instruments.begin(), r.instruments.end(),
                        [&](const MusicInstrument& i) { return i.name == made.name; });
      if (ok) r.instruments.push_back(made);
    } else if (key == "notes") {
      notesSeen = true;
      std::string name;
      int step = 0;
      // The start step must lie in 0..steps-1, and the instrument must be declared on an earlier
      // line.
      ok = static_cast<bool>(in >> name) && ReadRecipeInt(in, 0, r.steps - 1, step);
      const auto found = std::find_if(r.instruments.begin(), r.instruments.end(),
                                      [&](const MusicInstrument& i) { return i.name == name; });
      ok = ok && found != r.instruments.end();
      std::string word;
      std::vector<double> chord;
      while (ok && in >> word) {
        int length = 0;
        ok = ParseNoteWord(word, r.steps, chord, length);
        // A chord adds one note per frequency, all at the same step and length; passing
        // kMaxMusicNotes fails the line. Stepping wraps: with 16 steps, a word at step 14 lasting
        // 4 steps puts the next word at step 2.
        for (size_t i = 0; ok && i < chord.size(); ++i) {
          ok = r.notes.size() < kMaxMusicNotes;
          if (ok)
            r.notes.push_back({static_cast<size_t>(found - r.instruments.begin()), step, length, chord[i]});
        }
        // Notes past the loop's end wrap to its start.
        step = (step + length) % r.steps;
      }
    } else {
      return content::RecipeField::kUnknownKey;
    }
    return content::RecipeValue(ok);
  };
  if (!content::ParseRecipeLines(text, field, error)) return false;
  if (r.name.empty()) {
    error = "the recipe names no music";
    return false;
  }
  // With 16 steps at tempo 120 and rate 22050, Frames() is 16 x 60 x 22050 / 120 = 176400, which
  // is eight seconds.
  if (r.Frames() < 1 || r.Frames() > int64_t{kMaxMusicSeconds} * r.rate) {
    error = "the loop is not between one sample and " + std::to_string(kMaxMusicSeconds) + " seconds long";
    return false;
  }
  recipe = r;
  return true;
}

// Adds every note into a buffer one loop long and runs the echo around the loop. The mix is then
// scaled so its peak reaches the volume percentage of full scale.
content::PcmSound RenderMusic(const MusicRecipe& r) {
  const int64_t frames = r.Frames();
  std::vector<double> mix(static_cast<size_t>(std::max<int64_t>(frames, 0)), 0.0);
  // Step boundaries round down in proportion, so together the steps cover every frame: step
  // `steps` maps to exactly `frames`.
  const auto stepFrame = [&](int64_t step) { return step * frames / r.steps; };
  const double rate = r.rate;
  for (const MusicNote& note : r.notes) {
    const MusicInstrument& sound = r.instruments[note.instrument];
    const int64_t start = stepFrame(note.startStep);
    // held is the note's length in frames; a note that runs past the loop's end is folded to the
    // start by the index wrap below.
    const int64_t held = stepFrame(int64_t{note.startStep} + note.lengthSteps) - start;
    // Four release times leave under 2 % of the level; a note never overlaps itself.
    const int64_t length = std::min(frames, held + int64_t{sound.releaseMs} * 4 * r.rate / 1000);
    double partialSum = 0.0;
    // partialSum normalises one voice's partials to sum to 1: with bright 50 and 3 partials it is
    // 1 + 0.5 + 0.25 = 1.75.
    for (int k = 0; k < sound.partials; ++k) partialSum += std::pow(sound.bright / 100.0, k);
    // Two voices, DETUNE cents apart around the note, each partial a rotating phasor.
    struct Partial {
      double c, s, stepC, stepS, amplitude;
    };
    std::vector<Partial> partials;
    for (int voice = 0; voice < 2; ++voice) {
      const double cents = (voice == 0 ? -0.5 : 0.5) * sound.detuneCents;
      const double base = note.frequency * std::pow(2.0, cents / 1200.0);
      for (int k = 0; k < sound.partials; ++k) {
        const double frequency = base * (k + 1);
        // Partials at or above half the rate cannot be represented and are dropped; higher ones
        // only climb, so the loop stops.
        if (frequency >= rate / 2) break;
        const double turn = 2.0 * std::numbers::pi * frequency / rate;
        // Each partial starts at phase 0 (c 1, s 0) and is rotated by one frame's angle per
        // sample, so no sine is computed per sample.
        partials.push_back({1.0, 0.0, std::cos(turn), std::sin(turn),
                            std::pow(sound.bright / 100.0, k) / partialSum * 0.5 * sound.loudness / 100.0});
      }
    }
    const double attackFrames = sound.attackMs * rate / 1000.0;
    // Per-frame factors that make the level fall to 1/e after decayMs (or releaseMs) milliseconds
    // of frames.
    const double decayPerFrame = std::exp(-1000.0 / (sound.decayMs * rate));
    const double releasePerFrame = std::exp(-1000.0 / (sound.releaseMs * rate));
    double level = 1.0;
    for (int64_t i = 0; i < length; ++i) {
      // The level rises linearly from 0 to 1 over attackFrames; with zero attack a note starts at
      // full level.
      const double attack = attackFrames > 0 ? std::min(1.0, static_cast<double>(i) / attackFrames) : 1.0;
      double value = 0.0;
      for (Partial& p : partials) {
        value += p.s * p.amplitude;
        // Rotates (c, s) by the step angle; the new c is kept aside because the update of s needs
        // the old c.
        const double c = p.c * p.stepC - p.s * p.stepS;
        p.s = p.s * p.stepC + p.c * p.stepS;
        p.c = c;
      }
      // Wrapping by frames lays whatever sounds past the loop's end onto its start.
      mix[static_cast<size_t>((start + i) % frames)] += value * attack * level;
      // While held, the level falls at the decay rate, and after that at the release rate; the
      // attack ramp multiplies on top.
      level *= i < held ? decayPerFrame : releasePerFrame;
    }
  }
  // The echo goes round the loop: a few turns bring its tail back to the start.
  const int64_t delay = int64_t{r.echoMs} * r.rate / 1000;
  // Each turn rebuilds mix as the dry signal plus feedback times the mix one delay earlier around
  // the loop, so echoes of echoes build up over the four turns.
  if (r.echoPercent > 0 && delay > 0 && frames > 0) {
    const std::vector<double> dry = mix;
    const double feedback = r.echoPercent / 100.0;
    for (int turn = 0; turn < 4; ++turn)
      for (int64_t n = 0; n < frames; ++n)
        mix[static_cast<size_t>(n)] =
            dry[static_cast<size_t>(n)] + feedback * mix[static_cast<size_t>(((n - delay) % frames + frames) % frames)];
  }
  double peak = 0.0;
  for (double v : mix) peak = std::max(peak, std::abs(v));
  // The loudest sample becomes volume percent of 32767; a silent mix gets scale 0 and all-zero
  // samples.
  const double scale = peak > 0.0 ? r.volume / 100.0 * 32767.0 / peak : 0.0;
  content::PcmSound pcm;
  pcm.channels = 1;
  pcm.rate = r.rate;
  pcm.samples.resize(mix.size());
  for (size_t i = 0; i < mix.size(); ++i)
    pcm.samples[i] = static_cast<int16_t>(std::clamp(std::lround(mix[i] * scale), -32767L, 32767L));
  return pcm;
}

}  // namespace sounds
