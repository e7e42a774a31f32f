// Writes the seed corpus of the sound fuzz target: small Ogg Vorbis sounds of every channel
// count, silence, a chained stream, and cut and damaged forms of them.
#include <cstdio>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TestSupport.h"

using testing_support::PutSeed;

int main(int argc, char** argv) {
  // With anything but a single folder argument, the program prints usage and exits 2, which keeps
  // this apart from exit 1, meaning a write failed.
  if (argc != 2) {
    std::fprintf(stderr, "usage: sound_seed_corpus <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  using sound_test::ToneOgg;
  const std::vector<uint8_t> mono = ToneOgg(3000, {0.5}, 22050);
  // Results are combined with &= so that every seed is still written after one fails; the exit
  // code is 1 if any write failed.
  bool ok = true;
  ok &= PutSeed(folder, "mono.ogg", mono);
  ok &= PutSeed(folder, "stereo.ogg", ToneOgg(3000, {0.5, 0.2}, 22050));
  ok &= PutSeed(folder, "three.ogg", ToneOgg(1000, {0.5, 0.2, 0.1}, 22050));
  ok &= PutSeed(folder, "quad.ogg", ToneOgg(1000, {0.5, 0.2, 0.1, 0.3}, 22050));
  ok &= PutSeed(folder, "six.ogg", ToneOgg(1000, std::vector<double>(6, 0.2), 22050));
  ok &= PutSeed(folder, "silence.ogg", ToneOgg(2000, {0.0}, 8000));
  ok &= PutSeed(folder, "empty.ogg", ToneOgg(0, {0.5}, 8000));
  // The second stream gets serial 99, so the chained file holds two streams with differing
  // serials, the first mono and the second stereo.
  ok &= PutSeed(folder, "chained.ogg",
            sound_test::Chain(mono, ToneOgg(1000, {0.5, 0.5}, 22050, 440.0, 99)));
  ok &= PutSeed(folder, "cut-2000.ogg", std::vector<uint8_t>(mono.begin(), mono.begin() + 2000));
  ok &= PutSeed(folder, "cut-half.ogg", std::vector<uint8_t>(mono.begin(), mono.begin() + static_cast<long>(mono.size() / 2)));
  std::vector<uint8_t> damaged = mono;
  // XOR with 0xA5 on every 97th byte from the middle onward leaves the first half unchanged, so
  // the file still opens as the mono stream while its later data is damaged.
  for (size_t i = damaged.size() / 2; i < damaged.size(); i += 97) damaged[i] ^= 0xA5;
  ok &= PutSeed(folder, "damaged.ogg", damaged);
  return ok ? 0 : 1;
}
