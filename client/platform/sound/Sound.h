// Sounds: Ogg Vorbis decoded whole into one OpenAL buffer (RawSound) or decoded while it
// plays, half a second at a time, into the buffers of the voice that plays it
// (StreamingSound); and the two factories that choose between them.
#pragma once
#include <AL/al.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OggStream.h"

namespace sound {

// Formats of CreateSoundFromMemory.
constexpr int kMemoryOggVorbis = 0;
constexpr int kMemoryWave = 1;  // accepted by the factories, never loads

// Longest decoded whole-buffer sound (bytes); a longer one keeps its first part.
constexpr size_t kMaxWholeSoundBytes = size_t{16} << 20;
// Stream rates outside this range are refused: they would make empty or huge chunks.
constexpr long kMinStreamRate = 1000;
constexpr long kMaxStreamRate = 192000;

class Sound {
 public:
  virtual ~Sound() = default;
  // 0 on success, -1 for an unsupported name or format, or the OpenAL error when the buffer
  // cannot be made. The base class loads nothing.
  virtual int LoadFile(const std::string& fileName, int loop, float referenceDistance, bool positional);
  virtual int LoadMemory(std::vector<uint8_t> data, int format, int loop, float referenceDistance,
                         bool positional);

  virtual bool IsStreaming() const { return false; }

  // A positional sound is placed in the world; another plays at the listener.
  bool positional = false;
  bool notPositional = true;
  float referenceDistance = 1.0f;
  // -1 loops for ever, 0 plays once; a streamed sound restarts a positive count more times.
  int loop = 0;

 protected:
  void StoreFields(int loopValue, float distance, bool isPositional);
  void ClearPositional() { StoreFields(loop, referenceDistance, false); }
};

class RawSound : public Sound {
 public:
  RawSound() = default;
  ~RawSound() override;
  RawSound(const RawSound&) = delete;
  RawSound& operator=(const RawSound&) = delete;

  int LoadFile(const std::string& fileName, int loop, float referenceDistance, bool positional) override;
  int LoadMemory(std::vector<uint8_t> data, int format, int loop, float referenceDistance,
                 bool positional) override;

  ALuint buffer = 0;
  int channels = 0;
  long rate = 0;
  int64_t frames = 0;  // frames in the buffer

 private:
  int MakeBuffer();
  void ForgetBuffer();
  int UploadWhole(OggStream& stream);
};

class StreamingSound : public Sound {
 public:
  int LoadFile(const std::string& fileName, int loop, float referenceDistance, bool positional) override;
  int LoadMemory(std::vector<uint8_t> data, int format, int loop, float referenceDistance,
                 bool positional) override;
  bool IsStreaming() const override { return true; }

  // Decodes one chunk into `chunk` from the frame `position`, continuing from the start while
  // the stream ends before the chunk is full and `loopCount` is not 0 (a positive count is
  // lowered at each restart). A stream that gives nothing from its start ends the looping
  // (`loopCount` becomes 0); a failed decode or seek ends it too. `position` becomes the
  // frame after the last one decoded. Returns the bytes in `chunk` (0 when it is over).
  size_t FillChunk(int64_t& position, int& loopCount);

  ALenum format = 0;
  int channels = 0;
  long rate = 0;
  size_t chunkBytes = 0;        // half a second of 16-bit frames
  std::vector<uint8_t> chunk;   // chunkBytes long
  int64_t frames = 0;           // playable frames (first format only)
  std::string fileName;

 private:
  int OpenStream(std::vector<uint8_t> data);
  OggStream stream_;
};

// The OpenAL format of 16-bit frames of this many channels; 0 when there is none.
ALenum FormatForChannels(int channels);

// Decodes every frame of the stream's playable part (up to kMaxWholeSoundBytes, whole frames)
// into `bytes`. False on a decode failure, an unsupported channel count or no frames at all.
bool DecodeWhole(OggStream& stream, std::vector<uint8_t>& bytes);

// The factories' choice of class: true for a StreamingSound.
bool FileSoundStreams(int64_t pcmTotal);
bool MemorySoundStreams(size_t size);

// ".wav" names and unreadable files give null, like every failed load.
std::unique_ptr<Sound> CreateSoundFromFile(const std::string& fileName, int loop, float referenceDistance,
                                           bool positional);
// Format 0 Ogg Vorbis, 1 wave (never loads); the sound never loops and plays at the listener.
std::unique_ptr<Sound> CreateSoundFromMemory(std::vector<uint8_t> data, int format, float referenceDistance);

}  // namespace sound
