// vorlen-make-demo FOLDER: writes the demo scenario into FOLDER.
#include <cstdio>
#include <string>

#include "DemoScenario.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlen-make-demo FOLDER\n");
    return 2;
  }
  std::string error;
  if (!demo::WriteDemoScenario(argv[1], error)) {
    std::fprintf(stderr, "vorlen-make-demo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
