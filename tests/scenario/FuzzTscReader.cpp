// Fuzz target: the scenario entry file reader.
#include <cstddef>
#include <cstdint>

#include "host/ScenarioEntryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GameFilesDescription description;
  std::string error;
  ReadScenarioEntryFile({data, size}, "fuzz.tsc", description, error);
  return 0;
}
