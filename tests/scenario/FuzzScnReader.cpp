// Fuzz target: the scenario settings reader and the values derived from what it accepts.
#include <cstddef>
#include <cstdint>

#include "host/ScenarioSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScenarioSettings settings;
  std::string error;
  if (ReadScenarioSettings({data, size}, settings, error)) {
    volatile uint64_t sink = settings.PeriodTicks() + settings.HorizonTicks() + settings.PoolCapacity() +
                             settings.ClockRate() + static_cast<uint64_t>(settings.PlayerCount());
    (void)sink;
  }
  return 0;
}
