// Writes the seed corpus of the world files' fuzz target: the demo's map, tile set and
// definition file, each behind the byte that picks its reader, and a model file.
#include <cstdio>
#include <string>
#include <vector>

#include "DemoScenario.h"
#include "TestSupport.h"
#include "sys/Files.h"
#include "writers/FootprintModelWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: world_seed_corpus <folder>\n");
    return 2;
  }
  const std::string out = argv[1];
  testing_support::TempDir dir;
  std::string error;
  if (!demo::WriteDemoScenario(dir.Path(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const struct {
    uint8_t selector;
    const char* file;
  } seeds[] = {{0, "demo.cmap"}, {1, "demo.til"}, {2, "demo.ocs"}};
  for (const auto& seed : seeds) {
    std::vector<uint8_t> bytes;
    if (!sys::ReadWholeFile(dir.Path() + "/" + seed.file, bytes)) return 1;
    bytes.insert(bytes.begin(), seed.selector);
    if (!testing_support::PutSeed(out, seed.file, bytes)) return 1;
  }
  content::FootprintModelFile model;
  model.size = 2;
  model.mask = {1, 2, 3, 0};
  std::vector<uint8_t> bytes = content::EncodeFootprintModel(model);
  bytes.insert(bytes.begin(), 3);
  return testing_support::PutSeed(out, "footprint.mdl", bytes) ? 0 : 1;
}
