// Fuzz target: bytes as an Ogg Vorbis sound in memory (CreateSoundFromMemory, format 0), then
// a full decode of what loaded: the whole-buffer decode runs inside the load, a stream is read
// chunk by chunk to its end and once more looping from a point past its end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SoundFixtures.h"
#include "sound/SoundSystem.h"

namespace {

// openal-soft probes no sound server when the null backend is named. The name is set before
// main, while the process has its one thread: the fuzzer's own threads run by the first input,
// and the environment may not change beside a thread that reads it.
[[maybe_unused]] const bool nullSound = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

// A loopback device mixes only when asked, so whole-buffer sounds get real buffers without a
// mixing thread.
sound::SoundSystem& System() {
  static sound::SoundSystem* system = [] {
    auto* made = new sound::SoundSystem;
    sound_test::Loopback loopback;
    if (made->Init(loopback.device, loopback.attributes.data()) != 0) std::abort();
    return made;
  }();
  return *system;
}

}  // namespace

// libvorbisfile 1.3.7 itself loses 8 bytes when it opens some cut chained streams (inside
// ov_open_callbacks, whether or not the open succeeds); nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  System();
  auto sound = sound::CreateSoundFromMemory(std::vector<uint8_t>(data, data + size), sound::kMemoryOggVorbis, 1.0f);
  if (auto* stream = dynamic_cast<sound::StreamingSound*>(sound.get())) {
    int64_t position = 0;
    int loop = 0;
    for (int chunk = 0; chunk < 256 && stream->FillChunk(position, loop) > 0; ++chunk) {
    }
    position = stream->frames + 5;
    loop = 3;
    for (int chunk = 0; chunk < 16 && stream->FillChunk(position, loop) > 0; ++chunk) {
    }
  }
  return 0;
}
