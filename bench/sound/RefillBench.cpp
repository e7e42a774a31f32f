// A streaming refill's work, one chunk decoded from the voice's position and uploaded into an
// OpenAL buffer (null backend), beside a bare ov_read loop over the same bytes.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <cstring>

#include "sound/SoundSystem.h"
#include "writers/OggVorbisWriter.h"

namespace {

// openal-soft's null backend unless the environment names another; set before main, while the
// process has its one thread (the environment may not change beside a thread that reads it).
[[maybe_unused]] const bool nullSound = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

// Ten seconds of a stereo chord at 44,100 Hz.
const std::vector<uint8_t>& Bytes() {
  static const std::vector<uint8_t> bytes = [] {
    content::PcmSound a = content::MakeTone(44100, 441000, 440.0, {0.3, 0.2});
    const content::PcmSound b = content::MakeTone(44100, 441000, 660.0, {0.2, 0.3});
    for (size_t i = 0; i < a.samples.size(); ++i) a.samples[i] = static_cast<int16_t>(a.samples[i] + b.samples[i]);
    return content::EncodeOggVorbis(a);
  }();
  return bytes;
}

sound::SoundSystem& System() {
  static sound::SoundSystem* system = [] {
    auto* made = new sound::SoundSystem;
    if (made->Init() != 0) std::abort();
    return made;
  }();
  return *system;
}

void BM_RefillChunkDecodeAndUpload(benchmark::State& state) {
  System();
  auto sound = sound::CreateSoundFromMemory(Bytes(), sound::kMemoryOggVorbis, 1.0f);
  auto* stream = dynamic_cast<sound::StreamingSound*>(sound.get());
  if (stream == nullptr) {
    state.SkipWithError("no stream");
    return;
  }
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  int64_t position = 0;
  int loop = -1;
  size_t bytes = 0;
  for (auto _ : state) {
    const size_t got = stream->FillChunk(position, loop);
    alBufferData(buffer, stream->format, stream->chunk.data(), static_cast<ALsizei>(got),
                 static_cast<ALsizei>(stream->rate));
    bytes += got;
  }
  alDeleteBuffers(1, &buffer);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RefillChunkDecodeAndUpload)->Unit(benchmark::kMicrosecond);

// The baseline: ov_read into a chunk of the same size, restarting at the end.
struct Memory {
  const std::vector<uint8_t>* data;
  size_t position = 0;
};
size_t Read(void* out, size_t size, size_t count, void* source) {
  auto* memory = static_cast<Memory*>(source);
  const size_t items = std::min(count, (memory->data->size() - memory->position) / size);
  std::memcpy(out, memory->data->data() + memory->position, items * size);
  memory->position += items * size;
  return items;
}
int Seek(void* source, ogg_int64_t offset, int whence) {
  auto* memory = static_cast<Memory*>(source);
  const auto size = static_cast<ogg_int64_t>(memory->data->size());
  ogg_int64_t base = whence == SEEK_CUR ? static_cast<ogg_int64_t>(memory->position) : whence == SEEK_END ? size : 0;
  memory->position = static_cast<size_t>(std::clamp<ogg_int64_t>(base + offset, 0, size));
  return 0;
}
long Tell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->position); }

void BM_BareOvReadChunk(benchmark::State& state) {
  Memory memory{&Bytes()};
  OggVorbis_File file;
  if (ov_open_callbacks(&memory, &file, nullptr, 0, ov_callbacks{Read, Seek, nullptr, Tell}) != 0) {
    state.SkipWithError("no stream");
    return;
  }
  std::vector<char> chunk(88200);
  size_t bytes = 0;
  for (auto _ : state) {
    size_t filled = 0;
    while (filled < chunk.size()) {
      int link = 0;
      const long got = ov_read(&file, chunk.data() + filled, static_cast<int>(chunk.size() - filled), 0, 2, 1, &link);
      if (got <= 0) {
        ov_raw_seek(&file, 0);
        continue;
      }
      filled += static_cast<size_t>(got);
    }
    benchmark::DoNotOptimize(chunk.data());
    bytes += filled;
  }
  ov_clear(&file);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_BareOvReadChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
