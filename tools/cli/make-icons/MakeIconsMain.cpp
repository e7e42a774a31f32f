// vorlen-make-icons SOURCE FOLDER: draws the command icons of SOURCE and writes each as the
// pair NAME-rgb.png, NAME-a.png into FOLDER.
#include <cstdio>
#include <string>
#include <vector>

#include "sys/Files.h"
#include "writers/CommandIconWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE FOLDER\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(argv[1], bytes)) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  std::string error;
  if (!sys::MakeDirectories(argv[2]) ||
      !content::WriteCommandIcons(std::string(bytes.begin(), bytes.end()), argv[1], argv[2], error)) {
    std::fprintf(stderr, "%s\n", error.empty() ? "cannot make the folder" : error.c_str());
    return 1;
  }
  return 0;
}
