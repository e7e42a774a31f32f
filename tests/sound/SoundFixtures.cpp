/*
 * Builds Ogg Vorbis test inputs by encoding generated PCM through the content writer, either as a
 * tone or as a fixed noise sequence. A chained stream is made by simply appending one encoded
 * file's bytes to another. Loopback opens openal-soft's loopback device and keeps the attribute
 * list for float stereo at 44,100 Hz, and Render pulls interleaved samples from that device.
 * WindowRms then reduces one channel of such output to an RMS value per window.
 */
#include "SoundFixtures.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <cmath>
#include <cstdlib>

#include "TestSupport.h"

namespace sound_test {

std::vector<uint8_t> ToneOgg(int64_t frames, std::vector<double> amplitudes, int rate, double frequency,
                             int serial) {
  return content::EncodeOggVorbis(content::MakeTone(rate, frames, frequency, amplitudes), 0.2f, serial);
}

std::vector<uint8_t> NoiseOgg(int64_t frames, int rate) {
  content::PcmSound pcm;
  pcm.channels = 1;
  pcm.rate = rate;
  // A fixed seed and a linear congruential step give the same noise on every run.
  uint32_t state = 12345;
  for (int64_t i = 0; i < frames; ++i) {
    state = state * 1103515245u + 12345u;
    // The top 16 bits (0 to 65535) are shifted to -32768..32767 and divided by 4, giving about
    // -8192..8191, a quarter of full scale.
    pcm.samples.push_back(static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 4);
  }
  return content::EncodeOggVorbis(pcm);
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) { testing_support::WriteFile(path, bytes); }

std::vector<uint8_t> Chain(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
  std::vector<uint8_t> out = first;
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

Loopback::Loopback() {
  device = alcLoopbackOpenDeviceSOFT(nullptr);
  // The attribute list ends in 0, as ALC attribute lists do.
  attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                ALC_FREQUENCY, 44100, 0};
}

std::vector<float> Loopback::Render(int frames) const {
  // Two floats per frame match the stereo float format, and Render writes them interleaved.
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  alcRenderSamplesSOFT(device, out.data(), frames);
  return out;
}

std::vector<double> WindowRms(const std::vector<float>& interleaved, int channels, int channel, int windowFrames) {
  std::vector<double> out;
  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  // Only whole windows are measured, so trailing frames are dropped: 1000 frames with windows of
  // 300 give three values, and the last 100 frames are ignored.
  for (size_t first = 0; first + static_cast<size_t>(windowFrames) <= frames; first += static_cast<size_t>(windowFrames)) {
    double sum = 0;
    for (size_t i = first; i < first + static_cast<size_t>(windowFrames); ++i) {
      // Index i * channels + channel picks the chosen channel out of the interleaved frames.
      const double v = interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
      sum += v * v;
    }
    out.push_back(std::sqrt(sum / windowFrames));
  }
  return out;
}

}  // namespace sound_test
