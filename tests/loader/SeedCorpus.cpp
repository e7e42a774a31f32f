// Writes the seed corpus of the loader's fuzz target: loader_seed_corpus <output folder>.
// Each seed is a file selector byte followed by that file of the test scenario.
#include <cstdio>
#include <string>

#include "LoaderScenario.h"
#include "sys/Files.h"
#include "writers/WriterFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: loader_seed_corpus <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!sys::MakeDirectories(folder)) return 1;
  loadertest::LoaderScenario scenario;
  scenario.layout = {loadertest::Unit(1, 2, 2), loadertest::Unit(2, 8, 8), loadertest::Unit(0, 1, 1)};
  scenario.layout[1].layer = 2;
  const auto files = scenario.Files();
  const char* order[] = {loadertest::kSettings, loadertest::kMap,    loadertest::kTileSet, loadertest::kClasses,
                         loadertest::kLayout,   loadertest::kScripts, loadertest::kModel,  loadertest::kEntry};
  for (uint8_t selector = 0; selector < std::size(order); ++selector) {
    std::vector<uint8_t> seed{selector};
    const std::vector<uint8_t>& bytes = files.at(order[selector]);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    if (!content::SaveBytes(folder + "/" + std::to_string(selector) + "-" + order[selector], seed)) {
      std::fprintf(stderr, "cannot write a seed into %s\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}
