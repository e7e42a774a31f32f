// Index: base class; RawSound (whole decode); StreamingSound (open, chunks); factories.
#include "Sound.h"

#include <algorithm>

#include "sys/Files.h"

namespace sound {

namespace {
// Matches the part anywhere in the name, so "a.ogg.bak" counts as ".ogg".
bool NameHas(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }
}  // namespace

// ---- Sound ----

void Sound::StoreFields(int loopValue, float distance, bool isPositional) {
  loop = loopValue;
  referenceDistance = distance;
  positional = isPositional;
  // positional and notPositional are stored as opposites here.
  notPositional = !isPositional;
}

// The base type loads nothing; subclasses override these and return 0 on success.
int Sound::LoadFile(const std::string&, int, float, bool) { return -1; }
int Sound::LoadMemory(std::vector<uint8_t>, int, int, float, bool) { return -1; }

// 0 means no playable format, and callers refuse the sound then; four and six channels use
// extension formats looked up by name.
ALenum FormatForChannels(int channels) {
  switch (channels) {
    case 1: return AL_FORMAT_MONO16;
    case 2: return AL_FORMAT_STEREO16;
    case 4: return alGetEnumValue("AL_FORMAT_QUAD16");
    case 6: return alGetEnumValue("AL_FORMAT_51CHN16");
    default: return 0;
  }
}

bool DecodeWhole(OggStream& stream, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const StreamFormat format = stream.Format();
  // A stream with an unusable channel count or rate is refused before any decoding.
  if (FormatForChannels(format.channels) == 0 || format.rate < 1) return false;
  if (stream.TotalFrames() < 0) return false;
  const size_t frameBytes = static_cast<size_t>(format.channels) * 2;
  // kMaxWholeSoundBytes rounded down to whole frames, so every Read call gets a whole number of
  // frames.
  const size_t cap = kMaxWholeSoundBytes / frameBytes * frameBytes;
  // Grown while decoding, never sized from what the stream claims.
  size_t filled = 0;
  while (filled < cap) {
    // Steps of 8192 frames, which is 32768 bytes for stereo; the last step may be smaller so that
    // cap is not passed.
    const size_t step = std::min(cap - filled, frameBytes * 8192);
    bytes.resize(filled + step);
    const long got = stream.Read(bytes.data() + filled, step);
    if (got < 0) {
      bytes.clear();
      return false;
    }
    filled += static_cast<size_t>(got);
    // A short read means the playable part has ended; a sound that reaches cap is cut off there.
    if (static_cast<size_t>(got) < step) break;
  }
  bytes.resize(filled);
  // A decode that yields no bytes counts as a failure.
  return filled > 0;
}

// ---- RawSound ----

RawSound::~RawSound() { ForgetBuffer(); }

void RawSound::ForgetBuffer() {
  if (buffer != 0) alDeleteBuffers(1, &buffer);
  buffer = 0;
}

int RawSound::MakeBuffer() {
  // A buffer that already exists is reused on a later load.
  if (buffer != 0) return 0;
  // Clears any earlier error so that the check below sees only alGenBuffers.
  alGetError();
  alGenBuffers(1, &buffer);
  const ALenum error = alGetError();
  if (error != AL_NO_ERROR) {
    buffer = 0;
    return error;
  }
  // -1 when no error was raised but no buffer name came back.
  return buffer != 0 ? 0 : -1;
}

int RawSound::UploadWhole(OggStream& stream) {
  std::vector<uint8_t> bytes;
  if (!DecodeWhole(stream, bytes)) return -1;
  const StreamFormat format = stream.Format();
  // Clears earlier errors so that only alBufferData is judged.
  alGetError();
  alBufferData(buffer, FormatForChannels(format.channels), bytes.data(), static_cast<ALsizei>(bytes.size()),
               static_cast<ALsizei>(format.rate));
  const ALenum error = alGetError();
  if (error != AL_NO_ERROR) return error;
  channels = format.channels;
  rate = format.rate;
  // Frames from bytes: 88200 bytes of stereo are 22050 frames.
  frames = static_cast<int64_t>(bytes.size() / (static_cast<size_t>(channels) * 2));
  // A sound of several channels is never placed in the world.
  if (channels > 1) ClearPositional();
  return 0;
}

int RawSound::LoadFile(const std::string& fileName, int loopValue, float distance, bool isPositional) {
  StoreFields(loopValue, distance, isPositional);
  // Only names containing ".ogg" are decoded; any other name frees the buffer and fails.
  if (NameHas(fileName, ".ogg")) {
    if (const int error = MakeBuffer(); error != 0) return error;
    OggStream stream;
    // The stream closes when it leaves scope, once its decoded bytes are in the AL buffer.
    if (!stream.OpenFile(fileName)) return -1;
    return UploadWhole(stream);
  }
  ForgetBuffer();
  return -1;
}

int RawSound::LoadMemory(std::vector<uint8_t> data, int format, int loopValue, float distance,
                         bool isPositional) {
  StoreFields(loopValue, distance, isPositional);
  // Only Ogg Vorbis data is decoded here; other formats fail before a buffer is made.
  if (format != kMemoryOggVorbis) return -1;
  if (const int error = MakeBuffer(); error != 0) return error;
  OggStream stream;
  if (!stream.OpenMemory(std::move(data))) return -1;
  return UploadWhole(stream);
}

// ---- StreamingSound ----

int StreamingSound::OpenStream(std::vector<uint8_t> data) {
  if (!stream_.OpenMemory(std::move(data))) return -1;
  const StreamFormat streamFormat = stream_.Format();
  const ALenum alFormat = FormatForChannels(streamFormat.channels);
  // Streaming also keeps the rate between kMinStreamRate and kMaxStreamRate.
  if (alFormat == 0 || streamFormat.rate < kMinStreamRate || streamFormat.rate > kMaxStreamRate) {
    stream_.Close();
    return -1;
  }
  const int64_t playable = stream_.PlayableFrames();
  // A stream with no frames of its first format, or with a count vorbisfile cannot give, is
  // refused.
  if (playable <= 0) {
    stream_.Close();
    return -1;
  }
  format = alFormat;
  channels = streamFormat.channels;
  rate = streamFormat.rate;
  frames = playable;
  const size_t frameBytes = static_cast<size_t>(channels) * 2;
  // channels * rate bytes is half a second of 16-bit frames: stereo at 44100 Hz gives 88200 bytes,
  // or 22050 frames, rounded down to whole frames.
  chunkBytes = static_cast<size_t>(channels) * static_cast<size_t>(rate) / frameBytes * frameBytes;
  chunk.assign(chunkBytes, 0);
  if (channels > 1) ClearPositional();
  return 0;
}

int StreamingSound::LoadFile(const std::string& name, int loopValue, float distance, bool isPositional) {
  StoreFields(loopValue, distance, isPositional);
  // The name is kept even when the load below fails.
  fileName = name;
  if (!NameHas(name, ".ogg")) return -1;
  std::vector<uint8_t> data;
  // The whole file is read into memory and streamed from there, so no file stays open while it
  // plays.
  if (!sys::ReadWholeFile(name, data)) return -1;
  return OpenStream(std::move(data));
}

// The format argument is not used; the data is always opened as Ogg Vorbis.
int StreamingSound::LoadMemory(std::vector<uint8_t> data, int, int loopValue, float distance, bool isPositional) {
  StoreFields(loopValue, distance, isPositional);
  return OpenStream(std::move(data));
}

// position is the frame to continue from and comes back as the next one; loopCount is the number
// of repeats still allowed, negative meaning without end. Returns the bytes placed in chunk; a
// return of 0 with loopCount 0 means the sound ended or failed.
size_t StreamingSound::FillChunk(int64_t& position, int& loopCount) {
  if (!stream_.IsOpen() || chunk.empty()) return 0;
  size_t filled = 0;
  // Seeking costs a search and a preroll: skip it when the stream already stands there
  // (one voice playing the sound). A position the stream cannot reach counts as its end.
  if (stream_.TellFrame() == position || stream_.SeekFrame(position)) {
    const long got = stream_.Read(chunk.data(), chunkBytes);
    if (got < 0) {
      loopCount = 0;
      return 0;
    }
    filled = static_cast<size_t>(got);
    // The stream's own position after the read is where the next call resumes.
    position = stream_.TellFrame();
  }
  // The rest of the chunk continues from the start, so a loop has no gap.
  while (filled < chunkBytes && loopCount != 0) {
    if (!stream_.SeekFrame(0)) {
      loopCount = 0;
      break;
    }
    const long got = stream_.Read(chunk.data() + filled, chunkBytes - filled);
    // A repeat that reads nothing from the start would loop forever, so it ends the looping.
    if (got <= 0) {
      loopCount = 0;
      position = stream_.TellFrame();
      break;
    }
    filled += static_cast<size_t>(got);
    position = stream_.TellFrame();
    // Only positive counts go down, so a negative count keeps looping.
    if (loopCount > 0) --loopCount;
  }
  return filled;
}

// ---- Factories ----

bool FileSoundStreams(int64_t pcmTotal) { return pcmTotal > 1000; }
// Memory data is judged by its byte size and files by decoded frames; longer ones stream.
bool MemorySoundStreams(size_t size) { return size > 2000; }

std::unique_ptr<Sound> CreateSoundFromFile(const std::string& fileName, int loop, float referenceDistance,
                                           bool positional) {
  std::unique_ptr<Sound> sound;
  if (NameHas(fileName, ".wav")) {
    sound = std::make_unique<RawSound>();
  } else if (NameHas(fileName, ".ogg")) {
    int64_t total = 0;
    {
      // The probe closes at the end of this block, before LoadFile opens the file again.
      OggStream probe;
      if (!probe.OpenFile(fileName)) return nullptr;
      total = probe.TotalFrames();
    }
    if (total < 0) return nullptr;
    // More than 1000 frames streams; shorter sounds are decoded whole.
    if (FileSoundStreams(total)) sound = std::make_unique<StreamingSound>();
    else sound = std::make_unique<RawSound>();
  } else {
    return nullptr;
  }
  // A failed load gives nullptr rather than a half-loaded sound.
  if (sound->LoadFile(fileName, loop, referenceDistance, positional) != 0) return nullptr;
  return sound;
}

std::unique_ptr<Sound> CreateSoundFromMemory(std::vector<uint8_t> data, int format, float referenceDistance) {
  std::unique_ptr<Sound> sound;
  if (format == kMemoryWave) sound = std::make_unique<RawSound>();
  else if (format == kMemoryOggVorbis && MemorySoundStreams(data.size())) sound = std::make_unique<StreamingSound>();
  else if (format == kMemoryOggVorbis) sound = std::make_unique<RawSound>();
  else return nullptr;
  // Memory sounds are loaded with loop 0 and are never positional.
  if (sound->LoadMemory(std::move(data), format, 0, referenceDistance, false) != 0) return nullptr;
  return sound;
}

}  // namespace sound
