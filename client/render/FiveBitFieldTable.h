// A packed table of small fields that the engine sends inside its messages (the time line's
// activity graph): a u8 value, then a count of entries of two little-endian words each, whose
// bits spread into seven fields.
#pragma once
#include <array>
#include <cstdint>

class ByteReader;

namespace render {

struct FiveBitFieldTable {
  static constexpr uint32_t kEntryCount = 160;
  uint32_t value = 0;
  // f0 to f6 of each entry.
  std::array<std::array<uint8_t, 7>, kEntryCount> entries{};
};

// Reads one packed table at the reader's position: u8 value, u8 N, then N entries (an index
// byte and two u16 words, or when N is 160 the two words of every entry in order). Entries
// not named keep their values; an index of 160 or more names none and its words are skipped.
// A table that does not fit in the bytes left changes nothing, fails the reader and gives
// false.
bool DecodeFiveBitFieldTable(FiveBitFieldTable& table, ByteReader& reader);

}  // namespace render
