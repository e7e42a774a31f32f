// Run-length coded byte grids of the map file: a control byte with bit 7 set is followed by
// (control & 0x7F) literal bytes; a control byte below 128 by one value byte repeated that
// many times.
#pragma once
#include <cstdint>
#include <span>

class ByteReader;

namespace RunLength {

// The fewest bytes that can encode `cells` cells (a run of two bytes gives at most 127).
uint64_t MinimumEncodedSize(uint64_t cells);

// Fills `grid` from the reader. A run that crosses the grid's end is read whole but only the
// cells up to the end are written. False (the reader failed) when the bytes end first.
bool Decode(ByteReader& reader, std::span<uint8_t> grid);

}  // namespace RunLength
