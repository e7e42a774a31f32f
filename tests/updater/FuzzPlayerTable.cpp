// Feeds arbitrary bytes to the saved state's file-table and history-sample readers: they
// must fail cleanly on anything short or odd and never read past the input.
#include <cstddef>
#include <cstdint>

#include "host/SavedPlayerTable.h"
#include "bytes/ByteReader.h"
#include "sim/PlayerTotals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    ByteReader in(data, size);
    GameFilesDescription description;
    if (ReadPlayerTable(description, "fuzz.sts", in)) {
      for (const auto& entry : description.entries) {
        if (entry.name.size() > 255) __builtin_trap();
      }
    }
    sim::HistorySample sample;
    while (sim::PlayerResources::Read(in, sample)) {
    }
  }
  return 0;
}
