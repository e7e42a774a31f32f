// Music recipes: the built music of the menu and the game decodes (libvorbisfile) to its
// length and joins its own start; notes past the loop's end wrap to its start; the reader refuses what it cannot
// play and says on which line.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MusicRecipe.h"

namespace {

// Every frame of a mono Ogg Vorbis file as 16-bit samples; empty when it does not open.
std::vector<int16_t> DecodeMono(const std::string& path, long& rate, int64_t& claimed) {
  OggVorbis_File file;
  std::vector<int16_t> samples;
  if (ov_fopen(path.c_str(), &file) != 0) return samples;
  const vorbis_info* info = ov_info(&file, -1);
  rate = info ? info->rate : 0;
  claimed = ov_pcm_total(&file, -1);
  if (info && info->channels == 1) {
    char buffer[8192];
    int section = 0;
    long got = 0;
    while ((got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) > 0)
      for (long i = 0; i + 1 < got; i += 2)
        samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(buffer[i]) | (buffer[i + 1] << 8)));
  }
  ov_clear(&file);
  return samples;
}

double Rms(const std::vector<int16_t>& samples, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(count)) / 32767.0;
}

TEST(MusicRecipe, TheSkinsMusicDecodesToItsLengthAndJoinsItsStart) {
  // A step is half a second (120 a minute): the menu's 96 steps last 48 seconds, the game's
  // 80 steps 40, each of 22,050 frames.
  const struct {
    const char* file;
    int seconds;
  } cases[] = {{"MenuMusic.ogg", 48}, {"GameMusic.ogg", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(VORLEN_BUILT_SKINS) + "/" + c.file;
    long rate = 0;
    int64_t claimed = 0;
    const std::vector<int16_t> samples = DecodeMono(path, rate, claimed);
    const int64_t frames = int64_t{c.seconds} * 22050;
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(claimed, frames);
    ASSERT_EQ(static_cast<int64_t>(samples.size()), frames);
    // Small enough to ship: a few hundred kilobytes at most.
    EXPECT_LT(std::filesystem::file_size(path), 300u * 1024u);
    // Heard throughout: no silent second, none near full scale.
    for (size_t second = 0; second < static_cast<size_t>(c.seconds); ++second) {
      const double rms = Rms(samples, second * 22050, 22050);
      EXPECT_GT(rms, 0.02) << second;
      EXPECT_LT(rms, 0.5) << second;
    }
    // The loop point: the step from the last frame to the first is no larger than the steps
    // around it, so the loop does not click.
    int maxStep = 0;
    for (size_t i = 1; i < 2000; ++i) maxStep = std::max(maxStep, std::abs(samples[i] - samples[i - 1]));
    for (size_t i = samples.size() - 2000; i < samples.size(); ++i)
      maxStep = std::max(maxStep, std::abs(samples[i] - samples[i - 1]));
    EXPECT_LE(std::abs(samples.front() - samples.back()), maxStep + 64);
  }
}

TEST(MusicRecipe, ANotePastTheLoopsEndSoundsAtItsStart) {
  // Four steps of a quarter second; one note on the last step held for two steps: it sounds
  // in the last quarter and the first, not in the two between.
  sounds::MusicRecipe recipe;
  std::string error;
  ASSERT_TRUE(sounds::ParseMusicRecipe("name t\nrate 8000\ntempo 240\nsteps 4\n"
                                       "instrument sine 1 0 0 60000 1 0 100\nnotes sine 3 A4:2\n",
                                       recipe, error))
      << error;
  ASSERT_EQ(recipe.notes.size(), 1u);
  EXPECT_DOUBLE_EQ(recipe.notes[0].frequency, 440.0);
  const content::PcmSound pcm = sounds::RenderMusic(recipe);
  ASSERT_EQ(pcm.Frames(), 8000);
  const auto rms = [&](size_t quarter) { return Rms(pcm.samples, quarter * 2000 + 100, 1800); };
  EXPECT_GT(rms(3), 0.3);
  EXPECT_GT(rms(0), 0.3);
  EXPECT_LT(rms(1), 0.001);
  EXPECT_LT(rms(2), 0.001);
  // A sine of 440 Hz: 110 rising zero crossings in the quarter second that follows the start.
  int crossings = 0;
  for (size_t i = 1; i < 2000; ++i) crossings += pcm.samples[i - 1] < 0 && pcm.samples[i] >= 0;
  EXPECT_NEAR(crossings, 110, 1);
}

TEST(MusicRecipe, TheReaderRefusesWhatItCannotPlay) {
  const std::string head = "name t\ntempo 120\nsteps 8\ninstrument i 1 0 0 100 100 0 50\n";
  const struct {
    const char* text;
    const char* error;  // empty: accepted
  } cases[] = {
      {"notes i 0 A4:1 Bb3+Fs2:2 -:3 C0:2\n", ""},
      {"notes j 0 A4:1\n", "line 5: bad value for notes"},       // no such instrument
      {"notes i 8 A4:1\n", "line 5: bad value for notes"},       // starts past the loop
      {"notes i 0 H4:1\n", "line 5: bad value for notes"},       // no such note
      {"notes i 0 A9:1\n", "line 5: bad value for notes"},       // no such octave
      {"notes i 0 A4:0\n", "line 5: bad value for notes"},       // no length
      {"notes i 0 A4:9\n", "line 5: bad value for notes"},       // longer than the loop
      {"notes i 0 A4\n", "line 5: bad value for notes"},         // no length
      {"notes i 0 A4+:1\n", "line 5: bad value for notes"},      // an empty chord note
      {"notes i 0 A4:1\nsteps 16\n", "line 6: bad value for steps"},  // the loop is fixed once notes are in
      {"instrument i 1 0 0 100 100 0 50\n", "line 5: bad value for instrument"},  // twice
      {"instrument k 9 0 0 100 100 0 50\n", "line 5: bad value for instrument"},  // too many partials
      {"echo 0 50\n", "line 5: bad value for echo"},
      {"steps 4096\n", "the loop is not between one sample and 120 seconds long"},
      {"tune 1\n", "line 5: unknown key \"tune\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sounds::MusicRecipe recipe;
    std::string error;
    EXPECT_EQ(sounds::ParseMusicRecipe(head + c.text, recipe, error), *c.error == 0);
    EXPECT_EQ(error, c.error);
  }
  sounds::MusicRecipe recipe;
  std::string error;
  EXPECT_FALSE(sounds::ParseMusicRecipe("tempo 120\n", recipe, error));
  EXPECT_EQ(error, "the recipe names no music");
}

}  // namespace
