// Fuzz target: the replay reader and playback over what it read.
#include <cstddef>
#include <cstdint>

#include "host/ReplayFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReplayFile replay;
  std::string error;
  if (!ReadReplay({data, size}, replay, error)) return 0;
  ReplayPlayback playback(std::move(replay.records));
  for (uint32_t tick = 0; tick < 64 && !playback.Finished(); ++tick) {
    while (playback.TakeDue(tick) != nullptr) {
    }
  }
  return 0;
}
