// vorlen-make-models SOURCE_FOLDER OUTPUT_FOLDER: writes the model files and texture sets of
// the text sources (*.model, *.set) of SOURCE_FOLDER into OUTPUT_FOLDER.
#include <cstdio>
#include <string>
#include <vector>

#include "ModelText.h"
#include "sys/Files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorlen-make-models SOURCE_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  if (!sys::MakeDirectories(argv[2])) {
    std::fprintf(stderr, "cannot make the folder %s\n", argv[2]);
    return 1;
  }
  std::vector<std::string> written;
  std::string error;
  if (!modeltext::WriteModelsFromFolder(argv[1], argv[2], written, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const std::string& name : written) std::printf("wrote %s/%s\n", argv[2], name.c_str());
  return 0;
}
