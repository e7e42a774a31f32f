// Run-length coded byte grids of the map file and the planes of model texture sets: a control
// byte with bit 7 set is followed by (control & 0x7F) literal bytes; a control byte below 128
// by one value byte repeated that many times.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

class ByteReader;

namespace RunLength {

// The fewest bytes that can encode `cells` cells (a run of two bytes gives at most 127).
uint64_t MinimumEncodedSize(uint64_t cells);

// Fills `grid` from the reader. A run that crosses the grid's end is read whole but only the
// cells up to the end are written. False (the reader failed) when the bytes end first.
bool Decode(ByteReader& reader, std::span<uint8_t> grid);

// The strided form: `total` samples written to destination[0], [stride], [2 x stride], ...
// (one plane of an interleaved picture). A run that crosses `total` is read whole and cut.
// Refused without reading: a stride of 0, or a destination too small for `total` samples.
// False (the reader failed) when the bytes end first.
bool ReadRunLengthBytes(ByteReader& stream, std::span<uint8_t> destination, size_t stride, size_t total);

}  // namespace RunLength
