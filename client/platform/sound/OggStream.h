// Ogg Vorbis streams over our own read callbacks: a block of memory the stream owns, or a
// file. Each reader belongs to its OggStream and is freed exactly once with it, whether or
// not libvorbisfile managed to open the stream.
#pragma once
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace sound {

// Memory reader: read copies what is left, seek clamps to 0..size, tell gives the position.
struct MemoryReader {
  std::vector<uint8_t> data;
  size_t position = 0;
};

// File reader: a binary stream; a failed stream reads nothing.
struct FileReader {
  std::FILE* file = nullptr;
  ~FileReader();
};

// The decoded format of a stream's first link: every sound plays at that format only.
struct StreamFormat {
  int channels = 0;
  long rate = 0;
};

class OggStream {
 public:
  OggStream() = default;
  ~OggStream();
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // Opens over a block of memory, which the stream keeps. False when vorbisfile refuses it.
  bool OpenMemory(std::vector<uint8_t> data);
  // Opens a file. False when the file cannot be read or vorbisfile refuses it.
  bool OpenFile(const std::string& path);
  void Close();
  bool IsOpen() const { return open_; }

  // The first link's format (channels 0 when closed).
  StreamFormat Format() const;
  // Frames of the leading links that share the first link's format; -1 when vorbisfile
  // cannot tell (a failure, never taken as "empty").
  int64_t PlayableFrames();
  // ov_pcm_total of the whole stream (negative on failure).
  int64_t TotalFrames();

  // Decodes 16-bit signed little-endian frames into out[0, capacity) until it is full or the
  // playable part ends (the end of the stream, or a link of another format). Returns the bytes
  // written, or -1 when decoding fails. `capacity` must be a whole number of frames.
  long Read(uint8_t* out, size_t capacity);
  // Sample position; false when the stream cannot seek there.
  bool SeekFrame(int64_t frame);
  int64_t TellFrame();

  OggVorbis_File* File() { return &file_; }

 private:
  bool OpenWith(void* source, ov_callbacks callbacks);

  OggVorbis_File file_{};
  bool open_ = false;
  StreamFormat format_;
  std::unique_ptr<MemoryReader> memory_;
  std::unique_ptr<FileReader> fileReader_;
};

}  // namespace sound
