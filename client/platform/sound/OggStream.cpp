/*
 * Connects libvorbisfile to two byte sources through ov_callbacks: a MemoryReader over a vector
 * and a FileReader over a stdio stream, each owned by the OggStream that opened it. OpenMemory and
 * OpenFile first close any previous stream and build the reader. OpenWith then hands the reader to
 * ov_open_callbacks, records the first link's channels and rate and rewinds to the first link.
 * Read and PlayableFrames keep to that format and treat a chained link of any other format as the
 * end. Read and the frame calls give -1 or false while the stream is closed.
 */
#include "OggStream.h"

#include <algorithm>
#include <cstring>

namespace sound {
namespace {

// Returns whole items only, as fread does: with 10 bytes left, size 4 and count 5 it gives 2 items
// and leaves 2 bytes; 0 items tells vorbisfile the end is reached.
size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
  auto* reader = static_cast<MemoryReader*>(source);
  if (size == 0) return 0;
  const size_t left = reader->data.size() - reader->position;
  const size_t items = std::min(count, left / size);
  if (items == 0) return 0;
  std::memcpy(out, reader->data.data() + reader->position, items * size);
  reader->position += items * size;
  return items;
}

int MemorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(source);
  const auto size = static_cast<ogg_int64_t>(reader->data.size());
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(reader->position);
  else if (whence == SEEK_END) base = size;
  else if (whence != SEEK_SET) return -1;
  // Clamped without overflow: the offset may be anything.
  ogg_int64_t target;
  // base > size - offset tests base + offset > size without computing the sum; base < -offset
  // likewise tests for a sum below 0.
  if (offset > 0 && base > size - offset) target = size;
  else if (offset < 0 && base < -offset) target = 0;
  else target = std::clamp<ogg_int64_t>(base + offset, 0, size);
  // Seeking always succeeds here; a target beyond either end stops at that end.
  reader->position = static_cast<size_t>(target);
  return 0;
}

long MemoryTell(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->position); }

// The stream's owner frees the reader, so vorbisfile's close does nothing.
int NoClose(void*) { return 0; }

// A reader whose file is null reads nothing, and its seek and tell give -1.
size_t FileRead(void* out, size_t size, size_t count, void* source) {
  auto* reader = static_cast<FileReader*>(source);
  if (reader->file == nullptr) return 0;
  return std::fread(out, size, count, reader->file);
}

int FileSeek(void* source, ogg_int64_t offset, int whence) {
  auto* reader = static_cast<FileReader*>(source);
  if (reader->file == nullptr) return -1;
  // vorbisfile passes the stdio SEEK_* values as whence, so they go straight through.
  return fseeko(reader->file, static_cast<off_t>(offset), whence);
}

long FileTell(void* source) {
  auto* reader = static_cast<FileReader*>(source);
  if (reader->file == nullptr) return -1;
  return static_cast<long>(ftello(reader->file));
}

}  // namespace

// The destructor closes the file, so resetting fileReader_ is all that Close needs to do.
FileReader::~FileReader() {
  if (file != nullptr) std::fclose(file);
}

OggStream::~OggStream() { Close(); }

void OggStream::Close() {
  // ov_clear runs only after a successful open; because of NoClose it leaves the reader alone, and
  // the two resets below free it.
  if (open_) ov_clear(&file_);
  open_ = false;
  format_ = {};
  memory_.reset();
  fileReader_.reset();
}

bool OggStream::OpenWith(void* source, ov_callbacks callbacks) {
  // On failure vorbisfile has already cleared what it built and never calls close, so the
  // reader is freed by Close alone.
  if (ov_open_callbacks(source, &file_, nullptr, 0, callbacks) != 0) {
    Close();
    return false;
  }
  // Set before the checks below so that Close calls ov_clear if they fail.
  open_ = true;
  vorbis_info* info = ov_info(&file_, 0);
  // Opening a chained stream leaves it standing in its last link: start at the first.
  if (info == nullptr || ov_raw_seek(&file_, 0) != 0) {
    Close();
    return false;
  }
  format_.channels = info->channels;
  format_.rate = info->rate;
  return true;
}

bool OggStream::OpenMemory(std::vector<uint8_t> data) {
  Close();
  memory_ = std::make_unique<MemoryReader>();
  memory_->data = std::move(data);
  return OpenWith(memory_.get(), ov_callbacks{MemoryRead, MemorySeek, NoClose, MemoryTell});
}

bool OggStream::OpenFile(const std::string& path) {
  Close();
  fileReader_ = std::make_unique<FileReader>();
  fileReader_->file = std::fopen(path.c_str(), "rb");
  if (fileReader_->file == nullptr) {
    Close();
    return false;
  }
  return OpenWith(fileReader_.get(), ov_callbacks{FileRead, FileSeek, NoClose, FileTell});
}

StreamFormat OggStream::Format() const { return format_; }

int64_t OggStream::TotalFrames() {
  if (!open_) return -1;
  // -1 asks vorbisfile for the total over all links, whatever their formats.
  return ov_pcm_total(&file_, -1);
}

int64_t OggStream::PlayableFrames() {
  if (!open_) return -1;
  int64_t frames = 0;
  const long links = ov_streams(&file_);
  for (long link = 0; link < links; ++link) {
    vorbis_info* info = ov_info(&file_, static_cast<int>(link));
    // Counting stops at the first link of another format, since Read ends the sound there.
    if (info == nullptr || info->channels != format_.channels || info->rate != format_.rate) break;
    const int64_t linkFrames = ov_pcm_total(&file_, static_cast<int>(link));
    if (linkFrames < 0) return -1;
    // An overflowing sum is reported as a failure rather than as a wrapped count.
    if (frames > INT64_MAX - linkFrames) return -1;
    frames += linkFrames;
  }
  return frames;
}

long OggStream::Read(uint8_t* out, size_t capacity) {
  if (!open_) return -1;
  size_t filled = 0;
  while (filled < capacity) {
    // ov_read takes an int length, so each request is at most 1 MiB and the loop gathers the rest.
    const int request = static_cast<int>(std::min<size_t>(capacity - filled, 1 << 20));
    int link = 0;
    // Arguments 0, 2 and 1 ask for little-endian, 2-byte, signed samples; link receives the link
    // the bytes came from.
    const long got = ov_read(&file_, reinterpret_cast<char*>(out + filled), request, 0, 2, 1, &link);
    if (got < 0) {
      // Too little room for one frame of a following link of more channels: that link is
      // not ours anyway, so the sound ends here.
      vorbis_info* current = ov_info(&file_, -1);
      if (got == OV_EINVAL && current != nullptr &&
          (current->channels != format_.channels || current->rate != format_.rate)) {
        break;
      }
      return -1;
    }
    // 0 is the end of the stream.
    if (got == 0) break;
    vorbis_info* info = ov_info(&file_, link);
    // A chained link of another format ends the sound; its bytes are not ours.
    if (info == nullptr || info->channels != format_.channels || info->rate != format_.rate) break;
    // filled grows only here, so bytes of a foreign link that reached out are not counted.
    filled += static_cast<size_t>(got);
  }
  return static_cast<long>(filled);
}

bool OggStream::SeekFrame(int64_t frame) {
  if (!open_) return false;
  // ov_pcm_seek counts frames from the start of the stream, across links.
  return ov_pcm_seek(&file_, frame) == 0;
}

int64_t OggStream::TellFrame() {
  if (!open_) return -1;
  return ov_pcm_tell(&file_);
}

}  // namespace sound
