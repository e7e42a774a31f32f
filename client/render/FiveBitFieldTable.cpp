/*
 * Reads one packed table. It first checks that the value and count bytes exist, then that every
 * entry fits, and only then writes anything, so a table that is too short leaves both the table
 * and the reader's position as they were. Each entry's two words are spread into seven fields by
 * fixed shifts and masks.
 */
#include "render/FiveBitFieldTable.h"

#include "bytes/ByteReader.h"

namespace render {

bool DecodeFiveBitFieldTable(FiveBitFieldTable& table, ByteReader& reader) {
  if (!reader.Has(2)) {
    reader.Fail();
    return false;
  }
  const size_t start = reader.Position();
  const uint8_t value = reader.U8();
  const uint32_t count = reader.U8();
  const bool full = count == FiveBitFieldTable::kEntryCount;
  // For example, N of 3 needs 15 bytes and N of 160 needs 640.
  if (!reader.Has(size_t{count} * (full ? 4 : 5))) {
    reader.Seek(start);
    reader.Fail();
    return false;
  }
  table.value = value;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t index = full ? k : reader.U8();
    const uint16_t w1 = reader.U16();
    const uint16_t w2 = reader.U16();
    // Both words are read before the index check, so the next entry starts at the right byte.
    if (index >= FiveBitFieldTable::kEntryCount) continue;
    std::array<uint8_t, 7>& f = table.entries[index];
    // Worked example: a w2 of 0x8421 sets f0, f2, f1 and f6 to 1.
    f[0] = static_cast<uint8_t>(w2 & 0x1F);
    f[1] = static_cast<uint8_t>((w2 >> 10) & 0x1F);
    f[2] = static_cast<uint8_t>((w2 >> 5) & 0x1F);
    f[3] = static_cast<uint8_t>((w1 >> 10) & 0x3F);
    f[4] = static_cast<uint8_t>(w1 & 0x1F);
    f[5] = static_cast<uint8_t>((w1 >> 5) & 0x1F);
    f[6] = static_cast<uint8_t>((w2 >> 15) & 1);
  }
  return reader.Ok();
}

}  // namespace render
