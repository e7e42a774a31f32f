// vorlen-make-scenario UNITS FOLDER [TICKS]: writes a generated scenario of UNITS units of the
// demo's types into FOLDER, its timeline sized for TICKS ticks of play (600 when left out),
// and says what it chose.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DemoScenario.h"

namespace {

bool ParseCount(const char* text, uint32_t& value) {
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || parsed == 0 || parsed > 1000000) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t units = 0;
  uint32_t ticks = 600;
  if ((argc != 3 && argc != 4) || !ParseCount(argv[1], units) || (argc == 4 && !ParseCount(argv[3], ticks))) {
    std::fprintf(stderr, "usage: vorlen-make-scenario UNITS FOLDER [TICKS]\n");
    return 2;
  }
  const demo::GeneratedSizes sizes = demo::SizeScenario(units, 4, ticks);
  std::string error;
  if (!demo::WriteGeneratedScenario(argv[2], sizes, error)) {
    std::fprintf(stderr, "vorlen-make-scenario: %s\n", error.c_str());
    return 1;
  }
  std::printf("%u units on a %u x %u map, %u extra updaters\n", sizes.units, sizes.mapSide, sizes.mapSide,
              sizes.extraUpdaters);
  std::printf("timeline period %u ticks, window %u ticks: a pool of %llu versions (%llu MB), enough for every unit "
              "to write on each of %u ticks\n",
              sizes.periodTicks, sizes.window, static_cast<unsigned long long>(sizes.poolVersions),
              static_cast<unsigned long long>(sizes.poolVersions * 64 / 1000000), sizes.measuredTicks);
  return 0;
}
