// Tidewarden, the simulation engine that the client starts for each game.
#include <cstdio>

int main() {
  std::fprintf(stderr, "Tidewarden: the engine is not built yet.\n");
  return 1;
}
