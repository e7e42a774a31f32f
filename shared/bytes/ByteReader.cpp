/*
 * Count-taking reads, each built on Need, which returns a pointer to n unread bytes and advances
 * past them, or fails the reader for good; once bytes run short these return false, an empty span
 * or an empty string.
 */
#include "bytes/ByteReader.h"

#include <cstring>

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
  // When the length byte was missing, U8 returned zero and failed the reader, so Need(0) fails as
  // well and the result is empty.
  const uint8_t* p = Need(length);
  return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

std::string ByteReader::Text16() {
  size_t length = U16();
  const uint8_t* p = Need(length);
  return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}
