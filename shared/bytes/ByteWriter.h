// The one little-endian byte writer behind every file and message writer.
//
// Grows a vector by default. Over a fixed buffer (a send buffer, a message) a write that
// does not fit sets a sticky failure and writes nothing, so no byte lands past the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ByteWriter {
 public:
  // Appends to an owned, growing vector.
  ByteWriter() : growing_(&owned_) {}
  // Appends to the caller's vector.
  explicit ByteWriter(std::vector<uint8_t>& target) : growing_(&target) {}
  // Writes into a fixed buffer of `capacity` bytes.
  ByteWriter(void* buffer, size_t capacity) : fixed_(static_cast<uint8_t*>(buffer)), capacity_(capacity) {}

  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  bool Ok() const { return ok_; }
  size_t Size() const { return growing_ ? growing_->size() : used_; }
  // Room left in a fixed buffer (unbounded for a growing one).
  size_t Room() const { return growing_ ? SIZE_MAX - growing_->size() : capacity_ - used_; }
  bool Fits(size_t n) const { return ok_ && n <= Room(); }

  // The owned vector (only for the default constructor).
  const std::vector<uint8_t>& Bytes() const { return *growing_; }
  std::vector<uint8_t> Take() { return std::move(owned_); }

  // Little-endian integers; inline, so fixed-buffer writers (message items, records) cost a
  // store each.
  ByteWriter& U8(uint8_t v) {
    const uint8_t b[1] = {v};
    return Put(b);
  }
  ByteWriter& U16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return Put(b);
  }
  ByteWriter& U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return Put(b);
  }
  ByteWriter& U64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return Put(b);
  }
  ByteWriter& I8(int8_t v) { return U8(static_cast<uint8_t>(v)); }
  ByteWriter& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
  ByteWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  ByteWriter& I64(int64_t v) { return U64(static_cast<uint64_t>(v)); }
  ByteWriter& F32(float v);
  ByteWriter& F64(double v);
  ByteWriter& Raw(const void* data, size_t n);
  ByteWriter& Raw(std::span<const uint8_t> bytes) { return Raw(bytes.data(), bytes.size()); }
  ByteWriter& Zeros(size_t n);

  // A fixed text field: the text cut to width - 1 bytes, then zeros up to `width`, so the
  // field is always terminated.
  ByteWriter& FixedText(std::string_view text, size_t width);
  // A u8 or u16 length and the bytes; fails when the text is longer than the length field.
  ByteWriter& Text8(std::string_view text);
  ByteWriter& Text16(std::string_view text);

  // Overwrites earlier bytes at `offset` (for lengths known only at the end).
  bool PatchU16(size_t offset, uint16_t v);
  bool PatchU32(size_t offset, uint32_t v);

 private:
  uint8_t* Grow(size_t n);
  // N bytes: straight into a fixed buffer with room, else through Raw (growing, or failing
  // as Grow fails).
  template <size_t N>
  ByteWriter& Put(const uint8_t (&b)[N]) {
    if (fixed_ != nullptr && ok_ && N <= capacity_ - used_) {
      std::memcpy(fixed_ + used_, b, N);
      used_ += N;
      return *this;
    }
    return Raw(b, N);
  }

  std::vector<uint8_t> owned_;
  std::vector<uint8_t>* growing_ = nullptr;
  uint8_t* fixed_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
  bool ok_ = true;
};
