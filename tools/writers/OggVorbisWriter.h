// Writer of Ogg Vorbis sounds: 16-bit PCM encoded with libvorbisenc into one logical stream
// with a fixed serial number, so the same samples always give the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

// Interleaved 16-bit samples: frames x channels values.
struct PcmSound {
  int channels = 1;
  int rate = 44100;
  std::vector<int16_t> samples;
  int64_t Frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// The serial number of every stream this writer makes.
constexpr int kOggVorbisSerial = 0x566F726C;

// Encodes at the given VBR quality (-0.1 .. 1.0); another serial only for the later links of a
// chained stream, which need serials of their own. Empty on failure (no channels, a rate
// libvorbisenc refuses, a sample count that is not a whole number of frames). The last page's
// granule position is the frame count, so a decoder reports exactly that many samples.
std::vector<uint8_t> EncodeOggVorbis(const PcmSound& pcm, float quality = 0.2f, int serial = kOggVorbisSerial);

// A sine tone of `frequency` Hz; channel c gets amplitude amplitudes[c] (0..1 of full scale),
// so one channel may hold the tone and another silence.
PcmSound MakeTone(int rate, int64_t frames, double frequency, const std::vector<double>& amplitudes);

// Encodes and writes a sound file. False when encoding or writing fails.
bool SaveOggVorbis(const std::string& path, const PcmSound& pcm, float quality = 0.2f);

}  // namespace content
