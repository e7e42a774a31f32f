// The messages of one world update, framed back to back in one buffer that is kept and reused
// from update to update. Each message is framed as `SlotBatch` frames it: the 11-byte server
// header, a u8 item count and the items, at most 255 items and 2816 bytes; an item that would
// overfill the open message closes it and opens the next with the same kind and parameter.
// Items are written in place through `Item`, so an item costs its stores and nothing else.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

class WorldUpdateEncoder {
 public:
  static constexpr size_t kHeaderSize = 12;  // server header + item count
  static constexpr size_t kMaxMessage = 2816;
  static constexpr size_t kMaxItems = 255;
  static constexpr size_t kMaxItem = kMaxMessage - kHeaderSize;

  WorldUpdateEncoder() = default;
  // The buffer is only a reused scratch area: a copy starts empty.
  WorldUpdateEncoder(const WorldUpdateEncoder&) {}
  WorldUpdateEncoder& operator=(const WorldUpdateEncoder&) { return *this; }
  WorldUpdateEncoder(WorldUpdateEncoder&&) = default;
  WorldUpdateEncoder& operator=(WorldUpdateEncoder&&) = default;

  // Forgets the last update and opens the first message of a new one.
  void Start(uint32_t sessionId, uint8_t kind, uint32_t parameter) {
    sessionId_ = sessionId;
    kind_ = kind;
    parameter_ = parameter;
    messages_.clear();
    itemCount_ = 0;
    start_ = 0;
    Open();
  }

  // Room for one item of `size` bytes (1..kMaxItem), to be filled by the caller before the
  // next call; the open message is closed first when it cannot take the item.
  uint8_t* Item(size_t size) {
    MakeRoom(size);
    uint8_t* at = base_ + length_;
    length_ += size;
    ++items_;
    ++itemCount_;
    return at;
  }

  // Closes the open message, as `Item` would, when it cannot take an item of `size` bytes: a
  // writer that knows its next item is at least `size` bytes long may turn to the next message
  // before it writes.
  void MakeRoom(size_t size) {
    if (length_ + size > kMaxMessage || items_ >= kMaxItems) {
      if (items_ > 0) Close();
      Open();
    }
  }

  // How many items of at most `maxSize` bytes the open message surely takes: a writer may put
  // that many at `Cursor()` one after another and hand the end to `Commit`, with no check per
  // item. Framing stays exactly as through `Item`, which closes a message only for an item
  // that does not fit.
  size_t Room(size_t maxSize) const {
    return std::min(kMaxItems - items_, (kMaxMessage - length_) / maxSize);
  }
  uint8_t* Cursor() { return base_ + length_; }
  // The end of the open message's room: items written from `Cursor()` that end by it fit in
  // bytes (`Room(1)` bounds their count).
  const uint8_t* MessageEnd() const { return base_ + kMaxMessage; }
  // Bytes behind `MessageEnd()` a writer may use as scratch: they are never sent, and what
  // follows (the next message or items) overwrites them.
  static constexpr size_t kScratchBehind = 512;
  // Takes the `count` items written from `Cursor()` up to `end`.
  void Commit(const uint8_t* end, size_t count) {
    length_ = static_cast<size_t>(end - base_);
    items_ += count;
    itemCount_ += count;
  }

  // How many ordinary unit items the unit writer works out at once: 8 (with AVX2), 4 (with
  // SSE2) or 1. Every choice writes the same bytes; a new encoder takes the widest this
  // processor runs, and a wider choice than that runs as the widest.
  static unsigned WidestUnitLanes() {
#if defined(__x86_64__) && defined(__SSE2__)
    static const unsigned widest = __builtin_cpu_supports("avx2") ? 8 : 4;
    return widest;
#elif defined(__SSE2__)
    return 4;
#else
    return 1;
#endif
  }
  void SetUnitLanes(unsigned lanes) { unitLanes_ = lanes; }
  unsigned UnitLanes() const { return unitLanes_; }

  // Words a writer keeps from update to update beside the messages (per-class facts of the
  // unit items), their memory reused like the buffer's.
  std::vector<uint64_t>& Scratch() { return scratch_; }

  // Closes the open message when it holds items.
  void Finish() {
    if (items_ > 0) Close();
    Open();
  }

  size_t ItemCount() const { return itemCount_; }
  size_t MessageCount() const { return messages_.size(); }
  // Message `i` as framed, header included.
  std::span<const uint8_t> Message(size_t i) const {
    return {bytes_.data() + messages_[i].first, messages_[i].second};
  }

  // Little-endian stores: one store each on a little-endian machine.
  static void Put16(uint8_t* at, uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &v, 2);
    } else {
      at[0] = static_cast<uint8_t>(v);
      at[1] = static_cast<uint8_t>(v >> 8);
    }
  }
  static void Put64(uint8_t* at, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &v, 8);
    } else {
      for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  static void Put32(uint8_t* at, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &v, 4);
    } else {
      at[0] = static_cast<uint8_t>(v);
      at[1] = static_cast<uint8_t>(v >> 8);
      at[2] = static_cast<uint8_t>(v >> 16);
      at[3] = static_cast<uint8_t>(v >> 24);
    }
  }

 private:
  // A new empty message at `start_`, with room for a whole message and the scratch bytes
  // behind it.
  void Open() {
    const size_t need = start_ + kMaxMessage + kScratchBehind;
    if (bytes_.size() < need) bytes_.resize(std::max(need, bytes_.size() * 2));
    base_ = bytes_.data() + start_;
    length_ = kHeaderSize;
    items_ = 0;
  }
  void Close() {
    Put32(base_, sessionId_);
    Put16(base_ + 4, static_cast<uint16_t>(length_));
    base_[6] = kind_;
    Put32(base_ + 7, parameter_);
    base_[11] = static_cast<uint8_t>(items_);
    messages_.emplace_back(start_, length_);
    start_ += length_;
  }

  std::vector<uint8_t> bytes_;
  std::vector<std::pair<size_t, size_t>> messages_;  // offset and length of each closed message
  std::vector<uint64_t> scratch_;
  uint8_t* base_ = nullptr;
  size_t start_ = 0;
  size_t length_ = kHeaderSize;
  size_t items_ = 0;
  size_t itemCount_ = 0;
  unsigned unitLanes_ = WidestUnitLanes();
  uint32_t sessionId_ = 0;
  uint32_t parameter_ = 0;
  uint8_t kind_ = 0;
};
