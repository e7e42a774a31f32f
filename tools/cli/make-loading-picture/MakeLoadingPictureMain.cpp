// vorlen-make-loading-picture DESCRIPTION OUTPUT.png: draws the loading screen's picture
// from its readable description.
#include <cstdio>
#include <string>

#include "LoadingPicture.h"
#include "sys/Files.h"
#include "writers/ImageWriter.h"

// Exit status 2 for wrong arguments, 1 when the description cannot be read or drawn or the PNG
// cannot be written, 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DESCRIPTION OUTPUT.png\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(argv[1], bytes)) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  loadingpicture::Picture picture;
  std::string error;
  // Parse errors are prefixed with the description's path, giving "PATH: line N: reason".
  if (!loadingpicture::DrawPicture(std::string(bytes.begin(), bytes.end()), picture, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Three channels, matching the rgb buffer of width x height x 3 bytes.
  if (!content::WritePng(argv[2], picture.width, picture.height, 3, picture.rgb)) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
