// Sound recipes: the reader and the sample renderer.
#include "SoundRecipe.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "writers/RecipeText.h"

namespace sounds {

using content::ReadRecipeInt;

// Fields fill a local recipe that is copied out only once a name is present, so recipe is
// unchanged on failure; keys not given keep Recipe's defaults.
bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error) {
  Recipe r;
  const auto field = [&r](const std::string& key, std::istringstream& in) {
    bool ok = true;
    int seed = 0;
    if (key == "name") {
      ok = static_cast<bool>(in >> r.name) && r.name.find('/') == std::string::npos;
    } else if (key == "rate") {
      ok = ReadRecipeInt(in, 8000, 48000, r.rate);
    } else if (key == "length") {
      ok = ReadRecipeInt(in, 10, 10000, r.lengthMs);
    } else if (key == "pitch") {
      // One pitch value gives a steady tone. An optional further word sets the end pitch and is
      // range-checked through its own stream.
      ok = ReadRecipeInt(in, 0, 20000, r.pitchStart);
      r.pitchEnd = r.pitchStart;
      std::string more;
      if (ok && (in >> more)) {
        std::istringstream rest(more);
        ok = ReadRecipeInt(rest, 0, 20000, r.pitchEnd);
      }
    } else if (key == "noise") {
      ok = ReadRecipeInt(in, 0, 100, r.noise);
    } else if (key == "attack") {
      ok = ReadRecipeInt(in, 0, 10000, r.attackMs);
    } else if (key == "decay") {
      ok = ReadRecipeInt(in, 1, 10000, r.decayMs);
    } else if (key == "volume") {
      ok = ReadRecipeInt(in, 0, 100, r.volume);
    } else if (key == "seed") {
      // The seed is limited to 0..2^30 and then widened to 64 bits.
      ok = ReadRecipeInt(in, 0, 1 << 30, seed);
      r.seed = static_cast<uint64_t>(seed);
    } else {
      return content::RecipeField::kUnknownKey;
    }
    return content::RecipeValue(ok);
  };
  if (!content::ParseRecipeLines(text, field, error)) return false;
  if (r.name.empty()) {
    error = "the recipe names no sound";
    return false;
  }
  recipe = r;
  return true;
}

content::PcmSound Render(const Recipe& r) {
  content::PcmSound pcm;
  pcm.channels = 1;
  pcm.rate = r.rate;
  // Rounds down: 22050 Hz for 300 ms gives 6615 samples.
  const int64_t frames = int64_t{r.rate} * r.lengthMs / 1000;
  pcm.samples.resize(static_cast<size_t>(frames));
  // Seed 0 gives state 1 rather than 0; an all-zero xorshift state would stay zero for ever.
  uint64_t state = r.seed * 0x9E3779B97F4A7C15ull + 1;
  double phase = 0.0;
  for (int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / r.rate;
    const double along = frames > 1 ? static_cast<double>(i) / static_cast<double>(frames - 1) : 0.0;
    // Phase adds up the current frequency, which glides linearly from pitchStart at the first
    // frame to pitchEnd at the last, so the glide has no jumps.
    phase += 2.0 * std::numbers::pi * (r.pitchStart + (r.pitchEnd - r.pitchStart) * along) / r.rate;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 53 bits divided by 2^52 span [0, 2), and subtracting 1 gives noise in [-1, 1).
    const double noise = static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    const double attack = r.attackMs > 0 ? std::min(1.0, t * 1000.0 / r.attackMs) : 1.0;
    // The linear attack and the exponential decay both run from frame 0; the decay falls by e
    // every decayMs, even during the attack.
    const double envelope = attack * std::exp(-t * 1000.0 / r.decayMs);
    // noise crossfades tone and noise: noise 25 gives 0.75 of the sine plus 0.25 of the noise.
    const double mix = (1.0 - r.noise / 100.0) * std::sin(phase) + (r.noise / 100.0) * noise;
    pcm.samples[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::clamp(mix * envelope * r.volume / 100.0 * 32767.0, -32767.0, 32767.0));
  }
  return pcm;
}

}  // namespace sounds
