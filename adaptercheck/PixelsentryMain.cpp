// Pixelsentry, the graphics-adapter check run at installation.
#include <cstdio>

int main() {
  std::fprintf(stderr, "Pixelsentry: the adapter check is not built yet.\n");
  return 1;
}
