// Vorlen, the game client.
#include <cstdio>

int main() {
  std::fprintf(stderr, "Vorlen: the client is not built yet.\n");
  return 1;
}
