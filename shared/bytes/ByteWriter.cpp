/*
 * All bytes pass through Grow, which extends the target vector or claims room in the fixed buffer.
 * It returns null and fails the writer for good when the buffer is full or the writer has already
 * failed, so a failed write stores nothing and later writes do nothing.
 */
#include "bytes/ByteWriter.h"

#include <algorithm>
#include <cstring>

uint8_t* ByteWriter::Grow(size_t n) {
  if (!ok_) return nullptr;
  if (growing_) {
    size_t at = growing_->size();
    growing_->resize(at + n);
    return growing_->data() + at;
  }
  // Comparing n with the room left, rather than used_ + n with capacity_, means a huge n cannot
  // wrap the sum.
  if (n > capacity_ - used_) {
    ok_ = false;
    return nullptr;
  }
  uint8_t* at = fixed_ + used_;
  used_ += n;
  return at;
}

ByteWriter& ByteWriter::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return U32(bits);
}

ByteWriter& ByteWriter::F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return U64(bits);
}

ByteWriter& ByteWriter::Raw(const void* data, size_t n) {
  if (uint8_t* p = Grow(n)) {
    if (n) std::memcpy(p, data, n);
  }
  return *this;
}

ByteWriter& ByteWriter::Zeros(size_t n) {
  if (uint8_t* p = Grow(n)) std::memset(p, 0, n);
  return *this;
}

ByteWriter& ByteWriter::FixedText(std::string_view text, size_t width) {
  if (width == 0) return *this;
  if (uint8_t* p = Grow(width)) {
    // Width 8 and text "abcdefghij": 7 bytes are copied, then 1 zero, so the field always ends in
    // a zero byte.
    size_t length = std::min(text.size(), width - 1);
    std::memcpy(p, text.data(), length);
    std::memset(p + length, 0, width - length);
  }
  return *this;
}

ByteWriter& ByteWriter::Text8(std::string_view text) {
  if (text.size() > 0xFF) {
    ok_ = false;
    return *this;
  }
  // Checked before the length is written, so a text that does not fit leaves no stray length byte
  // behind.
  if (!Fits(1 + text.size())) {
    ok_ = false;
    return *this;
  }
  U8(static_cast<uint8_t>(text.size()));
  return Raw(text.data(), text.size());
}

ByteWriter& ByteWriter::Text16(std::string_view text) {
  if (text.size() > 0xFFFF) {
    ok_ = false;
    return *this;
  }
  if (!Fits(2 + text.size())) {
    ok_ = false;
    return *this;
  }
  U16(static_cast<uint16_t>(text.size()));
  return Raw(text.data(), text.size());
}

bool ByteWriter::PatchU16(size_t offset, uint16_t v) {
  // The second test catches offset + 2 wrapping past SIZE_MAX.
  if (offset + 2 > Size() || offset + 2 < offset) return false;
  uint8_t* p = (growing_ ? growing_->data() : fixed_) + offset;
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  return true;
}

bool ByteWriter::PatchU32(size_t offset, uint32_t v) {
  if (offset + 4 > Size() || offset + 4 < offset) return false;
  uint8_t* p = (growing_ ? growing_->data() : fixed_) + offset;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  return true;
}
