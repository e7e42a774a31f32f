// Tidewarden, the simulation engine that the client starts for each game.
#include <cstdio>

#include "config/Configuration.h"

int main() {
  // The engine's reporter is stderr (the default); a missing user data folder ends here.
  Configuration configuration = Configuration::Read();
  (void)configuration;
  std::fprintf(stderr, "Tidewarden: the engine is not built yet.\n");
  return 1;
}
