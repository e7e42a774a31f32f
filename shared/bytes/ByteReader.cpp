#include "bytes/ByteReader.h"

#include <cstring>

const uint8_t* ByteReader::Need(size_t n) {
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    return nullptr;
  }
  const uint8_t* at = data_ + pos_;
  pos_ += n;
  return at;
}

uint8_t ByteReader::U8() {
  const uint8_t* p = Need(1);
  return p ? p[0] : 0;
}

uint16_t ByteReader::U16() {
  const uint8_t* p = Need(2);
  return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

uint32_t ByteReader::U32() {
  const uint8_t* p = Need(4);
  if (!p) return 0;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t ByteReader::U64() {
  uint64_t low = U32();
  uint64_t high = U32();
  return ok_ ? (low | (high << 32)) : 0;
}

float ByteReader::F32() {
  uint32_t bits = U32();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double ByteReader::F64() {
  uint64_t bits = U64();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool ByteReader::Bytes(void* out, size_t n) {
  const uint8_t* p = Need(n);
  if (!p) return false;
  if (n) std::memcpy(out, p, n);
  return true;
}

std::span<const uint8_t> ByteReader::Take(size_t n) {
  const uint8_t* p = Need(n);
  if (!p) return {};
  return {p, n};
}

bool ByteReader::Skip(size_t n) { return Need(n) != nullptr; }

bool ByteReader::Seek(size_t offset) {
  if (!ok_ || offset > size_) {
    ok_ = false;
    return false;
  }
  pos_ = offset;
  return true;
}

std::string ByteReader::FixedText(size_t width) {
  const uint8_t* p = Need(width);
  if (!p) return {};
  size_t length = 0;
  while (length < width && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

std::string ByteReader::Text8() {
  size_t length = U8();
  const uint8_t* p = Need(length);
  return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

std::string ByteReader::Text16() {
  size_t length = U16();
  const uint8_t* p = Need(length);
  return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}
