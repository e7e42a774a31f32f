// World-update items laid out as the engine's view writes them, from engine unit, player and
// world versions: sub-kind 1 (u8 player, five u32), 2 (world words 2-9), 3/4 (u16 number,
// u32 age, words 2-15 / 2-9), 5 (five packed words), 0 (end).
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bytes/ByteWriter.h"
#include "sim/TimelineRecord.h"
#include "sim/UnitFields.h"

namespace world_items {

struct Message {
  std::vector<uint8_t> items;
  uint8_t count = 0;

  Message& Unit(const sim::TimelineRecord& v, uint16_t number = 7, uint32_t age = 100, bool withQueue = false) {
    ByteWriter out(items);
    out.U8(withQueue ? 3 : 4).U16(number).U32(age);
    for (int i = 2; i <= (withQueue ? 15 : 9); ++i) out.U32(v.words[static_cast<size_t>(i)]);
    ++count;
    return *this;
  }
  // The engine's not-visible form of a unit version whose word 0 holds `kindCode` in its top bits.
  Message& Short(const sim::TimelineRecord& w) {
    const auto bits = [](uint32_t x, int first, int width) { return (x >> first) & ((1u << width) - 1u); };
    const uint32_t object = w.words[5] & 0xFFFF;
    const uint32_t e1 = bits(w.words[2], 0, 26) | (bits(w.words[6], 25, 2) << 26) | (w.words[3] & 0xF0000000u);
    const uint32_t e2 = (object << 12) | bits(w.words[3], 0, 12) | (w.words[8] & 0xF0000000u);
    const uint32_t e4 = bits(w.words[6], 0, 25) | (bits(w.words[0], 28, 4) << 25) | (w.words[7] & 0xE0000000u);
    ByteWriter out(items);
    out.U8(5).U32(e1).U32(e2).U32(w.words[4]).U32(e4).U32(w.words[9]);
    ++count;
    return *this;
  }
  Message& Removed(uint32_t object) {
    sim::TimelineRecord blank{};
    blank.words[5] = (61u << 16) | (object & 0xFFFF);
    return Unit(blank, 0, 0);
  }
  Message& Player(uint8_t p, const sim::TimelineRecord& s) {
    ByteWriter out(items);
    out.U8(1).U8(p).U32(s.words[2]).U32(s.words[3]);
    out.U32((s.words[4] & 0xFFFF) | ((s.words[10] & 0x7FFF) << 16)).U32(s.words[5]).U32(s.words[9] >> 16);
    ++count;
    return *this;
  }
  Message& World(const sim::TimelineRecord& g) {
    ByteWriter out(items);
    out.U8(2);
    for (int i = 2; i <= 9; ++i) out.U32(g.words[static_cast<size_t>(i)]);
    ++count;
    return *this;
  }
  Message& End() {
    items.push_back(0);
    ++count;
    return *this;
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(items.size() + 1);
    out[0] = count;
    std::copy(items.begin(), items.end(), out.begin() + 1);
    return out;
  }
};

// A unit version: object (slot), type, owner, cell, level 0, idle, health.
inline sim::TimelineRecord UnitVersion(uint32_t object, uint32_t type = 1, uint32_t owner = 0, uint32_t x = 5,
                                       uint32_t y = 6, uint32_t hp = 50) {
  namespace u = sim::unit;
  sim::TimelineRecord v{};
  v.words[0] = 0x30000000u;
  v.words[5] = (3u << 16) | (object & 0xFFFF);
  u::class_.Write(v, type);
  u::owner.Write(v, owner);
  u::x.Write(v, x);
  u::y.Write(v, y);
  u::hp.Write(v, hp);
  u::second_owner.Write(v, 15);
  u::action_target.Write(v, u::kNoTarget);
  return v;
}

}  // namespace world_items
