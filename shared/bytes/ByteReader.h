// The one bounds-checked reader of little-endian bytes behind every file and message reader.
//
// A read past the end sets a sticky failure, returns zero values and consumes nothing, so
// a reader can read a whole record and check `Ok()` once. Counts and indexes read from the
// bytes are still the caller's to check against its tables; `Remaining()` tells what is left.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}
  explicit ByteReader(const std::vector<uint8_t>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

  bool Ok() const { return ok_; }
  bool Failed() const { return !ok_; }
  size_t Position() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }
  // Marks the read as failed (a reader found a bad value); later reads return zeros.
  void Fail() { ok_ = false; }

  // True when n more bytes can be read; does not fail the reader.
  bool Has(size_t n) const { return ok_ && n <= size_ - pos_; }

  // Little-endian integers; inline, so a record's reads cost a bounds check and a load each.
  uint8_t U8() { return Fixed<uint8_t>(); }
  uint16_t U16() { return Fixed<uint16_t>(); }
  uint32_t U32() { return Fixed<uint32_t>(); }
  uint64_t U64() { return Fixed<uint64_t>(); }
  int8_t I8() { return static_cast<int8_t>(U8()); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  float F32() {
    const uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  double F64() {
    const uint64_t bits = U64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Copies n bytes out; fails (copying nothing) when fewer remain.
  bool Bytes(void* out, size_t n);
  // A view of the next n bytes, consumed; empty and failed when fewer remain.
  std::span<const uint8_t> Take(size_t n);
  bool Skip(size_t n);
  // Moves to an absolute offset (at most Size()).
  bool Seek(size_t offset);

  // A fixed text field of `width` bytes: the text up to its first zero byte, or the whole
  // field when it holds none (the result is always a terminated std::string).
  std::string FixedText(size_t width);
  // A text of a u8 or u16 length followed by that many bytes.
  std::string Text8();
  std::string Text16();

 private:
  const uint8_t* Need(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* at = data_ + pos_;
    pos_ += n;
    return at;
  }

  // An unsigned integer of sizeof(T) bytes, assembled little-endian whatever the host's order;
  // zero (and a failed reader) when fewer bytes remain.
  template <typename T>
  T Fixed() {
    const uint8_t* p = Need(sizeof(T));
    if (p == nullptr) return 0;
    T value = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&value, p, sizeof(T));  // one load
    } else {
      for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
    }
    return value;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};
