// Feeds arbitrary bytes to the five-bit table decoder, table after table.
#include <cstddef>
#include <cstdint>

#include "bytes/ByteReader.h"
#include "render/FiveBitFieldTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  render::FiveBitFieldTable table;
  ByteReader reader(data, size);
  while (render::DecodeFiveBitFieldTable(table, reader) && !reader.AtEnd()) {
  }
  return 0;
}
