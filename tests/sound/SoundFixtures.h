// Sound test helpers: Ogg Vorbis fixtures from the content writer, openal-soft devices picked
// by the test's environment, and RMS over windows of rendered samples.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "writers/OggVorbisWriter.h"

namespace sound_test {

// A 440 Hz tone (or silence with amplitude 0) of `frames` frames, one amplitude per channel.
std::vector<uint8_t> ToneOgg(int64_t frames, std::vector<double> amplitudes, int rate = 44100,
                             double frequency = 440.0, int serial = content::kOggVorbisSerial);
// Mono noise (a fixed pseudo-random sequence): it needs many bytes, so many pages.
std::vector<uint8_t> NoiseOgg(int64_t frames, int rate = 44100);
// Writes bytes to a file.
void Save(const std::string& path, const std::vector<uint8_t>& bytes);
// Two Ogg Vorbis streams one after the other (serials differing): a chained stream.
std::vector<uint8_t> Chain(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);

// openal-soft's loopback device rendering float stereo at 44,100 Hz, for sample-exact checks.
struct Loopback {
  ALCdevice* device = nullptr;
  std::vector<ALCint> attributes;
  Loopback();
  // Renders `frames` stereo frames.
  std::vector<float> Render(int frames) const;
};

// RMS of one channel over consecutive windows of `windowFrames` frames.
std::vector<double> WindowRms(const std::vector<float>& interleaved, int channels, int channel,
                              int windowFrames);

}  // namespace sound_test
